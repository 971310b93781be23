// The dialog card of every kind through the frame driver: texts, fields, buttons,
// their colours and answers; the title field's limits and characters above U+FFFF.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/dialog_card.h"
#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/title_field.h"
#include "ui/frame_driver.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

// Expected body of the YouTube deletion cards when the account may not manage videos; the
// DeleteFromYoutube card shows it without an account too.
const std::string kNoPermission =
    "Нет разрешения на удаление роликов. В настройках загрузки нажмите «Отключить» и войдите "
    "заново.";

// Draws the card each pass and keeps every answer flag that was set.
struct DialogRun {
    Dialog dialog;
    DialogInputs inputs;
    DialogAnswer seen;

    // The returned callback holds this, so the run must outlive it and stay where it is. That also
    // lets a test change dialog or inputs between frames. One driver call may draw several passes
    // and an answer may be set in just one of them, so flags are accumulated and never cleared
    // here.
    std::function<void()> draw() {
        return [this] {
            DialogAnswer answer = dialog_card(dialog, inputs);
            seen.confirm = seen.confirm || answer.confirm;
            seen.dismiss = seen.dismiss || answer.dismiss;
            if (answer.privacy_choice) seen.privacy_choice = answer.privacy_choice;
        };
    }
};

// NoManage is a connected account whose third member, set in inputs_with(), is false.
enum class AccountCase { None, Linked, NoManage };

DialogInputs inputs_with(AccountCase account, std::string error = {}) {
    DialogInputs in;
    if (account != AccountCase::None) {
        // The channel name carries printf specifiers and the ## that Dear ImGui treats as the
        // start of a hidden ID; the card has to draw it literally.
        in.account = DialogAccount{"%s %n ##x", "public", account == AccountCase::Linked};
    }
    // One error fills both members, so a case needs a single column whether its card reports
    // YouTube or update failures.
    in.youtube_error = error;
    in.update_error = error;
    return in;
}

UpdateInfo offer(std::string notes = {}, std::uint64_t size = 50'000'000) {
    return UpdateInfo{"1.1.0", std::move(notes), "https://example.invalid/Setup.run",
                      std::string(64, 'a'), size};
}

