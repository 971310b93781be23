// The library's item menu reaching the desktop: "Показать в папке" through the file
// manager on the session bus, or the folder with the default application when there
// is none, and "Во внешнем плеере" with the default video player, for files whose
// names need escaping.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop_env.h"
#include "fake_file_manager.h"
#include "library_fixture.h"
#include "main/library_page.h"
#include "platform/gtk_thread.h"
#include "platform/text.h"
#include "ui/frame_driver.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::forget_handled_targets;
using test::stamp_days_ago;
using test::wait_for_handled_targets;

// Name endings that a URI must escape, each in a name of its own and all together.
const std::vector<std::string> kAwkwardEndings = {"_\xFF", "_a b", "_#1", "_50%", "_a b#1%\xFF"};

// The bytes a file URI stands for; empty when it is not a well-formed local one.
std::string uri_path_bytes(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.rfind(scheme, 0) != 0) return {};
    std::string bytes;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == '%') {
            if (i + 2 >= uri.size() || !std::isxdigit(static_cast<unsigned char>(uri[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
                return {};
            }
            bytes.push_back(static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (c <= ' ' || c >= 0x80 || c == '#' || c == '?') {
            return {};  // must have been escaped
        } else {
            bytes.push_back(static_cast<char>(c));
        }
    }
    return bytes;
}

struct ItemMenuDesktop : test::LibraryFixture {
    test::FrameDriver driver;
    std::function<void()> draw = [this] {
        schedule.begin_pass();
        library_page(app, settings());
    };

    void SetUp() override {
        test::LibraryFixture::SetUp();
        ASSERT_TRUE(start_gtk_thread()) << "GTK needs the test display";
        forget_handled_targets();
    }
    void TearDown() override {
        forget_handled_targets();
        test::LibraryFixture::TearDown();
    }

    // Yesterday's replays, one for each awkward ending, shown on the replays tab.
    std::vector<fs::path> awkward_replays() {
        std::vector<fs::path> files;
        for (const std::string& ending : kAwkwardEndings) {
            files.push_back(add_file("Replays", "replay_" + stamp_days_ago(1) + ending + ".mp4"));
        }
        scan();
        app.tab = 0;
        driver.frames(2, draw);
        return files;
    }

    // Opens the file's menu on its tile and picks the entry.
    void choose(const fs::path& file, const std::string& entry) {
        driver.move_mouse(driver.item(path_text(file.filename())).centre());
        driver.frame(draw);
        driver.press(1);
        driver.frame(draw);
        driver.release(1);
        driver.frames(2, draw);
        driver.click(entry, draw);
        driver.frames(2, draw);
    }
};

TEST_F(ItemMenuDesktop, ShowInFolderHandsTheFileManagerExactlyTheFilesUri) {
    const fs::path log = media / "shown.log";
    test::FakeFileManager manager(log, false);
    for (const fs::path& file : awkward_replays()) {
        SCOPED_TRACE(path_text(file));
        std::error_code ignored;
        fs::remove(log, ignored);
        choose(file, "Показать в папке");
        std::string shown;
        ASSERT_TRUE(test::wait_until([&] {
            shown = test::read_bytes(log);
            return !shown.empty() && shown.back() == '\n';
        }));
        shown.pop_back();
        EXPECT_EQ(shown.find('\n'), std::string::npos) << "one URI: " << shown;
        EXPECT_EQ(uri_path_bytes(shown), file.native()) << shown;
    }
    EXPECT_TRUE(test::handled_targets().empty()) << "no folder was opened besides";
}

TEST_F(ItemMenuDesktop, ShowInFolderWithoutAFileManagerOpensTheParentFolder) {
    for (const fs::path& file : awkward_replays()) {
        SCOPED_TRACE(path_text(file));
        forget_handled_targets();
        choose(file, "Показать в папке");
        EXPECT_EQ(wait_for_handled_targets(1),
                  std::vector<std::string>{file.parent_path().native()});
    }
}

TEST_F(ItemMenuDesktop, ExternalPlayerGetsThePathAndOnlyTheStandardDescriptors) {
    for (const fs::path& file : awkward_replays()) {
        SCOPED_TRACE(path_text(file));
        forget_handled_targets();
        choose(file, "Во внешнем плеере");
        EXPECT_EQ(wait_for_handled_targets(1), std::vector<std::string>{file.native()});
        EXPECT_EQ(test::handler_descriptors(), (std::vector<int>{0, 1, 2}));
    }
}

}  // namespace
}  // namespace kestrava
