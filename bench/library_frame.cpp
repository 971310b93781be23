// One frame of the library page in the frame driver (CPU only, no window): the
// replays tab with 10,000 items scrolled to the middle against the same tab with
// 30 items, one screen of tiles. Only the visible tiles may cost anything, so
// the two should be close.
#include <benchmark/benchmark.h>

#include <functional>

#include "main/library_page.h"
#include "support/library_items.h"
#include "support/ratio.h"
#include "ui/frame_driver.h"

namespace {

// The replays tab drawn by the frame driver at the window's size.
class LibraryFrame {
   public:
    explicit LibraryFrame(int count) : page_(count) {
        driver_.frames(3, draw_);
        kestrava::bench::scroll_page_to_middle();
        driver_.frames(3, draw_);
    }

    void frame() { driver_.frame(draw_); }

   private:
    kestrava::bench::LibraryApp page_;
    kestrava::test::FrameDriver driver_;
    std::function<void()> draw_ = [this] {
        page_.schedule.begin_pass();
        kestrava::library_page(page_.app, page_.settings);
    };
};

void library_frame(benchmark::State& state, int count) {
    LibraryFrame page(count);
    for (auto _ : state) page.frame();
}

void BM_LibraryFrame10000(benchmark::State& state) { library_frame(state, 10'000); }
void BM_LibraryFrameOneScreen(benchmark::State& state) { library_frame(state, 30); }

BENCHMARK(BM_LibraryFrame10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LibraryFrameOneScreen)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"library_frame_10000_vs_one_screen", "BM_LibraryFrame10000/min_time:2.000",
          "BM_LibraryFrameOneScreen/min_time:2.000", 1.2}});
}