// One row of the card table: what goes in, then what must be drawn. The listed texts are a
// minimum, since the tests do not fail on additional labels.
struct Case {
    const char* name;
    Dialog dialog;
    AccountCase account;
    std::string error;
    std::string title;
    std::vector<std::string> texts;  // body, note and warning labels
    bool field;
    std::string confirm;
    Color confirm_colour;
    std::string cancel = "Отмена";
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures rather
// than the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Color kAccent = kAccents[0].color;

std::vector<Case> cases() {
    const std::string upload_text = "Ролик загрузится на канал «%s %n ##x».";
    const std::string delete_text =
        "Ролик удалится с канала навсегда, вернуть его будет нельзя. Файл на ПК останется.";
    const std::string offer_text =
        "Сейчас установлена 1.0.2. Обновить? Программа закроется и через несколько секунд "
        "откроется снова.";
    const std::string trash_text = "Файл переместится в Корзину, оттуда его можно восстановить.";
    const std::string cloud_text =
        "«Мой %d ролик» удалится с канала навсегда, вернуть его будет нельзя. Файл на ПК, если он "
        "есть, останется.";
    // Several rows differ mainly in the account. Upload without an account offers to connect one
    // and has no title field; with NoManage the field stays but the privacy label is not listed.
    // Rename starts from an empty title and expects the example text as well. An offer with an
    // error changes its confirm caption from Да to Повторить.
    return {
        {"UploadNoAccount",
         Dialog::ConfirmUpload{"/v/a.mp4", "Клип"},
         AccountCase::None,
         "",
         "Загрузить на YouTube?",
         {"YouTube не подключён. Подключите канал в настройках загрузки."},
         false,
         "Подключить YouTube",
         kAccent},
        {"UploadLinked",
         Dialog::ConfirmUpload{"/v/a.mp4", "Клип"},
         AccountCase::Linked,
         "",
         "Загрузить на YouTube?",
         {upload_text, "Доступ"},
         true,
         "Загрузить",
         kDialogGreen},
        {"UploadNoManage",
         Dialog::ConfirmUpload{"/v/a.mp4", "Клип"},
         AccountCase::NoManage,
         "",
         "Загрузить на YouTube?",
         {upload_text},
         true,
         "Загрузить",
         kDialogGreen},
        {"DeleteFromYoutube",
         Dialog::DeleteFromYoutube{"/v/a.mp4"},
         AccountCase::Linked,
         "Сеть недоступна",
         "Удалить с YouTube?",
         {delete_text, "Сеть недоступна"},
         false,
         "Удалить с YouTube",
         kDialogRed},
        {"DeleteFromYoutubeNoManage",
         Dialog::DeleteFromYoutube{"/v/a.mp4"},
         AccountCase::NoManage,
         "",
         "Удалить с YouTube?",
         {kNoPermission},
         false,
         "Открыть настройки загрузки",
         kAccent},
        {"DeleteFromYoutubeNoAccount",
         Dialog::DeleteFromYoutube{"/v/a.mp4"},
         AccountCase::None,
         "Ошибка",
         "Удалить с YouTube?",
         {kNoPermission, "Ошибка"},
         false,
         "Открыть настройки загрузки",
         kAccent},
        {"Trash",
         Dialog::MoveToRecycleBin{"/v/a.mp4", false},
         AccountCase::None,
         "",
         "Удалить в Корзину?",
         {trash_text},
         false,
         "Удалить в Корзину",
         kDialogRed},
        {"TrashFailed",
         Dialog::MoveToRecycleBin{"/v/a.mp4", true},
         AccountCase::None,
         "",
         "Удалить в Корзину?",
         {trash_text,
          "Не удалось переместить файл в Корзину: на этом диске её нет или файл недоступен."},
         false,
         "Удалить в Корзину",
         kDialogRed},
        {"Rename",
         Dialog::Rename{"/v/a.mp4", ""},
         AccountCase::Linked,
         "",
         "Название",
         {"Видно в галерее и в поиске, им же назовётся ролик на YouTube. Файл не "
          "переименовывается.",
          "Например: босс с первой попытки"},
         true,
         "Сохранить",
         kDialogGreen},
        {"Offer",
         Dialog::UpdateOffer{offer("Исправлены ошибки")},
         AccountCase::None,
         "",
         "Доступна версия 1.1.0",
         {offer_text, "Исправлены ошибки"},
         false,
         "Да",
         kAccent,
         "Нет"},
        {"OfferFailed",
         Dialog::UpdateOffer{offer()},
         AccountCase::None,
         "Связь прервалась: timeout",
         "Доступна версия 1.1.0",
         {offer_text, "Связь прервалась: timeout"},
         false,
         "Повторить",
         kAccent,
         "Нет"},
        {"RenameOnYoutube",
         Dialog::RenameOnYoutube{"id1", "Старое"},
         AccountCase::Linked,
         "",
         "Название на YouTube",
         {"Так ролик будет называться на канале. Файл на ПК и его название в галерее не "
          "меняются."},
         true,
         "Сохранить",
         kDialogGreen},
        {"DeleteCloud",
         Dialog::DeleteCloudVideo{"id1", "Мой %d ролик"},
         AccountCase::Linked,
         "",
         "Удалить с YouTube?",
         {cloud_text},
         false,
         "Удалить с YouTube",
         kDialogRed},
        {"DeleteCloudNoManage",
         Dialog::DeleteCloudVideo{"id1", "Мой %d ролик"},
         AccountCase::NoManage,
         "",
         "Удалить с YouTube?",
         {kNoPermission},
         false,
         "Открыть настройки загрузки",
         kAccent},
    };
}

class DialogKindTest : public testing::TestWithParam<Case> {};

TEST_P(DialogKindTest, ShowsItsTextsFieldsAndButtons) {
    const Case& c = GetParam();
    FrameDriver driver;
    DialogRun run{c.dialog, inputs_with(c.account, c.error), {}};
    // Two frames are needed: the card logs no buttons in its first pass.
    driver.frames(2, run.draw());
    const DrawProbe& drawn = driver.drawn();

    auto title = drawn.find_text(c.title);
    ASSERT_TRUE(title.has_value()) << c.title;
    EXPECT_FLOAT_EQ(title->size, 20);
    EXPECT_EQ(title->colour, theme_color(13));
    for (const std::string& text : c.texts) EXPECT_TRUE(drawn.has_text(text)) << text;
    // The loop has one element, so continue skips the colour and size checks for rows without an
    // error.
    for (const std::string& error : {c.error}) {
        if (error.empty()) continue;
        auto warning = drawn.find_text(error);
        ASSERT_TRUE(warning.has_value());
        EXPECT_EQ(warning->colour, kDialogRed);
        EXPECT_FLOAT_EQ(warning->size, 14);
    }
    EXPECT_EQ(driver.items(WidgetKind::TitleField).size(), c.field ? 1u : 0u);

    // Scripts find the title and messages in the item log, each as it was drawn.
    const auto logged = driver.items(WidgetKind::Text);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front().label, c.title);
    // The logged box must cover the centre of the drawn text, so a script that aims at the item
    // hits the title.
    EXPECT_TRUE(ImRect(logged.front().min, logged.front().max).Contains(title->box.GetCenter()));
    for (const LoggedItem& text : logged) EXPECT_TRUE(drawn.has_text(text.label)) << text.label;

