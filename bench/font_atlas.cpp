// The window's font atlas: build time and texture size of the whole FontSet at
// display scales 1, 1.5 and 2 (counters width, height, MiB), against one body
// font with ImGui's default Latin range built the same way, and the fontconfig
// lookups alone.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <vector>

#include "support/ratio.h"
#include "theme/fonts.h"

namespace {

void BM_font_set(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    int width = 0;
    int height = 0;
    for (auto _ : state) {
        kestrava::FontSet fonts(scale);
        width = fonts.atlas()->TexWidth;
        height = fonts.atlas()->TexHeight;
        benchmark::DoNotOptimize(fonts.atlas()->TexPixelsAlpha8);
    }
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["rgba_MiB"] = static_cast<double>(width) * height * 4 / (1024.0 * 1024.0);
}
BENCHMARK(BM_font_set)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

// The fontconfig part alone: the three faces and one fill-in sort.
void BM_font_lookup(benchmark::State& state) {
    const std::vector<char32_t> arrows{U'←', U'→', U'↑', U'↓', U'≈', 0xFFFD};
    for (auto _ : state) {
        auto faces = kestrava::find_font_faces(nullptr);
        benchmark::DoNotOptimize(faces);
        auto fill_ins = kestrava::fill_in_faces(nullptr, arrows);
        benchmark::DoNotOptimize(fill_ins);
    }
}
BENCHMARK(BM_font_lookup)->Unit(benchmark::kMillisecond);

void BM_one_latin_font_floor(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const auto faces = kestrava::find_font_faces(nullptr);
    for (auto _ : state) {
        ImFontAtlas atlas;
        atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        if (faces.regular) {
            atlas.AddFontFromFileTTF(faces.regular->file.c_str(), 13.5f * scale);
        } else {
            atlas.AddFontDefault();
        }
        atlas.Build();
        benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
    }
}
BENCHMARK(BM_one_latin_font_floor)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    FcInit();
    return kestrava::bench::run_with_ratios(argc, argv, {});
}
