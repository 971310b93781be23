// The toolbar's editing controls and the save notice in the frame driver: cut and
// mute of the selection, undo, the save row in its three states, the notice card,
// and the glyphs of every text they draw.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "player/save_notice.h"
#include "player_bars/bar_fixture.h"
#include "theme/accent.h"
#include "theme/fonts.h"
#include "theme/icons.h"
#include "theme/palette.h"

namespace kestrava::test {
namespace {

using EditorToolbarUi = PlayerBarTest;

// The range is 0.05 s long, under the 0.1 s that draw_bar() asks for, so the toolbar gets no
// selection although page.selection holds one. Keys and clicks must then change nothing, and the
// short range itself must survive.
TEST_F(EditorToolbarUi, WithoutASelectionTheEditButtonsAreDisabledAndSaySo) {
    page.selection = EditRange{3.0, 3.05};  // too short to count
    bar({.cut = true, .mute = true});
    EXPECT_FALSE(driver.item("Вырезать").enabled);
    EXPECT_FALSE(driver.item("Без звука").enabled);
    // drawer() draws with the fixture's `keys`, which are empty here, so an edit after this point
    // could come from the click alone.
    driver.click("Вырезать", drawer());
    driver.click("Без звука", drawer());
    EXPECT_TRUE(page.player.cuts.empty());
    EXPECT_TRUE(page.player.mutes.empty());
    EXPECT_TRUE(page.selection.has_value());
    // A disabled button still has to answer the pointer, since its hover text is where the user
    // learns what is missing.
    for (const char* label : {"Вырезать", "Без звука"}) {
        hover(label);
        EXPECT_TRUE(driver.drawn().has_text("Сначала выделите фрагмент на шкале")) << label;
    }
}

// Each button is tried by click, by key and by both at once. All three ways must end in one range,
// one undo step and no selection.
TEST_F(EditorToolbarUi, CutAndMuteAddTheSelectionOnceAndClearIt) {
    struct Case {
        const char* label;
        bool key;    // the key in the same pass as the click
        bool click;  // the button, else only the key
    };
    // The third case of each button is the risky one: click and key arrive in the same pass and
    // could each add the range.
    for (const Case c : {Case{"Вырезать", false, true}, Case{"Вырезать", true, false},
                         Case{"Вырезать", true, true}, Case{"Без звука", false, true},
                         Case{"Без звука", true, false}, Case{"Без звука", true, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.label << (c.key ? " key" : "") << (c.click ? " click" : ""));
        // A fresh page for each case starts with an empty undo stack, so the size of 1 checked
        // below counts this case's edit alone.
        page = PlayerPage(make_player(20.0));
        page.selection = EditRange{2.0, 4.0};
        // The label is a char pointer, so it is wrapped in a string to compare the text and not
        // the address.
        const bool cut = std::string(c.label) == "Вырезать";
        const PlayerKeys pass_keys{.cut = cut && c.key, .mute = !cut && c.key};
        // The button's position comes from what the driver logged while drawing, so one pass has
        // to run before item() can find it on the new page.
        bar();
        // The click is spelled out instead of using driver.click() so that the release is still
        // waiting when the next pass brings the key. For "Вырезать" with both, release and cut key
        // meet in that pass and still give the single cut 2 to 4.
        if (c.click) {
            driver.move_mouse(driver.item(c.label).centre());
            bar();
            driver.press();
            bar();
            driver.release();
        }
        bar(pass_keys);
        bar(pass_keys);  // the selection is gone, so a held key does nothing more
        const std::vector<EditRange> expected{{2.0, 4.0}};
        EXPECT_EQ(page.player.cuts, cut ? expected : std::vector<EditRange>{});
        EXPECT_EQ(page.player.mutes, cut ? std::vector<EditRange>{} : expected);
        // A range added twice would leave two steps here, even if the list of ranges had merged
        // them.
        EXPECT_EQ(page.player.undo_stack.size(), 1u);
        EXPECT_FALSE(page.selection.has_value());
    }
}

// Undo goes backwards through cuts and mutes together: the key takes the newer mute first, then
// the button takes the cut.
TEST_F(EditorToolbarUi, UndoButtonAndCtrlZUndoTheLastEdit) {
    // With nothing to undo the key must be harmless and the button disabled.
    bar({.undo = true});
    EXPECT_FALSE(driver.item("Отменить").enabled);
    // The first argument picks the list: true adds a cut, false a mute, as the checks after the
    // undo show.
    page.player.add_range(true, 1, 2);
    page.player.add_range(false, 5, 6);
    bar({.undo = true});
    EXPECT_TRUE(page.player.mutes.empty());
    EXPECT_EQ(page.player.cuts.size(), 1u);
    // hover() draws without keys, so resting on the button does not undo another step.
    hover("Отменить");
    EXPECT_TRUE(driver.drawn().has_text("Отменить (Ctrl+Z)"));
    driver.click("Отменить", drawer());
    EXPECT_TRUE(page.player.cuts.empty());
    // One more pass draws the button from the stack that the click has just emptied.
    bar();
    EXPECT_FALSE(driver.item("Отменить").enabled);
}

// Saving is open once something differs from the source. The request lasts for a single pass,
// because draw_bar() clears save_request before it draws the toolbar.
TEST_F(EditorToolbarUi, SaveNeedsAnEditAndCtrlSAsksForIt) {
    bar({.save = true});
    EXPECT_FALSE(save_request) << "no edits";
    EXPECT_FALSE(driver.item("Сохранить").enabled);
    hover("Сохранить");
    // Kept until the end of the test to compare its colour with the hover text of the enabled
    // button.
    const auto disabled_tip =
        driver.drawn().find_text("Сначала вырежьте фрагмент или уберите звук");
    ASSERT_TRUE(disabled_tip.has_value());

    // A changed track gain alone is an edit.
    page.player.volume_game = 0.5f;
    // Half gain for one track, with no cut or mute, is enough to enable both the key and the
    // button.
    bar({.save = true});
    EXPECT_TRUE(save_request);
    EXPECT_TRUE(driver.item("Сохранить").enabled);
    // No key this time, so the request is gone. The pointer still rests on the button from the
    // hover above, so this pass also shows the enabled button's hover text.
    bar();
    EXPECT_FALSE(save_request);
    const auto tip = driver.drawn().find_text(
        "Сохранить нарезку новым файлом в «Нарезках», исходный повтор останется как есть");
    ASSERT_TRUE(tip.has_value());
    EXPECT_EQ(disabled_tip->colour, tip->colour) << "a disabled button's hover text is not dimmed";
    // A click takes several passes and each one clears save_request, so the callback gathers the
    // value to keep a request from an earlier pass.
    bool clicked_request = false;
    driver.click("Сохранить", [&] {
        draw_bar({});
        clicked_request = clicked_request || save_request;
    });
    EXPECT_TRUE(clicked_request);
}

// Two things hide the save button: the page's own pending save, and a running export that this
// page does not hold. The key must be refused in both states.
TEST_F(EditorToolbarUi, SaveRowShowsTheRunningExportInsteadOfTheButton) {
    // With an edit present, a missing button can be blamed on the export and not on a lack of
    // changes.
    page.player.add_range(true, 1, 2);
    // The promise is never fulfilled and lives to the end of the test, so its future stays unready
    // and the export counts as running. Destroying it early would make the future ready with an
    // error.
    std::promise<ExportResult> promise;
    page.pending_save = PendingSave{std::make_shared<ExportProgress>(), promise.get_future()};
    bar({.save = true});
    EXPECT_FALSE(save_request);
    EXPECT_EQ(driver.find_item("Сохранить"), nullptr);
    EXPECT_TRUE(driver.drawn().has_text("Сохраняю… 0%"));
    // 0.125 is exact in binary, so the value is exactly 12.5 per cent and the rounding rule alone
    // decides between 12 and 13.
    page.pending_save->progress->set(0.125f);
    bar();
    EXPECT_TRUE(driver.drawn().has_text("Сохраняю… 12%")) << "a half goes to the even number";

    // Reopened while that export still runs: the page holds no pending save.
    page.pending_save.reset();
    // This count belongs to the process and not to the page, which is why the fixture resets it
    // before and after each test.
    running_exports = 1;
    bar({.save = true});
    EXPECT_FALSE(save_request);
    EXPECT_EQ(driver.find_item("Сохранить"), nullptr);
    EXPECT_TRUE(driver.drawn().has_text("Дождитесь прежней нарезки…"));
    // With no pending save and a count of zero, the same edit and the same key ask for a save
    // again.
    running_exports = 0;
    bar({.save = true});
    EXPECT_TRUE(save_request);
}

// Adds to the toolbar fixture a way to look for an icon among the drawn texts, since icons are
// drawn as characters of a font.
class SaveNoticeUi : public PlayerBarTest {
   protected:
    // Encodes the code point as three UTF-8 bytes, which is right from U+0800 to U+FFFF. U+E182,
    // for example, gives EE 86 82. A code point below that range would need the shorter forms.
    static std::string icon_text(Icon icon) {
        const char16_t c = icon_code_point(icon);
        std::string s;
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
        return s;
    }
};

TEST_F(SaveNoticeUi, SuccessShowsTheGreenCheckAndOpensTheClip) {
    const SaveNotice notice{.message = "Нарезка сохранена в «Нарезки»",
                            .clip_path = "/m/Clips/2025-03/clip_x.mp4",
                            .success = true};
    PlayerAction action;
    // The same callback serves the plain pass and the click, and both write to the one `action`
    // checked at the end.
    auto draw = [&] { save_notice_card(notice, action); };
    driver.frame(draw);
    const auto mark = driver.drawn().find_text(icon_text(Icon::Check));
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->colour, (Color{76, 183, 130, 255}));
    const auto text = driver.drawn().find_text(notice.message);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->colour, theme_color(13));
    EXPECT_FLOAT_EQ(text->size, 14);
    EXPECT_FLOAT_EQ(driver.item("Открыть").max.y - driver.item("Открыть").min.y, 30);
    // The card lies behind its content with the margins around it.
    const LoggedItem open = driver.item("Открыть");
    // Seven pixels right of the button is past its edge but within the card's margin, so the
    // colour found there is the card's own fill.
    EXPECT_EQ(driver.drawn().colour_at({open.max.x + 7, open.centre().y}), theme_color(1));
    driver.click("Открыть", draw);
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(action, (PlayerAction{.kind = PlayerAction::Kind::OpenClip,
                                    .path = "/m/Clips/2025-03/clip_x.mp4"}));
}

TEST_F(SaveNoticeUi, FailureShowsTheRedMarkAndNoButton) {
    const SaveNotice notice{.message = "Не удалось сохранить: на диске не хватило места",
                            .clip_path = std::nullopt,
                            .success = false};
    PlayerAction action;
    driver.frame([&] { save_notice_card(notice, action); });
    const auto mark = driver.drawn().find_text(icon_text(Icon::Info));
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->colour, (Color{235, 87, 87, 255}));
    EXPECT_TRUE(driver.drawn().has_text(notice.message));
    EXPECT_EQ(driver.find_item("Открыть"), nullptr);
    // Drawing a failure must leave the caller's action at its default, as there is no clip to
    // open.
    EXPECT_EQ(action, PlayerAction{});
}

