// The modal dialogs over a dimmed page: the update offer and its download and
// failure states, the upload confirmation with a linked account, and "delete all".
#include <imgui.h>

#include <memory>

#include "main/dialog_card.h"
#include "theme/fonts.h"
#include "theme/overlay.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

// Something for the backdrop to dim: a heading and a line of text on the page.
void page_under_backdrop() {
    scene_window([] {
        ImGui::PushFont(font(Family::Bold, 20));
        ImGui::TextUnformatted("Повторы");
        ImGui::PopFont();
        ImGui::TextUnformatted("Страница под затемнением");
    });
}

void register_dialog_scene(const char* name, Dialog dialog, DialogInputs inputs) {
    auto state =
        std::make_shared<std::pair<Dialog, DialogInputs>>(std::move(dialog), std::move(inputs));
    register_scene(name, SceneOptions{}, [state] {
        page_under_backdrop();
        (void)modal_backdrop();
        (void)dialog_card(state->first, state->second);
    });
}

UpdateInfo offer() {
    return UpdateInfo{"1.1.0",
                      "Что нового: запись звука приложений, новые темы оформления и быстрая "
                      "нарезка в плеере.",
                      "https://updates.example/Kestrava-Setup-1.1.0.run", std::string(64, '0'),
                      50'000'000};
}

const bool registered = [] {
    register_dialog_scene("dialog_update_offer", Dialog::UpdateOffer{offer()}, {});
    DialogInputs downloading;
    downloading.progress = 12'500'000;
    register_dialog_scene("dialog_update_downloading", Dialog::UpdateOffer{offer()}, downloading);
    DialogInputs failed;
    failed.update_error = "Скачанный файл повреждён: размер или контрольная сумма не совпали";
    register_dialog_scene("dialog_update_failed", Dialog::UpdateOffer{offer()}, failed);
    DialogInputs account;
    account.account = DialogAccount{"Канал «Игры»", "unlisted", true};
    register_dialog_scene("dialog_confirm_upload_account",
                          Dialog::ConfirmUpload{"/videos/replay.mp4", "Босс с первой попытки"},
                          account);
    DialogInputs tabs;
    tabs.tab_counts = [](std::uint64_t) { return TabCounts{2, 300'000'000, 1}; };
    register_dialog_scene("dialog_delete_all", Dialog::DeleteAll{0}, tabs);
    return true;
}();

}  // namespace
}  // namespace kestrava::test
