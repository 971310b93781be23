/*
 * Star and title edits share one path: the file's record is read, changed and written back, and
 * the views hear of it only after the write succeeds, so a failed write leaves the screen as it
 * was. Trash actions work through the App, which also forgets the moved files and closes a player
 * that shows one. The favourites view is derived from the replays, clips and recordings views, so
 * edits go to those three and favourites follow at the next rebuild.
 */
#include "main/library_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gallery/day_number.h"
#include "gallery/favourites.h"
#include "gallery/gallery_view.h"
#include "gallery/library_cleanup.h"
#include "gallery/meta.h"
#include "main/app.h"
#include "notify/notify.h"
#include "platform/text.h"
#include "platform/trash.h"

namespace kestrava {

namespace {

constexpr std::string_view kMetaWriteFailed =
    "Не удалось сохранить\nДиск без поддержки расширенных атрибутов (флешка exFAT) или файл "
    "недоступен";

// Writes the record changed by `edit`; on success the kind views take it, and a
// running scan's result gets it again once applied.
template <class Edit>
void change_meta(App& app, const std::filesystem::path& path, Edit edit) {
    // The record is read from disk first, so an edit of one field writes the others back as
    // stored.
    Meta meta = read_meta(path);
    edit(meta);
    if (!write_meta(path, meta)) {
        show_toast(ToastKind::Warning, std::string(kMetaWriteFailed));
        return;
    }
    // The caller does not say which kind the file is, so the path is offered to all three views.
    for (GalleryView* view : {&app.replays, &app.clips, &app.recordings}) {
        view->update_item_meta(path, meta);
    }
    // The running scan may have read the old record already; without this entry its result would
    // bring back the old star or title.
    if (app.scan_job) app.retitled.push_back(path);
}

// The App's view of a tab, const or not.
template <class AnyApp>
auto& view_of_tab(AnyApp& app, std::uint64_t tab) {
    switch (tab) {
        case 0:
            return app.replays;
        case 1:
            return app.clips;
        case 3:
            return app.favourites;
        default:
            return app.recordings;
    }
}

}  // namespace

GalleryView& tab_view(App& app, std::uint64_t tab) { return view_of_tab(app, tab); }

const GalleryView& tab_view(const App& app, std::uint64_t tab) { return view_of_tab(app, tab); }

void toggle_star(App& app, const std::filesystem::path& path) {
    change_meta(app, path, [](Meta& meta) { meta.star = !meta.star; });
}

void set_item_title(App& app, const std::filesystem::path& path, std::string_view title) {
    change_meta(app, path, [title](Meta& meta) { meta.title = std::string(title); });
}

void rebuild_favourites(App& app) {
    kestrava::rebuild_favourites(app.replays, app.clips, app.recordings, app.favourites);
}

void remove_items(GalleryView& view, const PathSet& paths) {
    const std::vector<LibraryItem>& items = view.items();
    // Looking first spares the copy and the view's reset when none of the paths is here.
    const bool any = std::any_of(items.begin(), items.end(), [&](const LibraryItem& item) {
        return paths.contains(item.path);
    });
    if (!any) return;
    std::vector<LibraryItem> kept;
    kept.reserve(items.size());
    for (const LibraryItem& item : items) {
        if (!paths.contains(item.path)) kept.push_back(item);
    }
    view.set_items(std::move(kept));
}

TabCounts library_tab_counts(const App& app, std::uint64_t tab) {
    TabCounts counts;
    // Tabs above 2 count the recordings. With five files of which two are starred, favourites is
    // 2, count is 3 and bytes sums those three alone.
    for (const LibraryItem& item : tab_view(app, std::min<std::uint64_t>(tab, 2)).items()) {
        if (item.star) {
            ++counts.favourites;
        } else {
            ++counts.count;
            counts.bytes += item.size;
        }
    }
    return counts;
}

bool confirm_move_to_recycle_bin(App& app, Dialog::MoveToRecycleBin& move) {
    const std::filesystem::path path = move.path;
    // The player lets go of the file it shows so that it can be moved.
    const bool open = app.player && app.player->player.file == path;
    if (open) app.player->player.release_file();
    // An empty result means that nothing was moved. The player then stays open on the file and
    // gets its waveform loaded again after the release above.
    if (move_to_recycle_bin({path}).empty()) {
        move.failed = true;
        if (open) app.player->player.reload_waveform();
        return false;
    }
    if (open) {
        app.leave_player();
        app.fullscreen = false;
    }
    app.forget_removed_files({path});
    // A pending open of this file would otherwise go on to a path that no longer exists.
    if (app.pending_open && app.pending_open->path == path) app.pending_open.reset();
    return true;
}

void confirm_rename(App& app, const Dialog::Rename& rename) {
    set_item_title(app, rename.path, trim_white_space(rename.title));
}

void confirm_delete_all(App& app, const Dialog::DeleteAll& delete_all) {
    // The tab is clamped as in library_tab_counts, so the files moved come from the view whose
    // numbers that function gives.
    const GalleryView& view = tab_view(app, std::min<std::uint64_t>(delete_all.tab, 2));
    const std::size_t moved =
        app.recycle_items(cleanup_candidates(view, kAnyAge, today_day_number()));
    show_toast(ToastKind::Info, fmt::format("В Корзине: {}\nВосстановить можно из Корзины", moved));
}

std::optional<std::string> App::lookup_upload_for_item(const std::filesystem::path& path) const {
    return youtube.watch_link_for_file(path);
}

bool App::is_uploaded_or_uploading(const std::filesystem::path& path) const {
    return youtube.is_uploaded(path) || youtube.is_uploading(path);
}

}  // namespace kestrava
