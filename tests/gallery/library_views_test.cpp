// The library views' model without thumbnails: date chips, game and search
// filters, the cleanup selection, favourites and record updates.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gallery/date_filter.h"
#include "gallery/day_number.h"
#include "gallery/favourites.h"
#include "gallery/gallery_view.h"
#include "gallery/item_filter.h"
#include "gallery/library_cleanup.h"
#include "item_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ItemSpec;
using test::library_item;

constexpr std::int64_t kToday = 20159;  // 2025-03-12
const fs::path kFolder = "/m/Replays/2025-03";

GalleryView view_of(std::vector<LibraryItem> items) {
    GalleryView view(std::nullopt);
    view.set_items(std::move(items));
    return view;
}

// The names of the items that pass.
std::vector<std::string> passing(const GalleryView& view, std::int64_t today) {
    // The search text is split once, before the loop, and each item is checked against the same
    // words.
    const std::vector<std::string> words = search_words(view.search);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < view.items().size(); ++i) {
        if (item_matches_filter(view, today, words, i)) {
            names.push_back(view.items()[i].path.filename().string());
        }
    }
    return names;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(DateFilter, EachChipAgainstAFixedToday) {
    std::vector<LibraryItem> items;
    // Each name is its offset from today. The offsets sit on both sides of the limits: Week takes
    // -6 but not -7, so it is today and the six days before, and Month takes -29 but not -30.
    // Tomorrow's item passes Week and Month, which have no upper limit, but not Today.
    for (const std::int64_t offset : {1, 0, -1, -6, -7, -29, -30}) {
        // Only the oldest item has a star, so Favourites must pass it whatever its date.
        items.push_back(library_item(kFolder, std::to_string(offset),
                                     {.day = kToday + offset, .star = offset == -30}));
    }
    GalleryView view = view_of(std::move(items));
    const std::vector<std::pair<DateFilter, std::vector<std::string>>> rows = {
        {DateFilter::All, {"1", "0", "-1", "-6", "-7", "-29", "-30"}},
        {DateFilter::Today, {"0"}},
        {DateFilter::Yesterday, {"-1"}},
        {DateFilter::Week, {"1", "0", "-1", "-6"}},
        {DateFilter::Month, {"1", "0", "-1", "-6", "-7", "-29"}},
        {DateFilter::Favourites, {"-30"}},
    };
    for (const auto& [filter, expected] : rows) {
        SCOPED_TRACE(std::string(date_filter_label(filter)));
        view.date_filter = filter;
        EXPECT_EQ(passing(view, kToday), expected);
    }
}

TEST(ItemFilter, GameIsExactAndSearchWordsMatchInAnyOrderInsideWords) {
    GalleryView view = view_of({
        library_item(kFolder, "a", {.game = "Cave Run", .title = "Босс"}),
        library_item(kFolder, "b", {.game = "cave run"}),
        library_item(kFolder, "c", {.game = "Северный ветер", .title = "финал"}),
    });
    // The scan writes the search text in lower case; update_item_meta does the same.
    view.update_item_meta(kFolder / "a", {.game = "Cave Run", .title = "Босс"});
    // b needs no such update: library_item gave it the search text " cave run", which is already
    // in lower case.
    view.update_item_meta(kFolder / "c", {.game = "Северный ветер", .title = "финал"});
    // Names that differ only in case are not merged, since the game filter below tells them apart.
    EXPECT_EQ(view.games(), (std::vector<std::string>{"Cave Run", "cave run", "Северный ветер"}));

    view.game_filter = "Cave Run";
    EXPECT_EQ(passing(view, kToday), std::vector<std::string>{"a"});
    view.game_filter = "CAVE RUN";
    EXPECT_TRUE(passing(view, kToday).empty());
    view.game_filter.clear();

    // Each word must occur somewhere in the item's search text, also inside a longer word: "ОСС
    // cav" is lower-cased and finds "босс cave run". Blank text gives no words, so every item
    // passes. "run ветер" finds nothing because no single item holds both words.
    const std::vector<std::pair<std::string, std::vector<std::string>>> searches = {
        {"", {"a", "b", "c"}}, {"  \t ", {"a", "b", "c"}}, {"run", {"a", "b"}}, {"ОСС cav", {"a"}},
        {"cav осс", {"a"}},    {"ВЕТ фин", {"c"}},         {"run ветер", {}},
    };
    for (const auto& [search, expected] : searches) {
        SCOPED_TRACE(search);
        view.search = search;
        EXPECT_EQ(passing(view, kToday), expected);
    }
}

