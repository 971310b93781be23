/*
 * These tests cover storing the account: its JSON form, the protected file on disk and what
 * happens when that file can't be used. Folders gives each case its own scratch folder with a key
 * folder, a machine id and a data path. Reading has three outcomes: the account, nothing with the
 * file left in place, or nothing with the file moved aside to youtube.bad.json. The table
 * separates these outcomes, and the test after it covers conditions that must not move the file.
 * The last test checks privacy labels and the scope test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.h"
#include "youtube/account.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

Account sample_account() {
    return {"c", "s", "r", "Канал", "unlisted", "https://www.googleapis.com/auth/youtube", "UC1"};
}

struct Folders {
    ScratchDir dir;
    ProtectPlace place;
    // Built from dir, so dir must stay declared above it: members are initialised in declaration
    // order.
    fs::path dat = dir / "data/youtube.dat";
    Folders() {
        // The key folder is only named here, not created.
        place.key_dir = dir / "keys/Kestrava";
        place.machine_id_files = {dir / "machine-id"};
        write_bytes(dir / "machine-id", "00112233445566778899aabbccddeeff\n");
        fs::create_directories(dat.parent_path());
    }
    // Protects text of the caller's choice without going through serialize_account, so a test can
    // store JSON that the program would not write itself. A failed assertion leaves just this
    // helper, not the calling test.
    void write_plain(std::string_view json) const {
        const auto blob = protect_bytes(json, place);
        ASSERT_TRUE(blob);
        write_bytes(dat, *blob);
    }
};

TEST(AccountFile, CompactJsonInFieldOrder) {
    std::string out;
    serialize_account(sample_account(), out);
    // The comparison is byte for byte: no spaces, fixed field order, and the Cyrillic channel name
    // kept as UTF-8 rather than escaped.
    EXPECT_EQ(out, R"({"client_id":"c","client_secret":"s","refresh_token":"r","channel":"Канал",)"
                   R"("privacy":"unlisted","scope":"https://www.googleapis.com/auth/youtube",)"
                   R"("channel_id":"UC1"})");
    EXPECT_EQ(parse_account(out), sample_account());
}

TEST(AccountFile, SaveThenLoadKeepsTheTokenOutOfEveryFile) {
    Folders f;
    Account account = sample_account();
    // A long, distinctive token. The sample's single letter could turn up by chance in encrypted
    // bytes and fail the search below.
    account.refresh_token = "1//refresh-token-bytes-RT";
    ASSERT_TRUE(write_account_file(account, f.dat, f.place));
    EXPECT_EQ(read_account_file(f.dat, f.place), account);

    struct stat st {};
    ASSERT_EQ(::stat(f.dat.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(read_bytes(f.dat).starts_with("KSP1"));
    // The temporary name must be gone once the save is done.
    EXPECT_FALSE(fs::exists(f.dir / "data/youtube.tmp"));
    // Walks the whole scratch folder, so the key folder and anything else the save left behind are
    // searched as well.
    for (const auto& entry : fs::recursive_directory_iterator(f.dir.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_bytes(entry.path()).find(account.refresh_token), std::string::npos)
                << entry.path();
        }
    }
}

TEST(AccountFile, SaveWithoutMachineIdNamesTheFile) {
    Folders f;
    fs::remove(f.dir / "machine-id");
    const auto written = write_account_file(sample_account(), f.dat, f.place);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Не удалось сохранить вход в " + f.dat.string());
    // The failed save must not leave a file at the target path.
    EXPECT_FALSE(fs::exists(f.dat));
}

TEST(AccountFile, ReadingTable) {
    // What a file without the optional fields yields: scope and channel_id empty, privacy still
    // "unlisted" as in the sample.
    Account defaults = sample_account();
    defaults.scope.clear();
    defaults.channel_id.clear();
    const std::string good =
        R"({"client_id":"c","client_secret":"s","refresh_token":"r","channel":"Канал",)"
        R"("privacy":"unlisted","scope":"https://www.googleapis.com/auth/youtube",)"
        R"("channel_id":"UC1"})";
    enum class Setup { Missing, Folder, Plain, KeyMissing, Key31, OtherKey };
    // A missing channel, a repeated key, a number in a known field and a short array are refused
    // and moved aside. Unknown keys are ignored whatever their value, and an array of four texts
    // is read in field order.
    const struct {
        const char* name;
        Setup setup;
        std::string json;
        std::optional<Account> expected;
        bool moved;
    } cases[] = {
        {"missing", Setup::Missing, "", std::nullopt, false},
        {"a folder at youtube.dat", Setup::Folder, "", std::nullopt, false},
        {"key missing", Setup::KeyMissing, good, std::nullopt, true},
        {"key of 31 bytes", Setup::Key31, good, std::nullopt, true},
        {"blob from another key", Setup::OtherKey, good, std::nullopt, true},
        {"good", Setup::Plain, good, sample_account(), false},
        {"without channel", Setup::Plain,
         R"({"client_id":"c","client_secret":"s","refresh_token":"r"})", std::nullopt, true},
        {"without privacy, scope, channel_id", Setup::Plain,
         R"({"client_id":"c","client_secret":"s","refresh_token":"r","channel":"Канал"})", defaults,
         false},
        {"an extra key with a number", Setup::Plain,
         R"({"n":5,"client_id":"c","client_secret":"s","refresh_token":"r","channel":"Канал",)"
         R"("x":{"y":[1]},"privacy":"unlisted","scope":"https://www.googleapis.com/auth/youtube",)"
         R"("channel_id":"UC1"})",
         sample_account(), false},
        {"a key twice", Setup::Plain,
         R"({"client_id":"c","client_secret":"s","refresh_token":"r","channel":"A","channel":"B"})",
         std::nullopt, true},
        {"a number as a value", Setup::Plain,
         R"({"client_id":"c","client_secret":"s","refresh_token":"r","channel":1})", std::nullopt,
         true},
        {"the array form with 4 texts", Setup::Plain, R"(["c","s","r","Канал"])", defaults, false},
        {"the array form with 3 texts", Setup::Plain, R"(["c","s","r"])", std::nullopt, true},
        {"not JSON", Setup::Plain, "{", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so a key or a moved file from one row can't affect the
        // next.
        Folders f;
        switch (c.setup) {
            case Setup::Missing:
                break;
            case Setup::Folder:
                fs::create_directories(f.dat);
                break;
            case Setup::Plain:
                f.write_plain(c.json);
                break;
            case Setup::KeyMissing:
                f.write_plain(c.json);
                // Removed after the blob is written, so the file is well formed but can no longer
                // be opened.
                fs::remove(f.place.key_dir / "account.key");
                break;
            case Setup::Key31:
                f.write_plain(c.json);
                // One byte short of the 32 used in the next case, so the key's length is what is
                // wrong.
                write_bytes(f.place.key_dir / "account.key", std::string(31, 'k'));
                break;
            case Setup::OtherKey:
                f.write_plain(c.json);
                // The length is right but the key is not the one that protected the blob.
                write_bytes(f.place.key_dir / "account.key", std::string(32, 'k'));
                break;
        }
        const std::string before = fs::is_regular_file(f.dat) ? read_bytes(f.dat) : "";
        EXPECT_EQ(read_account_file(f.dat, f.place), c.expected) << c.name;
        const fs::path aside = f.dir / "data/youtube.bad.json";
        EXPECT_EQ(fs::exists(aside), c.moved) << c.name;
        if (c.moved) {
            // The moved file must hold the same protected bytes as before, not a decrypted or
            // rewritten copy.
            EXPECT_EQ(read_bytes(aside), before) << c.name;
            EXPECT_FALSE(fs::exists(f.dat)) << c.name;
        } else if (c.setup != Setup::Missing) {
            EXPECT_TRUE(fs::exists(f.dat)) << c.name;
        }
    }
}

TEST(AccountFile, UnreadableKeyOrNoMachineIdMovesNothing) {
    {
        Folders f;
        // An empty object lacks required fields and would be moved aside if it were opened. That
        // it stays shows that reading stopped before the JSON was looked at.
        f.write_plain("{}");
        fs::remove(f.dir / "machine-id");
        EXPECT_EQ(read_account_file(f.dat, f.place), std::nullopt);
        EXPECT_TRUE(fs::exists(f.dat));
    }
    {
        Folders f;
        ASSERT_TRUE(write_account_file(sample_account(), f.dat, f.place));
        // Tests run as root, where permissions never refuse: a name too long to
        // open stands for a key that is there but cannot be read.
        ProtectPlace blocked = f.place;
        // Linux limits a file name to 255 bytes, so 300 gives an error other than "not found". A
        // missing key moves the file, as the table shows; this error must not.
        blocked.key_dir = f.dir / std::string(300, 'n');
        EXPECT_EQ(read_account_file(f.dat, blocked), std::nullopt);
        EXPECT_TRUE(fs::exists(f.dat));
    }
}

TEST(AccountFile, PrivacyLabelsAndManageScope) {
    EXPECT_EQ(privacy_label("unlisted"), "По ссылке");
    EXPECT_EQ(privacy_label("public"), "Открытый");
    EXPECT_EQ(privacy_label("private"), "Приватный");
    // An unknown value is returned as it stands.
    EXPECT_EQ(privacy_label("friends"), "friends");

    // The scope is split at white space, including the Unicode spaces U+00A0 and U+3000, and whole
    // entries are compared. That is why "youtubeX" and "youtube.upload" don't count although they
    // begin with an accepted scope.
    const struct {
        const char* scope;
        bool manage;
    } cases[] = {
        {"", false},
        {"https://www.googleapis.com/auth/youtube", true},
        {"https://www.googleapis.com/auth/youtube.force-ssl", true},
        {"https://www.googleapis.com/auth/youtube.upload", false},
        {"https://www.googleapis.com/auth/youtubeX", false},
        {"a  \t https://www.googleapis.com/auth/youtube\u00a0b", true},
        {"https://www.googleapis.com/auth/youtube.readonly\t\tb", false},
        {"x\u3000https://www.googleapis.com/auth/youtube.force-ssl", true},
    };
    for (const auto& c : cases) {
        Account account = sample_account();
        account.scope = c.scope;
        EXPECT_EQ(account_can_manage(account), c.manage) << c.scope;
    }
}

}  // namespace
}  // namespace kestrava
