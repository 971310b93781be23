// The context menu of a library tile: open, open in the default player, show in
// the file manager, rename, star, the YouTube entries of an uploaded file (open,
// copy the link with its feedback, delete) or the upload entry, and the Trash.
// Entries that need the page write a TileAction; the others act at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "gallery/library_item.h"
#include "gallery/tile_action.h"

namespace kestrava {

// How long "Ссылка скопирована" stays after a copy.
inline constexpr double kLinkCopiedSeconds = 2.0;
// While it shows, the next pass is wanted within this.
inline constexpr std::chrono::milliseconds kLinkCopiedRepaint{200};

// Called right after the tile's clickable item, inside the tile's id scope (the
// hash of the path's bytes): opens the menu on a secondary click on that item and
// draws it while it is open. A chosen entry's action replaces `slot`.
void item_menu(const std::optional<std::string>& watch_link, std::optional<TileAction>& slot,
               const LibraryItem& item);

// The menu's rows, for an open menu window: `item_menu` calls it between its
// BeginPopup and EndPopup.
void item_context_menu(const std::optional<std::string>& watch_link,
                       std::optional<TileAction>& slot, const LibraryItem& item);

// True when a menu drawn in this pass shows the copy feedback: the caller asks for
// a pass within kLinkCopiedRepaint so the entry turns back in time.
bool item_menu_wants_repaint();

}  // namespace kestrava
