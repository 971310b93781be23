// Toasts: painting the widest card against Cairo and Pango drawing the same lines
// and a rounded fill; what show_toast costs its caller (p99) against one eventfd
// write; and the peak memory growth of painting one card at scale 2 (printed as
// counters). The toast thread's CPU is bench_toast_cpu, with an X server of its own.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "notify/notify.h"
#include "notify/toast_card.h"
#include "support/ratio.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The painter, the Cairo floor and the memory measurement share this text, so their results
// concern the same card. The newline separates the two long lines, which the floor draws as title
// and body.
const std::string kWide =
    "Предупреждение: на диске осталось совсем мало места для новых повторов и записей\n"
    "Освободите место в папке с видео или выберите другую папку в настройках программы";

// Takes a copy, so sorting leaves the caller's vector in its own order. The index is rounded down:
// 200 samples give 0.99 * 199 = 197.01, so element 197, the third largest, is returned. At least
// one sample is required, because size() - 1 wraps around on an empty vector.
double p99(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(0.99 * static_cast<double>(samples.size() - 1))];
}

// Works on file descriptor 2 rather than on a stream object, so it covers C and C++ output from
// every thread of the process while an instance lives.
class QuietStderr {
   public:
    // The duplicate keeps the original stderr open after descriptor 2 has been replaced; without
    // it there would be nothing to restore.
    QuietStderr() : saved_(dup(2)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // After dup2 descriptor 2 refers to /dev/null by itself, so the descriptor from open is
        // spare and is closed next.
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, 2);
        close(saved_);
    }
    // A copy would hold the same saved_ number, and the second destructor would then restore from
    // and close a descriptor that is already gone.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

   private:
    int saved_;
};

// Benchmark arguments are integers, so the scale travels as a percentage: 150 becomes 1.5.
float scale_of(const benchmark::State& state) {
    return static_cast<float>(state.range(0)) / 100.0f;
}

void BM_paint_toast_card(benchmark::State& state) {
    const float s = scale_of(state);
    // Laid out once before the loop, so the timing covers painting without measuring the text. The
    // card itself is released at the end of each iteration, which is inside the timing.
    const kestrava::ToastLayout layout = kestrava::layout_toast_text(kWide, s);
    for (auto _ : state) {
        auto card = kestrava::paint_toast_card(kestrava::ToastKind::Warning, kWide, s, layout);
        benchmark::DoNotOptimize(card);
    }
}
// Each argument becomes part of the registered name, such as BM_paint_toast_card/150, and main
// looks the results up by those names.
BENCHMARK(BM_paint_toast_card)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

// The floor: the same three lines through Pango and one rounded rectangle filled by
// Cairo, on an ARGB32 surface of the card's size.
void BM_cairo_card_floor(benchmark::State& state) {
    const float s = scale_of(state);
    const kestrava::ToastLayout layout = kestrava::layout_toast_text(kWide, s);
    // Width and height are used as they come, while card_width below is multiplied by the scale:
    // the first two are already in surface pixels.
    const int w = static_cast<int>(layout.width);
    const int h = static_cast<int>(layout.height);
    const kestrava::ToastLines lines = kestrava::split_toast_text(kWide);
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surface);
        // Positions are written for scale 1 and multiplied here. At 1.5 the card starts at 30, is
        // 156 high and has corners of radius 19.5.
        const double x0 = 20 * s, y0 = 20 * s, cw = layout.card_width * s, ch = 104 * s;
        const double r = 13 * s;
        // Starts without a current point, so the first arc is not joined to anything by a stray
        // line.
        cairo_new_sub_path(cr);
        // The corners run clockwise from the top right. cairo_arc first draws a line from the
        // current point to the start of its arc, which yields the right, bottom and left edges;
        // closing the path adds the top one.
        cairo_arc(cr, x0 + cw - r, y0 + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x0 + cw - r, y0 + ch - r, r, 0, M_PI / 2);
        cairo_arc(cr, x0 + r, y0 + ch - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.16, 0.17, 0.18, 0.8);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        // The text member is a reference. Brace initialisation of this aggregate extends the life
        // of the temporary string to that of rows, so the first row stays valid throughout the
        // loop.
        const struct {
            const std::string& text;
            double size, x, y;
            bool bold;
        } rows[] = {{std::string("KESTRAVA"), 10, 43.5, 47, true},
                    {lines.title, 17, 95, 76, true},
                    {lines.body, 13.5, 95, 95.5, false}};
        for (const auto& row : rows) {
            PangoLayout* text = pango_cairo_create_layout(cr);
            PangoFontDescription* font = pango_font_description_new();
            pango_font_description_set_family(font, "Open Sans");
            pango_font_description_set_weight(
                font, row.bold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
            // Rounded to whole pixels before conversion to Pango units: 13.5 at scale 1.5 is 20.25
            // and becomes 20. The absolute setter keeps the font resolution out of the result.
            pango_font_description_set_absolute_size(font, std::round(row.size * s) * PANGO_SCALE);
            pango_layout_set_font_description(text, font);
            pango_layout_set_text(text, row.text.c_str(), -1);
            // Ellipsizing needs a width to work against; with none set, Pango would lay out the
            // long lines in full.
            pango_layout_set_width(text, static_cast<int>((cw - row.x * s) * PANGO_SCALE));
            pango_layout_set_ellipsize(text, PANGO_ELLIPSIZE_END);
            // Pango draws from the top left corner of the layout, so the row's y is raised by 16
            // scaled units. The title at scale 2 starts at x 190 and y 152 - 32 = 120.
            cairo_move_to(cr, row.x * s, row.y * s - 16 * s);
            pango_cairo_show_layout(cr, text);
            pango_font_description_free(font);
            g_object_unref(text);
        }
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels are reached directly, as drawing may still be
        // pending.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
}
BENCHMARK(BM_cairo_card_floor)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

