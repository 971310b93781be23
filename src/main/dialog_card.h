// The card of the modal dialog: title, texts, fields and buttons of each kind,
// drawn at the centre of the display over the backdrop. The caller fills plain
// values in and acts on the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/dialog.h"
#include "theme/color.h"

namespace kestrava {

// The files of a library tab: those that are not favourites, their total size, and
// the favourites.
struct TabCounts {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t favourites = 0;
};

// The linked YouTube account as far as the dialogs read it.
struct DialogAccount {
    std::string channel;  // the channel's title
    std::string privacy;  // the default upload privacy: "unlisted", "public", "private"
    bool can_manage = false;
};

struct DialogInputs {
    std::function<TabCounts(std::uint64_t tab)> tab_counts;
    std::optional<std::uint64_t> progress;  // bytes received while a download runs
    std::string update_error;               // the last download failure
    std::optional<DialogAccount> account;
    std::string youtube_error;
    bool busy = false;  // a deletion of the dialog's video runs
};

struct DialogAnswer {
    bool confirm = false;
    bool dismiss = false;
    std::optional<std::string> privacy_choice;
};

inline constexpr Color kDialogGreen{76, 183, 130, 255};
inline constexpr Color kDialogRed{235, 87, 87, 255};

// Texts that depend on the inputs, for the card and its tests.
std::string delete_all_title(std::uint64_t tab);
std::string delete_all_text(const TabCounts& counts);
std::string download_progress_text(std::uint64_t received, std::uint64_t size);

// Draws the card of `dialog` (its title fields are edited in place). The backdrop
// is the caller's, drawn before in the same pass.
DialogAnswer dialog_card(Dialog& dialog, const DialogInputs& inputs);

}  // namespace kestrava
