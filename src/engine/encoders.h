// The encoders the program knows: their (name, label) table in the order of the
// encoder check, the family of an FFmpeg encoder name and the encoder arguments
// every FFmpeg command of the program shares (capture, exports).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

struct EncoderRow {
    std::string_view id;     // FFmpeg encoder name
    std::string_view label;  // shown to the user
};

// h264_nvenc, hevc_nvenc, av1_nvenc, h264_vaapi, hevc_vaapi, libx264: the order of
// testing and of the choice of a replacement.
std::span<const EncoderRow> encoder_table();

// The label of the row whose name equals `codec` exactly; any other name is its own label.
std::string encoder_label(std::string_view codec);

enum class EncoderFamily : std::uint8_t { Nvenc, Vaapi, Software };

// By the end of the name, case-sensitively: "_nvenc" (NVIDIA), "_vaapi" (VA-API), anything
// else (names ending in "_amf" included) is a software encoder.
EncoderFamily encoder_family(std::string_view codec);

// True when the name starts with "av1": Matroska segments and constant frame rate.
bool is_av1_codec(std::string_view codec);

// "-c:v", codec, then the family's quality arguments with `quality` in decimal.
std::vector<std::string> encoder_args(std::string_view codec, std::uint32_t quality);

// The device option that goes right after the command's head for a VA-API encoder:
// "-vaapi_device" and `render_node`; nothing for other families or an empty node.
std::vector<std::string> vaapi_device_args(std::string_view codec, std::string_view render_node);

// The filter that ends a filter chain for this encoder: "hwupload" for VA-API (frames
// go to the device), else empty.
std::string_view encoder_upload_filter(std::string_view codec);

// The pixel format a filter chain converts to for this encoder: "yuv420p" for exactly
// "libx264", else "nv12".
std::string_view encoder_pixel_format(std::string_view codec);

}  // namespace kestrava