    const auto buttons = driver.items(WidgetKind::FilledButton);
    ASSERT_EQ(buttons.size(), 2u);
    // Confirm comes first in the log although it is drawn on the right.
    EXPECT_EQ(buttons[0].label, c.confirm);
    EXPECT_EQ(buttons[1].label, c.cancel);
    EXPECT_LT(buttons[1].max.x, buttons[0].min.x) << "cancel stands left of confirm";
    EXPECT_FLOAT_EQ(buttons[0].max.y - buttons[0].min.y, 36);
    // Inside the fill, clear of the border and the caption.
    const ImVec2 fill(buttons[0].min.x + 4, buttons[0].centre().y);
    EXPECT_EQ(drawn.colour_at(fill), c.confirm_colour) << describe(drawn.colour_at(fill));
    const ImVec2 cancel_fill(buttons[1].min.x + 4, buttons[1].centre().y);
    EXPECT_EQ(drawn.colour_at(cancel_fill), theme_color(7));
}

// Confirm is also what the button to the upload settings returns, so the caller has to work out
// from the dialog and account what was confirmed. Each click gets its own DialogRun because the
// seen flags accumulate; the driver is shared.
TEST_P(DialogKindTest, ConfirmAndCancelAnswer) {
    const Case& c = GetParam();
    FrameDriver driver;
    DialogRun confirm_run{c.dialog, inputs_with(c.account, c.error), {}};
    driver.frames(2, confirm_run.draw());
    driver.click(c.confirm, confirm_run.draw());
    EXPECT_TRUE(confirm_run.seen.confirm);
    EXPECT_FALSE(confirm_run.seen.dismiss);

    DialogRun cancel_run{c.dialog, inputs_with(c.account, c.error), {}};
    driver.frames(2, cancel_run.draw());
    driver.click(c.cancel, cancel_run.draw());
    EXPECT_FALSE(cancel_run.seen.confirm);
    EXPECT_TRUE(cancel_run.seen.dismiss);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DialogKindTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             // GoogleTest needs these names unique and free of spaces or
                             // punctuation, which limits what Case::name may hold.
                             return std::string(param.param.name);
                         });

