// One frame of the library's Cloud tab in the frame driver at 1280×720 (CPU only, no
// window; textures are handed out without GL): 5,000 rows with 192×108 pictures at the
// top, in the middle and at the bottom of the list, against the same frame of a linked
// channel with no rows. Only the visible rows may cost anything.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/ratio.h"
#include "theme/texture.h"
#include "ui/frame_driver.h"
#include "youtube/cloud_tab.h"
#include "youtube/cloud_video.h"
#include "youtube/youtube_state.h"

namespace {

struct FreeTextures final : kestrava::TextureBackend {
    std::uintptr_t made = 0;
    std::uintptr_t create(int, int, std::span<const std::uint8_t>) override { return ++made; }
    void update(std::uintptr_t, int, int, std::span<const std::uint8_t>) override {}
    void destroy(std::uintptr_t) override {}
};

class CloudFrame {
   public:
    // `where` is the scroll position as a share of the list (0 top, 1 bottom).
    CloudFrame(int rows, float where) {
        kestrava::set_texture_backend(&textures_);
        kestrava::Account account;
        account.channel = "Канал";
        account.channel_id = "UCbench";
        youtube_.account = account;
        for (int i = 0; i < rows; ++i) {
            kestrava::CloudVideo video;
            video.id = "vid" + std::to_string(i);
            video.title = "Ролик номер " + std::to_string(i);
            video.date_text = "12.03.2025";
            video.duration_text = "12:34";
            video.privacy_label = "По ссылке";
            video.thumbnail = kestrava::RgbaImage{
                192, 108, std::vector<std::uint8_t>(192 * 108 * 4, static_cast<std::uint8_t>(i))};
            youtube_.cloud_videos.push_back(std::move(video));
        }
        driver_.frames(3, draw_);
        bool scrolled = false;
        driver_.frames(3, [&] {
            if (!scrolled) ImGui::SetScrollY(ImGui::GetScrollMaxY() * where);
            scrolled = true;
            draw_();
        });
    }
    ~CloudFrame() {
        thumbs_.clear();
        kestrava::set_texture_backend(nullptr);
    }

    void frame() { driver_.frame(draw_); }

   private:
    FreeTextures textures_;
    kestrava::test::FrameDriver driver_;
    kestrava::YouTubeState youtube_;
    std::map<std::string, kestrava::Texture> thumbs_;
    std::function<void()> draw_ = [this] { kestrava::cloud_tab(youtube_, thumbs_); };
};

void cloud_frame(benchmark::State& state, int rows, float where) {
    CloudFrame tab(rows, where);
    for (auto _ : state) tab.frame();
}

void BM_CloudTabTop(benchmark::State& state) { cloud_frame(state, 5'000, 0); }
void BM_CloudTabMiddle(benchmark::State& state) { cloud_frame(state, 5'000, 0.5f); }
void BM_CloudTabBottom(benchmark::State& state) { cloud_frame(state, 5'000, 1); }
void BM_CloudTabEmpty(benchmark::State& state) { cloud_frame(state, 0, 0); }

BENCHMARK(BM_CloudTabTop)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CloudTabMiddle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CloudTabBottom)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CloudTabEmpty)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kFloor = "BM_CloudTabEmpty/min_time:2.000";
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"cloud_tab_5000_top_vs_empty", "BM_CloudTabTop/min_time:2.000", kFloor, 1.5},
         {"cloud_tab_5000_middle_vs_empty", "BM_CloudTabMiddle/min_time:2.000", kFloor, 1.5},
         {"cloud_tab_5000_bottom_vs_empty", "BM_CloudTabBottom/min_time:2.000", kFloor, 1.5}});
}
