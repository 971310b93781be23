/*
 * Exercises protect_bytes and unprotect_bytes on real files, with a key folder and machine-id
 * files that belong to the test alone. A blob opens only while both the machine id and the stored
 * key are those it was made with. The tests therefore change the id, the key or the blob itself
 * and expect a particular UnprotectFailure. Apart from the HKDF check, they pass the same Place to
 * both calls, since the key file left in it by the first call is what the second one needs.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

// Reads two digits per byte, so "0b0c" gives the bytes 0x0b and 0x0c. An odd last digit is
// dropped.
std::string from_hex(std::string_view hex) {
    std::string out;
    // Written as i + 1 < size, since size() - 1 would wrap round on an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

// A key folder and a machine-id file of the test's own.
struct Place {
    ScratchDir dir;
    ProtectPlace place;
    explicit Place(std::string_view id = "0123456789abcdef0123456789abcdef\n") {
        // Only named here, not created: protect_bytes has to make the folder and its parent.
        place.key_dir = dir / "data/Kestrava";
        place.machine_id_files = {dir / "machine-id", dir / "dbus-machine-id"};
        write_bytes(dir / "machine-id", id);
    }
};

// Masks off the file type, so the result compares directly with 0600 or 0700.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(Protect, HkdfMatchesRfc5869FirstCase) {
    const std::string okm =
        hkdf_sha256(from_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                    from_hex("000102030405060708090a0b0c"), from_hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm, from_hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34"
                            "007208d5b887185865"));
}

TEST(Protect, RoundTripMakesAPrivateKey) {
    Place p;
    const auto blob = protect_bytes("секрет", p.place);
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_TRUE(blob->starts_with("KSP1"));
    // Header, nonce, ciphertext as long as the plaintext, then the tag. The six Cyrillic letters
    // take 12 bytes in UTF-8, so the blob has 44.
    EXPECT_EQ(blob->size(), 4 + 12 + std::string("секрет").size() + 16);
    EXPECT_EQ(blob->find("секрет"), std::string::npos);
    const auto plain = unprotect_bytes(*blob, p.place);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "секрет");

    const fs::path key = p.place.key_dir / "account.key";
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(p.place.key_dir), 0700u);
    // The second blob uses the same key with a fresh nonce.
    const auto again = protect_bytes("секрет", p.place);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *blob);
    EXPECT_EQ(read_bytes(key).size(), 32u);
}

TEST(Protect, AnyFlippedByteFailsAuthentication) {
    Place p;
    const auto blob = protect_bytes("refresh-token-value", p.place);
    ASSERT_TRUE(blob);
    // The offsets follow the blob layout: header at 0 to 3, nonce at 4 to 15, ciphertext from 16
    // and the tag at the end.
    const struct {
        const char* part;
        std::size_t at;
    } cases[] = {
        {"header", 0},
        {"nonce", 4},
        {"nonce end", 15},
        {"ciphertext", 16},
        {"tag", blob->size() - 1},
    };
    for (const auto& c : cases) {
        std::string bad = *blob;
        bad[c.at] = static_cast<char>(bad[c.at] ^ 0x01);
        const auto plain = unprotect_bytes(bad, p.place);
        ASSERT_FALSE(plain) << c.part;
        EXPECT_EQ(plain.error(), UnprotectFailure::NotAuthentic) << c.part;
    }
    // One byte short of the 32 that header, nonce and tag need even for an empty plaintext.
    EXPECT_EQ(unprotect_bytes(blob->substr(0, 31), p.place).error(),
              UnprotectFailure::NotAuthentic);
}

TEST(Protect, BoundToTheMachineIdAndTheKey) {
    Place p;
    const auto blob = protect_bytes("x", p.place);
    ASSERT_TRUE(blob);

    write_bytes(p.dir / "machine-id", "ffffffffffffffffffffffffffffffff\n");
    EXPECT_EQ(unprotect_bytes(*blob, p.place).error(), UnprotectFailure::NotAuthentic);
    write_bytes(p.dir / "machine-id", "0123456789abcdef0123456789abcdef\n");
    // The same blob opens again once the id is back, so the failed attempt did not spoil the key.
    ASSERT_TRUE(unprotect_bytes(*blob, p.place));

    // The length is right and only the content differs, so authentication is what has to catch it.
    write_bytes(p.place.key_dir / "account.key", std::string(32, 'k'));
    EXPECT_EQ(unprotect_bytes(*blob, p.place).error(), UnprotectFailure::NotAuthentic);
    fs::remove(p.place.key_dir / "account.key");
    EXPECT_EQ(unprotect_bytes(*blob, p.place).error(), UnprotectFailure::KeyMissing);
}

TEST(Protect, TheSecondMachineIdFileServesWhenTheFirstIsMissing) {
    Place p;
    const auto blob = protect_bytes("x", p.place);
    ASSERT_TRUE(blob);
    fs::rename(p.dir / "machine-id", p.dir / "dbus-machine-id");
    EXPECT_TRUE(unprotect_bytes(*blob, p.place));
}

TEST(Protect, WithoutAMachineIdNothingIsProtected) {
    // An empty file, 32 characters that are not all hex, and hex digits that are too few.
    for (const char* id : {"", "not-hex-not-hex-not-hex-not-hex-", "0123"}) {
        Place p(id);
        EXPECT_FALSE(protect_bytes("x", p.place)) << id;
        EXPECT_FALSE(fs::exists(p.place.key_dir / "account.key")) << id;
        // Four bytes are too short for a blob, yet NoMachineId is expected: the missing id is
        // reported ahead of the bad blob.
        EXPECT_EQ(unprotect_bytes("KSP1", p.place).error(), UnprotectFailure::NoMachineId) << id;
    }
}

TEST(Protect, AWrongFileAtTheKeyIsSetAsideOnProtect) {
    Place p;
    fs::create_directories(p.place.key_dir);
    // One byte short of a key. The old bytes must survive under another name while a fresh key
    // takes their place.
    write_bytes(p.place.key_dir / "account.key", std::string(31, 'k'));
    const auto blob = protect_bytes("x", p.place);
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_EQ(read_bytes(p.place.key_dir / "account.bad.json"), std::string(31, 'k'));
    EXPECT_EQ(fs::file_size(p.place.key_dir / "account.key"), 32u);
    EXPECT_TRUE(unprotect_bytes(*blob, p.place));
}

TEST(Protect, TwoMakersAtOnceShareOneKey) {
    // A fresh Place each round means there is no key yet, so both threads race to create it.
    for (int round = 0; round < 10; ++round) {
        Place p;
        std::expected<std::string, std::string> blobs[2];
        std::thread a([&] { blobs[0] = protect_bytes("first", p.place); });
        std::thread b([&] { blobs[1] = protect_bytes("second", p.place); });
        a.join();
        b.join();
        ASSERT_TRUE(blobs[0] && blobs[1]);
        // Both blobs are opened with the one key now on disk. A thread that had used a key of its
        // own would fail here.
        EXPECT_EQ(*unprotect_bytes(*blobs[0], p.place), "first");
        EXPECT_EQ(*unprotect_bytes(*blobs[1], p.place), "second");
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(p.place.key_dir)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1u) << "no temporary key left behind";
    }
}

}  // namespace
}  // namespace kestrava
