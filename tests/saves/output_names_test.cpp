// Output names that never overwrite, and turning a companion into the final file.
#include "engine/output_names.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <thread>

#include "platform/file_copy.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

TEST(RingNames, FirstFreeNameAndItsCompanion) {
    ScratchDir dir;
    // Asking for a name also creates the empty companion on disk, and that file is what makes the
    // next call skip the name.
    auto first = unique_output_path(dir.path(), "replay_x");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->final_path, dir / "replay_x.mp4");
    EXPECT_EQ(first->part_path, dir / "replay_x.mp4.part");
    EXPECT_TRUE(std::filesystem::is_regular_file(first->part_path));
    // The companion reserves the name: a second saver gets _2, never _1.
    auto second = unique_output_path(dir.path(), "replay_x");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->final_path, dir / "replay_x_2.mp4");
    // A dangling link counts as a taken name.
    std::filesystem::create_symlink(dir / "nowhere", dir / "replay_x_3.mp4");
    // The plain name and _2 are held by their companions and _3 by the link, so _4 is the first
    // free one. A check that follows links would see nothing at _3 and hand it out.
    EXPECT_EQ(unique_output_path(dir.path(), "replay_x")->final_path, dir / "replay_x_4.mp4");
}

TEST(RingNames, NoneWhenAll999AreTaken) {
    ScratchDir dir;
    write_bytes(dir / "r.mp4", "");
    // The bare name counts as the first, so n runs from 2 and the total is 999 names, the last
    // being r_999.
    for (int n = 2; n <= 999; ++n) write_bytes(dir / ("r_" + std::to_string(n) + ".mp4"), "");
    EXPECT_FALSE(unique_output_path(dir.path(), "r"));
    // A folder that does not exist ends in the same none as a full one.
    EXPECT_FALSE(unique_output_path(dir / "missing", "r"));
}

TEST(RingNames, ConcurrentSaversGetDistinctNames) {
    ScratchDir dir;
    std::vector<std::filesystem::path> got(8);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed; the joins come before the first read.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = unique_output_path(dir.path(), "s")->final_path; });
    for (auto& t : threads) t.join();
    std::sort(got.begin(), got.end());
    // Sorting puts equal paths side by side, and std::unique returns the end only when no two
    // neighbours match.
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
}

TEST(RingFinish, FailureDeletesTheCompanionAndKeepsTheText) {
    ScratchDir dir;
    write_bytes(dir / "a.mp4.part", "data");
    // The first argument is the outcome of writing the companion: a text means it failed, and
    // nullopt that it is ready to be renamed.
    auto r = finish_part_file(std::string("join refused"), dir / "a.mp4.part", dir / "a.mp4");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "join refused");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));
}

TEST(RingFinish, RenamesWithoutReplacing) {
    ScratchDir dir;
    write_bytes(dir / "a.mp4.part", "data");
    ASSERT_TRUE(finish_part_file(std::nullopt, dir / "a.mp4.part", dir / "a.mp4"));
    EXPECT_EQ(read_bytes(dir / "a.mp4"), "data");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4.part"));
}

TEST(RingFinish, DirectoryAtTheFinalNameKeepsThePart) {
    ScratchDir dir;
    write_bytes(dir / "a.mp4.part", "data");
    // An empty folder is used so that the last check can tell that the part was not moved into it
    // either.
    std::filesystem::create_directory(dir / "a.mp4");
    auto r = finish_part_file(std::nullopt, dir / "a.mp4.part", dir / "a.mp4");
    ASSERT_FALSE(r);
    // The message gives the path of the part, since the finished data now exists only under that
    // name.
    EXPECT_TRUE(r.error().starts_with(
        "файл записан, но не переименован: " + (dir / "a.mp4.part").string() + " ("))
        << r.error();
    EXPECT_EQ(read_bytes(dir / "a.mp4.part"), "data");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a.mp4"));
}

// Runs `body` with the file size limit set (and SIGXFSZ ignored, so a write past it
// fails with EFBIG), then restores both.
template <class F>
void with_file_size_limit(rlim_t bytes, F&& body) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ kills the process, so it has to be ignored before the limit is lowered.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    // Only the soft limit changes. The hard one stays, so an ordinary process may raise the soft
    // limit again afterwards.
    lim.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    // An ASSERT that fails in a lambda body returns from the lambda alone, so the two restoring
    // calls below still run. The limit covers every file the process writes meanwhile, which is a
    // reason to keep bodies short.
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
}

TEST(RingFinish, CopyThatFailsPartwayLeavesNoTarget) {
    ScratchDir dir;
    write_bytes(dir / "big", std::string(1 << 20, 'x'));
    // The source has 1,048,576 bytes and the limit is 100,000, so the copy can begin but cannot
    // finish.
    with_file_size_limit(100'000, [&] {
        auto r = copy_to_new_file(dir / "big", dir / "copy");
        ASSERT_FALSE(r);
        // 27 is the Linux number of EFBIG.
        EXPECT_NE(r.error().find("os error 27"), std::string::npos) << r.error();
    });
    EXPECT_FALSE(std::filesystem::exists(dir / "copy"));
    // An existing target is refused and left alone.
    write_bytes(dir / "taken", "mine");
    EXPECT_FALSE(copy_to_new_file(dir / "big", dir / "taken"));
    EXPECT_EQ(read_bytes(dir / "taken"), "mine");
    ASSERT_TRUE(copy_to_new_file(dir / "big", dir / "copy"));
    EXPECT_EQ(read_bytes(dir / "copy"), read_bytes(dir / "big"));
}

TEST(RingFinish, AcrossFileSystemsTheCopyFailsCleanly) {
    // /dev/shm is another file system: rename and link fail, the copy is the way.
    struct stat shm {
    }, scratch{};
    ScratchDir dir;
    // Equal st_dev values mean one file system, where a plain rename would work and the copy would
    // not be tested.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &scratch) != 0 ||
        shm.st_dev == scratch.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::filesystem::path part = "/dev/shm/kestrava-finish-test.mp4.part";
    write_bytes(part, std::string(1 << 20, 'y'));
    with_file_size_limit(100'000, [&] {
        auto r = finish_part_file(std::nullopt, part, dir / "a.mp4");
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("не переименован"), std::string::npos);
    });
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));
    // The part must outlive the failed copy, because the second call, made with the limit
    // restored, finishes from it and then removes it.
    EXPECT_TRUE(std::filesystem::exists(part));
    ASSERT_TRUE(finish_part_file(std::nullopt, part, dir / "a.mp4"));
    EXPECT_EQ(std::filesystem::file_size(dir / "a.mp4"), 1u << 20);
    EXPECT_FALSE(std::filesystem::exists(part));
}

}  // namespace
}  // namespace kestrava
