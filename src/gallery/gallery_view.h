// GalleryView: the model of one library tab. It holds the tab's items in display
// order, the filter bar's state, the games the game filter offers, and the tab's
// thumbnails: what was asked of its worker thread, the textures, the lengths
// learned and the failures counted. It keeps its grid's rows and its summary
// between passes, made again only when what they come from changed. Lives and
// dies on the UI thread; its worker ends after its current run once the view is
// dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gallery/date_filter.h"
#include "gallery/grid_layout.h"
#include "gallery/library_item.h"
#include "gallery/meta.h"
#include "gallery/path_keys.h"
#include "gallery/thumbnail_worker.h"
#include "theme/texture.h"

namespace kestrava {

// More textures than the shown tiles plus this many are pruned.
inline constexpr std::size_t kTexturePruneMargin = 150;
// A thumbnail that failed this often is not asked for again while its file is unchanged.
inline constexpr std::uint32_t kThumbnailTries = 3;

class GalleryView {
   public:
    // Starts the view's thumbnail worker with the FFmpeg to run (none: every
    // thumbnail fails) and the limit of one FFmpeg run.
    explicit GalleryView(std::optional<std::filesystem::path> ffmpeg,
                         std::chrono::nanoseconds thumbnail_limit = kThumbnailLimit);
    ~GalleryView();
    GalleryView(GalleryView&& other) noexcept;
    GalleryView& operator=(GalleryView&& other) noexcept;
    GalleryView(const GalleryView&) = delete;
    GalleryView& operator=(const GalleryView&) = delete;

    // Replaces the items. Thumbnail state survives for paths still present: the
    // texture, length and request mark only while the size is unchanged, the
    // failure count in any case; paths with fewer than kThumbnailTries failures
    // may be asked for again.
    void set_items(std::vector<LibraryItem> items);

    // True when the view holds exactly these items, position by position, by
    // path, star, game, title, date label and size.
    bool same_items(std::span<const LibraryItem* const> candidates) const;

    // Applies a file's record to the first item with that path (search text
    // included) and rebuilds the game list.
    void update_item_meta(const std::filesystem::path& path, const Meta& meta);

    // With the paths drawn in this pass: publishes them to the worker, asks it
    // for each shown item without texture that was not asked for at its current
    // size, and prunes the textures of paths not shown once more than shown +
    // kTexturePruneMargin are held. Does nothing when neither the paths nor the
    // items, textures or results changed since the last call.
    void request_thumbnails(const PathSet& shown);
    // The same with the tiles in the rows `band` of the grid grid_rows gave last,
    // without comparing the paths while the grid and the band stay the same.
    void request_grid_thumbnails(RowRange band);

    // Takes the worker's finished results: pictures of shown paths become
    // textures (the GL context must be current), lengths are kept, failures
    // counted. Never waits for the worker.
    void poll_thumbnails();

    // Shows a finished thumbnail: the picture (kThumbWidth × kThumbHeight RGBA)
    // becomes the path's texture and the length is kept. The GL context must be
    // current.
    void show_thumbnail(const std::filesystem::path& video, double duration,
                        std::span<const std::uint8_t> rgba);

    // The grid of the items that pass the filter bar's state on day `today`, laid
    // out for `geometry`. Made again only when the items, the filters, the day or
    // the geometry differ from the last call's.
    const GridRows& grid_rows(std::int64_t today, const GridGeometry& geometry);

    const std::vector<LibraryItem>& items() const { return items_; }
    // The items' sizes summed.
    std::uint64_t total_bytes() const { return total_bytes_; }
    // Whether some item is not starred.
    bool any_unstarred() const { return any_unstarred_; }
    // How many items are starred.
    std::size_t starred_count() const { return starred_count_; }
    // The non-empty games of the items, in byte order, each once.
    const std::vector<std::string>& games() const { return games_; }
    const PathMap<Texture>& textures() const { return textures_; }
    const PathMap<double>& durations() const { return durations_; }
    // Paths whose thumbnail was asked for, with the file size at that moment.
    const PathMap<std::uint64_t>& requested() const { return requested_; }
    const PathMap<std::uint32_t>& failures() const { return failures_; }

    // Expires once the view was dropped and its worker has ended.
    std::weak_ptr<const void> worker_lifetime() const { return requests_; }

    // The filter bar's state: never touched by set_items.
    DateFilter date_filter = DateFilter::All;
    std::string game_filter;  // empty: all games
    std::string search;       // as typed

   private:
    // What the grid's rows were made from.
    struct GridKey {
        std::uint64_t items_revision = 0;
        DateFilter date_filter = DateFilter::All;
        std::string game_filter;
        std::string search;
        std::int64_t today = 0;
        GridGeometry geometry;

        friend bool operator==(const GridKey&, const GridKey&) = default;
    };

    // The games, the summary, and a new items revision.
    void items_changed();
    // The paths of the tiles in the rows `band` of grid_, kept while grid_ and the
    // band stay the same.
    const PathSet& grid_band_paths(RowRange band);
    // request_thumbnails once the caller knows whether `shown` differs from
    // published_ (which it then already holds).
    void request_published(const PathSet& shown, bool new_paths);

    std::shared_ptr<ThumbChannel> requests_;
    std::shared_ptr<VisiblePaths> visible_;
    std::shared_ptr<DoneResults> done_;
    std::vector<LibraryItem> items_;
    PathMap<std::size_t> positions_;  // each path's first place in items_
    std::vector<std::string> games_;
    std::uint64_t total_bytes_ = 0;
    bool any_unstarred_ = false;
    std::size_t starred_count_ = 0;
    std::uint64_t items_revision_ = 0;  // counts the changes of items_
    std::optional<GridKey> grid_key_;
    GridRows grid_;
    std::uint64_t grid_revision_ = 0;  // counts the remakes of grid_
    std::optional<std::pair<std::uint64_t, RowRange>> band_key_;
    PathSet band_paths_;
    PathSet published_;  // the paths last given to the worker
    // The grid band published_ came from; none when it came from elsewhere.
    std::optional<std::pair<std::uint64_t, RowRange>> published_band_;
    bool thumbs_changed_ = true;  // since the last request_thumbnails
    PathMap<double> durations_;
    PathMap<Texture> textures_;
    PathMap<std::uint64_t> requested_;
    PathMap<std::uint32_t> failures_;
};

}  // namespace kestrava
