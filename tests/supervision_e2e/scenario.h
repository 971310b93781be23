// The fixture of every supervision scenario: its own desktop and one live engine,
// waits with generous limits, and at the end the user's stop with no FFmpeg left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_engine_support.h"
#include "e2e_desktop.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "support/scratch.h"

namespace kestrava::test {

class Scenario : public ::testing::Test {
   protected:
    void TearDown() override {
        if (!engine_) return;
        stop_capture(*engine_);
        EXPECT_TRUE(wait_until([&] { return processes_naming(out_dir_.string()).empty(); },
                               std::chrono::seconds(2)))
            << "an FFmpeg of this test is left 2 s after the stop";
        expect_clean_processes();
    }

    // Brings up the desktop and the engine; false (the failure said) when either failed.
    bool start(const DesktopLayout& layout, const std::function<void(Settings&)>& adjust = {}) {
        desktop_ = std::make_unique<E2eDesktop>(scratch_.path(), layout);
        if (!desktop_->ready()) return false;
        out_dir_ = scratch_ / "media";
        Settings s = scenario_settings(out_dir_);
        if (adjust) adjust(s);
        engine_started_ = std::chrono::steady_clock::now();
        engine_ = start_live_engine(scratch_.path(), s, offsets_.clocks());
        return engine_ != nullptr;
    }

    // The user's start, as the program's start does it; the capture it gives.
    std::optional<LiveCapture> start_capture() {
        restart_capture(*engine_, false);
        return live_capture(*engine_);
    }

    std::optional<LiveCapture> live() { return live_capture(*engine_); }

    // Waits up to `limit` for a live capture on another ring than `old_ring`.
    std::optional<LiveCapture> wait_new_capture(const std::filesystem::path& old_ring,
                                                std::chrono::milliseconds limit) {
        std::optional<LiveCapture> found;
        wait_until(
            [&] {
                found = live();
                return found && found->ring != old_ring && process_running(found->pid);
            },
            limit);
        if (found && found->ring == old_ring) return std::nullopt;
        return found;
    }

    void expect_clean_processes() {
        const std::string problems = ffmpeg_problems(out_dir_);
        EXPECT_TRUE(problems.empty()) << problems;
    }

    ScratchDir scratch_;
    ClockOffsets offsets_;
    std::unique_ptr<E2eDesktop> desktop_;
    std::filesystem::path out_dir_;
    std::shared_ptr<Engine> engine_;
    std::chrono::steady_clock::time_point engine_started_;
};

}  // namespace kestrava::test
