/*
 * Draws the upload card for the open file, working out afresh on each pass what to show from the
 * YouTube client's account, jobs and links. upload_section asks upload_panel_view for the mode and
 * the file's job, then passes control to one drawing function per mode. Clicks act at once on the
 * client, the page or the caller's action, so the next pass picks up the new state. The job in the
 * view points into the client's job list, so it must not be used after a call that changes that
 * list.
 */
#include "player/upload_panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "gallery/display_title.h"
#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/spinner.h"
#include "theme/text.h"
#include "theme/title_field.h"
#include "theme/widget_core.h"
#include "youtube/account.h"
#include "youtube/path_match.h"
#include "youtube/privacy_combo.h"

namespace kestrava {

namespace {

constexpr Color kRed{235, 87, 87, 255};
constexpr Color kGreen{76, 183, 130, 255};
constexpr Color kWarningYellow{242, 201, 76, 255};
constexpr float kButtonHeight = 32.0f;
constexpr float kUploadButtonHeight = 36.0f;
constexpr float kUploadButtonWidth = 150.0f;
constexpr float kPrivacyWidth = 130.0f;
// The title field leaves this much of the row to the privacy choice and the button.
constexpr float kFormRest = 330.0f;
constexpr float kProgressHeight = 6.0f;
constexpr float kSpinnerSize = 16.0f;
constexpr float kGap = 10.0f;
constexpr float kWarningPoints = 13.0f;

// Items laid out left to right in a row of a fixed height, each centred on the
// row's middle; the row then takes the region's width as one line.
class Row {
   public:
    // Takes the cursor and the free width as they are now, so a Row must be created after
    // everything above it has been drawn.
    explicit Row(float height)
        : start_(ImGui::GetCursorScreenPos()),
          width_(ImGui::GetContentRegionAvail().x),
          height_(height),
          x_(start_.x) {}

    float centre_y() const { return start_.y + height_ * 0.5f; }

    // The cursor for an item `item_height` high.
    void place(float item_height) {
        // A 16-high spinner in a 32-high row starts 8 below the row's top.
        ImGui::SetCursorScreenPos(ImVec2(x_, start_.y + (height_ - item_height) * 0.5f));
    }
    // After an item: the next one starts a gap to the right of it.
    void next() { x_ = ImGui::GetItemRectMax().x + kGap; }

    void label(std::string_view text, FontChoice style, Color color) {
        // The right limit is the row's own edge, start plus width, however far x_ has already
        // moved.
        row_label(text, style.family, style.points, color, x_, centre_y(), start_.x + width_);
        next();
    }

    // The items were placed by absolute positions, so the destructor goes back to the start and
    // submits one dummy as large as the row. Later widgets then follow below it. The Row must
    // therefore go out of scope before anything meant to stand under it is drawn.
    ~Row() {
        ImGui::SetCursorScreenPos(start_);
        ImGui::Dummy(ImVec2(std::max(width_, 1.0f), height_));
    }

    // A copy would submit the closing dummy a second time.
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