TEST(Cleanup, AgeLimitsStarsAndLastWriteTimes) {
    const FileTime now = file_time_now();
    // FileTime counts ticks, so 40 days are 40 * 86400 seconds times the ticks per second. That
    // lies beyond the 30-day limit used with MustBeOld below.
    const FileTime old = now - FileTime{40} * 86400 * kFileTimeTicksPerSecond;
    GalleryView view = view_of({
        library_item(kFolder, "future", {.day = kToday + 3, .modified = old}),
        library_item(kFolder, "today", {.day = kToday, .modified = old}),
        library_item(kFolder, "30 days", {.day = kToday - 30, .modified = old}),
        library_item(kFolder, "31 days", {.day = kToday - 31, .modified = old}),
        library_item(kFolder, "31 days starred",
                     {.day = kToday - 31, .star = true, .modified = old}),
        library_item(kFolder, "fresh clip of an old replay", {.day = kToday - 31, .modified = now}),
    });
    // Fixed dates against the name only.
    EXPECT_EQ(names(cleanup_candidates(view, 30, kToday)),
              (std::vector<std::string>{"31 days", "fresh clip of an old replay"}));
    // The limit is exclusive: an age of exactly 31 days is not more than 31, just as the 30-day
    // item stays with a limit of 30.
    EXPECT_EQ(names(cleanup_candidates(view, 31, kToday)), std::vector<std::string>{});
    // Today's item has age 0 and stays. The future one has age -3, which must not be handled as an
    // unsigned number, or it would look very old.
    EXPECT_EQ(names(cleanup_candidates(view, 0, kToday)),
              (std::vector<std::string>{"30 days", "31 days", "fresh clip of an old replay"}));
    // kAnyAge lifts the age check, so even the future item is chosen, but the star still protects
    // its item.
    EXPECT_EQ(names(cleanup_candidates(view, kAnyAge, kToday)),
              (std::vector<std::string>{"future", "today", "30 days", "31 days",
                                        "fresh clip of an old replay"}));

    // The automatic cleanup against the real today: a file written now stays.
    const std::int64_t today = today_day_number();
    // Both names have the same age, so only modified tells the items apart. The write times are
    // set from the real clock, hence the real today.
    GalleryView real = view_of({
        library_item(kFolder, "old", {.day = today - 31, .modified = old}),
        library_item(kFolder, "fresh clip", {.day = today - 31, .modified = now}),
    });
    EXPECT_EQ(names(cleanup_candidates(real, 30, today, LastWriteAge::MustBeOld)),
              std::vector<std::string>{"old"});
    // Once passed through automatic_cleanup_days, kAnyAge no longer means any age: even the old
    // item is kept.
    EXPECT_EQ(names(cleanup_candidates(real, automatic_cleanup_days(kAnyAge), today,
                                       LastWriteAge::MustBeOld)),
              std::vector<std::string>{});
}

// Results stay between 1 and 4294967294, one below the largest 32-bit unsigned value. As the limit
// is exclusive, raising 0 to 1 keeps yesterday's videos from an automatic run.
TEST(Cleanup, AutomaticDays) {
    EXPECT_EQ(automatic_cleanup_days(0), 1u);
    EXPECT_EQ(automatic_cleanup_days(1), 1u);
    EXPECT_EQ(automatic_cleanup_days(30), 30u);
    EXPECT_EQ(automatic_cleanup_days(4294967295u), 4294967294u);
}

TEST(Favourites, StarredItemsNewestFirstReplayBeforeClipOfOneStamp) {
    GalleryView replays = view_of({
        library_item("/m/Replays/2025-03", "replay_2025-03-12_14-05-33.mp4", {.star = true}),
        library_item("/m/Replays/2025-03", "replay_2025-03-11_10-00-00.mp4"),
        library_item("/m/Replays", "other_name.mp4", {.star = true}),
    });
    GalleryView clips = view_of({
        library_item("/m/Clips/2025-03", "clip_2025-03-12_14-05-33_2.mp4", {.star = true}),
        library_item("/m/Clips/2025-03", "clip_2025-03-12_14-05-33.mp4", {.star = true}),
    });
    GalleryView recordings = view_of({
        library_item("/m/Recordings/2025-03", "record_2025-03-13_09-00-00.mp4", {.star = true}),
    });
    GalleryView favourites(std::nullopt);
    // Keys are compared in descending order: 2025-03-13_09-00-00, then 2025-03-12_14-05-33_2, then
    // the replay and the clip that share 2025-03-12_14-05-33. Those two have equal keys, and the
    // replay goes first. The unstarred replay is left out.
    rebuild_favourites(replays, clips, recordings, favourites);
    std::vector<std::string> order;
    for (const LibraryItem& item : favourites.items()) order.push_back(item.path.filename());
    EXPECT_EQ(order, (std::vector<std::string>{"record_2025-03-13_09-00-00.mp4",
                                               "clip_2025-03-12_14-05-33_2.mp4",
                                               "replay_2025-03-12_14-05-33.mp4",
                                               "clip_2025-03-12_14-05-33.mp4", "other_name.mp4"}));

    // Nothing starred: the tab empties; an empty tab stays as it is.
    GalleryView none = view_of({library_item("/m/Replays", "replay_2025-03-12_14-05-33.mp4")});
    GalleryView empty(std::nullopt);
    rebuild_favourites(none, empty, empty, favourites);
    EXPECT_TRUE(favourites.items().empty());
    rebuild_favourites(none, empty, empty, favourites);
    EXPECT_TRUE(favourites.items().empty());
}

