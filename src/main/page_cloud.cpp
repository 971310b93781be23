// "Облако": links a YouTube channel through the browser, follows a sign-in in
// progress, shows the linked channel and unlinks it, chooses the default privacy of
// uploads and shows the problems the YouTube client collected. The page keeps no
// state: every pass it reads the client and starts its operations.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "main/app.h"
#include "main/settings_pages.h"
#include "theme/account_card.h"
#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/secondary_button.h"
#include "theme/settings_rows.h"
#include "theme/spinner.h"
#include "theme/text.h"
#include "theme/widget_core.h"
#include "youtube/account.h"
#include "youtube/youtube_state.h"

namespace kestrava {

namespace {

constexpr Color kWarningRed = color_from_rgb(0xEB5757);
constexpr Color kConnectedGreen = color_from_rgb(0x4CB782);
constexpr float kProblemPoints = 13.5f;
constexpr float kFrameMargin = 14;
constexpr float kBadgeSide = 36;
constexpr float kButtonHeight = 36;  // secondary_button's
constexpr float kChannelPoints = 17;
constexpr float kStatusPoints = 13;
constexpr float kWaitPoints = 13.5f;

constexpr std::string_view kConnected = "Подключён";

// A wrapped red label, followed by 6 points.
void problem_text(std::string_view text) {
    text_label(text, Family::Regular, kProblemPoints, kWarningRed);
    log_text(text);
    add_space(6);
}

// Records a painted text in the item log at its rectangle.
void log_painted(ImVec2 min, ImVec2 size, std::string_view text) {
    Interaction item;
    item.rect = ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
    item.visible = true;
    log_widget(item, WidgetKind::Text, text);
}

// While a sign-in is pending: a spinner, the wait text and "Отмена", which drops the
// pending result and makes the worker give up at once.
void sign_in_wait_row(YouTubeState& youtube) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float middle = top.y + kButtonHeight / 2;
    ImGui::SetCursorScreenPos(ImVec2(top.x, middle - 8));
    spinner();
    constexpr std::string_view kWait = "Войдите в Google в открывшемся браузере…";
    const float text_left = top.x + 16 + 10;
    const ImVec2 size = text_size(Family::Regular, kWaitPoints, kWait);
    const ImVec2 at(text_left, centred_text_top(Family::Regular, kWaitPoints, kWait, middle));
    paint_text(painter(), at, Family::Regular, kWaitPoints, theme_color(10), kWait);
    log_painted(at, size, kWait);
    ImGui::SetCursorScreenPos(ImVec2(text_left + size.x + 14, top.y));
    if (secondary_button("Отмена")) youtube.cancel_sign_in();
}

// The channel's title (bold 17, palette colour 13) above "Подключён" (13, green),
// from `at`, clipped at `right`.
void cloud_account_status(const Account& account, ImVec2 at, float right) {
    ImDrawList* p = painter();
    p->PushClipRect(ImVec2(at.x, at.y - 2), ImVec2(std::max(right, at.x), at.y + 200), true);
    const ImVec2 title = text_size(Family::Bold, kChannelPoints, account.channel);
    paint_text(p, at, Family::Bold, kChannelPoints, theme_color(13), account.channel);
    log_painted(at, title, account.channel);
    const ImVec2 below(at.x, at.y + title.y);
    paint_text(p, below, Family::Regular, kStatusPoints, kConnectedGreen, kConnected);
    log_painted(below, text_size(Family::Regular, kStatusPoints, kConnected), kConnected);
    p->PopClipRect();
}

// "Отключить": signs out at once.
void cloud_disconnect_button(YouTubeState& youtube) {
    if (secondary_button("Отключить")) youtube.disconnect();
}

// The width "Отключить" takes.
float disconnect_button_width() {
    const float padding = ImGui::GetStyle().FramePadding.x * 2;
    return std::max(100.0f, text_size(Family::Bold, 13, "Отключить").x + padding);
}

// The height of the title and status lines.
float account_status_height(const Account& account) {
    return text_size(Family::Bold, kChannelPoints, account.channel).y +
           text_size(Family::Regular, kStatusPoints, kConnected).y;
}

// Inside the frame: the badge, the channel texts and, at the right end, "Отключить",
// all centred on the row's middle.
void cloud_account_row(const Account& account, YouTubeState& youtube, const ImRect& row) {
    ImDrawList* p = painter();
    const float middle = row.GetCenter().y;
    const ImVec2 centre(row.Min.x + kBadgeSide / 2, middle);
    p->AddCircleFilled(centre, kBadgeSide / 2, to_imgui(kWarningRed), 32);
    p->AddTriangleFilled(ImVec2(centre.x - 5, centre.y - 7), ImVec2(centre.x + 8, centre.y),
                         ImVec2(centre.x - 5, centre.y + 7), to_imgui(kWhite));

    const float button_left = row.Max.x - disconnect_button_width();
    const float status_height = account_status_height(account);
    cloud_account_status(account, ImVec2(row.Min.x + kBadgeSide + 12, middle - status_height / 2),
                         button_left - 12);

    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(button_left, middle - kButtonHeight / 2));
    cloud_disconnect_button(youtube);
    ImGui::SetCursorScreenPos(after);
}