   private:
    ImVec2 start_;
    float width_;
    float height_;
    float x_;
};

FontChoice body() { return text_style(TextStyle::Body); }

// A label wrapped at the region's edge, recorded in the item log.
void wrapped_label(std::string_view text, Family family, float points, Color color) {
    text_label(text, family, points, color);
    log_text(text);
}

// Writes `action` only on a click; otherwise the caller's value stays as it was.
void not_connected(PlayerAction& action) {
    Row row(kButtonHeight);
    row.label("YouTube не подключён.", body(), theme_color(10));
    row.place(kButtonHeight);
    if (filled_button("Подключить", accent_color(), 0.0f, kButtonHeight).clicked) {
        action = {PlayerAction::Kind::OpenCloudSettings, {}};
    }
}

// Needs a connected account: upload_panel_view gives the Uploading mode only when there is one.
void uploading(const YouTubeState& youtube, const UploadJob& job) {
    // Read once, so the text and the bar show the same moment of the upload; 0.426 reads as 43%.
    const float progress = job.read_progress();
    wrapped_label(
        fmt::format("Загружаю на канал «{}»… {:.0f}%", youtube.account->channel, progress * 100.0f),
        body().family, body().points, theme_color(10));
    // ImGui fills progress bars with the PlotHistogram colour. The push needs its pop right after
    // the bar, or later widgets would take the accent too.
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imgui(accent_color()));
    // An empty overlay: without one ImGui prints the percentage on the bar.
    ImGui::ProgressBar(std::clamp(progress, 0.0f, 1.0f), ImVec2(-FLT_MIN, kProgressHeight), "");
    ImGui::PopStyleColor();
    hint_text("Можно закрыть повтор и играть дальше: загрузка идёт в фоне.");
}

// A removal in progress comes before the question whether to delete, so the button cannot be
// pressed again while the client reports the file as being deleted. The hint and any error text
// stand below both.
void uploaded(YouTubeState& youtube, PlayerPage& page) {
    const std::filesystem::path& file = page.player.file;
    if (youtube.is_deleting_file(file)) {
        Row row(kButtonHeight);
        row.place(kSpinnerSize);
        spinner();
        row.next();
        row.label("Удаляю с YouTube…", body(), theme_color(11));
    } else if (page.offer_delete) {
        wrapped_label(
            "Ролик удалится с канала навсегда, вернуть его будет нельзя. Файл на ПК останется.",
            body().family, body().points, theme_color(10));
        // Created after the wrapped warning, so that the buttons start under its last line.
        Row row(kButtonHeight);
        row.place(kButtonHeight);
        if (filled_button("Удалить с YouTube", kRed, 0.0f, kButtonHeight).clicked) {
            youtube.delete_file_upload(file);
            // Withdraws the question but leaves the panel open, where the removal's spinner or an
            // error can appear. "Отмена" below closes the panel as well.
            page.offer_delete = false;
        }
        row.next();
        row.place(kButtonHeight);
        if (icon_text_button(Icon::ArrowSquareOut, "Отмена", theme_color(10)).clicked) {
            page.offer_delete = false;
            page.upload_panel_open = false;
        }
    }
    // An account without the right to manage videos gets told how to connect again, in place of
    // the note on processing.
    if (youtube.account && account_can_manage(*youtube.account)) {
        hint_text("YouTube ещё несколько минут обрабатывает видео после загрузки.");
    } else {
        hint_text(
            "Чтобы удалять ролики отсюда, на странице «Облако» нажмите «Отключить» и войдите "
            "заново: нужно разрешение на управление роликами.");
    }
    if (!youtube.error_text.empty()) {
        wrapped_label(youtube.error_text, body().family, body().points, kRed);
    }
}

// `job` lives in youtube.jobs, and both buttons change that list, so the job's text is drawn first
// and `job` is not touched after a click.
void failed(YouTubeState& youtube, PlayerPage& page, const UploadJob& job) {
    wrapped_label(fmt::format("Не удалось загрузить: {}", job.read_state().text), body().family,
                  body().points, kRed);
    const std::filesystem::path file = page.player.file;
    Row row(kButtonHeight);
    row.place(kButtonHeight);
    if (filled_button("Повторить", accent_color(), 0.0f, kButtonHeight).clicked) {
        // The title can still be empty here if the form has not been shown for this file, so it
        // falls back to the display title just as the form does.
        if (page.upload_title.empty()) page.upload_title = display_title(file);
        // Starting replaces the failed job, which `job` refers to.
        youtube.start_upload(file, page.upload_title);
        // Skips the second button for this pass; the Row's destructor still closes the line.
        return;
    }
    row.next();
    row.place(kButtonHeight);
    if (icon_text_button(Icon::Trash, "Скрыть", theme_color(10)).clicked) {
        // With its jobs gone the file falls back to the form on the next pass, or to the uploaded
        // view if the channel has a link for it.
        remove_upload_jobs_for_path(youtube.jobs, file);
    }
}

void form(YouTubeState& youtube, PlayerPage& page) {
    const std::filesystem::path& file = page.player.file;
    // Runs on each pass, so a title that the user clears is filled in again on the next one.
    if (page.upload_title.empty()) page.upload_title = display_title(file);
    // A copy: a privacy picked in the form replaces the account's text.
    const Account account = clone_account(*youtube.account);
    wrapped_label(fmt::format("Загрузка на канал «{}»", account.channel), Family::Bold,
                  body().points, theme_color(13));
    add_space(4);
    upload_form(page.upload_title, account.privacy, youtube, file);
    // The upload is started with the file's path alone, so cuts, mutes and gains held in the
    // player do not reach it.
    if (holds_edits(page.player)) {
        wrapped_label(
            "Загрузится файл без несохранённых правок. Чтобы загрузить нарезку, сначала нажмите "
            "«Сохранить» и откройте её.",
            Family::Regular, kWarningPoints, kWarningYellow);
    }
}

}  // namespace

