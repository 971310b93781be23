/*
 * Turns the exception being handled into a message for the worker's outcome and for stderr.
 */
#include "youtube/worker_thread.h"

#include <cstdio>
#include <exception>

namespace kestrava {

std::string worker_failure_text(std::string_view prefix) {
    std::string text(prefix);
    try {
        // Rethrows the current exception to learn its type; with none being handled this would end
        // the process.
        throw;
    } catch (const std::exception& error) {
        text += error.what();
    } catch (...) {
        text += "неизвестная ошибка";
    }
    std::fprintf(stderr, "youtube: %s\n", text.c_str());
    return text;
}

}  // namespace kestrava
