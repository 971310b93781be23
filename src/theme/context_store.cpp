/*
 * Keeps one map of named values per ImGui context and removes it through a shutdown hook when the
 * context ends. Map nodes do not move, so a returned reference stays valid while other keys are
 * added.
 */
#include "theme/context_store.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>

namespace kestrava {

namespace {

using Store = std::map<std::string, std::any, std::less<>>;

std::map<ImGuiContext*, Store>& stores() {
    static std::map<ImGuiContext*, Store> all;
    return all;
}

void drop_store(ImGuiContext* context, ImGuiContextHook*) { stores().erase(context); }

}  // namespace

std::any& context_slot(std::string_view key) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    IM_ASSERT(context != nullptr);
    auto [entry, fresh] = stores().try_emplace(context);
    // True once per context, so the hook is installed once, together with the map it will erase.
    if (fresh) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = drop_store;
        ImGui::AddContextHook(context, &hook);
    }
    Store& store = entry->second;
    auto it = store.find(key);
    if (it == store.end()) it = store.emplace(std::string(key), std::any()).first;
    return it->second;
}

int current_pass_number() { return ImGui::GetFrameCount(); }

}  // namespace kestrava
