// Removing a library file's upload from the channel against the stand-in for
// Google: which files send a request, what a failure shows, and what is forgotten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cloud/linked_state.h"
#include "support/no_thread_room.h"
#include "youtube/cloud_index.h"
#include "youtube/tag_probe.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::LinkedState;

// Files whose removal starts nothing: the stand-in sees no request.
TEST(FileUploadDelete, RefusedFilesSendNothing) {
    LinkedState linked;
    // Recorded for channel UC9, while the linked account's channel is UC1.
    const fs::path other = linked.uploaded_file("other.mp4", "o", "UC9");
    // The file exists but is never recorded as an upload, so there is no video to remove.
    const fs::path unlisted = linked.scratch / "Kestrava" / "plain.mp4";
    test::write_bytes(unlisted, "video");
    const fs::path mine = linked.uploaded_file("mine.mp4", "m");
    // A marker: it must survive, since a refused removal leaves the shown text alone, unlike a
    // started one, which clears it.
    linked.state.error_text = "прежняя";

    linked.state.delete_file_upload(other);
    linked.state.delete_file_upload(unlisted);
    // The account goes only after the first two calls, so that those are refused for their own
    // reasons. "mine" belongs to the right channel and is refused for the absent account alone.
    linked.state.account.reset();
    linked.state.delete_file_upload(mine);

    EXPECT_TRUE(linked.state.file_deletes.empty());
    EXPECT_FALSE(linked.state.is_deleting_file(mine));
    EXPECT_EQ(linked.state.error_text, "прежняя");
    EXPECT_TRUE(linked.google.log().empty());
}

// Sets up two uploads and removes one, so that each place that remembers an upload can be checked
// for the loss of "a", and several of them for the survival of "b".
TEST(FileUploadDelete, SuccessForgetsTheUploadEverywhere) {
    LinkedState linked;
    const fs::path a = linked.uploaded_file("a.mp4", "a", "");  // any channel may remove it
    const fs::path b = linked.uploaded_file("b.mp4", "b");
    linked.state.cloud_videos = {test::cloud_row("a", "А"), test::cloud_row("b", "Б")};
    // A finished upload job of the same file, which the removal has to drop from the job list too.
    UploadJob done;
    done.path = a;
    done.state->set(UploadState{UploadPhase::Done, "https://youtu.be/a"});
    linked.state.jobs.push_back(done);
    linked.state.error_text = "прежняя";

    linked.state.delete_file_upload(a);
    // The old text is cleared as soon as the removal starts, before any answer.
    EXPECT_EQ(linked.state.error_text, "");
    EXPECT_TRUE(linked.state.is_deleting_file(a));
    // The same file spelled with an extra "." must match, so paths can't be compared as plain
    // text.
    EXPECT_TRUE(linked.state.is_deleting_file(linked.scratch / "Kestrava" / "." / "a.mp4"));
    EXPECT_FALSE(linked.state.is_deleting_file(b));
    ASSERT_TRUE(linked.settle());

    EXPECT_FALSE(linked.state.is_deleting_file(a));
    EXPECT_FALSE(linked.state.is_uploaded(a));
    EXPECT_EQ(test::getfattr_tag(a), std::nullopt);
    EXPECT_FALSE(cloud_index.lock()->contains("a"));
    EXPECT_TRUE(linked.state.jobs.empty());
    ASSERT_EQ(linked.state.cloud_videos.size(), 1u) << "its row leaves the Cloud list";
    EXPECT_EQ(linked.state.cloud_videos[0].id, "b");
    EXPECT_TRUE(linked.state.is_uploaded(b));
    const auto deletes = linked.google.log_of("DELETE", "/youtube/v3/videos");
    ASSERT_EQ(deletes.size(), 1u);
    // The id comes from the file's record, so the request names "a" and leaves "b" alone.
    EXPECT_EQ(deletes[0]["query"], "id=a");
}