TEST(DialogCardTest, SitsAtTheDisplayCentreFilledWithPaletteColourZero) {
    FrameDriver driver(FrameDriver::Options{.theme = 2});
    DialogRun run{Dialog::DeleteAll{0}, {}, {}};
    run.inputs.tab_counts = [](std::uint64_t) { return TabCounts{}; };
    driver.frame_raw(run.draw());
    EXPECT_TRUE(driver.items(WidgetKind::FilledButton).empty()) << "hidden in its first pass";
    driver.frame_raw(run.draw());
    const auto buttons = driver.items(WidgetKind::FilledButton);
    ASSERT_EQ(buttons.size(), 2u);
    const auto title = driver.drawn().find_text("Удалить все повторы?");
    ASSERT_TRUE(title.has_value());
    // Body 440 wide with 24 of padding: the card spans 640 ± 244.
    EXPECT_NEAR(title->box.Min.x, 640 - 220, 1);
    EXPECT_NEAR(buttons[0].max.x, 640 + 220, 1);
    const float card_top = title->box.Min.y - 24;
    const float card_bottom = buttons[0].max.y + 24;
    // Top and bottom edges equally far from the centre line at 360 add up to 720, whatever the
    // card's height.
    EXPECT_NEAR(card_top + card_bottom, 720, 2);
    // Padding of the card, left of the text column.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(640 - 232, 360)), theme_color(0));
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(640 - 244, 360)), theme_color(8));
}

struct DeleteAllCase {
    std::uint64_t tab;
    TabCounts counts;
    std::string title;
    std::string text;
};

// Checks the wording against tab number and counts. Tabs 0 and 1 have their own titles, and the
// other numbers in the table share that of tab 2, which is also the number the callback must
// receive: 3 and 7 are asked as 2. Sizes use decimal units with a comma, so 1'500'000'000 becomes
// 1,5 ГБ, and the sentence about favourites disappears when their count is zero.
TEST(DialogCardTest, DeleteAllNamesTheTabAndCountsItsFiles) {
    const std::vector<DeleteAllCase> table = {
        {0,
         {2, 300'000'000, 1},
         "Удалить все повторы?",
         "2 шт., 300 МБ — в Корзину, оттуда их можно восстановить. Избранные (1) останутся."},
        {1,
         {2, 300'000'000, 0},
         "Удалить все нарезки?",
         "2 шт., 300 МБ — в Корзину, оттуда их можно восстановить."},
        {2,
         {0, 0, 0},
         "Удалить все записи?",
         "0 шт., 0 МБ — в Корзину, оттуда их можно восстановить."},
        {3,
         {5, 1'500'000'000, 2},
         "Удалить все записи?",
         "5 шт., 1,5 ГБ — в Корзину, оттуда их можно восстановить. Избранные (2) останутся."},
        {7,
         {1, 1'000'000, 0},
         "Удалить все записи?",
         "1 шт., 1 МБ — в Корзину, оттуда их можно восстановить."},
    };
    for (const DeleteAllCase& c : table) {
        FrameDriver driver;
        std::vector<std::uint64_t> asked;
        DialogRun run{Dialog::DeleteAll{c.tab}, {}, {}};
        run.inputs.tab_counts = [&](std::uint64_t tab) {
            asked.push_back(tab);
            return c.counts;
        };
        driver.frames(2, run.draw());
        EXPECT_TRUE(driver.drawn().has_text(c.title)) << c.tab;
        EXPECT_TRUE(driver.drawn().has_text(c.text)) << c.text;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), std::min<std::uint64_t>(c.tab, 2));
        EXPECT_EQ(driver.item("Удалить все").kind, WidgetKind::FilledButton);
    }
}

TEST(DialogCardTest, DownloadProgressReplacesTheButtons) {
    struct Row {
        std::uint64_t received;
        std::uint64_t size;
        std::string label;
    };
    // Percentages are cut, not rounded: 49'999'999 of 50'000'000 stays at 99%. A zero size counts
    // as 1, which avoids dividing by zero and turns 3 received bytes into 300%.
    const std::vector<Row> table = {{12'500'000, 50'000'000, "Скачиваю… 25%"},
                                    {0, 50'000'000, "Скачиваю… 0%"},
                                    {49'999'999, 50'000'000, "Скачиваю… 99%"},
                                    {0, 0, "Скачиваю… 0%"},
                                    {3, 0, "Скачиваю… 300%"}};
    for (const Row& row : table) {
        EXPECT_EQ(download_progress_text(row.received, row.size), row.label);
    }
    FrameDriver driver;
    DialogRun run{Dialog::UpdateOffer{offer()}, {}, {}};
    // Setting progress is what switches the offer from buttons to the label; with the default size
    // from offer() it reads 25%.
    run.inputs.progress = 12'500'000;
    driver.frames(2, run.draw());
    auto label = driver.drawn().find_text("Скачиваю… 25%");
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->colour, theme_color(11));
    EXPECT_FLOAT_EQ(label->size, 13.5f);
    EXPECT_TRUE(driver.items(WidgetKind::FilledButton).empty());
}

