#include <imgui.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "gallery/run_with_timeout.h"
#include "main/app.h"
#include "main/settings_pages.h"
#include "main/settings_rules.h"
#include "platform/program_paths.h"
#include "platform/shell_open.h"
#include "platform/text.h"
#include "theme/app_icon.h"
#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr int kIconPixels = 128;
constexpr float kIconShown = 44;
constexpr std::string_view kVersion = KESTRAVA_VERSION;
constexpr std::string_view kBuildDate = "13.12.2026";
constexpr std::string_view kSystem = "Linux (X11), 64 бит";
constexpr std::string_view kFfmpegSite = "https://ffmpeg.org/";
// A hung FFmpeg must not hold the window for longer than this.
constexpr auto kVersionLimit = std::chrono::seconds(5);

// The version word of `<ffmpeg> -version`; "не найден" without FFmpeg, when it does not
// start or answer within the limit, or answers something else.
std::string read_ffmpeg_version(const std::optional<std::filesystem::path>& ffmpeg) {
    std::string output;
    if (ffmpeg) {
        Command command{.program = *ffmpeg, .args = {"-version"}, .env = {"LC_ALL=C"}};
        if (auto answer = run_with_timeout(std::move(command), kVersionLimit)) {
            output = std::move(answer->out);
        }
    }
    return ffmpeg_version_word(output);
}

// The icon and FFmpeg's version, made on the first drawing of the page in a run.
// The FFmpeg run blocks this one pass, at most for its limit.
const AboutInfo& about_info(App& app) {
    if (!app.about_info) {
        AboutInfo info;
        info.icon.upload(kIconPixels, kIconPixels, render_about_icon(kIconPixels));
        info.ffmpeg_version = read_ffmpeg_version(app.engine->ffmpeg);
        app.about_info = std::move(info);
    }
    return *app.about_info;
}

// The program's name and version beside its icon.
void about_version_block(const AboutInfo& info) {
    if (!info.icon.empty()) {
        ImGui::Image(info.icon.id(), ImVec2(kIconShown, kIconShown));
    } else {
        ImGui::Dummy(ImVec2(kIconShown, kIconShown));
    }
    ImGui::SameLine(0, 6);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    line_label("Kestrava", Family::Bold, 22, theme_color(13));
    line_label(std::string("Версия ") + std::string(kVersion), Family::Regular, 12.5f,
               theme_color(12));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// One fact: the label in a 160-point column, the value after it; 28 points high.
void about_info_row(std::string_view label, std::string_view value) {
    constexpr float kRowHeight = 28;
    constexpr float kLabelColumn = 160;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float middle = origin.y + kRowHeight / 2;
    paint_text(painter(), ImVec2(origin.x, centred_text_top(Family::Regular, 13, label, middle)),
               Family::Regular, 13, theme_color(12), label);
    const float value_x = origin.x + kLabelColumn + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(
        ImVec2(value_x, centred_text_top(Family::Regular, 13, value, middle)));
    line_label(value, Family::Regular, 13, theme_color(13));
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(0, kRowHeight));
}

// The program's folder in the file manager and FFmpeg's site in the browser.
void about_links() {
    if (icon_text_button(Icon::Folder, "Папка программы", theme_color(10)).clicked) {
        // Only a known folder whose name is text can be handed over.
        const std::filesystem::path folder = exe_dir();
        if (!folder.empty() && is_valid_utf8(folder.native())) open_with_explorer(folder.native());
    }
    ImGui::SameLine();
    if (icon_text_button(Icon::ArrowSquareOut, "Сайт FFmpeg", theme_color(10)).clicked) {
        open_in_shell(kFfmpegSite);
    }
}

}  // namespace

void about_page(App& app) {
    const AboutInfo& info = about_info(app);
    about_version_block(info);
    // 18 points in all before the first card, which itself starts 12 below.
    add_space(6);
    begin_untitled_settings_group();
    text_label(
        "Держит в памяти последние минуты игры или экрана со звуком и сохраняет их по нажатию "
        "клавиши. Повторы можно обрезать, сохранять нарезки и загружать на YouTube.",
        Family::Regular, 13.5f, theme_color(10));
    begin_untitled_settings_group();
    about_info_row("Версия", kVersion);
    about_info_row("Дата сборки", kBuildDate);
    about_info_row("FFmpeg", info.ffmpeg_version);
    about_info_row("Система", kSystem);
    begin_untitled_settings_group();
    about_links();
}

}  // namespace kestrava
