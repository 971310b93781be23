// Reading the update server's answer about its latest release: whether it offers a newer
// installer, and the UpdateInfo for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update_info.h"

namespace kestrava {

// The path of the latest-release listing on the update server.
inline constexpr std::string_view kLatestReleasePath =
    "/api/v1/repos/kestrava/kestrava-releases/releases/latest";

// The checksum and the notes read from a release's notes.
struct ReleaseNotes {
    std::optional<std::string> sha256;  // the first "SHA-256:" line decides; none unless 64 bytes
    std::string notes;                  // without checksum lines and carriage returns, trimmed
};
ReleaseNotes read_release_notes(std::string_view body);

// The offer in a release listing (JSON text): none unless it is newer than `current`, its
// version holds only ASCII letters, digits, '.', '+' and '-', and its first ".run" asset
// has an https address and a size, and the notes announce a checksum.
std::optional<UpdateInfo> release_offer(std::string_view answer, std::string_view current);

// A version that may become part of a file name.
bool version_text_safe(std::string_view version);

}  // namespace kestrava
