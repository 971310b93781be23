#include "main/central_area.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "main/app.h"
#include "main/frame_pass.h"
#include "main/library_page.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

LibraryColumn library_column(float available_width) {
    LibraryColumn column;
    column.width = std::min(available_width - 60.0f, 1500.0f);
    column.margin = std::max(0.0f, (available_width - 12.0f - column.width) * 0.5f);
    return column;
}

std::string_view library_tab_title(std::uint64_t tab) {
    switch (tab) {
        case 0:
            return "Повторы";
        case 1:
            return "Нарезки";
        case 2:
            return "Записи";
        case 3:
            return "Избранное";
        default:
            return "Облако";
    }
}

void central_area(App& app, FramePass& pass) {
    ImGui::BeginChild("##library_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    centered_library_column(app, pass);
    ImGui::EndChild();
}

void centered_library_column(App& app, FramePass& pass) {
    const LibraryColumn column = library_column(ImGui::GetContentRegionAvail().x);
    library_area(column.margin, column.width, app, pass);
}

void library_area(float margin, float width, App& app, FramePass& pass) {
    const float space = std::round(margin * 32.0f) / 32.0f;
    if (space > 0) {
        ImGui::Dummy(ImVec2(space, 0));
        ImGui::SameLine(0, 0);
    }
    // ImGui has no child that grows with its content: it takes the height its
    // content had in the previous pass (the rest of the area in the first one), so
    // the scroll area around it scrolls.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("##library_column_height");
    const float height = storage->GetFloat(height_key, 0.0f);
    ImGui::BeginChild("##library_column", ImVec2(std::max(width, 1.0f), height), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    library_page(app, pass.working);
    storage->SetFloat(height_key, std::max(ImGui::GetCursorPosY(), 1.0f));
    ImGui::EndChild();
}

}  // namespace kestrava
