// X errors in the process: reported on stderr once per kind and never the end of the
// program. Xlib has one error handler for the whole process, and other code swaps it
// (GLFW around some of its requests, GDK's error traps on the GTK thread), putting
// back whatever it found, which can be Xlib's default that ends the process; so the
// window loop puts ours in force again after window creation and after every pass.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace kestrava {

// The kinds of X error (error code, request code) seen so far.
class XErrorKinds {
   public:
    // True the first time a kind is seen.
    bool first(int error_code, int request_code);

   private:
    std::mutex mutex_;
    std::set<std::pair<int, int>> seen_;
};

// Puts our handler in force (again).
void keep_x_error_handler();

// How many X errors our handler has taken since the start.
std::uint64_t x_errors_seen();

}  // namespace kestrava
