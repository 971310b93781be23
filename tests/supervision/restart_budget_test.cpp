/*
 * Checks the limit of three counted starts within 300 seconds and the texts shown when a start is
 * refused. The first test gives restart_budget a list of earlier starts and compares its answer
 * together with the list it edits in place. The second turns the monotonic instant of the next try
 * into a wall time in whole minutes, and the third puts such a time into the status and detail
 * texts. All times are passed in as arguments, so no test waits or depends on the real clock.
 */
#include "engine/restart_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace kestrava {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RestartBudget, CountedAndUncountedStarts) {
    // Ten hours past the clock's zero, so the instants subtracted from it below stay positive.
    const MonoTime now = MonoTime() + std::chrono::hours(10);
    const struct {
        const char* name;
        std::vector<MonoTime> before;
        bool counted;
        bool allowed;
        // Set only on a refusal: the oldest kept start plus 300 s. With the oldest 200 s ago that
        // is now + 100 s; with the oldest 5 s in the future it is now + 305 s.
        std::optional<MonoTime> next_try;
        // Starts that are 300 s old or older are dropped and the others keep their order. Now is
        // appended only for a start that is both counted and allowed, so a refusal does not push
        // the next try further away.
        std::vector<MonoTime> after;
    } cases[] = {
        {"empty", {}, true, true, std::nullopt, {now}},
        {"two kept, the third is recorded",
         {now - seconds(200), now - seconds(10)},
         true,
         true,
         std::nullopt,
         {now - seconds(200), now - seconds(10), now}},
        {"three kept: refused until the oldest is 300 s old",
         {now - seconds(200), now - seconds(100), now - seconds(1)},
         true,
         false,
         now + seconds(100),
         {now - seconds(200), now - seconds(100), now - seconds(1)}},
        {"the oldest need not come first",
         {now - seconds(5), now - seconds(250), now - seconds(1)},
         true,
         false,
         now + seconds(50),
         {now - seconds(5), now - seconds(250), now - seconds(1)}},
        {"299.9 s still counts",
         {now - milliseconds(299'900), now - seconds(2), now - seconds(1)},
         true,
         false,
         now + milliseconds(100),
         {now - milliseconds(299'900), now - seconds(2), now - seconds(1)}},
        {"300 s old is gone",
         {now - seconds(300), now - seconds(2), now - seconds(1)},
         true,
         true,
         std::nullopt,
         {now - seconds(2), now - seconds(1), now}},
        {"an uncounted start with three kept is allowed and leaves no trace",
         {now - seconds(3), now - seconds(2), now - seconds(1)},
         false,
         true,
         std::nullopt,
         {now - seconds(3), now - seconds(2), now - seconds(1)}},
        {"an uncounted start still drops the old ones",
         {now - seconds(400), now - seconds(1)},
         false,
         true,
         std::nullopt,
         {now - seconds(1)}},
        {"future instants stay and count",
         {now + seconds(5), now + seconds(6), now + seconds(7)},
         true,
         false,
         now + seconds(305),
         {now + seconds(5), now + seconds(6), now + seconds(7)}},
    };
    for (const auto& c : cases) {
        // A copy, because the call changes the list and the case is const.
        std::vector<MonoTime> list = c.before;
        const RestartAnswer answer = restart_budget(list, now, c.counted);
        EXPECT_EQ(answer.allowed, c.allowed) << c.name;
        EXPECT_EQ(answer.next_try, c.next_try) << c.name;
        EXPECT_EQ(list, c.after) << c.name;
    }
}

TEST(RestartBudget, NextTryIsShownAtTheNextWholeMinute) {
    constexpr FileTime kMinute = 60 * kFileTimeTicksPerSecond;
    // Cut down to a whole minute, so that each expected time is this value plus whole minutes.
    const FileTime wall = 133'500'000'000'000'000 - 133'500'000'000'000'000 % kMinute;
    const MonoTime mono = MonoTime() + std::chrono::hours(3);
    const struct {
        MonoTime at;
        // The distance to the next try is added to the wall time and rounded up, so the shown time
        // is not too early: 1 ms ahead gives the next minute, exactly 60 s stays at one minute,
        // and 299 s gives five. An instant 30 s in the past gives the current minute.
        FileTime shown;
    } cases[] = {
        {mono, wall},
        {mono + milliseconds(1), wall + kMinute},
        {mono + seconds(59), wall + kMinute},
        {mono + seconds(60), wall + kMinute},
        {mono + seconds(299), wall + 5 * kMinute},
        {mono - seconds(30), wall},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_try_wall_time(c.at, mono, wall), c.shown)
            << (c.at - mono).count() << " ns ahead";
    }
}

TEST(RestartBudget, RefusalTexts) {
    // Only the hour and minute are set, as the texts use nothing else; 9 and 5 show that both are
    // padded to two digits.
    std::tm at{};
    at.tm_hour = 9;
    at.tm_min = 5;
    EXPECT_EQ(refusal_status(at, "Conversion failed!"),
              "Запись остановлена: три сбоя за пять минут, следующая попытка в 09:05. "
              "Последняя ошибка: Conversion failed!");
    // Without an error text the whole last sentence is left out, together with the full stop
    // before it.
    EXPECT_EQ(refusal_status(at, ""),
              "Запись остановлена: три сбоя за пять минут, следующая попытка в 09:05");
    EXPECT_EQ(refusal_detail(at), "Три сбоя за пять минут, следующая попытка в 09:05");
}

}  // namespace
}  // namespace kestrava
