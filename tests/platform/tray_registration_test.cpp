/*
 * Checks how our tray item is recognised among the registered ones, and how the wait between
 * registration attempts grows.
 */
#include "platform/tray_registration.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace std::chrono_literals;

TEST(TrayItemListed, MatchesOurConnectionOnly) {
    struct Case {
        std::vector<std::string> registered;
        std::string unique_name;
        bool listed;
    };
    // ":1.50/..." also starts with ":1.5", so a bare prefix match is not enough: the name must be
    // the whole entry or be followed by a slash. An empty name matches nothing.
    const Case cases[] = {
        {{":1.5/org/ayatana/NotificationItem/kestrava"}, ":1.5", true},
        {{":1.7/StatusNotifierItem", ":1.5"}, ":1.5", true},
        {{":1.50/org/ayatana/NotificationItem/kestrava"}, ":1.5", false},
        {{"org.example.Other/StatusNotifierItem"}, ":1.5", false},
        {{}, ":1.5", false},
        {{":1.5/org/ayatana/NotificationItem/kestrava"}, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tray_item_listed(c.registered, c.unique_name), c.listed)
            << c.unique_name << " in " << (c.registered.empty() ? "" : c.registered.front());
    }
}

TEST(NextTrayRetry, StartsAtFirstAndDoublesUpToMost) {
    // Zero means no wait so far and yields the first one. Each result is fed back in: 48 s would
    // double to 96 s and is cut to 60 s.
    std::chrono::milliseconds wait{0};
    std::vector<long> seen;
    for (int i = 0; i < 7; ++i) {
        wait = next_tray_retry(wait, 3s, 60s);
        seen.push_back(static_cast<long>(wait.count()));
    }
    EXPECT_EQ(seen, (std::vector<long>{3000, 6000, 12000, 24000, 48000, 60000, 60000}));
}

}  // namespace
}  // namespace kestrava
