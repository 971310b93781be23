// System error texts in the form the program shows them:
// "No space left on device (os error 28)". Thread-safe, independent of the locale.
#pragma once

#include <string>

namespace kestrava {

std::string os_error_text(int err);

}  // namespace kestrava