constexpr int kBatch = 200;

// One iteration is a batch of 200 calls and reports their p99 as its time, so the printed figure
// is the mean of 20 such percentiles. The sorting is not counted, since manual timing takes only
// the value passed in.
void BM_show_toast_p99(benchmark::State& state) {
    QuietStderr quiet;
    std::vector<double> samples(kBatch);
    for (auto _ : state) {
        for (double& sample : samples) {
            auto start = Clock::now();
            kestrava::show_toast(kestrava::ToastKind::Success, "Готово");
            sample = std::chrono::duration<double>(Clock::now() - start).count();
        }
        state.SetIterationTime(p99(samples));
    }
}
// The iteration count and manual timing both enter the name that main compares; changing the 20
// here means changing the string there too.
BENCHMARK(BM_show_toast_p99)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_eventfd_write_p99(benchmark::State& state) {
    // Non-blocking, so neither the writes nor the draining read can hang the benchmark.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<double> samples(kBatch);
    std::uint64_t one = 1;
    for (auto _ : state) {
        for (double& sample : samples) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(write(fd, &one, sizeof one));
            sample = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // A read returns the sum of the writes, 200 after a full batch, and sets the counter back
        // to zero. It lies outside the timed spans.
        std::uint64_t drained = 0;
        benchmark::DoNotOptimize(read(fd, &drained, sizeof drained));
        state.SetIterationTime(p99(samples));
    }
    close(fd);
}
BENCHMARK(BM_eventfd_write_p99)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// VmHWM is the highest resident size the process has reached, in kB. std::stol skips the leading
// blanks and stops at the unit. A missing line gives 0.
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// The high-water mark does not fall when memory is freed, so only growth beyond the earlier peak
// is seen and a repeat would tend to show nothing; hence the single iteration. The layout is made
// before the first reading to keep its memory out of the difference.
void BM_card_peak_rss_growth(benchmark::State& state) {
    const kestrava::ToastLayout layout = kestrava::layout_toast_text(kWide, 2.0f);
    for (auto _ : state) {
        const long before = peak_rss_kb();
        auto card = kestrava::paint_toast_card(kestrava::ToastKind::Warning, kWide, 2.0f, layout);
        benchmark::DoNotOptimize(card);
        const long after = peak_rss_kb();
        state.counters["growth_bytes"] = static_cast<double>(after - before) * 1024.0;
        // Twice 16 bytes per pixel: a surface of 500 by 150 would give 2,400,000 bytes. The value
        // is printed beside the growth and not compared here.
        state.counters["limit_bytes"] =
            2.0 * static_cast<double>(layout.width * layout.height) * 16;
    }
}
BENCHMARK(BM_card_peak_rss_growth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    using kestrava::bench::RatioCheck;
    // Entries find their benchmarks by full registered name, including arguments and suffixes, so
    // a renamed or re-registered benchmark must be changed here as well.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {
            {"paint_card_s1_vs_cairo", "BM_paint_toast_card/100", "BM_cairo_card_floor/100", 10.0},
            {"paint_card_s1.5_vs_cairo", "BM_paint_toast_card/150", "BM_cairo_card_floor/150",
             10.0},
            {"paint_card_s2_vs_cairo", "BM_paint_toast_card/200", "BM_cairo_card_floor/200", 10.0},
            {"paint_card_s2_within_a_tick", "BM_paint_toast_card/200", "BM_cairo_card_floor/200",
             0.0, 15e6},
            {"show_toast_p99_vs_eventfd_write", "BM_show_toast_p99/iterations:20/manual_time",
             "BM_eventfd_write_p99/iterations:20/manual_time", 3.0},
        });
}
