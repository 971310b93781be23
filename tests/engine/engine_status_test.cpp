/*
 * Checks the engine's status text and the announcements tied to it, using a NotifyCapture in place
 * of real sounds and toasts. set_status only stores a text, while set_status_notify also plays a
 * failure tone and shows an error toast, but just when the text differs from the status already
 * there. notify is the layer without a status: it picks the tone from the toast kind and gives the
 * toast the next number. The threaded tests hold their threads at a latch so that the calls really
 * collide.
 */
#include "engine/engine_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "support/notify_capture.h"

namespace kestrava {
namespace {

// Constructs the Engine directly with ready-made settings, so no settings file has to exist and no
// load announcement gets into a capture.
std::shared_ptr<Engine> bare_engine() {
    return std::make_shared<Engine>("/nonexistent/config.json", std::nullopt, LoadedSettings{});
}

TEST(EngineStatus, SetAndRead) {
    auto engine = bare_engine();
    EXPECT_EQ(status(*engine), "");
    set_status(*engine, "Запись остановилась: boom");
    EXPECT_EQ(status(*engine), "Запись остановилась: boom");
    const std::string source = "Микрофон не открылся: x";
    // The cut at 21 bytes falls between letters: eight Cyrillic letters take 16 bytes, the space 1
    // and the next two letters 4. The view has no terminator there, so set_status_str must go by
    // its length and not read on into the rest of source.
    set_status_str(*engine, std::string_view(source).substr(0, 21));
    EXPECT_EQ(status(*engine), "Микрофон не");
    set_status(*engine, "");
    EXPECT_EQ(status(*engine), "");
}

// One run of calls on a fresh engine: initial is the status beforehand, texts are passed in order,
// and toasts lists the announcements expected from them.
struct NotifyCase {
    const char* name;
    std::string initial;
    std::vector<std::string> texts;
    std::vector<std::string> toasts;  // "title\n" + the text as detail
};

// Each call passes the text both as detail and as status, so the toasts show
// which calls were announced.
TEST(SetStatusNotify, AnnouncesOnlyChanges) {
    // A text is compared with the current status alone, not with everything shown before. For a,
    // b, b, a the third call is silent, but the last one is announced again because b came
    // between. The comparison is exact, so a change of case counts as a new text.
    const NotifyCase cases[] = {
        {"one text twice", "", {"a", "a"}, {"T\na"}},
        {"back and forth", "", {"a", "b", "b", "a"}, {"T\na", "T\nb", "T\na"}},
        {"same as a status set before", "a", {"a"}, {}},
        {"empty text on an empty status", "", {""}, {}},
        {"differs only in case", "", {"Ошибка", "ошибка"}, {"T\nОшибка", "T\nошибка"}},
    };
    for (const auto& c : cases) {
        auto engine = bare_engine();
        set_status(*engine, c.initial);
        test::NotifyCapture capture;
        for (const auto& text : c.texts) set_status_notify(*engine, "T", text, text);
        std::vector<std::string> toasts;
        for (const auto& t : capture.toasts()) {
            EXPECT_EQ(t.kind, ToastKind::Error) << c.name;
            toasts.push_back(t.text);
        }
        EXPECT_EQ(toasts, c.toasts) << c.name;
        // Each announcement is a failure tone, then its toast.
        const auto events = capture.events();
        // Has to be an ASSERT: the loop below reads events[i + 1], which needs an even number of
        // events.
        ASSERT_EQ(events.size(), 2 * c.toasts.size()) << c.name;
        for (std::size_t i = 0; i < events.size(); i += 2) {
            EXPECT_TRUE(events[i].is_tone && !events[i].success) << c.name;
            EXPECT_FALSE(events[i + 1].is_tone) << c.name;
        }
        // The status holds the last text even when the last call was silent.
        EXPECT_EQ(status(*engine), c.texts.back()) << c.name;
    }
}

// Title and detail are joined by a line feed to form the toast, while the third text goes to the
// status and does not appear in the toast.
TEST(SetStatusNotify, ToastIsTitleAndDetailNotTheStatus) {
    auto engine = bare_engine();
    test::NotifyCapture capture;
    set_status_notify(*engine, "Запись не запустилась", "нет места", "Статус: нет места");
    ASSERT_EQ(capture.toasts().size(), 1u);
    EXPECT_EQ(capture.toasts()[0].text, "Запись не запустилась\nнет места");
    EXPECT_EQ(status(*engine), "Статус: нет места");
}

// Comparing with the old status and storing the new one must be a single step. Otherwise two
// threads could both see the empty status and both announce. Each round needs a new engine, since
// the old one already holds the text.
TEST(SetStatusNotify, SameTextFromEightThreadsIsAnnouncedOnce) {
    for (int round = 0; round < 20; ++round) {
        auto engine = bare_engine();
        test::NotifyCapture capture;
        constexpr int kThreads = 8;
        std::latch go(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                go.arrive_and_wait();
                set_status_notify(*engine, "Настройки не сохранены", "диск полон", "диск полон");
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(capture.tones().size(), 1u) << "round " << round;
        EXPECT_EQ(capture.toasts().size(), 1u) << "round " << round;
    }
}

TEST(Notify, ToneFollowsTheKind) {
    const struct {
        ToastKind kind;
        bool success_tone;
    } cases[] = {
        {ToastKind::Success, true},
        {ToastKind::Error, false},
        {ToastKind::Info, true},
        {ToastKind::Warning, false},
    };
    for (const auto& c : cases) {
        test::NotifyCapture capture;
        // The text already contains a line feed and must arrive unchanged.
        notify(c.kind, "Повтор сохранён\nв «Повторах»");
        const auto events = capture.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].is_tone);
        EXPECT_EQ(events[0].success, c.success_tone) << toast_kind_name(c.kind);
        EXPECT_FALSE(events[1].is_tone);
        EXPECT_EQ(events[1].toast.kind, c.kind);
        EXPECT_EQ(events[1].toast.text, "Повтор сохранён\nв «Повторах»");
    }
}

// With the switches off nothing is delivered and no toast number is used up:
// the next toast shown carries the number right after the last one.
TEST(Notify, SwitchesOffDeliverNothingAndUseNoNumber) {
    auto engine = bare_engine();
    test::NotifyCapture capture;
    notify(ToastKind::Info, "before");
    ASSERT_EQ(capture.toasts().size(), 1u);
    // Later numbers are compared relative to this one, so the test does not depend on where the
    // count starts.
    const auto before = capture.toasts()[0].number;

    toasts_enabled = false;
    sounds_enabled = false;
    notify(ToastKind::Warning, "off");
    set_status_notify(*engine, "T", "off", "off");
    // The switches silence the announcement, not the status, which is updated all the same.
    EXPECT_EQ(status(*engine), "off");
    toasts_enabled = true;
    sounds_enabled = true;
    notify(ToastKind::Success, "after");

    const auto toasts = capture.toasts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].text, "after");
    EXPECT_EQ(toasts[1].number, before + 1);
    // One tone for "before" and one for "after"; the two calls made in between added none.
    EXPECT_EQ(capture.tones().size(), 2u);
}

TEST(Notify, NumbersFromEightThreadsAreConsecutiveAndUnique) {
    test::NotifyCapture capture;
    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&go] {
            go.arrive_and_wait();
            for (int k = 0; k < kEach; ++k) notify(ToastKind::Info, "x");
        });
    }
    for (auto& t : threads) t.join();
    std::vector<std::uint64_t> numbers;
    for (const auto& t : capture.toasts()) numbers.push_back(t.number);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kEach));
    // Threads may deliver in a different order from the one in which they took their numbers, so
    // the list is sorted first. After that, numbers[i] == numbers[0] + i rules out gaps and
    // duplicates among the 800 values at once.
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_EQ(numbers[i], numbers[0] + i) << "at " << i;
    }
    EXPECT_EQ(capture.tones().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace kestrava