// The full available width: a frame filled with palette colour 2 (corners 8, 14 inside
// on every side) around the account row.
void cloud_account_block(const Account& account, YouTubeState& youtube) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float inner = std::max({kBadgeSide, kButtonHeight, account_status_height(account)});
    const Interaction frame =
        allocate(ImVec2(width, inner + 2 * kFrameMargin), widget_id(WidgetKind::Text));
    if (!frame.visible) return;
    painter()->AddRectFilled(frame.rect.Min, frame.rect.Max, to_imgui(theme_color(2)), 8);
    const ImRect row(ImVec2(frame.rect.Min.x + kFrameMargin, frame.rect.Min.y + kFrameMargin),
                     ImVec2(frame.rect.Max.x - kFrameMargin, frame.rect.Max.y - kFrameMargin));
    cloud_account_row(account, youtube, row);
}

// The connected branch, drawn from a copy of the account.
void connected_cards(YouTubeState& youtube, const Account& account) {
    setting_label("Канал", std::nullopt);
    cloud_account_block(account, youtube);
    begin_untitled_settings_group();
    if (!account_can_manage(account)) {
        hint_text(
            "Чтобы удалять загруженные ролики прямо из программы, нажмите «Отключить» и войдите "
            "заново: Google спросит разрешение на управление роликами.");
        begin_untitled_settings_group();
    }
    setting_label("Доступ к видео",
                  "Кто увидит загруженный повтор. Можно поменять перед каждой загрузкой.");
    std::string_view chosen = account.privacy;
    for (const PrivacyOption& option : kPrivacyOptions) {
        if (account_card(option.value == chosen, option.label)) chosen = option.value;
    }
    if (chosen != account.privacy) youtube.set_privacy(std::string(chosen));
    begin_untitled_settings_group();
    hint_text(
        "Чтобы загрузить, откройте повтор или нарезку и нажмите «На YouTube», или выберите это в "
        "меню правого клика.");
}

// The not-connected branch: the sign-in button, or the wait row while one is pending.
void sign_in_cards(YouTubeState& youtube) {
    setting_label("Подключение",
                  "Войдите в аккаунт Google, к которому привязан канал. Откроется браузер, после "
                  "входа вернитесь сюда.");
    if (!youtube.signing_in()) {
        if (filled_button("Войти через Google", kWarningRed, 0, 40).clicked) {
            youtube.start_sign_in();
        }
    } else {
        sign_in_wait_row(youtube);
    }
    hint_text(
        "Google может предупредить, что приложение не проверено: нажмите «Дополнительно» → "
        "«Перейти».");
}

}  // namespace

void cloud_page(App& app) {
    YouTubeState& youtube = app.youtube;
    begin_settings_group("Облако", "Загрузка повторов и нарезок на ваш канал YouTube по кнопке.");
    if (!youtube.problems_log.empty()) {
        text_label(youtube.problems_log, Family::Regular, kProblemPoints, kWarningRed);
        log_text(youtube.problems_log);
        if (filled_button("Скрыть", theme_color(7), 0, 28).clicked) youtube.problems_log.clear();
        add_space(6);
    }
    if (!youtube.list_problem.empty()) problem_text(youtube.list_problem);
    if (!youtube.error_text.empty()) problem_text(youtube.error_text);
    if (youtube.account) {
        const Account account = clone_account(*youtube.account);
        connected_cards(youtube, account);
    } else {
        sign_in_cards(youtube);
    }
}

}  // namespace kestrava
