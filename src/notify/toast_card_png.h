// Toast cards as PNG files (through Cairo), for the golden images and the demo.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "notify/toast_card.h"

namespace kestrava {

std::expected<void, std::string> write_card_png(const ToastCard& card,
                                                const std::filesystem::path& path);

// The pixels of a PNG in the card's byte layout (premultiplied B, G, R, A).
std::expected<ToastCard, std::string> read_card_png(const std::filesystem::path& path);

}  // namespace kestrava
