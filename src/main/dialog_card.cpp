/*
 * Draws the pending dialog as a centred card and returns what the user chose in this pass, without
 * carrying any of it out. In each pass content_of turns the dialog's kind and the inputs into a
 * title, rows and button captions, and dialog_body draws them from top to bottom. Title fields
 * edit the string inside the dialog value itself, so typed text lasts from pass to pass, while
 * clicks and a chosen privacy leave through the DialogAnswer. A download in progress or a busy
 * state replaces the usual pair of buttons.
 */
#include "main/dialog_card.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <vector>

#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/combo.h"
#include "theme/fonts.h"
#include "theme/formatters.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "theme/title_field.h"
#include "theme/widget_core.h"
#include "youtube/privacy_combo.h"

namespace kestrava {

namespace {

// Used both as the window's content width and as the distance to the buttons' right edge, so the
// two stay aligned.
constexpr float kBodyWidth = 440;
constexpr float kRowGap = 10;
constexpr float kButtonHeight = 36;

constexpr std::string_view kNoPermission =
    "Нет разрешения на удаление роликов. В настройках загрузки нажмите «Отключить» и "
    "войдите заново.";

enum class RowKind { Text, Warning, Note, TitleField, Privacy };

// One line of the card's body. For a TitleField, title must point to a string in the dialog value;
// the pointer is good only while the dialog keeps its current kind, which holds because rows are
// rebuilt in each pass. Other kinds leave it null.
struct Row {
    RowKind kind;
    std::string text;  // the label, or the field's hint
    std::string* title = nullptr;
    bool enter_confirms = false;
};

// What one pass shows for any dialog kind. Every branch of content_of must set title, confirm and
// confirm_color; cancel has a default that only the update offer changes.
struct Content {
    std::string title;
    std::vector<Row> rows;
    std::string confirm;
    Color confirm_color;
    std::string cancel = "Отмена";
    std::optional<std::uint64_t> offer_size;  // the update offer's announced size
};

bool can_manage(const DialogInputs& in) { return in.account && in.account->can_manage; }

// An empty text adds no row, so callers can hand over an error string without testing it first.
void add_warning(Content& c, const std::string& text) {
    if (!text.empty()) c.rows.push_back(Row{RowKind::Warning, text});
}

// Deleting a video from the channel needs the permission to manage videos; without
// it the dialog leads to the upload settings.
void youtube_deletion(Content& c, const DialogInputs& in, std::string allowed_text) {
    c.title = "Удалить с YouTube?";
    // Both branches end in the same answer.confirm, so whoever acts on the answer has to make the
    // same permission test to know whether a click meant deletion or opening the settings.
    if (can_manage(in)) {
        c.rows.push_back(Row{RowKind::Text, std::move(allowed_text)});
        c.confirm = "Удалить с YouTube";
        c.confirm_color = kDialogRed;
    } else {
        c.rows.push_back(Row{RowKind::Text, std::string(kNoPermission)});
        c.confirm = "Открыть настройки загрузки";
        c.confirm_color = accent_color();
    }
}

// Takes the dialog by non-const reference because the title rows keep pointers into it. The cast
// below hands std::visit the variant base, as Dialog is a class derived from it.
Content content_of(Dialog& dialog, const DialogInputs& in) {
    Content c;
    std::visit(
        [&](auto& d) {
            using Kind = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<Kind, Dialog::ConfirmUpload>) {
                c.title = "Загрузить на YouTube?";
                // Without an account there is neither a title field nor a privacy row. dialog_body
                // relies on this: it dereferences the account for a Privacy row without a test of
                // its own.
                if (!in.account) {
                    c.rows.push_back(Row{RowKind::Text,
                                         "YouTube не подключён. Подключите канал в настройках "
                                         "загрузки."});
                    c.confirm = "Подключить YouTube";
                    c.confirm_color = accent_color();
                } else {
                    c.rows.push_back(
                        Row{RowKind::Text,
                            fmt::format("Ролик загрузится на канал «{}».", in.account->channel)});
                    // The last value is false here, unlike in the two rename dialogs: Enter in
                    // this field is not asked to confirm, and the upload is started with the
                    // button.
                    c.rows.push_back(Row{RowKind::TitleField, "Название видео", &d.title, false});
                    c.rows.push_back(Row{RowKind::Privacy, {}});
                    c.confirm = "Загрузить";
                    c.confirm_color = kDialogGreen;
                }
            } else if constexpr (std::is_same_v<Kind, Dialog::DeleteFromYoutube>) {
                youtube_deletion(c, in,
                                 "Ролик удалится с канала навсегда, вернуть его будет нельзя. "
                                 "Файл на ПК останется.");
                // Added after the permission text, so the last YouTube error shows in either
                // branch of youtube_deletion.
                add_warning(c, in.youtube_error);
            } else if constexpr (std::is_same_v<Kind, Dialog::MoveToRecycleBin>) {
                c.title = "Удалить в Корзину?";
                c.rows.push_back(Row{
                    RowKind::Text, "Файл переместится в Корзину, оттуда его можно восстановить."});
                if (d.failed) {
                    add_warning(c,
                                "Не удалось переместить файл в Корзину: на этом диске её нет или "
                                "файл недоступен.");
                }
                c.confirm = "Удалить в Корзину";
                c.confirm_color = kDialogRed;
            } else if constexpr (std::is_same_v<Kind, Dialog::Rename>) {
                c.title = "Название";
                c.rows.push_back(
                    Row{RowKind::Text,
                        "Видно в галерее и в поиске, им же назовётся ролик на YouTube. "
                        "Файл не переименовывается."});
                c.rows.push_back(
                    Row{RowKind::TitleField, "Например: босс с первой попытки", &d.title, true});
                c.confirm = "Сохранить";
                c.confirm_color = kDialogGreen;
            } else if constexpr (std::is_same_v<Kind, Dialog::DeleteAll>) {
                c.title = delete_all_title(d.tab);
                // Tabs above 2 count as recordings, the same grouping delete_all_title uses: tab 4
                // asks for the counts of tab 2 under the recordings title. An unset tab_counts
                // gives a default TabCounts.
                const std::uint64_t tab = std::min<std::uint64_t>(d.tab, 2);
                c.rows.push_back(
                    Row{RowKind::Text,
                        delete_all_text(in.tab_counts ? in.tab_counts(tab) : TabCounts{})});
                c.confirm = "Удалить все";
                c.confirm_color = kDialogRed;
            } else if constexpr (std::is_same_v<Kind, Dialog::UpdateOffer>) {
                c.title = fmt::format("Доступна версия {}", d.info.version);
                c.rows.push_back(
                    Row{RowKind::Text, fmt::format("Сейчас установлена {}. Обновить? Программа "
                                                   "закроется и через несколько секунд откроется "
                                                   "снова.",
                                                   KESTRAVA_VERSION)});
                if (!d.info.notes.empty()) c.rows.push_back(Row{RowKind::Note, d.info.notes});
                add_warning(c, in.update_error);
                // After a failed download the same button becomes the retry, with the error shown
                // in the row above it.
                c.confirm = in.update_error.empty() ? "Да" : "Повторить";
                c.confirm_color = accent_color();
                c.cancel = "Нет";
                // Only this kind sets the size, and dialog_buttons needs it together with a
                // progress value, so a download never replaces the buttons of another dialog.
                c.offer_size = d.info.size;
            } else if constexpr (std::is_same_v<Kind, Dialog::RenameOnYoutube>) {
                c.title = "Название на YouTube";
                c.rows.push_back(Row{RowKind::Text,
                                     "Так ролик будет называться на канале. Файл на ПК и его "
                                     "название в галерее не меняются."});
                c.rows.push_back(Row{RowKind::TitleField, "Название видео", &d.title, true});
                c.confirm = "Сохранить";
                c.confirm_color = kDialogGreen;
            } else if constexpr (std::is_same_v<Kind, Dialog::DeleteCloudVideo>) {
                youtube_deletion(c, in,
                                 fmt::format("«{}» удалится с канала навсегда, вернуть его будет "
                                             "нельзя. Файл на ПК, если он есть, останется.",
                                             d.title));
            }
        },
        static_cast<DialogVariant&>(dialog));
    return c;
}

// A wrapped label over the region's width.
void wrapped_label(std::string_view text, Family family, float points, Color colour) {
    ImGui::PushFont(font(family, points));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    // Position 0 wraps at the right edge of the content region, which the card fixes at
    // kBodyWidth.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    log_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void dialog_title(std::string_view text) { wrapped_label(text, Family::Bold, 20, theme_color(13)); }
void dialog_text(std::string_view text) {
    wrapped_label(text, Family::Regular, 15, theme_color(10));
}

void privacy_row(DialogAnswer& answer, const DialogAccount& account) {
    const float top = ImGui::GetCursorPosY();
    ImGui::PushFont(font(Family::Regular, 14));
    const float text_height = ImGui::GetTextLineHeight();
    // Lowers the label by half the height difference so that it sits in the middle of the taller
    // combo beside it.
    ImGui::SetCursorPosY(top + (kInteractHeight - text_height) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme_color(11)));
    ImGui::TextUnformatted("Доступ");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    // SameLine continues at the label's lowered height; going back to top keeps the combo at the
    // start of the row.
    ImGui::SetCursorPosY(top);
    // The combo gives a value only when something was picked, so privacy_choice stays unset in
    // other passes and account.privacy remains what is shown.
    if (auto chosen = privacy_combo("confirm_privacy", account.privacy, 140)) {
        answer.privacy_choice = std::move(*chosen);
    }
}

// A label in palette colour 11 at the default size, its right end at `right`,
// centred on a row of `height` starting at `top`.
void status_label(std::string_view text, float right, float top, float height) {
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::SetCursorPos(ImVec2(right - size.x, top + (height - size.y) / 2));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme_color(11)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    log_text(text);
    ImGui::PopStyleColor();
}

// Buttons from the right edge leftwards; true when clicked.
struct RightToLeft {
    // The right edge for the next item. Each button moves it left by its own width and the item
    // spacing: from 464, a button 100 wide with a spacing of 8 is placed at 364 and leaves 356.
    float right;
    float top;
    bool button(std::string_view caption, Color fill) {
        ImGui::PushFont(font(Family::Bold, 13));
        // The left edge must be known before the button is drawn, so its width is worked out here
        // from the caption in bold 13 plus the padding on both sides. A change of filled_button's
        // font or padding has to be repeated here, or the buttons drift from the right edge.
        const float width = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size()).x +
                            2 * ImGui::GetStyle().FramePadding.x;
        ImGui::PopFont();
        right -= width;
        ImGui::SetCursorPos(ImVec2(right, top));
        const bool clicked = filled_button(caption, fill, 0, kButtonHeight).clicked;
        right -= ImGui::GetStyle().ItemSpacing.x;
        return clicked;
    }
};

