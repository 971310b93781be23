/*
 * Keeps one tab's items and what is derived from them. set_items and update_item_meta end in
 * items_changed, whose new revision makes grid_rows rebuild the grid, and request_grid_thumbnails
 * then works on that grid's indices, so grid_rows has to run after each change of items. Requests
 * go to a detached worker and poll_thumbnails takes its results back; the shown paths and the
 * results are shared with it under their mutexes. A mark in requested_ stops a repeated request,
 * so each path that should be asked for again first has its mark erased.
 */
#include "gallery/gallery_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "gallery/item_filter.h"
#include "platform/text.h"

namespace kestrava {
namespace {

template <class Map, class Keep>
void keep_only(Map& map, Keep keep) {
    std::erase_if(map, [&](const auto& entry) { return !keep(entry.first); });
}

}  // namespace

GalleryView::GalleryView(std::optional<std::filesystem::path> ffmpeg,
                         std::chrono::nanoseconds thumbnail_limit)
    : requests_(std::make_shared<ThumbChannel>()),
      visible_(std::make_shared<VisiblePaths>()),
      done_(std::make_shared<DoneResults>()) {
    // The detached thread is given the shared pointers, so these objects outlive the view while
    // the worker still runs, and dropping the view does not wait for it.
    std::thread(thumbnail_worker, requests_, std::move(ffmpeg), visible_, done_, thumbnail_limit)
        .detach();
}

GalleryView::~GalleryView() {
    // A moved-from view holds a null pointer here, as its channel now belongs to another view and
    // must stay open.
    if (requests_) requests_->close();
}

GalleryView::GalleryView(GalleryView&& other) noexcept = default;

GalleryView& GalleryView::operator=(GalleryView&& other) noexcept {
    if (this != &other) {
        // The current channel has to be closed before its pointer is overwritten, as the view has
        // no other way to tell the old worker to end. The self-assignment check keeps a view from
        // closing its own channel.
        if (requests_) requests_->close();
        requests_ = std::move(other.requests_);
        visible_ = std::move(other.visible_);
        done_ = std::move(other.done_);
        items_ = std::move(other.items_);
        positions_ = std::move(other.positions_);
        games_ = std::move(other.games_);
        total_bytes_ = other.total_bytes_;
        any_unstarred_ = other.any_unstarred_;
        starred_count_ = other.starred_count_;
        items_revision_ = other.items_revision_;
        grid_key_ = std::move(other.grid_key_);
        grid_ = std::move(other.grid_);
        grid_revision_ = other.grid_revision_;
        band_key_ = std::move(other.band_key_);
        band_paths_ = std::move(other.band_paths_);
        published_ = std::move(other.published_);
        published_band_ = std::move(other.published_band_);
        thumbs_changed_ = other.thumbs_changed_;
        durations_ = std::move(other.durations_);
        textures_ = std::move(other.textures_);
        requested_ = std::move(other.requested_);
        failures_ = std::move(other.failures_);
        date_filter = other.date_filter;
        game_filter = std::move(other.game_filter);
        search = std::move(other.search);
    }
    return *this;
}

void GalleryView::set_items(std::vector<LibraryItem> items) {
    PathMap<std::size_t> positions;
    // try_emplace keeps the first index when a path occurs twice, matching the first-item rule of
    // update_item_meta.
    for (std::size_t i = 0; i < items.size(); ++i) positions.try_emplace(items[i].path, i);
    PathSet changed;
    for (const auto& [path, size] : requested_) {
        const auto found = positions.find(path);
        // The size is compared with the one noted when the thumbnail was requested. A request at
        // 100 bytes and an item now at 120 marks the path as changed, which drops its texture,
        // length and mark.
        if (found != positions.end() && items[found->second].size != size) changed.insert(path);
    }
    const auto kept = [&](const std::filesystem::path& path) {
        return positions.contains(path) && !changed.contains(path);
    };
    keep_only(textures_, kept);
    keep_only(durations_, kept);
    keep_only(requested_, kept);
    keep_only(failures_,
              [&](const std::filesystem::path& path) { return positions.contains(path); });
    // A failed path keeps its mark in requested_, so this loop is what permits a retry. With
    // counts 1 and 2 the mark goes; at 3 it stays, unless a changed size already removed it above.
    for (const auto& [path, count] : failures_) {
        if (count < kThumbnailTries) requested_.erase(path);
    }
    items_ = std::move(items);
    positions_ = std::move(positions);
    // Makes the next request pass run even if the same paths are shown, since marks or textures
    // may just have been dropped.
    thumbs_changed_ = true;
    items_changed();
}

bool GalleryView::same_items(std::span<const LibraryItem* const> candidates) const {
    if (candidates.size() != items_.size()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const LibraryItem& a = items_[i];
        // Each candidate is dereferenced unchecked, so the caller must pass no null pointers.
        const LibraryItem& b = *candidates[i];
        if (a.path != b.path || a.star != b.star || a.game != b.game || a.title != b.title ||
            a.when != b.when || a.size != b.size) {
            return false;
        }
    }
    return true;
}

void GalleryView::items_changed() {
    // The revision is part of GridKey, so raising it is enough to make the next grid_rows call
    // rebuild.
    ++items_revision_;
    games_.clear();
    total_bytes_ = 0;
    any_unstarred_ = false;
    starred_count_ = 0;
    for (const LibraryItem& item : items_) {
        if (!item.game.empty()) games_.push_back(item.game);
        total_bytes_ += item.size;
        any_unstarred_ = any_unstarred_ || !item.star;
        if (item.star) ++starred_count_;
    }
    // std::unique drops only adjacent duplicates, so the names must be sorted first.
    std::sort(games_.begin(), games_.end());
    games_.erase(std::unique(games_.begin(), games_.end()), games_.end());
}

const GridRows& GalleryView::grid_rows(std::int64_t today, const GridGeometry& geometry) {
    // Everything the rows depend on must be in this key; an input left out would leave an old grid
    // in place when it changes.
    GridKey key{items_revision_, date_filter, game_filter, search, today, geometry};
    if (grid_key_ == key) return grid_;
    grid_.kept = collect_matching_indices(*this, today, search_words(search));
    build_grid_rows(items_, grid_.kept, geometry.columns, grid_.rows);
    build_row_tops(grid_.rows, tile_row_height(geometry), grid_.tops);
    grid_key_ = std::move(key);
    // Invalidates band_key_ and published_band_, which both carry this number.
    ++grid_revision_;
    return grid_;
}

const PathSet& GalleryView::grid_band_paths(RowRange band) {
    const std::pair key{grid_revision_, band};
    if (band_key_ == key) return band_paths_;
    band_paths_.clear();
    for (std::size_t i = band.first; i < band.last && i < grid_.rows.size(); ++i) {
        const GridRow& row = grid_.rows[i];
        if (row.header) continue;
        for (std::size_t n = 0; n < row.count; ++n) {
            // Two lookups are needed: the row points into kept, and kept points into items_. With
            // row.first 4 and n 1, kept[5] may hold 9, and the path is that of items_[9].
            band_paths_.insert(items_[grid_.kept[row.first + n]].path);
        }
    }
    band_key_ = key;
    return band_paths_;
}

void GalleryView::update_item_meta(const std::filesystem::path& path, const Meta& meta) {
    const auto item = std::find_if(items_.begin(), items_.end(),
                                   [&](const LibraryItem& i) { return i.path == path; });
    if (item != items_.end()) {
        item->search = lower_case(fmt::format("{} {}", meta.title, meta.game));
        item->game = meta.game;
        item->title = meta.title;
        item->star = meta.star;
    }
    // Runs even when no item matched. positions_ needs no update, because neither paths nor order
    // change here.
    items_changed();
}

void GalleryView::request_thumbnails(const PathSet& shown) {
    // published_ no longer comes from a grid band, so the next grid request must count as new even
    // for the band used before.
    published_band_.reset();
    const bool new_paths = shown != published_;
    if (new_paths) published_ = shown;
    request_published(shown, new_paths);
}

void GalleryView::request_grid_thumbnails(RowRange band) {
    const PathSet& shown = grid_band_paths(band);
    // grid_band_paths has just set band_key_, so comparing the keys replaces comparing whole path
    // sets. The call above must therefore come first.
    const bool new_paths = published_band_ != band_key_;
    if (new_paths) {
        published_ = shown;
        published_band_ = band_key_;
    }
    request_published(shown, new_paths);
}

void GalleryView::request_published(const PathSet& shown, bool new_paths) {
    if (!new_paths && !thumbs_changed_) return;
    thumbs_changed_ = false;
    // The worker sees the new set before the new requests, so a request sent now
    // is never skipped against the previous pass's set.
    if (new_paths) {
        if (visible_) {
            // The copy is made before locking and then swapped in. As the lock is destroyed before
            // the copy, the old set is also freed outside the mutex, which keeps the worker's wait
            // short.
            PathSet copy = shown;
            const std::lock_guard lock(visible_->mutex);
            std::swap(visible_->paths, copy);
        }
    }
    if (!shown.empty()) {
        // Only the shown items are looked at, in the items' order: a frame costs the
        // same whether the tab holds thirty files or ten thousand.
        std::vector<std::size_t> order;
        order.reserve(shown.size());
        for (const std::filesystem::path& path : shown) {
            if (const auto found = positions_.find(path); found != positions_.end()) {
                order.push_back(found->second);
            }
        }
        std::sort(order.begin(), order.end());
        for (const std::size_t position : order) {
            const LibraryItem& item = items_[position];
            if (textures_.contains(item.path)) continue;
            // A new mark means the path was not asked for yet. An existing mark of equal size
            // means it was, so it is skipped; a different size is stored and the request is sent
            // again.
            const auto [mark, added] = requested_.try_emplace(item.path, item.size);
            if (!added && mark->second == item.size) continue;
            mark->second = item.size;
            if (requests_) requests_->send({item.path, item.thumb});
        }
    }
    // With 30 tiles shown, pruning starts at 181 textures and then removes all that are not shown,
    // so it does not run for each small scroll.
    if (textures_.size() > shown.size() + kTexturePruneMargin) {
        for (auto texture = textures_.begin(); texture != textures_.end();) {
            if (shown.contains(texture->first)) {
                ++texture;
                continue;
            }
            // Without its mark the path can be requested again when it returns to view. This comes
            // before the texture's erase, which destroys the key being read.
            requested_.erase(texture->first);
            texture = textures_.erase(texture);
        }
    }
}

void GalleryView::poll_thumbnails() {
    if (!visible_ || !done_) return;
    PathSet visible;
    {
        const std::lock_guard lock(visible_->mutex);
        // Copying under a short lock means the two mutexes are not held together here.
        visible = visible_->paths;
    }
    const std::lock_guard lock(done_->mutex);
    if (!done_->results.empty()) thumbs_changed_ = true;
    for (ThumbResult& result : done_->results) {
        if (std::holds_alternative<ThumbFailed>(result.outcome)) {
            // The mark stays in requested_, so a failure is not retried until set_items clears it.
            ++failures_[result.video];
        } else if (std::holds_alternative<ThumbSkipped>(result.outcome)) {
            // A skipped request is no failure: only the mark goes, and the path is asked for again
            // when shown.
            requested_.erase(result.video);
        } else {
            const ThumbReady& ready = std::get<ThumbReady>(result.outcome);
            if (visible.contains(result.video)) {
                show_thumbnail(result.video, ready.duration, ready.rgba);
            } else {
                // The picture is dropped but the length is kept, and erasing the mark lets the
                // picture be requested once the path is shown again.
                durations_[result.video] = ready.duration;
                requested_.erase(result.video);
            }
        }
    }
    // Still under the lock, so no result can arrive between the loop and the clearing and get
    // lost.
    done_->results.clear();
}

void GalleryView::show_thumbnail(const std::filesystem::path& video, double duration,
                                 std::span<const std::uint8_t> rgba) {
    thumbs_changed_ = true;
    durations_[video] = duration;
    textures_[video].upload(kThumbWidth, kThumbHeight, rgba);
}

}  // namespace kestrava
