// Opening a picker when no thread can be started: every card is black at once
// instead of waiting for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include "sources/source_picker.h"
#include "support/no_thread_room.h"

namespace kestrava {
namespace {

TEST(PickerStart, NoThreadGivesEveryCardNoPreview) {
    if (test::in_copy_without_thread_room()) {
        SourcePicker picker;
        start_source_picker(picker, {{"Игра", "game.exe", "/opt/game.exe", 7, 1}}, std::nullopt,
                            {{"A", 0, 0, 800, 600}, {"B", 800, 0, 800, 600}}, "game.exe");
        const bool all = picker.no_preview.contains(PreviewKey::monitor(0)) &&
                         picker.no_preview.contains(PreviewKey::monitor(1)) &&
                         picker.no_preview.contains(PreviewKey::window(7));
        _exit(all && picker.tab == 0 ? 0 : 1);
    }
    EXPECT_EQ(test::run_in_copy_without_thread_room("PickerStart.NoThreadGivesEveryCardNoPreview"),
              0);
}

}  // namespace
}  // namespace kestrava
