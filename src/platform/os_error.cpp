/*
 * Joins the C library's untranslated error description with its number; unknown numbers get a
 * generic text.
 */
#include "platform/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace kestrava {

std::string os_error_text(int err) {
    const char* desc = strerrordesc_np(err);
    if (desc == nullptr) desc = "Unknown error";
    return fmt::format("{} (os error {})", desc, err);
}

}  // namespace kestrava
