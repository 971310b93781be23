/*
 * Checks how the folder and stem of a clip follow from the path of its source. The stamp is the
 * source's stem without its leading kind prefix, cut to 19 bytes where a character ends there, and
 * the clip's stem is "clip_" plus that stamp. The folder is Clips next to the nearest kind folder,
 * or next to the file itself, with a subfolder named by the stamp's first seven bytes, or "other"
 * when the stamp is shorter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/export_plan.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

TEST(ClipNames, FolderAndStem) {
    struct Row {
        fs::path source;
        fs::path folder;
        std::string stem;
    };
    const std::vector<Row> rows = {
        {"/m/Replays/2025-03/replay_2025-03-12_14-05-33_2.mp4", "/m/Clips/2025-03",
         "clip_2025-03-12_14-05-33"},
        {"/home/u/My video.mp4", "/home/u/Clips/My vide", "clip_My video"},
        {"/m/Clips/2025-03/clip_2025-03-12_14-05-33.mp4", "/m/Clips/2025-03",
         "clip_2025-03-12_14-05-33"},
        {"/m/Recordings/2024-12/record_2024-12-31_23-59-59.mp4", "/m/Clips/2024-12",
         "clip_2024-12-31_23-59-59"},
        // Stems of 5 and 6 bytes lose a leading "clip_" only.
        {"/m/clip_.mp4", "/m/Clips/other", "clip_"},
        {"/m/clip_x.mp4", "/m/Clips/other", "clip_x"},
        {"/m/replay.mp4", "/m/Clips/other", "clip_replay"},
        // The 19th byte falls inside "ё" (bytes 19 and 20): the whole rest stays.
        {"/m/replay_aaaaaaaaaaaaaaaaaaё-b.mp4", "/m/Clips/aaaaaaa", "clip_aaaaaaaaaaaaaaaaaaё-b"},
        // Longer than 19 bytes with a character ending at the 19th: cut there.
        {"/m/replay_2025-03-12_14-05-33_extra.mp4", "/m/Clips/2025-03", "clip_2025-03-12_14-05-33"},
        // The nearest kind folder wins.
        {"/a/Clips/b/Replays/2025-01/replay_2025-01-02_03-04-05.mp4", "/a/Clips/b/Clips/2025-01",
         "clip_2025-01-02_03-04-05"},
        {"/m/Replays/x\xFFy.mp4", "/m/Clips/other", "clip_x\xEF\xBF\xBDy"},
        {"/m/.hidden", "/m/Clips/.hidden", "clip_.hidden"},
        {"rel.mp4", "./Clips/other", "clip_rel"},
    };
    for (const Row& row : rows) {
        const ClipPlace place = clip_place(row.source);
        EXPECT_EQ(place.folder, row.folder) << row.source;
        EXPECT_EQ(place.stem, row.stem) << row.source;
    }
    // A bare name has an empty parent path; "." stands in for it, so that "rel.mp4" above leads to
    // "./Clips/other".
    EXPECT_EQ(media_folder_of("file.mp4"), fs::path("."));
    EXPECT_EQ(media_folder_of("/Replays"), fs::path("/"));
}

TEST(ClipNames, Stamp) {
    // The prefix goes first and the cut comes second: the date and time fill the 19 bytes, which
    // drops "_2".
    EXPECT_EQ(clip_stamp("replay_2025-03-12_14-05-33_2"), "2025-03-12_14-05-33");
    EXPECT_EQ(clip_stamp("clip_"), "");
    EXPECT_EQ(clip_stamp("clip_x"), "x");
    // The prefix must match up to its underscore, so "clipx_" stays whole.
    EXPECT_EQ(clip_stamp("clipx_"), "clipx_");
    EXPECT_EQ(clip_stamp(""), "");
}

}  // namespace
}  // namespace kestrava
