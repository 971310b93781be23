/*
 * Replaces the blending of dimming rectangles by arithmetic on vertex colours. record_backdrop
 * collects list pointers during the pass; fold_backdrops later looks each one up in the draw data,
 * darkens what comes before it and empties its commands. Stacked backdrops each apply their own
 * factor in turn.
 */
#include "theme/backdrop_fold.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "theme/context_store.h"

namespace kestrava {

namespace {

constexpr ImU32 kRgbMask = IM_COL32(255, 255, 255, 0);

// The rectangle's alpha (0..255) when the list is one black rectangle of one alpha.
std::optional<ImU32> black_rectangle_alpha(const ImDrawList& list) {
    // Four vertices and six indices make one quad of two triangles; any other count is left to the
    // blend.
    if (list.VtxBuffer.Size != 4 || list.IdxBuffer.Size != 6) return std::nullopt;
    const ImU32 colour = list.VtxBuffer[0].col;
    for (const ImDrawVert& v : list.VtxBuffer) {
        if (v.col != colour) return std::nullopt;
    }
    // A callback can draw or change state in ways the vertices do not show.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback != nullptr) return std::nullopt;
    }
    if ((colour & kRgbMask) != 0) return std::nullopt;
    return (colour >> IM_COL32_A_SHIFT) & 0xFF;
}

// Scales red, green and blue by keep / 255, rounded to nearest, and leaves alpha alone so that
// coverage does not change. With keep 155, a channel of 200 becomes (31000 + 127) / 255 = 122.
ImU32 darken(ImU32 colour, ImU32 keep) {
    const auto channel = [&](int shift) {
        const ImU32 c = (colour >> shift) & 0xFF;
        return ((c * keep + 127) / 255) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           (colour & IM_COL32_A_MASK);
}

}  // namespace

void record_backdrop(const ImDrawList& list) {
    pass_temp<std::vector<const ImDrawList*>>("backdrops").push_back(&list);
}

void fold_backdrops(ImDrawData& data, std::array<float, 4>& clear) {
    const auto& backdrops = pass_temp<std::vector<const ImDrawList*>>("backdrops");
    if (backdrops.empty() || !data.Valid) return;
    ImDrawList** const end = data.CmdLists + data.CmdListsCount;
    for (const ImDrawList* backdrop : backdrops) {
        ImDrawList** const at = std::find(data.CmdLists, end, backdrop);
        if (at == end) continue;
        const std::optional<ImU32> alpha = black_rectangle_alpha(**at);
        if (!alpha) continue;
        const ImU32 keep = 255 - *alpha;
        // ImGui orders the lists back to front, so those before `at` lie under the backdrop and
        // those after it keep their colours.
        for (ImDrawList** list = data.CmdLists; list != at; ++list) {
            for (ImDrawVert& v : (*list)->VtxBuffer) v.col = darken(v.col, keep);
        }
        // The clear colour is a framebuffer value: scaled as the blend would.
        for (int i = 0; i < 3; ++i) {
            clear[i] = std::round(clear[i] * 255.0f) * static_cast<float>(keep) / 255.0f / 255.0f;
        }
        (*at)->CmdBuffer.resize(0);
    }
}

}  // namespace kestrava
