/*
 * Turns an executable path into an Exec value through two layers of escaping, then wraps such a
 * value in a fixed desktop entry.
 */
#include "platform/autostart_entry.h"

#include "platform/text.h"

namespace kestrava {

std::optional<std::string> autostart_exec_value(std::string_view exe_path) {
    if (exe_path.empty() || !is_valid_utf8(exe_path)) return std::nullopt;
    // Linux adds this suffix to the /proc link target once the running binary has been unlinked.
    if (exe_path.ends_with(" (deleted)")) return std::nullopt;
    for (const char c : exe_path) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline, for one, would end the Exec line early.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    // Quoting inside the value, then the string escape of the key file format.
    std::string quoted = "\"";
    for (const char c : exe_path) {
        switch (c) {
            case '"':
            case '`':
            case '$':
            case '\\':
                quoted += '\\';
                quoted += c;
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    std::string value;
    value.reserve(quoted.size() + 8);
    // Second layer: /opt/a$b was quoted as "/opt/a\$b" and is stored as "/opt/a\\$b"; a backslash
    // in the path ends up as four.
    for (const char c : quoted) {
        value += c;
        if (c == '\\') value += '\\';
    }
    value += " --tray";
    return value;
}

std::string autostart_entry_text(std::string_view exec_value) {
    std::string text = "[Desktop Entry]\nType=Application\nName=Kestrava\nExec=";
    text += exec_value;
    text += "\nTerminal=false\n";
    return text;
}

}  // namespace kestrava
