/*
 * Tests how upload records stay consistent across four places: the list in memory, its saved JSON
 * file, the tag on the media file and the process-wide cloud index. The Records fixture loads a
 * state over empty scratch folders and watches the data folder for replaced files. A test places
 * files, tags and entries, runs a reconciliation, a recorded upload or a forget, then compares
 * entry, tag and number of saves. Reading the save counts also clears them, so setup that saves
 * has to be followed by a read before the step under test.
 */
#include "youtube/reconcile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "youtube/cloud_index.h"
#include "youtube/file_events.h"
#include "youtube/process_wide.h"
#include "youtube/tag_probe.h"
#include "youtube/upload_tag.h"
#include "youtube/youtube_state.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using Tags = std::map<fs::path, UploadTag>;

// These names are looked up in the counts of replaced files, so they must equal the names the
// program saves under.
constexpr std::string_view kList = "youtube_videos.json";
constexpr std::string_view kCloud = "youtube_cloud.json";

YouTubeService test_service(const fs::path& dir) {
    YouTubeService service;
    service.now = [] { return std::chrono::steady_clock::now(); };
    // Waits return at once, so a step that sleeps costs the tests no time.
    service.sleep = [](std::chrono::milliseconds) {};
    // The key and the machine id are looked for in the scratch folder, which keeps the tests off
    // the real ones of the machine.
    service.protect_place = ProtectPlace{dir / "key", {dir / "machine-id"}};
    return service;
}

// A loaded client state over an empty data folder, a media folder "Kestrava"
// and the counts of the data folder's file replacements.
class Records : public ::testing::Test {
   protected:
    // The members are initialized in the order of their declaration, and that order matters: the
    // folders must exist before the state loads and the watch is set. The watch comes last, so a
    // save made while loading is not counted.
    Records()
        : data_(make_folder(scratch_ / "data")),
          media_(make_folder(scratch_ / "Kestrava")),
          state_(YouTubeState::load(data_ / "youtube.dat", test_service(scratch_.path()))),
          replaced_(data_) {}

    // It is static because the constructor calls it while the members are still being initialized.
    // Returning the path lets one expression create the folder and set the member.
    static fs::path make_folder(const fs::path& path) {
        fs::create_directories(path);
        return path;
    }

    // A media file under the media folder, tagged when a tag is given.
    fs::path media_file(const std::string& relative, std::optional<UploadTag> tag = {}) {
        const fs::path path = media_ / relative;
        test::write_bytes(path, "video");
        if (tag) {
            // The tag is stored on the file itself, so the file has to be written first.
            EXPECT_TRUE(write_upload_tag(path, tag->video_id, tag->channel)) << path;
        }
        return path;
    }

    // Changes the list in memory only. Nothing is saved, so the counts stay as they were and a
    // later save comes from the code under test.
    void put_entry(const fs::path& path, Video video) {
        state_.uploaded->lock()->insert_or_assign(upload_key(path), std::move(video));
    }

    VideoMap entries() const { return state_.uploaded->get(); }

    // No entry comes back as an empty optional, so a test can compare presence and content in one
    // step. Going through upload_key finds an entry by another spelling of its path too.
    std::optional<Video> entry(const fs::path& path) const {
        const VideoMap videos = entries();
        const auto found = videos.find(upload_key(path));
        if (found == videos.end()) return std::nullopt;
        return found->second;
    }

    // youtube_videos.json as saved.
    VideoMap saved_list() const {
        auto parsed = deserialize_uploaded_videos(test::read_bytes(data_ / kList));
        EXPECT_TRUE(parsed.has_value()) << parsed.error();
        // An unreadable list fails the expectation and then counts as empty, so the test can run
        // on to its other checks.
        return parsed.value_or(VideoMap{});
    }

    // take() clears the counts of every file in the folder, not just of this name, so a further
    // call sees only later saves. A file that was not replaced has no key, and operator[] makes
    // that 0.
    int saves_of(std::string_view name) { return replaced_.take()[std::string(name)]; }

    void reconcile(const std::vector<fs::path>& library, const Tags& tags) {
        state_.reconcile_with_library(media_, library, tags);
    }

