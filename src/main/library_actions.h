// What the library does to files on the user's word: the favourite star and the
// title (written into the file's record), the favourites tab rebuilt from the kind
// tabs, and the actions of the trash, rename and "Удалить все" dialogs when they
// are confirmed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "gallery/path_keys.h"
#include "main/dialog.h"
#include "main/dialog_card.h"

namespace kestrava {

struct App;
class GalleryView;

// The view of a library tab: 0 replays, 1 clips, 2 recordings, 3 favourites; the
// recordings for anything above (the dialogs' rule), favourites only for 3.
GalleryView& tab_view(App& app, std::uint64_t tab);
const GalleryView& tab_view(const App& app, std::uint64_t tab);

// Flips the file's star. A record that cannot be written gives the warning toast
// and changes nothing; otherwise the kind views show the new star, and a scan
// running now reads the record again once it is applied.
void toggle_star(App& app, const std::filesystem::path& path);

// Gives the file a title, the same way.
void set_item_title(App& app, const std::filesystem::path& path, std::string_view title);

// The favourites tab from the starred items of the kind tabs.
void rebuild_favourites(App& app);

// Drops the items of these paths from the view.
void remove_items(GalleryView& view, const PathSet& paths);

// The files of a tab for the "Удалить все" dialog: the unstarred ones with their
// total size, and the starred ones.
TabCounts library_tab_counts(const App& app, std::uint64_t tab);

// Confirmed moves and renames. The trash move returns true when the file went
// (the dialog closes); otherwise the dialog stays with its failure shown.
bool confirm_move_to_recycle_bin(App& app, Dialog::MoveToRecycleBin& move);
void confirm_rename(App& app, const Dialog::Rename& rename);
// Every unstarred file of the tab goes to the trash; the toast tells how many went,
// also when none did.
void confirm_delete_all(App& app, const Dialog::DeleteAll& delete_all);

}  // namespace kestrava