TEST(Favourites, SortKeyIsTheStemAfterThePrefix) {
    EXPECT_EQ(favourite_sort_key("/m/Clips/clip_2025-03-12_14-05-33_2.mp4"),
              "2025-03-12_14-05-33_2");
    EXPECT_EQ(favourite_sort_key("/m/Replays/replay_x"), "x");
    // Without a kind prefix the key is empty, which puts such an item last in descending order,
    // like other_name.mp4 above.
    EXPECT_EQ(favourite_sort_key("/m/Replays/notes.mp4"), "");
}

TEST(ViewItems, UpdateMetaTouchesTheFirstOfTwoEqualPaths) {
    GalleryView view = view_of({
        library_item(kFolder, "x.mp4", {.game = "Old"}),
        library_item(kFolder, "x.mp4", {.game = "Old"}),
        library_item(kFolder, "y.mp4", {.game = "Другая"}),
    });
    // The update rebuilds search from the new title and game in lower case and refreshes the list
    // of games. The second x.mp4 keeps "Old", so that name stays in the list beside "Cave Run".
    view.update_item_meta(kFolder / "x.mp4", {.game = "Cave Run", .title = "ФИНАЛ", .star = true});
    const auto& items = view.items();
    EXPECT_EQ(items[0].search, "финал cave run");
    EXPECT_EQ(items[0].title, "ФИНАЛ");
    EXPECT_TRUE(items[0].star);
    EXPECT_EQ(items[1].game, "Old");
    EXPECT_FALSE(items[1].star);
    EXPECT_EQ(view.games(), (std::vector<std::string>{"Cave Run", "Old", "Другая"}));
    // A path the view does not hold changes nothing.
    view.update_item_meta(kFolder / "z.mp4", {.game = "Z", .title = ""});
    EXPECT_EQ(view.games().size(), 3u);
}

TEST(ViewItems, SummaryFollowsTheItemsAndTheirStars) {
    GalleryView view = view_of({});
    EXPECT_EQ(view.total_bytes(), 0u);
    EXPECT_FALSE(view.any_unstarred());
    const std::vector<LibraryItem> items = {
        library_item(kFolder, "a.mp4", {.star = true, .size = 3'000'000}),
        library_item(kFolder, "b.mp4", {.size = 1'500'000})};
    view.set_items(items);
    EXPECT_EQ(view.total_bytes(), 4'500'000u);
    EXPECT_TRUE(view.any_unstarred());
    view.update_item_meta(kFolder / "b.mp4", {.game = "", .title = "", .star = true});
    EXPECT_FALSE(view.any_unstarred());
    // An empty record clears the star, so the update replaces the old values instead of merging
    // with them.
    view.update_item_meta(kFolder / "a.mp4", {});
    EXPECT_TRUE(view.any_unstarred());
    // The sums start anew: the total is this item's 3,000,000 bytes, not an addition to 4,500,000.
    // The copy comes from the local list, where a.mp4 still has its star.
    view.set_items({items[0]});
    EXPECT_EQ(view.total_bytes(), 3'000'000u);
    EXPECT_FALSE(view.any_unstarred());
}

TEST(ViewItems, SameItemsComparesTheShownFields) {
    const std::vector<LibraryItem> base = {library_item(kFolder, "a", {.game = "G"}),
                                           library_item(kFolder, "b")};
    GalleryView view = view_of(base);
    // The pointers refer to the items of the parameter other, which lives until the lambda
    // returns, so they hold for the whole call.
    const auto same_as = [&](std::vector<LibraryItem> other) {
        std::vector<const LibraryItem*> refs;
        for (const LibraryItem& item : other) refs.push_back(&item);
        return view.same_items(refs);
    };
    EXPECT_TRUE(same_as(base));
    const std::vector<std::pair<std::string, std::function<void(LibraryItem&)>>> changes = {
        {"path", [](LibraryItem& i) { i.path = "/other"; }},
        {"star", [](LibraryItem& i) { i.star = true; }},
        {"game", [](LibraryItem& i) { i.game = "H"; }},
        {"title", [](LibraryItem& i) { i.title = "T"; }},
        {"when", [](LibraryItem& i) { i.when = "Сегодня, 10:00"; }},
        {"size", [](LibraryItem& i) { i.size = 1; }},
    };
    // One field changes at a time, and on the second item, so a comparison that skipped the field
    // or stopped after the first item would return true.
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        std::vector<LibraryItem> other = base;
        change(other[1]);
        EXPECT_FALSE(same_as(other));
    }
    std::vector<LibraryItem> unshown = base;
    // A difference in these three fields alone still counts as the same list, so a true result
    // does not mean that they are equal.
    unshown[0].day = 1;
    unshown[0].search = "x";
    unshown[0].modified = 5;
    EXPECT_TRUE(same_as(unshown));
    // A shorter list is not the same, even when its items match the beginning.
    EXPECT_FALSE(same_as({base[0]}));
    EXPECT_TRUE(view_of({}).same_items({}));
}

}  // namespace
}  // namespace kestrava
