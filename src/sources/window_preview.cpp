/*
 * Turns what a WindowImageReader delivers about one window into pixels for the picker. The still
 * is fed band by band into a PreviewScaler, so the full-size picture is not gathered here first,
 * while the icon is converted in one go from the words the reader returns.
 */
#include "sources/window_preview.h"

#include "sources/preview_pixels.h"

namespace kestrava {

std::optional<std::vector<std::uint8_t>> capture_window_preview(WindowImageReader& reader,
                                                                std::uint32_t window) {
    // Stays empty until `begin` brings the picture's size, so the reader must call `begin` before
    // the first `band`.
    std::optional<PreviewScaler> scaler;
    const WindowImageSink sink{
        .begin = [&](std::uint32_t width, std::uint32_t height) { scaler.emplace(width, height); },
        .band =
            [&](std::uint32_t left, std::uint32_t top, std::uint32_t columns, std::uint32_t rows,
                std::span<const std::uint8_t> pixels, std::size_t stride) {
                scaler->add_band(left, top, columns, rows, pixels, stride);
            }};
    // A read that succeeds without ever calling `begin` leaves no scaler and also counts as no
    // picture.
    if (!reader.read_image(window, sink) || !scaler) return std::nullopt;
    return preview_rgba(scaler->finish());
}

std::optional<std::vector<std::uint8_t>> window_icon_image(WindowImageReader& reader,
                                                           std::uint32_t window) {
    const std::optional<std::vector<std::uint32_t>> words = reader.read_icon_words(window);
    if (!words) return std::nullopt;
    return icon_from_wm_words(*words);
}

}  // namespace kestrava
