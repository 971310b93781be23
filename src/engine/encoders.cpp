/*
 * Maps an FFmpeg encoder name to the pieces of a command line that depend on it. The table serves
 * only the listing and the labels; everything else is decided from the text of the name, so a name
 * outside the table still gets arguments. The VA-API device option, upload filter and rate control
 * all go through encoder_family, which keeps them in step for one name.
 */
#include "engine/encoders.h"

#include <fmt/format.h>

#include <array>

namespace kestrava {

namespace {

// Static storage keeps the span from encoder_table valid for the whole run.
constexpr std::array<EncoderRow, 6> kEncoders{{
    {"h264_nvenc", "H.264, NVIDIA"},
    {"hevc_nvenc", "HEVC (H.265), NVIDIA"},
    {"av1_nvenc", "AV1, NVIDIA"},
    {"h264_vaapi", "H.264, VA-API"},
    {"hevc_vaapi", "HEVC (H.265), VA-API"},
    {"libx264", "H.264, процессор"},
}};

}  // namespace

std::span<const EncoderRow> encoder_table() { return kEncoders; }

std::string encoder_label(std::string_view codec) {
    for (const auto& row : kEncoders) {
        if (row.id == codec) return std::string(row.label);
    }
    return std::string(codec);
}

EncoderFamily encoder_family(std::string_view codec) {
    if (codec.ends_with("_nvenc")) return EncoderFamily::Nvenc;
    if (codec.ends_with("_vaapi")) return EncoderFamily::Vaapi;
    return EncoderFamily::Software;
}

bool is_av1_codec(std::string_view codec) { return codec.starts_with("av1"); }

// For "h264_vaapi" and 24 the result is -c:v h264_vaapi -rc_mode CQP -qp 24.
std::vector<std::string> encoder_args(std::string_view codec, std::uint32_t quality) {
    std::string q = fmt::format("{}", quality);
    std::vector<std::string> args{"-c:v", std::string(codec)};
    switch (encoder_family(codec)) {
        case EncoderFamily::Nvenc:
            // The zero bitrate leaves -cq in charge of the quality instead of a target rate.
            args.insert(args.end(),
                        {"-preset", "p4", "-rc", "vbr", "-cq", q, "-b:v", "0", "-spatial-aq", "1"});
            break;
        case EncoderFamily::Vaapi:
            args.insert(args.end(), {"-rc_mode", "CQP", "-qp", q});
            break;
        case EncoderFamily::Software:
            args.insert(args.end(), {"-preset", "veryfast", "-crf", q});
            break;
    }
    return args;
}

std::vector<std::string> vaapi_device_args(std::string_view codec, std::string_view render_node) {
    if (encoder_family(codec) != EncoderFamily::Vaapi || render_node.empty()) return {};
    return {"-vaapi_device", std::string(render_node)};
}

std::string_view encoder_upload_filter(std::string_view codec) {
    return encoder_family(codec) == EncoderFamily::Vaapi ? "hwupload" : "";
}

// Compares the whole name, not the family: "libx265" counts as Software but gets nv12.
std::string_view encoder_pixel_format(std::string_view codec) {
    return codec == "libx264" ? "yuv420p" : "nv12";
}

}  // namespace kestrava
