#include <fmt/format.h>

#include <cstdio>

#include "notify/default_delivery.h"

namespace kestrava {

void log_toast_line(const ToastRequest& toast) {
    std::string line =
        fmt::format("kestrava: toast #{} [{}] ", toast.number, toast_kind_name(toast.kind));
    for (char c : toast.text) {
        if (c == '\n') {
            line += " / ";
        } else {
            line += c;
        }
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void log_tone_line(bool success) {
    std::fputs(success ? "kestrava: tone [success]\n" : "kestrava: tone [failure]\n", stderr);
}

}  // namespace kestrava