// The order of the tests sets the priority: no account, then a running job, then a link on the
// channel, then the job's final state. A file that has a link therefore shows as uploaded even
// when its latest listed job failed. `job` is set whenever one matches, in Form mode too.
UploadPanelView upload_panel_view(const YouTubeState& youtube, const std::filesystem::path& file) {
    UploadPanelView view;
    if (!youtube.account) return view;
    for (const UploadJob& job : youtube.jobs) {
        if (paths_equal(job.path, file)) {
            view.job = &job;
            break;
        }
    }
    // Taken once, so that all tests below judge the same phase and text; empty when no job
    // matches.
    const std::optional<UploadState> state =
        view.job != nullptr ? std::optional(view.job->read_state()) : std::nullopt;
    // Tested before the link, so uploading a file again shows its progress and not the earlier
    // video.
    if (state && state->phase == UploadPhase::Running) {
        view.mode = UploadPanelMode::Uploading;
        return view;
    }
    if (youtube.watch_link_for_file(file)) {
        view.mode = UploadPanelMode::Uploaded;
        return view;
    }
    // A file on another channel: its finished job is not this channel's business.
    if (!state || youtube.is_uploaded(file)) {
        view.mode = UploadPanelMode::Form;
        return view;
    }
    // A finished job counts as uploaded only if it carries a text; with an empty one the form is
    // offered again.
    if (state->phase == UploadPhase::Done && !state->text.empty()) {
        view.mode = UploadPanelMode::Uploaded;
    } else if (state->phase == UploadPhase::Failed) {
        view.mode = UploadPanelMode::Failed;
    } else {
        view.mode = UploadPanelMode::Form;
    }
    return view;
}

HostedVideo hosted_video(const YouTubeState& youtube, const std::filesystem::path& file) {
    HostedVideo hosted;
    hosted.watch_link = youtube.watch_link_for_file(file);
    for (const UploadJob& job : youtube.jobs) {
        if (!paths_equal(job.path, file)) continue;
        if (job.running()) hosted.upload_progress = job.read_progress();
        // Stops at the first job for the path, running or not, so the header looks at the same job
        // as upload_panel_view.
        break;
    }
    // False without an account; the test also guards the dereference.
    hosted.can_delete = youtube.account && account_can_manage(*youtube.account);
    return hosted;
}

bool holds_edits(const Player& player) {
    // The comparison with 1 is exact, so a gain of 0.99 already counts as an edit.
    return !player.cuts.empty() || !player.mutes.empty() || player.volume_game != 1.0f ||
           player.volume_voice != 1.0f;
}

void upload_form(std::string& title, std::string_view privacy, YouTubeState& youtube,
                 const std::filesystem::path& file) {
    Row row(kUploadButtonHeight);
    // The title field's expected height, used only to centre it: with a 16-point font it is 32,
    // which puts the field 2 below the top of the 36-high row.
    row.place(ImGui::GetFontSize() + 16.0f);
    // The gaps, the privacy choice and the button need 10 + 130 + 10 + 150 = 300, so the 330 kept
    // free leaves 30 to spare.
    title_field(title, "Название видео", false, -kFormRest);
    row.next();
    row.place(ImGui::GetFrameHeight());
    if (std::optional<std::string> chosen = privacy_combo("yt_privacy", privacy, kPrivacyWidth)) {
        youtube.set_privacy(std::move(*chosen));
    }
    row.next();
    row.place(kUploadButtonHeight);
    if (filled_button("Загрузить", kGreen, kUploadButtonWidth, kUploadButtonHeight).clicked) {
        youtube.start_upload(file, title);
    }
}

void upload_section(YouTubeState& youtube, PlayerAction& action, PlayerPage& page) {
    // Only the Uploading and Failed branches dereference view.job. Both modes come from a job's
    // state, so the pointer is set there.
    const UploadPanelView view = upload_panel_view(youtube, page.player.file);
    switch (view.mode) {
        case UploadPanelMode::NotConnected:
            not_connected(action);
            break;
        case UploadPanelMode::Uploading:
            uploading(youtube, *view.job);
            break;
        case UploadPanelMode::Uploaded:
            uploaded(youtube, page);
            break;
        case UploadPanelMode::Failed:
            failed(youtube, page, *view.job);
            break;
        case UploadPanelMode::Form:
            form(youtube, page);
            break;
    }
}

}  // namespace kestrava
