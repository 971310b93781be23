// One poll of the window's hotkey capture through KeyState (the 61 keys it can assign,
// Escape and the three modifiers, inside one begin_poll/end_poll pair) against the
// floor of one QueryKeymap and one XInput pointer query round trip on a connection of
// its own. Needs $DISPLAY (the test display of scripts/test-env.sh).

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/hotkey_capture.h"
#include "platform/keys.h"
#include "support/ratio.h"

namespace {

void BM_hotkey_capture_poll(benchmark::State& state) {
    kestrava::KeyState keys;
    std::vector<std::uint32_t> asked = kestrava::hotkey_capture_keys();
    asked.insert(asked.end(),
                 {kestrava::kVkEscape, kestrava::kVkControl, kestrava::kVkAlt, kestrava::kVkShift});
    (void)keys.is_down(0x70);  // connect outside the measurement
    for (auto _ : state) {
        keys.begin_poll();
        int down = 0;
        for (const std::uint32_t vk : asked) down += keys.is_down(vk) ? 1 : 0;
        keys.end_poll();
        benchmark::DoNotOptimize(down);
    }
}
BENCHMARK(BM_hotkey_capture_poll)->UseRealTime();

void BM_keymap_and_pointer_query(benchmark::State& state) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        state.SkipWithError("no display");
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    auto* pointer = xcb_input_xi_get_client_pointer_reply(
        c, xcb_input_xi_get_client_pointer(c, XCB_NONE), nullptr);
    const xcb_input_device_id_t device = pointer != nullptr ? pointer->deviceid : 2;
    free(pointer);
    for (auto _ : state) {
        free(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        free(xcb_input_xi_query_pointer_reply(c, xcb_input_xi_query_pointer(c, root, device),
                                              nullptr));
    }
    xcb_disconnect(c);
}
BENCHMARK(BM_keymap_and_pointer_query)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"hotkey_capture_poll_vs_two_round_trips", "BM_hotkey_capture_poll/real_time",
          "BM_keymap_and_pointer_query/real_time", 1.3, 0.0}});
}
