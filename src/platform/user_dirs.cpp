/*
 * Gathers the candidate locations first, then picks the media folder from those facts alone,
 * without asking the system again. The first absolute candidate wins. The folder is only named
 * here, not created.
 */
#include "platform/user_dirs.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/program_paths.h"

namespace kestrava {

namespace {

bool is_absolute_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

std::string passwd_home() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small, so it doubles and the lookup runs again; from
        // 4096 bytes that is at most eight doublings, to 1 MiB. After that the error ends in an
        // empty string, which the chooser passes over.
        if (err == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || found == nullptr || found->pw_dir == nullptr) return {};
        // pw_dir points into the local buffer, so the text is copied into the returned string
        // before the buffer goes.
        return found->pw_dir;
    }
}

}  // namespace

MediaRootFacts read_media_root_facts() {
    MediaRootFacts facts;
    // GLib reads user-dirs.dirs once and keeps it; the lookup is thread-safe.
    if (const gchar* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS))
        facts.xdg_videos = videos;
    if (const char* home = std::getenv("HOME")) facts.home_env = home;
    facts.passwd_home = passwd_home();
    facts.exe_dir = exe_dir();
    return facts;
}

std::filesystem::path choose_media_root(const MediaRootFacts& facts) {
    std::filesystem::path videos;
    // A relative value such as "me/videos" is skipped like an empty one, since it would depend on
    // the current folder.
    if (is_absolute_text(facts.xdg_videos))
        videos = facts.xdg_videos;
    else if (is_absolute_text(facts.home_env))
        videos = std::filesystem::path(facts.home_env) / "Videos";
    else if (is_absolute_text(facts.passwd_home))
        videos = std::filesystem::path(facts.passwd_home) / "Videos";
    else if (facts.exe_dir.is_absolute())
        videos = facts.exe_dir / "Videos";
    else
        // No home and no known program folder: still never the current folder.
        videos = "/tmp/Videos";
    return videos / "Kestrava";
}

const std::filesystem::path& default_media_root() {
    // Worked out on the first call, so a later change to HOME has no effect.
    static const std::filesystem::path root = choose_media_root(read_media_root_facts());
    return root;
}

}  // namespace kestrava
