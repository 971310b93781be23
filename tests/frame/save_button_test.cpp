// The save button's label and colour from the status text and its age.
#include "main/save_button.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "theme/accent.h"
#include "theme/palette.h"

namespace kestrava {
namespace {

using std::chrono::milliseconds;

TEST(SaveButtonState, LabelAndColourByStatusAndAge) {
    // The expected values are written out as numbers here, so a change of the success or failure
    // colour has to be made in this test too.
    const Color green{76, 183, 130, 255};
    const Color red{235, 87, 87, 255};
    // The rows sit on both sides of each time limit. A success shows for less than 3000 ms and a
    // failure for less than 4000 ms, and at the limit itself the idle label is back. "Сохраняю…"
    // has no limit, being still shown after a minute, while the similar "Сохранение…" is not
    // recognised and gives the idle button.
    const struct {
        std::string status;
        milliseconds age;
        std::string label;
        Color colour;
    } cases[] = {
        {"Сохраняю…", milliseconds(60000), "Сохраняю…", theme_color(7)},
        {"Сохранено: x", milliseconds(2900), "Сохранено", green},
        {"Сохранено: x", milliseconds(3000), "Сохранить", accent_color()},
        {"Не удалось сохранить: y", milliseconds(3900), "Не сохранено", red},
        {"Не удалось сохранить: y", milliseconds(4000), "Сохранить", accent_color()},
        {"Запись ждёт game.exe, сохранять нечего", milliseconds(0), "Не сохранено", red},
        {"Запись не идёт, сохранять нечего", milliseconds(1000), "Не сохранено", red},
        {"Сохранение…", milliseconds(0), "Сохранить", accent_color()},
        // A clock that went back counts as no time.
        {"Сохранено: x", milliseconds(-5000), "Сохранено", green},
    };
    for (const auto& c : cases) {
        const SaveButtonState state = save_button_state(c.status, c.age);
        EXPECT_EQ(state.label, c.label) << c.status << " at " << c.age.count() << " ms";
        EXPECT_EQ(state.colour, c.colour) << c.status << " at " << c.age.count() << " ms";
    }
}

}  // namespace
}  // namespace kestrava
