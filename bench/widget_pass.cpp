// One headless pass of 80 of the kit's widgets (filled buttons, check rows,
// value sliders, navigation entries and closed combo boxes, 16 of each) against
// the same count of ImGui's stock Button, Checkbox, SliderFloat, Selectable and
// BeginCombo in the same context and fonts. The pointer rests on the first
// button, so a hover path runs too.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <string>

#include "support/ratio.h"
#include "theme/buttons.h"
#include "theme/combo.h"
#include "theme/fonts.h"
#include "theme/nav_and_keys.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/slider.h"
#include "theme/style.h"

namespace {

// Five kinds of widget times 16 make the 80 of a pass; both benchmarks use this count.
constexpr int kEach = 16;

// A context on the program's fonts and style, drawing into a tall display.
class HeadlessWindow {
   public:
    HeadlessWindow() : fonts_(1.0f) {
        context_ = ImGui::CreateContext(fonts_.atlas());
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so runs do not affect
        // one another and no disk access enters the timing.
        io.IniFilename = nullptr;
        // With 16 rows in a column, 3000 pixels leave roughly 187 for each row before anything is
        // clipped and its drawing skipped.
        io.DisplaySize = ImVec2(1600, 3000);
        // A fixed step of a sixtieth of a second makes time-dependent behaviour advance equally in
        // each pass, however long the pass really took.
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(120, 160);
        // There is no graphics backend to upload the font texture. A non-zero placeholder is
        // enough, since the draw data is never handed to a renderer.
        if (io.Fonts->TexID == ImTextureID{}) io.Fonts->TexID = reinterpret_cast<ImTextureID>(1);
        kestrava::install_theme(fonts_);
    }
    // Runs before the members are destroyed, so the context goes first while the font atlas it was
    // created with still exists.
    ~HeadlessWindow() { ImGui::DestroyContext(context_); }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // One pass: `draw` runs in a full-display window, then the frame is rendered.
    void pass(const std::function<void()>& draw) {
        // ImGui works on one global current context, so each pass selects its own before starting
        // a frame.
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        // Builds the vertex lists on the processor, so the pass measures the widgets' logic and
        // geometry without any GPU work.
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

   private:
    kestrava::FontSet fonts_;
    ImGuiContext* context_ = nullptr;
};

// Five columns, one kind of widget each.
void in_columns(const std::array<std::function<void()>, 5>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // All the children carry the same name; the pushed index gives each its own identity,
        // without which the columns would merge into one.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginChild("##column", ImVec2(300, 0));
        columns[i]();
        // ImGui requires EndChild whatever BeginChild returned, so the result is not tested.
        ImGui::EndChild();
        ImGui::PopID();
    }
}

void BM_kit_widgets(benchmark::State& state) {
    HeadlessWindow window;
    // Declared outside the lambda so that the widgets' values carry over from one pass to the
    // next, as they would in a running program.
    std::array<bool, kEach> checks{};
    std::array<double, kEach> values{};
    values.fill(600);
    const std::array<std::string, 3> names{"Экран", "Окно программы", "Микрофон по умолчанию"};
    const auto draw = [&] {
        in_columns({
            [] {
                for (int i = 0; i < kEach; ++i) {
                    kestrava::filled_button("Сохранить", kestrava::theme_color(7), 0, 30);
                }
            },
            [&] {
                for (bool& flag : checks) kestrava::check_row(flag, "Показывать курсор");
            },
            [&] {
                for (double& value : values) {
                    kestrava::value_slider(value, {60, 14400, 60, false}, {}, "10 мин");
                }
            },
            [] {
                for (int i = 0; i < kEach; ++i) {
                    // Only the first entry is drawn as selected, as in the stock list, so both
                    // sides take the selected path once and the plain one 15 times.
                    kestrava::nav_item(i == 0, kestrava::Icon::GearSix, "Настройки");
                }
            },
            [&] {
                for (int i = 0; i < kEach; ++i) {
                    ImGui::PushID(i);
                    // The three names repeat in turn, so row 15 shows the first again. The
                    // callback for the list's contents is empty because the boxes stay closed.
                    kestrava::themed_combo("source", names[static_cast<std::size_t>(i) % 3], 220,
                                           [] {});
                    ImGui::PopID();
                }
            },
        });
    };
    for (auto _ : state) window.pass(draw);
}
BENCHMARK(BM_kit_widgets)->Unit(benchmark::kMicrosecond);

// Same window, theme, labels and columns as the kit's pass, so the difference between the two
// comes from the widgets themselves.
void BM_stock_widgets_floor(benchmark::State& state) {
    HeadlessWindow window;
    std::array<bool, kEach> checks{};
    // Floats here because SliderFloat takes a float pointer, while the kit's slider is given
    // doubles.
    std::array<float, kEach> values{};
    values.fill(600);
    const std::array<const char*, 3> names{"Экран", "Окно программы", "Микрофон по умолчанию"};
    const auto draw = [&] {
        in_columns({
            [] {
                for (int i = 0; i < kEach; ++i) {
                    // Labels double as identifiers in ImGui, so equal labels need a pushed index
                    // to remain separate widgets.
                    ImGui::PushID(i);
                    ImGui::Button("Сохранить");
                    ImGui::PopID();
                }
            },
            [&] {
                for (int i = 0; i < kEach; ++i) {
                    ImGui::PushID(i);
                    ImGui::Checkbox("Показывать курсор", &checks[static_cast<std::size_t>(i)]);
                    ImGui::PopID();
                }
            },
            [&] {
                for (int i = 0; i < kEach; ++i) {
                    ImGui::PushID(i);
                    // The format contains no conversion, so the same fixed text is shown whatever
                    // the value, as with the kit's slider. The ## prefix hides the label.
                    ImGui::SliderFloat("##value", &values[static_cast<std::size_t>(i)], 60, 14400,
                                       "10 мин");
                    ImGui::PopID();
                }
            },
            [] {
                for (int i = 0; i < kEach; ++i) {
                    ImGui::PushID(i);
                    ImGui::Selectable("Настройки", i == 0);
                    ImGui::PopID();
                }
            },
            [&] {
                for (int i = 0; i < kEach; ++i) {
                    ImGui::PushID(i);
                    // Applies to the next item only, so it is repeated for each box; 220 matches
                    // the width given to the kit's combo.
                    ImGui::SetNextItemWidth(220);
                    // Returns false while the list is closed, and EndCombo may be called only
                    // after a true result.
                    if (ImGui::BeginCombo("##source", names[static_cast<std::size_t>(i) % 3])) {
                        ImGui::EndCombo();
                    }
                    ImGui::PopID();
                }
            },
        });
    };
    for (auto _ : state) window.pass(draw);
}
BENCHMARK(BM_stock_widgets_floor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Loads the fontconfig configuration once up front, so that this work does not fall into the
    // first benchmark.
    FcInit();
    // The floor is registered without arguments or a fixed iteration count, so the plain function
    // names are enough to find both results.
    return kestrava::bench::run_with_ratios(
        argc, argv, {{"kit_vs_stock_widgets", "BM_kit_widgets", "BM_stock_widgets_floor", 3.0}});
}
