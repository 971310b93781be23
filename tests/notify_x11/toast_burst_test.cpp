#include <dirent.h>
#include <gtest/gtest.h>
#include <xcb/res.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "notify/notify.h"
#include "notify/toast_card.h"
#include "x_server.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

int count_entries(const char* folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

int x_clients(Probe& probe) {
    xcb_res_query_clients_reply_t* reply = xcb_res_query_clients_reply(
        probe.connection(), xcb_res_query_clients(probe.connection()), nullptr);
    if (!reply) return -1;
    int n = static_cast<int>(reply->num_clients);
    free(reply);
    return n;
}

TEST(ToastBurstTest, ManyCallersOneThreadOneConnectionNewestWins) {
    XServer server;
    Probe probe;
    probe.set_desktop(96);
    probe.make_window(0, 0, 1920, 1080, 0x101010);
    const int fds_before = count_entries("/proc/self/fd");
    // Pango and GLib start helper threads of their own when the toast thread first
    // sets up its fonts; one toast runs first, so the counts below see only what the
    // burst adds: the toast thread and its connection are already there.
    show_toast(ToastKind::Info, "Разминка");
    ASSERT_TRUE(wait_until([&] { return probe.toasts().size() == 1; }, 5s));
    std::this_thread::sleep_for(500ms);
    const int threads_before = count_entries("/proc/self/task");
    const int clients_before = x_clients(probe);
    ASSERT_GT(clients_before, 0);

    std::atomic<int> max_threads{0};
    std::atomic<int> max_clients{0};
    std::atomic<bool> calling{true};
    std::thread watcher([&] {
        // Counts what the toast side adds while the burst runs; its own thread is
        // one more, besides the callers.
        Probe watch;
        while (calling) {
            max_threads = std::max(max_threads.load(), count_entries("/proc/self/task"));
            max_clients = std::max(max_clients.load(), x_clients(watch));
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([t] {
            for (int i = 0; i < 300 / 8 + (t < 300 % 8); ++i) {
                show_toast(static_cast<ToastKind>(i % 4), "Пачка " + std::to_string(i));
                std::this_thread::sleep_for(std::chrono::microseconds(2000 + 300 * t));
            }
        });
    }
    for (auto& c : callers) c.join();
    show_toast(ToastKind::Error, "Последний");
    auto last_call = std::chrono::steady_clock::now();

    // Meanwhile, any two toasts overlapping are stacked newest (later id) on top.
    while (std::chrono::steady_clock::now() < last_call + 500ms) {
        std::vector<xcb_window_t> order;
        for (const auto& t : probe.toasts()) order.push_back(t.id);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        std::this_thread::sleep_for(10ms);
    }
    calling = false;
    watcher.join();
    // Besides the callers, only the watcher's own thread and connection are new.
    EXPECT_LE(max_threads.load(), threads_before + 8 + 1);
    EXPECT_LE(max_clients.load(), clients_before + 1);

    auto toasts = probe.toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].viewable);
    // The ring of the Error mark, opaque (no compositor).
    const float u = 1.22f;
    Rgb8 accent = toast_accent(ToastKind::Error);
    std::uint32_t ring =
        probe.root_pixel(toasts[0].x + static_cast<int>(62 + 12.2f * u), toasts[0].y + 81);
    EXPECT_EQ(ring, (std::uint32_t{accent.r} << 16) | (std::uint32_t{accent.g} << 8) | accent.b);

    EXPECT_TRUE(wait_until([&] { return probe.toasts().empty(); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               last_call + 5320ms - std::chrono::steady_clock::now())));
    EXPECT_EQ(count_entries("/proc/self/fd"), fds_before + 2);  // the eventfd, the connection
    EXPECT_EQ(count_entries("/proc/self/task"), threads_before);
}

TEST(ToastRaiseTest, ToastComesBackOnTopOfARaisedWindow) {
    XServer server;
    Probe probe;
    probe.set_desktop(96);
    xcb_window_t game = probe.make_window(0, 0, 1920, 1080, 0x204060);
    probe.set_active(game);
    show_toast(ToastKind::Success, "Поверх");
    ASSERT_TRUE(wait_until([&] { return probe.toasts().size() == 1; }, 5s));
    xcb_window_t toast = probe.toasts()[0].id;
    ASSERT_EQ(probe.root_children().back(), toast);
    probe.raise(game);
    // Two ticks are 30 ms; the bound leaves room for a loaded machine.
    EXPECT_TRUE(wait_until([&] { return probe.root_children().back() == toast; }, 150ms));
}

}  // namespace
}  // namespace kestrava::test