// Every text of the toolbar and the notice has its glyphs in the font it is
// drawn with, so none falls back to a box.
TEST_F(EditorToolbarUi, EveryTextHasItsGlyphsBaked) {
    // Family and size together select the baked font, so a text is checked against the very one it
    // is listed with.
    struct Text {
        Family family;
        float points;
        std::string text;
    };
    // These are copies of the drawn texts, not links to them: a changed caption, size or family
    // has to be changed here too, or the test goes on checking the old one.
    const std::vector<Text> texts{
        {Family::Bold, 12.5f, "Вырезать Без звука Отменить Сохранить 0,5× 0,75× 1,5× 8×"},
        {Family::Regular, 10.5f, "Пробел [ ] X M Ctrl+Z Ctrl+S"},
        {Family::Regular, 12.5f, "0123456789:/ "},
        {Family::Regular, 13.0f, "Приложение Голос"},
        {Family::Bold, 15.0f, "0123456789%"},
        {Family::Regular, 13.5f, "Сохраняю… 0% Дождитесь прежней нарезки…"},
        {Family::Regular, 14.0f, "Нарезка сохранена в «Нарезки» Не удалось сохранить:"},
        {Family::Bold, 13.0f, "Открыть"},
    };
    // Hover texts are checked against ImGui's current font instead of one from the font set.
    const std::string hover_texts =
        "Смотреть Пауза ← и → перематывают на 5 секунд Скорость 0,5×. Щелчок ускоряет, правая "
        "кнопка возвращает обычную скорость. Клавиши [ и ] Включить звук Выключить звук "
        "Громкость 100% (↑ и ↓) Убрать выделенный кусок целиком: и видео, и звук Видео "
        "остаётся, звук на выделенном участке заглушается Сначала выделите фрагмент на шкале "
        "Отменить (Ctrl+Z) Сохранить нарезку новым файлом в «Нарезках», исходный повтор "
        "останется как есть Сначала вырежьте фрагмент или уберите звук";
    // ASSERT_NE returns from this lambda alone, so a font that is not found fails its own row and
    // the remaining rows are still checked.
    auto check = [](const ImFont* f, const std::string& text) {
        ASSERT_NE(f, nullptr);
        for (const char* p = text.c_str(); *p != 0;) {
            unsigned int c = 0;
            // The call returns the number of bytes it read, which moves p to the next character:
            // "×" is C3 97, so p advances by 2 and c is U+00D7. With a null end the text is read
            // up to its terminating zero.
            p += ImTextCharFromUtf8(&c, p, nullptr);
            // The plain lookup would return the fallback glyph for a missing character and hide
            // the gap; this one returns null.
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << c << " in \"" << text << "\"";
        }
    };
    // The checks run inside a frame because ImGui sets its current font when a frame begins.
    driver.frame([&] {
        for (const Text& t : texts) check(current_font_set()->find(t.family, t.points), t.text);
        check(ImGui::GetFont(), hover_texts);
    });
}

}  // namespace
}  // namespace kestrava::test