TEST(DialogCardTest, BusyDeletionOffersOnlyHide) {
    FrameDriver driver;
    DialogRun run{Dialog::DeleteFromYoutube{"/v/a.mp4"}, inputs_with(AccountCase::Linked), {}};
    run.inputs.busy = true;
    driver.frames(2, run.draw());
    const auto buttons = driver.items(WidgetKind::FilledButton);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].label, "Скрыть");
    auto busy = driver.drawn().find_text("Удаляю…");
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->colour, theme_color(11));
    EXPECT_LT(busy->box.Max.x, buttons[0].min.x);
    driver.click("Скрыть", run.draw());
    EXPECT_TRUE(run.seen.dismiss);
    EXPECT_FALSE(run.seen.confirm);
}

TEST(DialogCardTest, PrivacyRowHandsBackTheChoice) {
    FrameDriver driver;
    DialogRun run{Dialog::ConfirmUpload{"/v/a.mp4", "Клип"}, inputs_with(AccountCase::Linked), {}};
    run.inputs.account->privacy = "unlisted";
    driver.frames(2, run.draw());
    EXPECT_TRUE(driver.drawn().has_text("По ссылке"));
    driver.click("confirm_privacy", run.draw());
    driver.frame(run.draw());  // the list shows from its second pass
    // Picking an entry answers with the raw value private and leaves confirm unset.
    driver.click("Приватный", run.draw());
    ASSERT_TRUE(run.seen.privacy_choice.has_value());
    EXPECT_EQ(*run.seen.privacy_choice, "private");
    EXPECT_FALSE(run.seen.confirm);
}

struct EnterCase {
    const char* name;
    Dialog dialog;
    bool confirms;
};

// Enter acts on the focused title field. In both rename cards it answers confirm and ends editing;
// in the upload card it just ends editing, so the key alone confirms no upload.
TEST(DialogCardTest, EnterConfirmsRenamesAndOnlyLeavesTheUploadField) {
    const std::vector<EnterCase> table = {
        {"Rename", Dialog::Rename{"/v/a.mp4", "Клип"}, true},
        {"RenameOnYoutube", Dialog::RenameOnYoutube{"id", "Клип"}, true},
        {"ConfirmUpload", Dialog::ConfirmUpload{"/v/a.mp4", "Клип"}, false},
    };
    for (const EnterCase& c : table) {
        FrameDriver driver;
        DialogRun run{c.dialog, inputs_with(AccountCase::Linked), {}};
        driver.frames(2, run.draw());
        driver.click(driver.item("title_field").centre(), run.draw());
        // Focus is checked first; otherwise the check after Enter would also pass for a field that
        // was never active.
        EXPECT_TRUE(driver.item("title_field").state & item_state::kOn) << c.name;
        driver.key(GLFW_KEY_ENTER, run.draw());
        EXPECT_EQ(run.seen.confirm, c.confirms) << c.name;
        EXPECT_FALSE(driver.item("title_field").state & item_state::kOn) << c.name;
        EXPECT_FALSE(run.seen.dismiss) << c.name;
    }
}

// The title field alone, in the scene window.
struct Field {
    std::string title;
    FrameDriver driver;
    std::function<void()> draw = [this] { title_field(title, "Название видео", true); };

    // The first frame is needed to place the item before it can be clicked; End then puts the
    // caret after the initial text, so typing and pasting append.
    explicit Field(std::string initial) : title(std::move(initial)) {
        driver.frame(draw);
        driver.click(driver.item("title_field").centre(), draw);
        driver.key(GLFW_KEY_END, draw);
    }
};

