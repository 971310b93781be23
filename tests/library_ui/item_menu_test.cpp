/*
 * Opens the context menu of a gallery tile by a secondary click and checks its entries, the
 * actions they write and how long it stays open. MenuScene holds what must outlast a pass: the
 * view, the link, the last action and the driver. Its draw() runs the grid and then asks whether
 * the menu wants another pass. The tests open the menu on a file, click entries by their label and
 * read the outcome from the scene.
 */
#include "gallery/item_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "library_ui/grid_support.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

constexpr std::string_view kLink = "https://www.youtube.com/watch?v=abc";

// The drawer and the link lookup capture this, so a scene must not move once it is drawing.
struct MenuScene {
    GalleryView view;
    std::optional<std::string> link;
    std::optional<TileAction> action;
    bool repaint = false;
    FrameDriver driver;

    explicit MenuScene(std::vector<LibraryItem> items, std::optional<std::string> watch = {})
        : view(view_of(std::move(items))), link(std::move(watch)) {}

    void draw() {
        // The same link is given for every file, so a scene with several items has all of them
        // uploaded or none.
        const WatchLinkLookup lookup = [this](const std::filesystem::path&) { return link; };
        grid_in_page(view, action, lookup);
        repaint = item_menu_wants_repaint();
    }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }

    // A secondary click on the tile of that file, then a pass for the menu to settle.
    void open_menu(std::string_view file) {
        // The first pass only makes the tile's place known. After that the move, press and release
        // each get a pass of their own, so ImGui sees them one after the other.
        driver.frame(drawer());
        driver.move_mouse(driver.item(file).centre());
        driver.frame(drawer());
        driver.press(1);
        driver.frame(drawer());
        driver.release(1);
        driver.frames(2, drawer());
    }

    std::vector<LoggedItem> entries() const { return driver.items(WidgetKind::ContextMenuItem); }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const LoggedItem& e : entries()) out.push_back(e.label);
        return out;
    }
    // Separators show as larger steps between rows: where they fall, by entry index.
    std::vector<std::size_t> separators_after() const {
        // The first step serves as the plain one, so this works only while no separator follows
        // the first entry. With fewer than two rows the loop does not run and the result is empty.
        const auto rows = entries();
        std::vector<std::size_t> after;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const float step = rows[i].min.y - rows[i - 1].min.y;
            const float plain = rows[1].min.y - rows[0].min.y;
            if (step > plain + 1) after.push_back(i - 1);
        }
        return after;
    }
};

