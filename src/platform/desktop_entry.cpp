/*
 * Reduces a desktop entry's text to three strings and compares them with what is known of a
 * window. parse_desktop_entry loads the text with GLib and passes Exec through exec_program_base,
 * so desktop_entry_matches compares bare program names without folders or arguments.
 * application_dirs_from works only on the strings it is given and reads neither the environment
 * nor the disk.
 */
#include "platform/desktop_entry.h"

#include <glib.h>

#include <memory>

namespace kestrava {

namespace {

constexpr const char* kGroup = "Desktop Entry";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Takes over a GLib string and frees it; null, which GLib returns for a missing key, becomes an
// empty string.
std::string take_string(char* value) {
    GString_ owned(value);
    return owned ? std::string(owned.get()) : std::string();
}

bool ascii_equal_fold(std::string_view a, std::string_view b) {
    // The sizes are compared first because the GLib call looks at no more than a.size() bytes and
    // would accept a mere prefix.
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The name before the first "=" must be non-empty and made of letters, digits and "_": FOO=1
// passes, while /opt/a=b fails on the slash.
bool is_assignment(std::string_view word) {
    const std::size_t eq = word.find('=');
    if (eq == 0 || eq == std::string_view::npos) return false;
    for (char c : word.substr(0, eq)) {
        if (!g_ascii_isalnum(c) && c != '_') return false;
    }
    return true;
}

std::string_view base_name(std::string_view word) {
    const std::size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

std::vector<std::string> split_exec(std::string_view exec) {
    std::vector<std::string> words;
    const std::string text(exec);
    gchar** argv = nullptr;
    if (g_shell_parse_argv(text.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** p = argv; *p != nullptr; ++p) words.emplace_back(*p);
        g_strfreev(argv);
        return words;
    }
    // The shell parser rejects unbalanced quotes and text without words. The words are then cut at
    // white space alone, and quotes stay part of them.
    std::string word;
    for (char c : exec) {
        if (g_ascii_isspace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

std::string exec_program_base(std::string_view exec) {
    for (const std::string& word : split_exec(exec)) {
        if (base_name(word) == "env" || is_assignment(word)) continue;
        return std::string(base_name(word));
    }
    return {};
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    // Without KEEP_TRANSLATIONS GLib may drop Name[ru] when the process runs in another locale.
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(),
                                   G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
        return std::nullopt;
    }
    // A missing Hidden key reads as false, so the entry is kept.
    if (g_key_file_get_boolean(file.get(), kGroup, "Hidden", nullptr)) return std::nullopt;
    if (take_string(g_key_file_get_string(file.get(), kGroup, "Type", nullptr)) != "Application") {
        return std::nullopt;
    }
    DesktopEntry entry;
    entry.name =
        take_string(g_key_file_get_locale_string(file.get(), kGroup, "Name", "ru", nullptr));
    if (entry.name.empty()) return std::nullopt;
    entry.startup_wm_class =
        take_string(g_key_file_get_string(file.get(), kGroup, "StartupWMClass", nullptr));
    entry.exec_base =
        exec_program_base(take_string(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr)));
    return entry;
}

bool desktop_entry_matches(const DesktopEntry& entry, std::string_view exe,
                           std::string_view wm_instance, std::string_view wm_class) {
    // The emptiness checks here and below stop an entry without the field from matching a window
    // whose own value is empty.
    if (!entry.startup_wm_class.empty() && (ascii_equal_fold(entry.startup_wm_class, wm_instance) ||
                                            ascii_equal_fold(entry.startup_wm_class, wm_class))) {
        return true;
    }
    return !entry.exec_base.empty() && ascii_equal_fold(entry.exec_base, exe);
}

std::vector<std::filesystem::path> application_dirs_from(std::string_view data_home,
                                                         std::string_view home,
                                                         std::string_view data_dirs) {
    std::vector<std::filesystem::path> dirs;
    auto add = [&](std::filesystem::path base) {
        if (base.is_absolute()) dirs.push_back(base / "applications");
    };
    // A relative data_home counts as unset and falls through to home.
    if (!data_home.empty() && std::filesystem::path(data_home).is_absolute()) {
        add(data_home);
    } else if (!home.empty()) {
        add(std::filesystem::path(home) / ".local/share");
    }
    if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
    while (!data_dirs.empty()) {
        const std::size_t colon = data_dirs.find(':');
        // With no colon left, find gives npos and substr takes the whole rest. "/a::/b" yields
        // /a/applications and /b/applications, as add drops the empty middle part.
        add(data_dirs.substr(0, colon));
        data_dirs =
            colon == std::string_view::npos ? std::string_view{} : data_dirs.substr(colon + 1);
    }
    return dirs;
}

}  // namespace kestrava