// Draws one of three endings: the download's percentage alone, a hide button with a status text,
// or the confirm and cancel pair. During a download nothing here can set confirm or dismiss.
void dialog_buttons(const Content& c, const DialogInputs& in, DialogAnswer& answer) {
    const float right = ImGui::GetCursorPosX() + kBodyWidth;
    const float top = ImGui::GetCursorPosY();
    if (c.offer_size && in.progress) {
        status_label(download_progress_text(*in.progress, *c.offer_size), right, top,
                     ImGui::GetTextLineHeight());
        return;
    }
    RightToLeft row{right, top};
    if (in.busy) {
        if (row.button("Скрыть", theme_color(7))) answer.dismiss = true;
        // row.right has already moved past the button, so the status text ends one item spacing to
        // its left.
        status_label("Удаляю…", row.right, top, kButtonHeight);
        return;
    }
    // Placed first and therefore rightmost; cancel follows on its left.
    if (row.button(c.confirm, c.confirm_color)) answer.confirm = true;
    if (row.button(c.cancel, theme_color(7))) answer.dismiss = true;
}

void dialog_body(Dialog& dialog, const DialogInputs& inputs, DialogAnswer& answer) {
    // Built before any row is drawn, so an edit or click made in this pass affects captions and
    // rows from the next pass on.
    Content c = content_of(dialog, inputs);
    // Only the vertical spacing changes. The horizontal one is kept because the button row and the
    // privacy row use it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowGap));
    dialog_title(c.title);
    for (Row& row : c.rows) {
        switch (row.kind) {
            case RowKind::Text:
                dialog_text(row.text);
                break;
            case RowKind::Warning:
                wrapped_label(row.text, Family::Regular, 14, kDialogRed);
                break;
            case RowKind::Note:
                wrapped_label(row.text, Family::Regular, 14, theme_color(11));
                break;
            case RowKind::TitleField:
                // A true result from the field sets the same flag as the confirm button, so the
                // caller cannot tell the two apart.
                if (title_field(*row.title, row.text, row.enter_confirms)) answer.confirm = true;
                break;
            case RowKind::Privacy:
                // The account is present here, since content_of adds this row only when there is
                // one.
                privacy_row(answer, *inputs.account);
                break;
        }
    }
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8);
    dialog_buttons(c, inputs, answer);
    ImGui::PopStyleVar();
}

}  // namespace