TEST(ItemMenu, SevenEntriesWithoutALinkNineWithOne) {
    struct Case {
        bool starred;
        std::optional<std::string> link;
        std::vector<std::string> labels;
        std::vector<std::size_t> separators_after;
    };
    // Without a link the last separator follows entry 5, the upload. A link puts three entries in
    // place of that one, which moves the separator to 7.
    const Case cases[] = {
        {false,
         {},
         {"Открыть", "Во внешнем плеере", "Показать в папке", "Название", "В избранное",
          "Загрузить на YouTube", "Удалить в Корзину"},
         {2, 4, 5}},
        {true,
         std::string(kLink),
         {"Открыть", "Во внешнем плеере", "Показать в папке", "Название", "Убрать из избранного",
          "Открыть на YouTube", "Скопировать ссылку на YouTube", "Удалить с YouTube",
          "Удалить в Корзину"},
         {2, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.size());
        LibraryItem item = grid_item("a.mp4", kToday, "12.03.2025");
        item.star = c.starred;
        MenuScene scene({item}, c.link);
        scene.open_menu("a.mp4");
        EXPECT_EQ(scene.labels(), c.labels);
        EXPECT_EQ(scene.separators_after(), c.separators_after);
        // The rows span the menu's width: at least 200, and the widest label + 80.
        const LoggedItem first = scene.entries().front();
        // The 200 is the width of the whole menu; the rows lie inside its padding on both sides.
        EXPECT_GE(first.max.x - first.min.x, 200 - 2 * ImGui::GetStyle().WindowPadding.x);
        // The secondary click that opened the menu must not also count as opening the tile.
        EXPECT_FALSE(scene.action.has_value());
    }
}

TEST(ItemMenu, EntriesWriteTheirActionAndClose) {
    struct Case {
        std::string entry;
        TileAction::Kind kind;
        bool with_link;
    };
    const Case cases[] = {
        {"Открыть", TileAction::Open, false},
        {"Название", TileAction::Rename, false},
        {"В избранное", TileAction::ToggleStar, false},
        {"Загрузить на YouTube", TileAction::Upload, false},
        {"Удалить с YouTube", TileAction::DeleteFromYoutube, true},
        {"Удалить в Корзину", TileAction::MoveToRecycleBin, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // A fresh scene for each case, since choosing an entry closes the menu. Only the deletion
        // from YouTube needs the link, as its entry is missing without one.
        MenuScene scene({grid_item("a.mp4", kToday, "12.03.2025")},
                        c.with_link ? std::optional<std::string>(kLink) : std::nullopt);
        scene.open_menu("a.mp4");
        scene.driver.click(c.entry, scene.drawer());
        ASSERT_TRUE(scene.action.has_value());
        EXPECT_EQ(*scene.action, (TileAction{c.kind, scene.view.items()[0].path}));
        // The pass of the click may still have logged the entries; the next one shows that the
        // menu is gone.
        scene.driver.frame(scene.drawer());
        EXPECT_TRUE(scene.entries().empty());
    }
}

TEST(ItemMenu, CopyFeedbackLastsTwoSecondsFromTheLastCopy) {
    MenuScene scene({grid_item("a.mp4", kToday, "12.03.2025")}, std::string(kLink));
    scene.open_menu("a.mp4");
    // An open menu alone does not ask for passes; only a running copy notice does.
    EXPECT_FALSE(scene.repaint);
    scene.driver.click("Скопировать ссылку на YouTube", scene.drawer());
    EXPECT_EQ(scene.driver.clipboard(), kLink);
    scene.driver.frame(scene.drawer());
    // The menu stays open, the entry says so and asks for the pass that turns it back.
    EXPECT_NE(scene.driver.find_item("Ссылка скопирована"), nullptr);
    EXPECT_TRUE(scene.repaint);

    scene.driver.advance(1.5F);
    scene.driver.frame(scene.drawer());
    scene.driver.click("Ссылка скопирована", scene.drawer());  // a second copy
    // Now 3 seconds have gone by since the first copy but only 1.5 since the second, so the notice
    // must still show. The 0.6 below brings it to 2.1 and ends it.
    scene.driver.advance(1.5F);
    scene.driver.frame(scene.drawer());
    EXPECT_NE(scene.driver.find_item("Ссылка скопирована"), nullptr);
    scene.driver.advance(0.6F);
    scene.driver.frame(scene.drawer());
    EXPECT_NE(scene.driver.find_item("Скопировать ссылку на YouTube"), nullptr);
    // Once the entry has turned back there is nothing left to wait for, so no further pass is
    // asked for.
    EXPECT_FALSE(scene.repaint);
    // Copying is finished inside the menu and never reaches the caller as an action.
    EXPECT_FALSE(scene.action.has_value());
}

TEST(ItemMenu, StaysWithItsFileWhenAScanPutsANewerOneFirst) {
    const LibraryItem x = grid_item("replay_2025-03-12_10-00-00.mp4", kToday, "12.03.2025");
    const LibraryItem y = grid_item("replay_2025-03-12_09-00-00.mp4", kToday, "12.03.2025");
    MenuScene scene({x, y});
    scene.open_menu(x.path.filename().string());
    // The items are replaced while the menu is open, and x moves from index 0 to 1. A menu that
    // remembered the index would now send the new file to the Recycle Bin, so it has to hold on to
    // the path.
    scene.view.set_items({grid_item("replay_2025-03-12_11-00-00.mp4", kToday, "12.03.2025"), x, y});
    scene.driver.frame(scene.drawer());
    scene.driver.click("Удалить в Корзину", scene.drawer());
    ASSERT_TRUE(scene.action.has_value());
    EXPECT_EQ(*scene.action, (TileAction{TileAction::MoveToRecycleBin, x.path}));
}

}  // namespace
}  // namespace kestrava::test
