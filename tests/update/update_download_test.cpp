/*
 * These tests download an installer from a loopback HTTPS server into a scratch folder and check
 * the file, its permissions and the error text. The Download fixture sets up a matching server,
 * options and UpdateInfo; a test then changes one of them, picks a route with serve or serve_bytes
 * and calls run. Since info_ describes the genuine installer, serving other bytes creates a
 * mismatch by itself. Failures are table-driven and must leave the cache folder empty, while a
 * second table covers which folder is chosen. The closing test checks the incremental hash alone.
 */
#include "update/update_download.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>

#include "support/scratch.h"
#include "tools/loopback_https_server.h"
#include "update/sha256.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoopbackHttps;
using test::ScratchDir;

// 196731 bytes: three blocks of 65536 and a remainder of 123, so the size is not a whole number of
// blocks.
constexpr std::size_t kInstallerSize = 3 * 65536 + 123;
const std::string kFinal = "Kestrava-Setup-1.1.0.run";

std::string random_bytes(std::size_t n) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 generator(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// Hashes in one call to OpenSSL rather than through the Sha256 class, which gives the expected
// value a separate source.
std::string sha256_of(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return to_hex(digest);
}

mode_t mode_of(const fs::path& path) {
    struct stat facts {};
    // lstat does not follow a link, so a link is judged by its own mode. A missing path gives 0,
    // which can't pass for 0700.
    if (lstat(path.c_str(), &facts) != 0) return 0;
    return facts.st_mode & 07777;
}

// A loopback server with an installer, a private cache and data folder, and the release
// that announces the installer.
class Download : public ::testing::Test {
   protected:
    Download() : installer_(random_bytes(kInstallerSize)) {
        test::write_bytes(scratch_ / "served.run", installer_);
        // Only the data folder is made here. The cache folder is left to the download, so its 0700
        // mode in the first test is the downloader's doing.
        fs::create_directories(scratch_ / "data");
        options_.endpoint = UpdateEndpoint{server_.base(), server_.ca_file()};
        options_.data_folder = scratch_ / "data";
        options_.xdg_cache_home = (scratch_ / "cache").native();
        options_.home = (scratch_ / "home").native();
        // Keeps the stall case short: the download gives up after 2 seconds without waiting for a
        // longer default.
        options_.stall_time = std::chrono::seconds(2);
        info_ = UpdateInfo{.version = "1.1.0",
                           .notes = "",
                           .download_url = server_.url("/Setup.run"),
                           .sha256 = sha256_of(installer_),
                           .size = installer_.size()};
    }

    // Adds the file to whatever the caller put in the route, so extra keys such as cut_after stay
    // in effect.
    void serve(json route) {
        route["file"] = (scratch_ / "served.run").native();
        server_.set_routes({{"/Setup.run", route}});
    }
    // Replaces the served file but leaves info_ alone, so the announced size and digest still
    // belong to installer_.
    void serve_bytes(const std::string& bytes, json route = json::object()) {
        test::write_bytes(scratch_ / "served.run", bytes);
        serve(std::move(route));
    }

    DownloadResult run() { return download_update(info_, progress_, options_); }

    fs::path cache_folder() const { return scratch_ / "cache" / "Kestrava" / "updates"; }
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        // With an error code a missing folder gives an empty list instead of an exception, which
        // the failure tests rely on when the folder was never created.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            names.push_back(entry.path().filename());
        }
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before the server, so it is built first and destroyed last: the served file's
    // folder outlives the server that reads from it.
    ScratchDir scratch_;
    LoopbackHttps server_;
    std::string installer_;
    DownloadOptions options_;
    UpdateInfo info_;
    std::atomic<std::uint64_t> progress_{0};
};

TEST_F(Download, ExactInstallerBecomesAPrivateProgram) {
    serve(json::object());
    const DownloadResult result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, cache_folder() / kFinal);
    EXPECT_EQ(test::read_bytes(*result), installer_);
    EXPECT_EQ(mode_of(*result), 0700u);
    EXPECT_EQ(mode_of(cache_folder()), 0700u);
    EXPECT_EQ(names_in(cache_folder()), std::vector<std::string>{kFinal});  // no .part
    // Progress counts bytes and must end at the full size, here 196731.
    EXPECT_EQ(progress_.load(), installer_.size());
}