// Copies whole strings, so a letter of several UTF-8 bytes stays intact; zero gives an empty
// string, which the paste rows use.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ж takes two bytes in UTF-8 and a takes one, so passing with both shows that the limit counts
// code points: 200 bytes fit in the first case.
TEST(TitleFieldTest, HoldsAtMostOneHundredCharacters) {
    for (std::string_view letter : {"ж", "a"}) {
        Field field("");
        field.driver.type(repeat(letter, 100), field.draw);
        EXPECT_EQ(field.title, repeat(letter, 100));
        field.driver.type(letter, field.draw);
        EXPECT_EQ(code_point_count(field.title), 100u) << "the 101st is refused";
    }
}

TEST(TitleFieldTest, PasteInsertsWhatFits) {
    struct Row {
        int before;
        int pasted;
        int after;
    };
    // Pasting shortens the text to the free room instead of refusing it: 95 characters leave room
    // for 5 of the 20 pasted, and 90 plus 10 fits exactly.
    for (const Row& row :
         std::vector<Row>{{0, 150, 100}, {95, 20, 100}, {90, 10, 100}, {40, 5, 45}}) {
        Field field(repeat("б", row.before));
        field.driver.paste(repeat("ы", row.pasted), field.draw);
        EXPECT_EQ(field.title, repeat("б", row.before) + repeat("ы", row.after - row.before))
            << row.before << " + " << row.pasted;
    }
}

// A full field has no free room by itself; the selected characters have to count as room, or the
// first typed letter would be refused.
TEST(TitleFieldTest, TypingOverASelectionOfAFullFieldReplacesIt) {
    Field field(repeat("ж", 100));
    field.driver.key(GLFW_KEY_A, field.draw, GLFW_MOD_CONTROL);
    field.driver.type("Новое", field.draw);
    EXPECT_EQ(field.title, "Новое");
}

TEST(TitleFieldTest, KeepsCharactersAboveTheBasicPlaneWithoutNul) {
    Field field("a😀b");
    field.driver.type("c", field.draw);
    EXPECT_EQ(field.title, "a😀bc");
    EXPECT_EQ(field.title.find('\0'), std::string::npos);
    // From the end, two steps left pass c and b, so Backspace meets the emoji and must remove all
    // of it in one go.
    field.driver.key(GLFW_KEY_LEFT, field.draw);
    field.driver.key(GLFW_KEY_LEFT, field.draw);
    field.driver.key(GLFW_KEY_BACKSPACE, field.draw);
    EXPECT_EQ(field.title, "abc");
}

// After 99 emoji there is one place left: x fills it and y is refused. Counted in UTF-16 units the
// field would already be at 198.
TEST(TitleFieldTest, CharactersAboveTheBasicPlaneCountAsOne) {
    Field field(repeat("😀", 99));
    field.driver.type("xy", field.draw);
    EXPECT_EQ(field.title, repeat("😀", 99) + "x");
}

TEST(TitleFieldTest, StandInsRoundTripAndDropNul) {
    // The explicit length keeps the NUL and the b after it; a string built from the bare literal
    // would end at the NUL. U+F000 is a private-use character within the basic plane and has to
    // come back unchanged next to the two above it.
    const std::string text = std::string("a\0b", 3) + "😀\U000F0001\uF000z";
    const std::string shown = to_field_text(text);
    EXPECT_EQ(shown.find('\0'), std::string::npos);
    // Seven code points go in; the dropped NUL leaves six.
    EXPECT_EQ(code_point_count(shown), 6u);
    EXPECT_EQ(from_field_text(shown), "ab😀\U000F0001\uF000z");
    // Room is 100 less what remains after the second argument is taken off the first, and never
    // below zero: 100 with 3 gives 3, while 120 with 3 still leaves 117 and gives 0.
    EXPECT_EQ(title_room(100, 0), 0u);
    EXPECT_EQ(title_room(100, 3), 3u);
    EXPECT_EQ(title_room(120, 3), 0u);
    EXPECT_EQ(title_room(0, 0), 100u);
}

}  // namespace
}  // namespace kestrava::test