    test::ScratchDir scratch_;
    fs::path data_;
    fs::path media_;
    YouTubeState state_;
    test::FileReplacements replaced_;
};

// One file at one path before a scan, and what the scan's reconciliation makes of it.
struct Row {
    const char* name;
    std::optional<Video> entry;         // the list's entry under the file's path
    std::optional<UploadTag> file_tag;  // the tag on the file now
    std::optional<UploadTag> scan_tag;  // the tag the scan read
    bool in_library = true;             // the scan listed the file
    bool outside_media = false;         // the file lies outside the media folder
    bool uploading = false;             // an upload job of the file exists
    // An empty optional here or below means that no entry, or no tag, may be left.
    std::optional<Video> entry_after;
    std::optional<UploadTag> tag_after;
    bool saved = false;
};

TEST_F(Records, EachSituationOfAScanHasItsOutcome) {
    const UploadTag a{"a", "UC1"};
    const UploadTag b{"b", "UC2"};
    // The tagged flag of an entry decides what a missing tag means. If it is set, the tag was once
    // written and has since gone, so the entry goes too; if it is not set, the tag is still to be
    // written. A tag that differs from the one the scan read means the file changed in between,
    // and the decision is left to a later scan. A file being uploaded is not touched at all.
    const Row rows[] = {
        {"uploading: neither tag nor entry touched", std::nullopt, a, a, true, false, true,
         std::nullopt, a, false},
        {"uploading, tagged entry of a vanished file stays", Video{"a", "UC1", true}, std::nullopt,
         std::nullopt, false, false, true, Video{"a", "UC1", true}, std::nullopt, false},
        {"tag and entry of the same id: nothing, even untagged with another channel",
         Video{"a", "title", false}, a, a, true, false, false, Video{"a", "title", false}, a,
         false},
        {"tag without entry: entry made from the tag", std::nullopt, a, a, true, false, false,
         Video{"a", "UC1", true}, a, true},
        {"tag of another id than the entry: entry replaced", Video{"b", "UC2", false}, a, a, true,
         false, false, Video{"a", "UC1", true}, a, true},
        {"tag changed since the scan: nothing this time", std::nullopt, b, a, true, false, false,
         std::nullopt, b, false},
        {"tag removed since the scan: nothing this time", Video{"b", "UC2", true}, std::nullopt, a,
         true, false, false, Video{"b", "UC2", true}, std::nullopt, false},
        {"untagged entry of a library file: tag written", Video{"a", "UC1", false}, std::nullopt,
         std::nullopt, true, false, false, Video{"a", "UC1", true}, a, true},
        {"untagged entry without channel: tag of the id alone", Video{"a", "", false}, std::nullopt,
         std::nullopt, true, false, false, Video{"a", "", true}, UploadTag{"a", ""}, true},
        {"tagged entry of a library file without tag: removed", Video{"a", "UC1", true},
         std::nullopt, std::nullopt, true, false, false, std::nullopt, std::nullopt, true},
        {"tagged entry, file gone from the media folder: removed", Video{"a", "UC1", true},
         std::nullopt, std::nullopt, false, false, false, std::nullopt, std::nullopt, true},
        {"tagged entry, file outside the media folder: kept", Video{"a", "UC1", true}, a,
         std::nullopt, false, true, false, Video{"a", "UC1", true}, a, false},
        {"untagged entry, file not in the library: kept", Video{"a", "UC1", false}, std::nullopt,
         std::nullopt, false, false, false, Video{"a", "UC1", false}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A separate scratch folder for each row lies outside the media folder, and stays empty
        // unless the row asks for a file there.
        test::ScratchDir outside;
        const fs::path file = row.outside_media ? outside / "clip_2024-03-15_10-20-30.mp4"
                                                : media_file("Clips/clip_2024-03-15_10-20-30.mp4");
        if (row.outside_media) test::write_bytes(file, "video");
        if (row.file_tag) {
            ASSERT_TRUE(write_upload_tag(file, row.file_tag->video_id, row.file_tag->channel));
        }
        // The old time is set after the file is written, so a step that touches the content or the
        // time later shows up as a difference. Writing a tag must leave the time alone.
        const test::LastWrite before = test::set_old_last_write(file);
        // All rows share one state, so the entries and jobs of the row before have to go first.
        state_.uploaded->lock()->clear();
        if (row.entry) put_entry(file, *row.entry);
        state_.jobs.clear();
        if (row.uploading) state_.jobs.push_back(UploadJob{.path = file});
        // Called only to clear the counts, so that a save made by an earlier row is not charged to
        // this one.
        saves_of(kList);

        Tags tags;
        if (row.scan_tag) tags.emplace(file, *row.scan_tag);
        // For a row outside the library the list is empty although the file is still on disk: what
        // counts as gone is a file missing from the scan's list.
        reconcile(row.in_library ? std::vector<fs::path>{file} : std::vector<fs::path>{}, tags);

        EXPECT_EQ(entry(file), row.entry_after);
        // Together with the lookup above this rules out a stray entry under some other key.
        EXPECT_EQ(entries().size(), row.entry_after ? 1u : 0u);
        EXPECT_EQ(read_upload_tag(file), row.tag_after);
        EXPECT_EQ(test::last_write(file), before);
        EXPECT_EQ(saves_of(kList), row.saved ? 1 : 0);
        if (row.saved) {
            // Compared only after a save: in the other rows memory was changed by the test alone,
            // and the saved file may be older or absent.
            EXPECT_EQ(saved_list(), entries());
        }
        // The tag goes with the file, so the next row can start with a file that has none.
        fs::remove(file);
    }
}

TEST_F(Records, AFileMovedToAnotherMonthFolderTakesItsEntryAlong) {
    const UploadTag tag{"abc", "UC1"};
    // This path is only an entry, no file is made there. The clip's name is dated in March while
    // its new folder is April, so the link between old and new cannot come from the path; the tag
    // carries it.
    const fs::path old_path = media_ / "Clips/2024-03/clip_2024-03-31_23-59-59.mp4";
    put_entry(old_path, Video{"abc", "UC1", true});
    // An untagged entry of the same folder, also without a file, serves as the contrast: only
    // tagged entries are dropped when their file is missing.
    put_entry(media_ / "Clips/2024-03/clip_2024-03-01_10-00-00.mp4", Video{"other", "UC1", false});
    const fs::path moved = media_file("Clips/2024-04/clip_2024-03-31_23-59-59.mp4", tag);

    reconcile({moved}, Tags{{moved, tag}});

    EXPECT_EQ(entry(moved), (Video{"abc", "UC1", true}));
    EXPECT_EQ(entry(old_path), std::nullopt);
    EXPECT_EQ(entries().size(), 2u);  // the untagged entry of a vanished file stays
    // Adding the new entry and removing the old one are written together in one save.
    EXPECT_EQ(saves_of(kList), 1);
    EXPECT_EQ(saved_list(), entries());
    EXPECT_EQ(saves_of(kCloud), 0);  // the cloud index is not the scan's business
}

TEST_F(Records, BothCopiesOfATaggedFileGetAnEntry) {
    const UploadTag tag{"abc", "UC1"};
    const fs::path first = media_file("Clips/clip_2024-03-15_10-20-30.mp4", tag);
    const fs::path copy = media_file("Clips/clip_2024-03-15_10-20-30 (copy).mp4", tag);
    // Only the first file starts with an entry. Entries are kept by path and not by video id, so
    // the copy gets its own without taking over the first one.
    put_entry(first, Video{"abc", "UC1", true});

    reconcile({first, copy}, Tags{{first, tag}, {copy, tag}});

    EXPECT_EQ(entry(first), (Video{"abc", "UC1", true}));
    EXPECT_EQ(entry(copy), (Video{"abc", "UC1", true}));
    EXPECT_EQ(saves_of(kList), 1);
}

// The media folder unavailable for one scan: its tagged entries go, and the tags
// on the files bring them back once the files are there again.
TEST_F(Records, EntriesOfAMediaFolderThatWasAwayComeBackFromTheirTags) {
    const UploadTag tag{"abc", "UC1"};
    const fs::path file = media_file("Replays/replay_2024-03-15_10-20-30.mp4", tag);
    // This path lies outside the media folder, so its absence from the library says nothing about
    // the file, and its entry must outlast both scans.
    const fs::path elsewhere = scratch_ / "Old/replay_2024-01-01_00-00-00.mp4";
    put_entry(file, Video{"abc", "UC1", true});
    put_entry(elsewhere, Video{"old", "UC1", true});

    // An unavailable folder looks to the reconciliation like an empty one: no files and no tags.
    reconcile({}, {});
    EXPECT_EQ(entry(file), std::nullopt);
    EXPECT_EQ(entry(elsewhere), (Video{"old", "UC1", true}));
    EXPECT_EQ(saves_of(kList), 1);

    reconcile({file}, Tags{{file, tag}});
    EXPECT_EQ(entry(file), (Video{"abc", "UC1", true}));
    EXPECT_EQ(saves_of(kList), 1);
    EXPECT_EQ(saved_list().size(), 2u);
}

// Paths compare by their bytes: another letter case is another folder, and "\"
// is part of a file name.
TEST_F(Records, PathsMatchByTheirExactComponents) {
    // This entry is tagged and has no file. If letter case were ignored, it would fall inside the
    // media folder and be removed as missing.
    const fs::path lower_case_twin = scratch_ / "kestrava/Clips/clip_2024-03-15_10-20-30.mp4";
    put_entry(lower_case_twin, Video{"low", "UC1", true});
    // Were "\" taken for a separator, this untagged entry would match the real file and be marked
    // as tagged.
    const fs::path slashed = media_ / "Clips/a/b.mp4";
    put_entry(slashed, Video{"slash", "UC1", false});
    const fs::path backslashed = media_file("Clips/a\\b.mp4");
    // The same file written with doubled and "." components is still that file.
    const fs::path spelled = media_ / "Clips//./a\\b.mp4";
    put_entry(spelled, Video{"back", "UC1", false});

    reconcile({backslashed}, {});

    EXPECT_EQ(entry(lower_case_twin), (Video{"low", "UC1", true}));
    EXPECT_EQ(entry(slashed), (Video{"slash", "UC1", false}));
    // The entry was stored under the doubled spelling and the scan listed the plain one; it turns
    // tagged only because both give the same key.
    EXPECT_EQ(entry(spelled), (Video{"back", "UC1", true}));
    EXPECT_EQ(read_upload_tag(backslashed), (UploadTag{"back", "UC1"}));
}

// A symbolic link never gets a tag: its entry stays untagged and the write is
// tried again at each scan, so it succeeds once a file is there.
TEST_F(Records, ALinkAtTheFilesPathIsRetriedAtTheNextScan) {
    const fs::path target = media_file("Clips/target.mp4");
    const fs::path file = media_ / "Clips/clip_2024-03-15_10-20-30.mp4";
    // The link itself is a path the scan can list, but its content belongs to the target file.
    fs::create_symlink(target, file);
    put_entry(file, Video{"abc", "UC1", false});

    // Two rounds show that a failed write leaves the entry just as it was, ready for another try.
    for (int scan = 0; scan < 2; ++scan) {
        reconcile({file}, {});
        EXPECT_EQ(entry(file), (Video{"abc", "UC1", false}));
        // The tag must not be written through the link, or the target would be taken for the
        // uploaded file.
        EXPECT_EQ(read_upload_tag(target), std::nullopt);
    }
    // Neither scan changed an entry, so neither saved.
    EXPECT_EQ(saves_of(kList), 0);

    // The link is removed first, because writing to its path would change the target and leave the
    // link in place.
    fs::remove(file);
    test::write_bytes(file, "video");
    reconcile({file}, {});
    EXPECT_EQ(entry(file), (Video{"abc", "UC1", true}));
    EXPECT_EQ(read_upload_tag(file), (UploadTag{"abc", "UC1"}));
    EXPECT_EQ(saves_of(kList), 1);
}

TEST_F(Records, ARecordedUploadIsIndexedTaggedAndSaved) {
    const fs::path file = media_file("Clips/2024-03/clip_2024-03-15_10-20-30.mp4");
    const test::LastWrite before = test::set_old_last_write(file);
    const std::atomic<bool> cancel{false};

    // The video id is what follows the host in the short link, here "abc".
    ASSERT_TRUE(record_upload(*state_.uploaded, state_.videos_path, file, "https://youtu.be/abc",
                              cancel, "UC1"));

    // Checks the raw form of the tag, the id and the channel parted by a tab, without going
    // through read_upload_tag, so a matching mistake in writing and reading would not go unseen.
    EXPECT_EQ(test::getfattr_tag(file), "abc\tUC1");
    EXPECT_EQ(test::last_write(file), before);
    EXPECT_EQ(entry(file), (Video{"abc", "UC1", true}));
    EXPECT_EQ(saved_list(), entries());
    EXPECT_EQ(cloud_index.lock()->at("abc"), "UC1");
    // The counts are read once and kept, since reading clears them and both names are needed. at()
    // throws for a file that was not saved, which fails the test.
    const auto saves = replaced_.take();
    EXPECT_EQ(saves.at(std::string(kList)), 1);
    EXPECT_EQ(saves.at(std::string(kCloud)), 1);
    EXPECT_FALSE(uploaded_unsaved);
}

TEST_F(Records, AnUploadThatCannotBeRecordedChangesNothing) {
    const fs::path file = media_file("Clips/clip_2024-03-15_10-20-30.mp4");
    const std::atomic<bool> cancelled{true};
    const std::atomic<bool> running{false};

    // Forgotten while it uploaded.
    EXPECT_FALSE(record_upload(*state_.uploaded, state_.videos_path, file, "https://youtu.be/gone",
                               cancelled, "UC1"));
    // A link of another form.
    EXPECT_FALSE(record_upload(*state_.uploaded, state_.videos_path, file,
                               "https://www.youtube.com/watch?v=x", running, "UC1"));

    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(read_upload_tag(file), std::nullopt);
    EXPECT_FALSE(cloud_index.lock()->contains("gone"));
    // An empty map covers both files at once: neither the list nor the cloud index was written.
    EXPECT_TRUE(replaced_.take().empty());
}

// Without user extended attributes (here: a link at the path) the upload is
// recorded untagged, and a damaged list (no save path) changes in memory only.
TEST_F(Records, AnUntaggableFileIsRecordedUntaggedAndADamagedListOnlyInMemory) {
    const fs::path target = media_file("Clips/target.mp4");
    const fs::path file = media_ / "Clips/clip_2024-03-15_10-20-30.mp4";
    fs::create_symlink(target, file);
    const std::atomic<bool> cancel{false};

    // Without a save path the call still succeeds, as it does without a tag: the video is on the
    // channel either way, and the entry records that the tag is missing.
    ASSERT_TRUE(record_upload(*state_.uploaded, std::nullopt, file, "https://youtu.be/xyz", cancel,
                              "Мой канал"));

    EXPECT_EQ(entry(file), (Video{"xyz", "Мой канал", false}));
    EXPECT_EQ(read_upload_tag(target), std::nullopt);
    EXPECT_EQ(cloud_index.lock()->at("xyz"), "Мой канал");
    const auto saves = replaced_.take();
    EXPECT_FALSE(saves.contains(std::string(kList)));
    // The cloud index has its own file, so a missing path for the list does not stop it from being
    // saved.
    EXPECT_EQ(saves.at(std::string(kCloud)), 1);
}

TEST_F(Records, ForgettingAVideoRemovesEveryFileOfItAndItsIndexEntry) {
    const std::atomic<bool> cancel{false};
    const fs::path first = media_file("Clips/first.mp4");
    const fs::path second = media_file("Clips/second.mp4");
    const fs::path other = media_file("Clips/other.mp4");
    // One video id stands on two files, so forgetting has to search by id and go through all
    // entries, not stop at the first.
    for (const fs::path& path : {first, second}) {
        ASSERT_TRUE(record_upload(*state_.uploaded, state_.videos_path, path,
                                  "https://youtu.be/abc", cancel, "UC1"));
    }
    // This id begins with the forgotten one, which shows that ids are compared whole and not by
    // prefix.
    ASSERT_TRUE(record_upload(*state_.uploaded, state_.videos_path, other, "https://youtu.be/abcd",
                              cancel, "UC1"));
    // Clears the counts of the three recordings above.
    replaced_.take();

    forget_videos(*state_.uploaded, state_.videos_path, "abc");

    EXPECT_EQ(entry(first), std::nullopt);
    EXPECT_EQ(entry(second), std::nullopt);
    // A tag left on a file would have the next scan make the entry again, so forgetting must clear
    // both.
    EXPECT_EQ(read_upload_tag(first), std::nullopt);
    EXPECT_EQ(read_upload_tag(second), std::nullopt);
    EXPECT_EQ(entry(other), (Video{"abcd", "UC1", true}));
    EXPECT_EQ(read_upload_tag(other), (UploadTag{"abcd", "UC1"}));
    EXPECT_FALSE(cloud_index.lock()->contains("abc"));
    EXPECT_EQ(saved_list(), entries());
    const auto saves = replaced_.take();
    // Two entries were removed, yet the list is written once for the whole step.
    EXPECT_EQ(saves.at(std::string(kList)), 1);
    EXPECT_EQ(saves.at(std::string(kCloud)), 1);
}

// A video with neither entry nor index entry: the list is still saved, the index not.
TEST_F(Records, ForgettingAnUnknownVideoSavesTheListOnly) {
    forget_videos(*state_.uploaded, state_.videos_path, "absent");
    const auto saves = replaced_.take();
    EXPECT_EQ(saves.at(std::string(kList)), 1);
    EXPECT_FALSE(saves.contains(std::string(kCloud)));

    // With no save path there is nothing to write to, and the index has no such video to drop.
    forget_videos(*state_.uploaded, std::nullopt, "absent");
    EXPECT_TRUE(replaced_.take().empty());
}

TEST_F(Records, ForgettingAFileCancelsItsUploadAndDropsItsRecord) {
    const std::atomic<bool> cancel{false};
    const fs::path file = media_file("Clips/clip_2024-03-15_10-20-30.mp4");
    ASSERT_TRUE(record_upload(*state_.uploaded, state_.videos_path, file, "https://youtu.be/abc",
                              cancel, "UC1"));
    const fs::path other = media_file("Clips/other.mp4");
    // The file spelled another way, as a job may hold it.
    state_.jobs.push_back(UploadJob{.path = media_ / "Clips/./clip_2024-03-15_10-20-30.mp4"});
    state_.jobs.push_back(UploadJob{.path = other});
    // forget_file erases the job from the list, so the flag's handle is copied first; through it
    // the test can still see the cancellation, as a running upload would.
    const auto job_cancel = state_.jobs.front().cancel;
    replaced_.take();

    state_.forget_file(file);

    EXPECT_TRUE(*job_cancel);
    ASSERT_EQ(state_.jobs.size(), 1u);
    // Only jobs of the forgotten file leave the list; the one for another file stays and keeps
    // running.
    EXPECT_EQ(state_.jobs.front().path, other);
    EXPECT_FALSE(*state_.jobs.front().cancel);
    EXPECT_EQ(entry(file), std::nullopt);
    // The tag has to go with the entry, or the next scan would restore the record from it.
    EXPECT_EQ(read_upload_tag(file), std::nullopt);
    EXPECT_TRUE(cloud_index.lock()->contains("abc"));  // still on the channel
    const auto saves = replaced_.take();
    EXPECT_EQ(saves.at(std::string(kList)), 1);
    EXPECT_FALSE(saves.contains(std::string(kCloud)));
    EXPECT_TRUE(saved_list().empty());
}

// A file without an entry: its jobs are still cancelled and its tag deleted, and
// nothing is saved.
TEST_F(Records, ForgettingAFileWithoutEntrySavesNothing) {
    const fs::path file = media_file("Clips/clip_2024-03-15_10-20-30.mp4", UploadTag{"t", "UC1"});
    state_.jobs.push_back(UploadJob{.path = file});
    // The handle is taken before the job is erased, since the list is empty afterwards.
    const auto job_cancel = state_.jobs.front().cancel;

    state_.forget_file(file);

    EXPECT_TRUE(*job_cancel);
    EXPECT_TRUE(state_.jobs.empty());
    // Without an entry the tag alone would be enough for a scan to create one, so it is deleted
    // here as well.
    EXPECT_EQ(read_upload_tag(file), std::nullopt);
    EXPECT_TRUE(replaced_.take().empty());
}

}  // namespace
}  // namespace kestrava
