// The default media folder: the user's videos folder plus "Kestrava", always an
// absolute path.
#pragma once

#include <filesystem>
#include <string>

namespace kestrava {

// What the choice depends on, looked up once.
struct MediaRootFacts {
    std::string xdg_videos;   // GLib's special videos folder; may be empty or relative
    std::string home_env;     // $HOME
    std::string passwd_home;  // the home folder from the user database
    std::filesystem::path exe_dir;
};

MediaRootFacts read_media_root_facts();

// The first absolute one of: xdg_videos, $HOME/Videos, passwd home/Videos,
// exe_dir/Videos, /tmp/Videos; then "Kestrava" appended.
std::filesystem::path choose_media_root(const MediaRootFacts& facts);

// choose_media_root of the facts read at the first call.
const std::filesystem::path& default_media_root();

}  // namespace kestrava
