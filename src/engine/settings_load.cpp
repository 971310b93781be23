#include "engine/settings_load.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/settings_json.h"
#include "notify/notify.h"
#include "platform/move_aside.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace kestrava {
namespace {

enum class ReadFailure : std::uint8_t { Missing, Unreadable };

// The whole file. Non-blocking open and a regular-file check, so a FIFO or a device
// put in its place cannot hold up the start.
std::expected<std::string, ReadFailure> read_config(const std::filesystem::path& path) {
    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(ReadFailure::Missing);
        return std::unexpected(ReadFailure::Unreadable);
    }
    const UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(ReadFailure::Unreadable);
    }
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            return std::unexpected(ReadFailure::Unreadable);
        }
    }
}

}  // namespace

LoadedSettings load_settings(const std::filesystem::path& config_path) {
    const auto bytes = read_config(config_path);
    if (bytes) {
        if (auto parsed = deserialize_settings(*bytes)) return {std::move(*parsed), false};
    } else if (bytes.error() == ReadFailure::Missing) {
        return {default_settings(), false};
    }

    // Damaged or unreadable: keep the user's file under a name never used before.
    const auto moved = move_aside_damaged(config_path);
    play_sound(false);
    if (moved) {
        show_toast(ToastKind::Warning,
                   fmt::format("Настройки не прочитались\nПрежние отложены в {}, включены "
                               "настройки по умолчанию",
                               path_text(moved->filename())));
        return {default_settings(), false};
    }
    show_toast(ToastKind::Warning,
               "Настройки не прочитались\nФайл занят другой программой: до перезапуска — "
               "настройки по умолчанию");
    return {default_settings(), true};
}

}  // namespace kestrava
