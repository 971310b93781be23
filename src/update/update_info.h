// UpdateInfo: a newer release as the update check found it, on its way to the offer
// dialog and the download; and the process-wide found-update slot that holds it until
// the application object shows the offer.
#pragma once

#include <cstdint>
#include <string>

#include "update/handover_slot.h"

namespace kestrava {

struct UpdateInfo {
    std::string version;       // the release's tag without its leading "v"s
    std::string notes;         // the release notes without their checksum line
    std::string download_url;  // https only
    std::string sha256;        // 64 lower-case hexadecimal digits, as announced
    std::uint64_t size = 0;    // announced size of the installer in bytes

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Filled by the update check, taken by the application object's logic pass.
extern HandoverSlot<UpdateInfo> found_update;

}  // namespace kestrava
