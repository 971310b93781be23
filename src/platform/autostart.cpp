/*
 * Keeps the login entry in step with the running executable. autostart_place_from_process reads
 * the environment and the process's own /proc link into an AutostartPlace, and the other functions
 * work from that value and the disk. GLib's key file parser does the reading; for writing, the
 * whole text is built first and then stored atomically. sync_autostart and
 * migrate_earlier_autostart combine reading and setting, and both write only when an entry was
 * already on.
 */
#include "platform/autostart.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/autostart_entry.h"

namespace kestrava {

namespace {

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// The value is taken raw, with the key file escapes left in, so an Exec read back can be compared
// byte for byte with the escaped text of autostart_command.
std::optional<std::string> key_value(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_value(file, "Desktop Entry", key, nullptr);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    g_free(value);
    return text;
}

bool is_absolute(const char* value) { return value != nullptr && value[0] == '/'; }

// Makes each missing folder on the way with mode 0700.
bool make_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    const auto parent = dir.parent_path();
    // The recursion stops at an existing folder, at the root (its own parent) or at an empty
    // parent.
    if (parent != dir && !parent.empty() && !make_folders(parent)) return false;
    // EEXIST can mean that another process has just made the folder or that a file holds the name,
    // so a second folder check decides.
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
        return std::filesystem::is_directory(dir, ec);
    }
    return false;
}

// lstat does not follow links, so a dangling link still counts as present. ENOTDIR means that a
// parent is not a folder.
bool absent(const std::filesystem::path& file) {
    struct stat st {};
    return lstat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

AutostartPlace autostart_place_from_process() {
    AutostartPlace place;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); is_absolute(xdg)) {
        place.config_dir = std::filesystem::path(xdg);
    } else if (const char* home = std::getenv("HOME"); is_absolute(home)) {
        place.config_dir = std::filesystem::path(home) / ".config";
    }
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target silently, so a result that fills all 4096
    // bytes is dropped as possibly cut.
    if (n > 0 && static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        place.exe_path = std::move(buffer);
    }
    return place;
}

std::optional<std::filesystem::path> autostart_file(const AutostartPlace& place, const char* name) {
    if (!place.config_dir) return std::nullopt;
    return *place.config_dir / "autostart" / name;
}

std::optional<std::string> autostart_command(const AutostartPlace& place) {
    return autostart_exec_value(place.exe_path);
}

std::optional<std::string> read_autostart_file(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    if (key_value(keys.get(), "Hidden") == "true") return std::nullopt;
    if (key_value(keys.get(), "X-GNOME-Autostart-enabled") == "false") return std::nullopt;
    return key_value(keys.get(), "Exec");
}

std::optional<std::string> read_autostart(const AutostartPlace& place) {
    const auto file = autostart_file(place);
    if (!file) return std::nullopt;
    return read_autostart_file(*file);
}

bool set_autostart(const AutostartPlace& place, bool enable) {
    const auto file = autostart_file(place);
    if (!enable) {
        if (!file) return true;
        // The result is ignored because absent() decides: an entry that never existed is a success
        // too.
        unlink(file->c_str());
        return absent(*file);
    }
    if (!file) return false;
    const auto command = autostart_command(place);
    if (!command) return false;
    if (!make_folders(file->parent_path())) return false;
    if (!write_file_atomic(*file, autostart_entry_text(*command))) return false;
    return chmod(file->c_str(), 0644) == 0;
}

void sync_autostart(const AutostartPlace& place) {
    const auto stored = read_autostart(place);
    if (!stored) return;
    const auto wanted = autostart_command(place);
    if (!wanted || *stored == *wanted) return;
    set_autostart(place, true);
}

bool migrate_earlier_autostart(const AutostartPlace& place) {
    const auto earlier = autostart_file(place, "lanternal.desktop");
    if (!earlier) return false;
    // The state has to be read before the unlink removes it.
    const bool was_on = read_autostart_file(*earlier).has_value();
    if (unlink(earlier->c_str()) != 0 || !was_on) return false;
    return set_autostart(place, true);
}

}  // namespace kestrava
