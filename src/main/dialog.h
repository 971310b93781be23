// The modal dialogs of the main window: one value of eight kinds, kept in the
// application object's dialog slot while it is shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "update/update_info.h"

namespace kestrava {

namespace dialog_kind {

// Uploading a file to YouTube; `title` is edited in the dialog.
struct ConfirmUpload {
    std::filesystem::path path;
    std::string title;
};
// Deleting the uploaded video of a library file.
struct DeleteFromYoutube {
    std::filesystem::path path;
};
// Moving one file to the trash; `failed` is set when the move did not work.
struct MoveToRecycleBin {
    std::filesystem::path path;
    bool failed = false;
};
// Giving a file a title.
struct Rename {
    std::filesystem::path path;
    std::string title;
};
// Moving every file of a tab but the favourites to the trash: 0 replays, 1 clips,
// 2 (and above) recordings.
struct DeleteAll {
    std::uint64_t tab = 0;
};
// Offering a newer version.
struct UpdateOffer {
    UpdateInfo info;
};
// Renaming a video on the channel.
struct RenameOnYoutube {
    std::string id;
    std::string title;
};
// Deleting a video of the cloud list; `title` is shown.
struct DeleteCloudVideo {
    std::string id;
    std::string title;
};

}  // namespace dialog_kind

using DialogVariant = std::variant<dialog_kind::ConfirmUpload, dialog_kind::DeleteFromYoutube,
                                   dialog_kind::MoveToRecycleBin, dialog_kind::Rename,
                                   dialog_kind::DeleteAll, dialog_kind::UpdateOffer,
                                   dialog_kind::RenameOnYoutube, dialog_kind::DeleteCloudVideo>;

// A std::variant of the kinds, which are also reachable as Dialog::Rename and so on.
struct Dialog : DialogVariant {
    using DialogVariant::DialogVariant;
    using ConfirmUpload = dialog_kind::ConfirmUpload;
    using DeleteFromYoutube = dialog_kind::DeleteFromYoutube;
    using MoveToRecycleBin = dialog_kind::MoveToRecycleBin;
    using Rename = dialog_kind::Rename;
    using DeleteAll = dialog_kind::DeleteAll;
    using UpdateOffer = dialog_kind::UpdateOffer;
    using RenameOnYoutube = dialog_kind::RenameOnYoutube;
    using DeleteCloudVideo = dialog_kind::DeleteCloudVideo;
};

}  // namespace kestrava
