/*
 * Moves real files to the user's trash and checks both the returned list and the disk. The list
 * holds the paths that are gone, in the order they were given, counting missing files and leaving
 * out refused ones. The fixture makes one folder per test, named after the running test, and
 * removes it afterwards.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "desktop_env.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// A file in a fresh folder of the test desktop's disk, so the user's trash (in the
// test's XDG data home) takes it.
class TrashTest : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_ = test::shell_desktop().files /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal cannot break the
        // teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path file(const std::string& name) {
        const fs::path path = folder_ / name;
        // The content is the file's own name, which lets a test recognise the file again in the
        // trash.
        test::write_bytes(path, name);
        return path;
    }
    static fs::path trash_files() { return test::shell_desktop().data_home / "Trash" / "files"; }

    fs::path folder_;
};

TEST_F(TrashTest, EmptyListGivesEmptyResult) { EXPECT_TRUE(move_to_recycle_bin({}).empty()); }

TEST_F(TrashTest, FilesGoToTheTrashInOrderAndMissingOnesCountAsGone) {
    const fs::path first = file("replay_1.mp4");
    const fs::path second = file("replay 2 #%.mp4");
    const fs::path missing = folder_ / "never_there.mp4";
    const fs::path under_a_file = first / "inside.mp4";  // ENOTDIR once first is gone
    // The second file is passed before the first, so the result must follow the request and not
    // the names or the order of creation.
    EXPECT_EQ(move_to_recycle_bin({second, missing, first, under_a_file}),
              (Paths{second, missing, first, under_a_file}));
    for (const auto& path : {first, second}) {
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(test::read_bytes(trash_files() / path.filename()), path.filename().string());
        EXPECT_TRUE(fs::exists(test::shell_desktop().data_home / "Trash" / "info" /
                               (path.filename().string() + ".trashinfo")));
    }
}

TEST_F(TrashTest, FileTheTrashRefusesStaysAndIsLeftOut) {
    // This file lies outside folder_, so TearDown does not remove it and the test does so itself.
    // The process id keeps runs at the same time apart.
    const fs::path kept =
        fs::path("/dev/shm") / ("kestrava-test-" + std::to_string(getpid()) + ".mp4");
    test::write_bytes(kept, "keep me");
    const fs::path moved = file("moved.mp4");
    // The refused file comes first, which shows that a refusal does not stop the files after it.
    EXPECT_EQ(move_to_recycle_bin({kept, moved}), Paths{moved});
    EXPECT_EQ(test::read_bytes(kept), "keep me");
    std::error_code ignored;
    fs::remove(kept, ignored);
}

}  // namespace
}  // namespace kestrava