struct FailureCase {
    std::string name;
    // Takes the base fixture because DownloadFailure is declared further down and itself depends
    // on this type.
    std::function<void(Download&)> arrange;
    // kCorrupt must match the whole message. Other texts are prefixes, and one that ends in ": "
    // must be followed by a reason.
    std::string message_start;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The using declarations make protected fixture members public, because the lambdas in the table
// are not members and could not reach them otherwise. Their static_cast is valid since the test
// passes itself, an object derived from this class.
class DownloadFailure : public Download, public ::testing::WithParamInterface<FailureCase> {
   public:
    using Download::info_;
    using Download::installer_;
    using Download::options_;
    using Download::serve;
    using Download::serve_bytes;
    using Download::server_;
};

const std::string kCorrupt = "Скачанный файл повреждён: размер или контрольная сумма не совпали";

TEST_P(DownloadFailure, EndsWithItsMessageAndLeavesNoFile) {
    GetParam().arrange(*this);
    const DownloadResult result = run();
    ASSERT_FALSE(result);
    if (GetParam().message_start == kCorrupt) {
        EXPECT_EQ(result.error(), kCorrupt);
    } else {
        EXPECT_TRUE(result.error().starts_with(GetParam().message_start)) << result.error();
        if (GetParam().message_start.ends_with(": ")) {
            EXPECT_GT(result.error().size(), GetParam().message_start.size()) << "no reason";
        }
    }
    // Covers the .part file as well as the final name.
    EXPECT_TRUE(names_in(cache_folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFailure,
    ::testing::Values(
        FailureCase{"one byte more",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        // 196732 bytes against 196731 announced. A single surplus byte is reported
                        // as a damaged file, while the next case, with 196733, gets the
                        // broken-connection message.
                        self.serve_bytes(self.installer_ + "x");
                    },
                    kCorrupt},
        FailureCase{"two bytes more",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        self.serve_bytes(self.installer_ + "xy");
                    },
                    "Связь прервалась: "},
        FailureCase{"one byte less",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        // Drops the first byte, so both the size, 196730, and the digest differ.
                        self.serve_bytes(self.installer_.substr(1));
                    },
                    kCorrupt},
        FailureCase{"wrong hash",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        // Only the expected digest changes. The sizes agree, so the digest
                        // comparison alone must reject the file.
                        self.info_.sha256 = std::string(64, '0');
                        self.serve(json::object());
                    },
                    kCorrupt},
        FailureCase{"cut connection",
                    [](Download& d) {
                        // The connection ends after 100000 of 196731 bytes, partway through the
                        // file.
                        static_cast<DownloadFailure&>(d).serve({{"cut_after", 100000}});
                    },
                    "Связь прервалась: "},
        FailureCase{"stall",
                    [](Download& d) {
                        // The connection stays open but goes silent, so the end comes from
                        // stall_time and not from the server.
                        static_cast<DownloadFailure&>(d).serve({{"stall_after", 100000}});
                    },
                    "Связь прервалась: "},
        FailureCase{"not found",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        // No route is set in this case, so the server has nothing to give for the
                        // address.
                        self.info_.download_url = self.server_.url("/gone.run");
                    },
                    "Не удалось скачать: "},
        FailureCase{"untrusted certificate",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        self.serve(json::object());
                        self.options_.endpoint.ca_file.clear();
                    },
                    "Не удалось скачать: "},
        FailureCase{"redirect to http",
                    [](Download& d) {
                        static_cast<DownloadFailure&>(d).server_.set_routes(
                            {{"/Setup.run", {{"location", "http://127.0.0.1:9/Setup.run"}}}});
                    },
                    "Не удалось скачать: "},
        FailureCase{"disk full",
                    [](Download& d) {
                        auto& self = static_cast<DownloadFailure&>(d);
                        self.serve(json::object());
                        // Stands in for the system write and follows its convention: -1 with the
                        // reason in errno. On Linux ENOSPC is 28, the number in the expected text.
                        self.options_.write = [](int, const char*, std::size_t) -> ssize_t {
                            errno = ENOSPC;
                            return -1;
                        };
                    },
                    "Не удалось сохранить: No space left on device (os error 28)"}));

TEST_F(Download, ThrowingWriteEndsTheThreadWithAMessageAndNoFile) {
    serve(json::object());
    options_.write = [](int, const char*, std::size_t) -> ssize_t {
        throw std::runtime_error("сбой записи");
    };
    UpdateJob job = new_job_slot();
    // Runs the thread function on the test's own thread. The exception must be turned into a
    // result inside it, because one that leaves a std::thread function ends the process.
    update_download_thread(info_, job, options_);
    const auto result = job.result->take();
    // Two layers: the first check says that a result was delivered, the next that this result is
    // an error.
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), "Не удалось скачать: сбой записи");
    EXPECT_TRUE(names_in(cache_folder()).empty());
}

