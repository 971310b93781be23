/*
 * Tests the reader that feeds an open file to an upload, from a start offset to an announced end.
 * Each body works on the fixture's progress, cancel flag and sent flag, and reaching the end also
 * raises the process-wide count of uploads awaiting an answer. The fixture therefore compares that
 * count with its value at the start and takes back what a test added.
 */
#include "youtube/upload_body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>

#include "platform/unique_fd.h"
#include "support/scratch.h"
#include "youtube/upload_counters.h"

namespace kestrava {
namespace {

// Reads the body to its end (or its first error) in pieces of `piece` bytes.
std::expected<std::string, std::string> drain(UploadBody& body, std::size_t piece) {
    // A piece must not exceed the 4096 bytes of the buffer, as the span is made without a check. A
    // read of zero bytes marks the end.
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
        auto got = body.read(std::span(buffer.data(), piece));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return out;
        out.append(buffer.data(), *got);
    }
}

class UploadBodyTest : public ::testing::Test {
   protected:
    void SetUp() override {
        test::write_bytes(file_, "0123456789abcdefghij");
        fd_ = UniqueFd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd_);
        awaiting_before_ = uploads_awaiting_answer.load();
    }
    // The exchange reads and clears the flag in one step, so one raised flag gives back one count.
    void TearDown() override {
        // Each test gives back what its body counted.
        if (sent_.exchange(false)) uploads_awaiting_answer.fetch_sub(1);
        EXPECT_EQ(uploads_awaiting_answer.load(), awaiting_before_);
    }

    test::ScratchDir dir_;
    // Built from dir_, so it has to stay declared after it.
    std::filesystem::path file_ = dir_ / "clip.mp4";
    UniqueFd fd_;
    Guarded<float> progress_{0.0F};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> sent_{false};
    std::uint64_t awaiting_before_ = 0;
};

TEST_F(UploadBodyTest, ReadsFromTheOffsetToTheAnnouncedEnd) {
    UploadBody body(progress_, cancel_, sent_, fd_.get(), 5, 20);
    // Fifteen bytes remain from offset 5 to 20, which pieces of 4 deliver as 4, 4, 4 and 3.
    EXPECT_EQ(drain(body, 4), "56789abcdefghij");
    EXPECT_TRUE(sent_.load());
    EXPECT_EQ(uploads_awaiting_answer.load(), awaiting_before_ + 1);
    EXPECT_FLOAT_EQ(progress_.get(), 1.0F);

    // A second body over the whole file, after a resume from 0, counts once more only
    // when the flag was cleared in between.
    UploadBody again(progress_, cancel_, sent_, fd_.get(), 0, 20);
    EXPECT_EQ(drain(again, 4096), "0123456789abcdefghij");
    // The flag is still up from the first body, so the count stays one above the start, and
    // TearDown's single subtraction balances it.
    EXPECT_EQ(uploads_awaiting_answer.load(), awaiting_before_ + 1);
}

TEST_F(UploadBodyTest, ProgressFollowsThePosition) {
    UploadBody body(progress_, cancel_, sent_, fd_.get(), 0, 20);
    std::array<char, 5> buffer{};
    ASSERT_EQ(body.read(buffer).value_or(0), 5U);
    // Five of 20 bytes give 0.25.
    EXPECT_FLOAT_EQ(progress_.get(), 0.25F);
    EXPECT_FALSE(sent_.load());
}

TEST_F(UploadBodyTest, GrownFileSendsOnlyTheAnnouncedBytes) {
    UploadBody body(progress_, cancel_, sent_, fd_.get(), 0, 20);
    test::write_bytes(file_, "0123456789abcdefghij and more that came later");
    // The end stays at 20 although the file is now longer: the reads give 7, 7 and 6 bytes, then
    // zero.
    EXPECT_EQ(drain(body, 7), "0123456789abcdefghij");
    EXPECT_EQ(body.stop(), BodyStop::None);
}

TEST_F(UploadBodyTest, StopsAtOnce) {
    struct Case {
        const char* name;
        bool cancel;
        bool truncate;
        BodyStop stop;
        std::string_view error;
    };
    const Case cases[] = {
        {"cancelled", true, false, BodyStop::Cancelled, kUploadCancelledText},
        {"truncated", false, true, BodyStop::FileChanged, kFileChangedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores all 20 bytes for each row, as a truncated row leaves only 8 behind.
        test::write_bytes(file_, "0123456789abcdefghij");
        cancel_ = false;
        UploadBody body(progress_, cancel_, sent_, fd_.get(), 0, 20);
        std::array<char, 8> buffer{};
        ASSERT_EQ(body.read(buffer).value_or(0), 8U);
        // The first read stopped at position 8, so cutting the file there leaves nothing to read
        // while 12 announced bytes are still due. That has to be an error, not a normal end.
        if (c.truncate) {
            ASSERT_EQ(::truncate(file_.c_str(), 8), 0);
        }
        cancel_ = c.cancel;
        const auto got = body.read(buffer);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(body.stop(), c.stop);
        EXPECT_FALSE(sent_.load());
    }
}

TEST_F(UploadBodyTest, EmptyFileIsSentAtOnce) {
    UploadBody body(progress_, cancel_, sent_, fd_.get(), 0, 0);
    std::array<char, 8> buffer{};
    // The fallback of 99 keeps a failed read from passing as the zero that means the end.
    EXPECT_EQ(body.read(buffer).value_or(99), 0U);
    EXPECT_TRUE(sent_.load());
    // With a length of zero there is no fraction to work out, and progress is expected to read 0.
    EXPECT_FLOAT_EQ(progress_.get(), 0.0F);
}

}  // namespace
}  // namespace kestrava
