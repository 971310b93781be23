/*
 * Checks that find_render_node_in returns the lowest numbered renderD entry that opens read-write,
 * or an empty string when there is none. Removing each winner in turn brings out the next one.
 */
#include "platform/render_node.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch.h"

namespace kestrava {
namespace {

TEST(RenderNode, LowestThatOpensReadWrite) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir / "renderD128");  // a folder: cannot open read-write
    test::write_bytes(dir / "renderD1000", "");
    test::write_bytes(dir / "renderD129", "");
    test::write_bytes(dir / "renderD", "");
    test::write_bytes(dir / "renderD12x", "");
    test::write_bytes(dir / "card0", "");
    std::filesystem::create_symlink("/dev/full", dir / "renderD200");
    // Numbers must be compared as numbers: as text, renderD1000 would sort before both renderD129
    // and renderD200.
    EXPECT_EQ(find_render_node_in(dir.path()), (dir / "renderD129").string());

    std::filesystem::remove(dir / "renderD129");
    EXPECT_EQ(find_render_node_in(dir.path()), (dir / "renderD200").string());
    std::filesystem::remove(dir / "renderD200");
    EXPECT_EQ(find_render_node_in(dir.path()), (dir / "renderD1000").string());

    EXPECT_EQ(find_render_node_in(dir / "missing"), "");
    test::ScratchDir empty;
    EXPECT_EQ(find_render_node_in(empty.path()), "");
}

}  // namespace
}  // namespace kestrava