TEST_F(Download, DirectoryAtThePartNameIsASaveFailure) {
    serve(json::object());
    fs::create_directories(cache_folder() / (kFinal + ".part"));
    // The folders were created with the default mode. They are narrowed to 0700 so that the cache
    // folder is accepted; otherwise the download could fall back to the data folder and never meet
    // the blocked name.
    fs::permissions(scratch_ / "cache", fs::perms::owner_all);
    fs::permissions(scratch_ / "cache" / "Kestrava", fs::perms::owner_all);
    fs::permissions(cache_folder(), fs::perms::owner_all);
    const DownloadResult result = run();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Не удалось сохранить: ")) << result.error();
    EXPECT_TRUE(fs::is_directory(cache_folder() / (kFinal + ".part")));
    EXPECT_EQ(server_.requests().size(), 0u);  // nothing fetched for nowhere
}

TEST_F(Download, LinkAtThePartNameLeavesItsTargetAlone) {
    serve(json::object());
    test::write_bytes(scratch_ / "outside", "keep me");
    fs::create_directories(cache_folder());
    fs::permissions(cache_folder(), fs::perms::owner_all);
    // Writing through this link would overwrite the outside file. The download must succeed and
    // still leave that file's content unchanged.
    fs::create_symlink(scratch_ / "outside", cache_folder() / (kFinal + ".part"));
    const DownloadResult result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(test::read_bytes(scratch_ / "outside"), "keep me");
    EXPECT_EQ(test::read_bytes(*result), installer_);
}

TEST_F(Download, OlderInstallerAtTheFinalNameIsReplaced) {
    serve(json::object());
    fs::create_directories(cache_folder());
    fs::permissions(cache_folder(), fs::perms::owner_all);
    // The old content differs in length and bytes, so finding the full installer afterwards proves
    // the replacement.
    test::write_bytes(cache_folder() / kFinal, "old");
    const DownloadResult result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(test::read_bytes(cache_folder() / kFinal), installer_);
}

struct FolderCase {
    std::string name;
    // Runs after the fixture is set up and before the download, so it can prepare the disk or
    // change the options.
    std::function<void(const fs::path& scratch, DownloadOptions&)> arrange;
    std::string expected;  // relative to the scratch folder
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class DownloadFolder : public Download, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(DownloadFolder, IsPrivateOrTheDataFolderFallback) {
    serve(json::object());
    GetParam().arrange(scratch_.path(), options_);
    const DownloadResult result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, scratch_ / GetParam().expected / kFinal);
    // The mode is checked for the fallback folders too, not just for the cache folder.
    EXPECT_EQ(mode_of(result->parent_path()), 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFolder,
    ::testing::Values(FolderCase{"cache folder", [](const fs::path&, DownloadOptions&) {},
                                 "cache/Kestrava/updates"},
                      FolderCase{"cache folder a regular file",
                                 [](const fs::path& scratch, DownloadOptions&) {
                                     test::write_bytes(scratch / "cache" / "Kestrava" / "updates",
                                                       "file");
                                 },
                                 "data/updates"},
                      FolderCase{"cache folder a link",
                                 [](const fs::path& scratch, DownloadOptions&) {
                                     fs::create_directories(scratch / "elsewhere");
                                     // The target is itself private, so the link is the only
                                     // reason left to refuse this folder.
                                     fs::permissions(scratch / "elsewhere", fs::perms::owner_all);
                                     fs::create_directories(scratch / "cache" / "Kestrava");
                                     fs::create_symlink(scratch / "elsewhere",
                                                        scratch / "cache" / "Kestrava" / "updates");
                                 },
                                 "data/updates"},
                      FolderCase{"cache folder open to others",
                                 [](const fs::path& scratch, DownloadOptions&) {
                                     fs::create_directories(scratch / "cache" / "Kestrava" /
                                                            "updates");
                                     // Gives mode 0770. Access for the group is enough to reject
                                     // the folder, and the data folder is used instead.
                                     fs::permissions(scratch / "cache" / "Kestrava" / "updates",
                                                     fs::perms::owner_all | fs::perms::group_all);
                                 },
                                 "data/updates"},
                      FolderCase{"relative XDG_CACHE_HOME",
                                 [](const fs::path&, DownloadOptions& options) {
                                     // A relative value is treated as if it were unset: the path
                                     // comes from the home folder, as in the next case.
                                     options.xdg_cache_home = "cache";
                                 },
                                 "home/.cache/Kestrava/updates"},
                      FolderCase{"no XDG_CACHE_HOME",
                                 [](const fs::path&, DownloadOptions& options) {
                                     options.xdg_cache_home.reset();
                                 },
                                 "home/.cache/Kestrava/updates"}));

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    Sha256 hash;
    hash.update("a");
    // An empty piece must leave the digest unchanged: "a", "" and "bc" together give the digest of
    // "abc".
    hash.update("");
    hash.update("bc");
    EXPECT_EQ(to_hex(hash.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kestrava