// The local records may be dropped only after the service confirmed the removal. Here it answers
// 403, so the list entry, the file's tag and the row must all be there afterwards.
TEST(FileUploadDelete, FailureKeepsEverythingAndShowsTheText) {
    LinkedState linked({"--rule", test::error_rule("delete", 403, "quota", "quotaExceeded")});
    const fs::path a = linked.uploaded_file("a.mp4", "a");
    linked.state.cloud_videos = {test::cloud_row("a", "А")};
    linked.state.delete_file_upload(a);
    ASSERT_TRUE(linked.settle());
    // The text is chosen by the reason "quotaExceeded"; the answer's own message, "quota", does
    // not appear in it.
    EXPECT_EQ(linked.state.error_text,
              "Не удалось удалить с YouTube: Дневной лимит загрузок через программу исчерпан: "
              "попробуйте завтра");
    EXPECT_TRUE(linked.state.is_uploaded(a));
    EXPECT_TRUE(test::getfattr_tag(a));
    EXPECT_EQ(linked.state.cloud_videos.size(), 1u);
}

// Both removals of one file run; the first outcome the pass sees ends both jobs.
TEST(FileUploadDelete, TwoRemovalsOfOneFileEndTogether) {
    LinkedState linked;
    const fs::path a = linked.uploaded_file("a.mp4", "a");
    linked.state.delete_file_upload(a);
    linked.state.delete_file_upload(a);
    ASSERT_EQ(linked.state.file_deletes.size(), 2u);
    // Both results are copied now because the pump empties file_deletes, and they are still read
    // after that.
    const auto first = linked.state.file_deletes[0].result;
    const auto second = linked.state.file_deletes[1].result;
    // Waits up to 1500 × 20 ms = 30 s and stops at the first change in the number of jobs. One
    // pass must take it from two to none, so a drop to one would fail the check below.
    for (int i = 0; i < 1500 && linked.state.file_deletes.size() == 2; ++i) {
        linked.state.pump();
        if (linked.state.file_deletes.size() == 2) usleep(20'000);
    }
    EXPECT_TRUE(linked.state.file_deletes.empty());
    EXPECT_FALSE(linked.state.is_uploaded(a));
    // The other worker still ends with its own outcome, nobody reading it.
    for (int i = 0; i < 1500 && !(first->get() && second->get()); ++i) usleep(20'000);
    EXPECT_EQ(first->get(), FileDeleteOutcome{});
    EXPECT_EQ(second->get(), FileDeleteOutcome{});
    // The second call is not merged with the first: each sent its own request.
    EXPECT_EQ(linked.requests("DELETE"), 2u);
}

// With a damaged list the removal changes the list in memory only.
TEST(FileUploadDelete, ADamagedListIsNotWritten) {
    LinkedState linked;
    const fs::path a = linked.uploaded_file("a.mp4", "a");
    const fs::path list = linked.state.videos_path;
    const std::string before = test::read_bytes(list);
    // An empty file would make the comparison at the end prove little, so the setup must have
    // written the list.
    ASSERT_FALSE(before.empty());
    linked.state.list_damaged = true;
    linked.state.delete_file_upload(a);
    ASSERT_TRUE(linked.settle());
    EXPECT_FALSE(linked.state.is_uploaded(a));
    EXPECT_EQ(test::read_bytes(list), before);
}

// Runs in two processes. The parent starts a copy of the test program for this one test; the copy
// takes the branch below, where starting a worker thread fails, and reports through its exit code.
TEST(FileUploadDelete, NoThreadLeavesNoJob) {
    if (test::in_copy_without_thread_room()) {
        YouTubeState state;
        state.account = test::linked_account();
        state.uploaded->lock()->emplace(upload_key("/v/a.mp4"), Video{"a", "UC1", false});
        state.delete_file_upload("/v/a.mp4");
        // Leaves the copy at once with 0 only if no job was left behind and the failure is shown;
        // any other result is 1.
        _exit(state.file_deletes.empty() &&
                      state.error_text.starts_with("Не удалось удалить с YouTube: ")
                  ? 0
                  : 1);
    }
    // The name has to match this test's suite and name, or the copy would not run the branch
    // above.
    EXPECT_EQ(test::run_in_copy_without_thread_room("FileUploadDelete.NoThreadLeavesNoJob"), 0);
}

}  // namespace
}  // namespace kestrava
