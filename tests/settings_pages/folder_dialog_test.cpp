// The GTK folder chooser on the GTK thread, answered from the test through GTK: the
// title and start folder it opens with, and the folder or nothing it gives back.
#include "platform/folder_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "main/settings_page_rules.h"
#include "platform/gtk_thread.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `work` on the GTK thread and waits for its answer.
template <typename T>
T on_gtk(std::function<T()> work) {
    std::promise<T> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(run_on_gtk_thread([&] { answer.set_value(work()); }));
    // This wait also keeps the promise and the work alive for the lambda, which holds both by
    // reference.
    return future.get();
}

// The chooser's dialog among GTK's top-level windows; null while none is shown.
GtkWidget* chooser_window() {
    // The list belongs to the caller but the widgets in it do not, so the list alone is freed. The
    // widget found is borrowed and is used at once, on the GTK thread.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* at = windows; at; at = at->next) {
        auto* widget = GTK_WIDGET(at->data);
        // A dialog that exists but is hidden does not count, which lets a test tell a closed
        // chooser from a shown one.
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
    }
    g_list_free(windows);
    return found;
}

struct Shown {
    std::string title;
    std::optional<fs::path> folder;
};

// Waits up to 10 s for the chooser to show; its title and current folder.
std::optional<Shown> wait_for_chooser(const std::optional<fs::path>& expected_folder) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::optional<Shown> last;
    while (std::chrono::steady_clock::now() < until) {
        // Finding the dialog and reading it happen in one call on the GTK thread, so it cannot
        // close in between. What comes back are copies, not GTK's own strings.
        last = on_gtk<std::optional<Shown>>([]() -> std::optional<Shown> {
            GtkWidget* window = chooser_window();
            if (!window) return std::nullopt;
            Shown shown{gtk_window_get_title(GTK_WINDOW(window)), std::nullopt};
            // GTK hands over a newly allocated name, or null when it has no folder to give; the
            // name is copied and then freed.
            if (gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window))) {
                shown.folder = fs::path(folder);
                g_free(folder);
            }
            return shown;
        });
        // Without an expected folder the first sight of the chooser is enough. With one, polling
        // goes on, because the chooser can be visible before it has reached its folder.
        if (last && (!expected_folder || last->folder == expected_folder)) return last;
        std::this_thread::sleep_for(50ms);
    }
    // After 10 s the last look is returned as it was: nothing without a chooser, otherwise
    // whatever folder it showed.
    return last;
}

// Points the shown chooser at `folder`, waits until it shows it, then answers.
void answer_chooser(const std::optional<fs::path>& folder, gint response) {
    // Without a folder the chooser is answered where it stands.
    if (folder) {
        // GTK changes the folder asynchronously, so the answer has to wait until the chooser
        // reports the new one.
        on_gtk<bool>([&] {
            return gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser_window()),
                                                       folder->c_str()) != FALSE;
        });
        ASSERT_TRUE(wait_for_chooser(folder)) << "the chooser never showed " << *folder;
    }
    on_gtk<bool>([&] {
        gtk_dialog_response(GTK_DIALOG(chooser_window()), response);
        // The helper passes a value back through its promise, so the work has to return something.
        return true;
    });
}

struct FolderDialog : ::testing::Test {
    test::ScratchDir scratch;
    void SetUp() override { ASSERT_TRUE(start_gtk_thread()) << "GTK needs the test display"; }
};

TEST_F(FolderDialog, GivesTheChosenFolderOrNothing) {
    const fs::path start = scratch / "start";
    const fs::path chosen = scratch / "Видео";
    // The byte FF never occurs in valid UTF-8, yet Linux allows it in a file name.
    const fs::path not_utf8 = scratch / "Видео\xff";
    for (const fs::path& folder : {start, chosen, not_utf8}) fs::create_directories(folder);

    struct Case {
        const char* name;
        std::optional<fs::path> pick;
        gint response;
        std::optional<fs::path> result;
    };
    // Accepting without a move gives the start folder, while cancelling gives nothing even after a
    // move to another folder.
    const Case cases[] = {
        {"accepted", chosen, GTK_RESPONSE_ACCEPT, chosen},
        {"accepted without moving", std::nullopt, GTK_RESPONSE_ACCEPT, start},
        {"cancelled", chosen, GTK_RESPONSE_CANCEL, std::nullopt},
        {"closed", std::nullopt, GTK_RESPONSE_DELETE_EVENT, std::nullopt},
        {"a name that is not UTF-8", not_utf8, GTK_RESPONSE_ACCEPT, not_utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::optional<fs::path>> done;
        auto result = done.get_future();
        ASSERT_TRUE(pick_folder({"Папка для повторов, нарезок и записей", start},
                                [&](std::optional<fs::path> folder) {
                                    EXPECT_TRUE(gtk_thread_running());
                                    done.set_value(std::move(folder));
                                }));
        const auto shown = wait_for_chooser(start);
        ASSERT_TRUE(shown) << "no chooser";
        EXPECT_EQ(shown->title, "Папка для повторов, нарезок и записей");
        EXPECT_EQ(shown->folder, start);
        answer_chooser(c.pick, c.response);
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        const auto picked = result.get();
        EXPECT_EQ(picked, c.result);
        // The chooser gives the name back byte for byte; refusing it is left to the rule for
        // picked folders.
        if (c.pick == not_utf8 && picked) {
            // The settings keep their folder and say why.
            const FolderPickDecision decision = decide_folder_pick({true, picked}, false);
            EXPECT_FALSE(decision.out_dir);
            EXPECT_EQ(decision.warning,
                      "Эту папку выбрать нельзя\nВ её имени есть символы не в UTF-8");
        }
        // The dialog must be gone once its answer is in, or the next case could find this one
        // instead of its own.
        EXPECT_FALSE(on_gtk<bool>([] { return chooser_window() != nullptr; }));
    }
}

TEST_F(FolderDialog, MissingStartFolderOpensElsewhere) {
    std::promise<std::optional<fs::path>> done;
    auto result = done.get_future();
    const fs::path missing = scratch / "gone";
    ASSERT_TRUE(pick_folder({"Папка", missing},
                            [&](std::optional<fs::path> folder) { done.set_value(folder); }));
    // No folder is expected, because where the chooser goes instead of a missing one is left open.
    const auto shown = wait_for_chooser(std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->folder, missing);
    // Cancelling keeps the result the same whatever folder the chooser fell back to.
    answer_chooser(std::nullopt, GTK_RESPONSE_CANCEL);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

}  // namespace
}  // namespace kestrava
