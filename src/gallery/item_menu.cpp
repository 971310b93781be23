/*
 * Draws a tile's right-click menu and reacts to its clicks. item_menu sets the popup's width and
 * opens it, and item_context_menu draws the entries. Opening a player, folder or link and copying
 * the link happen at once, while other choices are left in the caller's slot as a TileAction. Copy
 * times outlast a single pass so the copied label can revert, and a flag tells the caller that
 * this needs another repaint.
 */
#include "gallery/item_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cfloat>
#include <span>
#include <string_view>

#include "platform/shell_open.h"
#include "theme/context_store.h"
#include "theme/menu_pieces.h"

namespace kestrava {

namespace {

constexpr std::string_view kOpen = "Открыть";
constexpr std::string_view kExternal = "Во внешнем плеере";
constexpr std::string_view kShowInFolder = "Показать в папке";
constexpr std::string_view kRename = "Название";
constexpr std::string_view kStar = "В избранное";
constexpr std::string_view kUnstar = "Убрать из избранного";
constexpr std::string_view kOpenOnYoutube = "Открыть на YouTube";
constexpr std::string_view kCopyLink = "Скопировать ссылку на YouTube";
constexpr std::string_view kLinkCopied = "Ссылка скопирована";
constexpr std::string_view kDeleteFromYoutube = "Удалить с YouTube";
constexpr std::string_view kUpload = "Загрузить на YouTube";
constexpr std::string_view kTrash = "Удалить в Корзину";

// The texts the width is measured on: the longer star text stands for both.
constexpr std::array<std::string_view, 5> kWidthTexts = {kExternal, kShowInFolder, kUnstar, kUpload,
                                                         kTrash};
// The copied label is left out: it is shorter than the copy label it replaces, which is measured
// here.
constexpr std::array<std::string_view, 7> kWidthTextsWithLink = {
    kExternal, kShowInFolder, kUnstar, kOpenOnYoutube, kCopyLink, kDeleteFromYoutube, kTrash};

constexpr std::string_view kCopyTimesKey = "item_menu_copied";
constexpr std::string_view kRepaintKey = "item_menu_repaint";

// When the link was last copied from each file's menu, by the id "copied" in the
// tile's scope; lives with the context.
ImGuiStorage& copy_times() { return context_temp<ImGuiStorage>(kCopyTimesKey); }

bool clicked(Icon icon, std::string_view text, bool danger = false) {
    return context_menu_item(icon, text, danger).clicked;
}

void choose(std::optional<TileAction>& slot, TileAction::Kind kind, const LibraryItem& item) {
    // The slot is written only on a click, so a pass without one leaves its earlier content as it
    // was.
    slot = TileAction{kind, item.path};
    ImGui::CloseCurrentPopup();
}

}  // namespace

void item_context_menu(const std::optional<std::string>& watch_link,
                       std::optional<TileAction>& slot, const LibraryItem& item) {
    if (clicked(Icon::Play, kOpen)) choose(slot, TileAction::Open, item);
    if (clicked(Icon::ArrowSquareOut, kExternal)) {
        open_with_explorer(item.path.native());
        ImGui::CloseCurrentPopup();
    }
    if (clicked(Icon::Folder, kShowInFolder)) {
        show_in_explorer(item.path);
        ImGui::CloseCurrentPopup();
    }
    context_menu_separator();
    if (clicked(Icon::PencilSimple, kRename)) choose(slot, TileAction::Rename, item);
    if (clicked(Icon::Star, item.star ? kUnstar : kStar)) {
        choose(slot, TileAction::ToggleStar, item);
    }
    context_menu_separator();
    // The link decides which group is shown: with one the file can be opened, copied or deleted
    // online, without one it can only be uploaded.
    if (watch_link) {
        if (clicked(Icon::ArrowSquareOut, kOpenOnYoutube)) {
            open_in_shell(*watch_link);
            ImGui::CloseCurrentPopup();
        }
        const ImGuiID copy_key = ImGui::GetID("copied");
        const float now = static_cast<float>(ImGui::GetTime());
        ImGuiStorage& times = copy_times();
        // An unknown key is stored as -FLT_MAX, which makes the elapsed time huge and the entry
        // not fresh. The pointer is read at once because a later insertion into the storage could
        // move its data.
        const float* copied_at = times.GetFloatRef(copy_key, -FLT_MAX);
        const bool fresh = now - *copied_at < kLinkCopiedSeconds;
        // The label follows the state before this click, so the check mark appears from the next
        // pass on. The popup is not closed here, which leaves the confirmation visible.
        if (clicked(fresh ? Icon::Check : Icon::Copy, fresh ? kLinkCopied : kCopyLink)) {
            ImGui::SetClipboardText(watch_link->c_str());
            times.SetFloat(copy_key, now);
        }
        // The time is read again because a click above may just have changed it. While it is
        // recent, repaints are requested so that the label changes back without user input.
        if (fresh || now - times.GetFloat(copy_key, -FLT_MAX) < kLinkCopiedSeconds) {
            pass_temp<bool>(kRepaintKey) = true;
        }
        if (clicked(Icon::Trash, kDeleteFromYoutube, true)) {
            choose(slot, TileAction::DeleteFromYoutube, item);
        }
    } else if (clicked(Icon::UploadSimple, kUpload)) {
        choose(slot, TileAction::Upload, item);
    }
    context_menu_separator();
    if (clicked(Icon::Trash, kTrash, true)) choose(slot, TileAction::MoveToRecycleBin, item);
}

void item_menu(const std::optional<std::string>& watch_link, std::optional<TileAction>& slot,
               const LibraryItem& item) {
    constexpr const char* kMenuId = "item_menu";
    const ImGuiID id = ImGui::GetID(kMenuId);
    // Mirrors the condition on which BeginPopupContextItem opens the popup, so the width already
    // applies in the opening frame. Both refer to the last submitted item, so the tile must come
    // directly before this call.
    const bool opening = ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                         ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (opening || ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
        const std::span<const std::string_view> texts =
            watch_link ? std::span<const std::string_view>(kWidthTextsWithLink)
                       : std::span<const std::string_view>(kWidthTexts);
        // Applies to the next window begun, so it has to precede the popup and is set only when
        // the popup will appear; otherwise an unrelated window would take the limits.
        ImGui::SetNextWindowSizeConstraints(ImVec2(context_menu_width(texts), 0),
                                            ImVec2(FLT_MAX, FLT_MAX));
    }
    // EndPopup belongs only to a Begin that returned true.
    if (ImGui::BeginPopupContextItem(kMenuId)) {
        item_context_menu(watch_link, slot, item);
        ImGui::EndPopup();
    }
}

// The flag is set while the entries are drawn, so ask after the menus have run.
bool item_menu_wants_repaint() { return pass_temp<bool>(kRepaintKey); }

}  // namespace kestrava
