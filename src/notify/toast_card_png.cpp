/*
 * Copies a card's pixels to a PNG and back through Cairo image surfaces. Both directions go row by
 * row, since the card packs its rows tightly while a surface has its own stride. Each function
 * owns the surface it creates and destroys it on the failure paths too, returning errors as text.
 */
#include "notify/toast_card_png.h"

#include <cairo.h>
#include <fmt/format.h>

#include <cstring>

#include "platform/text.h"

namespace kestrava {

// card.pixels must hold height rows of width × 4 bytes, already premultiplied, because the bytes
// are copied unchanged.
std::expected<void, std::string> write_card_png(const ToastCard& card,
                                                const std::filesystem::path& path) {
    const int w = static_cast<int>(card.width);
    const int h = static_cast<int>(card.height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports a failed creation through the surface's status, not a null pointer, so the
    // error surface is destroyed like a real one.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::unexpected(std::string("не удалось создать изображение"));
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                    card.pixels.data() + static_cast<std::size_t>(y) * w * 4,
                    static_cast<std::size_t>(w) * 4);
    }
    // Cairo must be told that the bytes were changed behind its back before it reads the surface
    // again.
    cairo_surface_mark_dirty(surface);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(fmt::format("не удалось записать {}: {}", path_text(path),
                                           cairo_status_to_string(status)));
    }
    return {};
}

std::expected<ToastCard, std::string> read_card_png(const std::filesystem::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // The message is built before the surface is destroyed because the status is read from it.
        std::string error = fmt::format("не удалось прочитать {}: {}", path_text(path),
                                        cairo_status_to_string(cairo_surface_status(surface)));
        cairo_surface_destroy(surface);
        return std::unexpected(error);
    }
    cairo_surface_t* argb = surface;
    // A PNG without alpha loads in another format; painting it into an ARGB32 surface gives the
    // four-byte layout, with opaque pixels at alpha 255.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        argb =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                       cairo_image_surface_get_height(surface));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_flush(argb);
    ToastCard card;
    card.width = static_cast<std::uint64_t>(cairo_image_surface_get_width(argb));
    card.height = static_cast<std::uint64_t>(cairo_image_surface_get_height(argb));
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    // A 3 × 2 image takes 24 bytes here, 12 per row, whatever the stride.
    card.pixels.resize(card.width * card.height * 4);
    for (std::uint64_t y = 0; y < card.height; ++y) {
        std::memcpy(card.pixels.data() + y * card.width * 4,
                    data + static_cast<std::ptrdiff_t>(y) * stride, card.width * 4);
    }
    cairo_surface_destroy(argb);
    return card;
}

}  // namespace kestrava