std::string delete_all_title(std::uint64_t tab) {
    if (tab == 0) return "Удалить все повторы?";
    if (tab == 1) return "Удалить все нарезки?";
    return "Удалить все записи?";
}

std::string delete_all_text(const TabCounts& counts) {
    // The sentence starts with a space because it is joined straight onto the full stop before it.
    // With 3 favourites it reads " Избранные (3) останутся."; with none it is empty and the text
    // ends after the first sentence.
    std::string favourites =
        counts.favourites > 0 ? fmt::format(" Избранные ({}) останутся.", counts.favourites) : "";
    return fmt::format("{} шт., {} — в Корзину, оттуда их можно восстановить.{}", counts.count,
                       format_size(counts.bytes), favourites);
}

std::string download_progress_text(std::uint64_t received, std::uint64_t size) {
    // Floating point keeps received * 100 from overflowing 64 bits, and a size of 0 is replaced by
    // 1 to avoid dividing by zero. Rounding down means 999 of 1000 bytes shows 99%, so 100% waits
    // for the last byte.
    const long double percent = static_cast<long double>(received) * 100.0L /
                                static_cast<long double>(size == 0 ? 1 : size);
    return fmt::format("Скачиваю… {}%", static_cast<std::uint64_t>(std::floor(percent)));
}

DialogAnswer dialog_card(Dialog& dialog, const DialogInputs& inputs) {
    DialogAnswer answer;
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot of one half puts the card's centre, not its corner, on the middle of the display;
    // repeated in each pass, it keeps the card centred when its height or the window changes.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(kBodyWidth, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(theme_color(0)));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(theme_color(8)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::Begin("##dialog_card", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already taken these values for the card. Popping them before the body keeps the
    // padding, rounding and colours from reaching windows opened inside it, such as the combo's
    // list.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    // Only when it appears: raising it every pass would hide an open combo list
    // behind the card.
    if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    dialog_body(dialog, inputs, answer);
    ImGui::End();
    return answer;
}

}  // namespace kestrava
