/*
 * Encrypts small secrets with AES-256-GCM under a key derived from a random key file and the
 * machine's ID. protect_bytes() reads the key file, creating or replacing it when needed, and
 * returns a self-contained blob; unprotect_bytes() only reads the key and reverses the steps. Both
 * must arrive at the same ID, key bytes and info text, or the blob no longer opens. Errors in the
 * key file are sorted by read_key(), whose verdict decides whether a new key may be made.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/move_aside.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace kestrava {
namespace {

// The blob is this mark, the nonce, the ciphertext and the tag, so it is 4 + 12 + 16 = 32 bytes
// longer than the plain text.
constexpr std::string_view kMagic = "KSP1";
// The length of both the key file and the derived cipher key.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kKeyName = "account.key";
// Part of the key derivation: with other text here, existing blobs would fail to authenticate.
constexpr std::string_view kInfo = "Kestrava youtube.dat";

// A relative XDG_DATA_HOME is ignored. Without a usable variable the folder comes from the user
// database.
std::filesystem::path data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        return std::filesystem::path(home) / ".local/share";
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return std::filesystem::path(found->pw_dir) / ".local/share";
    }
    return "/tmp";
}

// getrandom may give fewer bytes than asked, so the loop continues from `done`. On false errno is
// still set, and callers report it.
bool fill_random(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads at most `limit` bytes of a regular file opened without following a link.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                           int& err, bool& regular) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which read_key() relies on. O_NONBLOCK
    // keeps the open from hanging on a FIFO that has no writer.
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    regular = false;
    if (raw < 0) {
        err = errno;
        return std::nullopt;
    }
    const UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        err = errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return std::nullopt;
    }
    regular = true;
    std::string bytes;
    char chunk[256];
    // Reading goes on until the size passes the limit, so an oversized file is told from an exact
    // one: with a limit of 32, a 32-byte file returns 32 bytes and a 33-byte file returns 33.
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;  // longer than the limit: the caller sees the size
}

// The first file that starts with 32 hex digits wins; unreadable, short or non-hex files are
// passed over. Cutting at 32 drops the trailing newline, and the letters' case is kept, so it
// counts in the key derivation.
std::optional<std::string> machine_id(const ProtectPlace& place) {
    for (const auto& file : place.machine_id_files) {
        int err = 0;
        bool regular = false;
        const auto bytes = read_small_file(file, 4096, err, regular);
        if (!bytes || bytes->size() < 32) continue;
        const std::string id = bytes->substr(0, 32);
        bool hex = true;
        for (char c : id) hex = hex && is_hex_digit(c);
        if (hex) return id;
    }
    return std::nullopt;
}

// Missing lets protect_bytes() make a key, and Wrong does so after moving the old entry aside.
// Unreadable stops it, because an intact key may be there and replacing it would make earlier
// blobs unopenable.
enum class KeyRead : std::uint8_t { Ok, Missing, Wrong, Unreadable };

struct KeyResult {
    KeyRead kind = KeyRead::Missing;
    std::string key;
    int err = 0;
};

KeyResult read_key(const std::filesystem::path& key_path) {
    int err = 0;
    bool regular = false;
    auto bytes = read_small_file(key_path, kKeySize, err, regular);
    if (bytes) {
        // A shorter or longer file is not a key of ours, even though it was read without error.
        if (bytes->size() != kKeySize) return {KeyRead::Wrong, {}, EINVAL};
        return {KeyRead::Ok, std::move(*bytes), 0};
    }
    if (err == ENOENT || err == ENOTDIR) return {KeyRead::Missing, {}, err};
    // A symbolic link, a folder or another non-file there cannot hold our key.
    if (err == ELOOP || err == EINVAL || err == EISDIR || err == ENXIO) {
        return {KeyRead::Wrong, {}, err};
    }
    // The open can fail for other reasons, such as permissions, on something that is not a regular
    // file. lstat looks at the entry without opening it and turns that case into Wrong.
    if (!regular) {
        struct stat st {};
        if (::lstat(key_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return {KeyRead::Wrong, {}, err};
        }
    }
    return {KeyRead::Unreadable, {}, err};
}

// Makes the key folder (0700) with its parents.
std::expected<void, std::string> make_key_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error code is not checked here: if the parents could not be made, the mkdir below fails
    // and reports it.
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(os_error_text(errno));
    struct stat st {};
    // mkdir's EEXIST does not say what is there. lstat does not follow links, so a symbolic link
    // to a folder is refused too.
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
    // A folder that already existed may be open to group or others; it is narrowed to its owner.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    return {};
}

// Writes a new key whole under its name, or takes the key another maker linked first.
std::expected<std::string, std::string> make_key(const std::filesystem::path& dir) {
    if (auto made = make_key_dir(dir); !made) return std::unexpected(made.error());
    const std::filesystem::path key_path = dir / kKeyName;
    std::string key(kKeySize, '\0');
    if (!fill_random(key.data(), key.size())) return std::unexpected(os_error_text(errno));
    // The temporary file lies in the key's own folder because a hard link cannot cross file
    // systems.
    std::string temp = (dir / "account.key.XXXXXX").string();
    const int raw = ::mkostemp(temp.data(), O_CLOEXEC);
    if (raw < 0) return std::unexpected(os_error_text(errno));
    UniqueFd fd(raw);
    // The error number is passed in, since unlink may overwrite errno before the text is made.
    const auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return std::unexpected(os_error_text(err));
    };
    if (::fchmod(fd.get(), 0600) != 0) return fail(errno);
    std::size_t written = 0;
    while (written < key.size()) {
        const ssize_t n = ::write(fd.get(), key.data() + written, key.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The bytes must reach the disk before the name appears, or a crash could leave an empty or
    // partial file as the key.
    if (::fsync(fd.get()) != 0) return fail(errno);
    fd.reset();
    // link fails with EEXIST if the name is taken, where rename would overwrite a key another
    // process may already have used.
    const int linked = ::link(temp.c_str(), key_path.c_str());
    const int link_err = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (link_err != EEXIST) return std::unexpected(os_error_text(link_err));
        // Another maker won, so its key is used and ours dropped; otherwise the two processes
        // would encrypt under different keys.
        KeyResult other = read_key(key_path);
        if (other.kind == KeyRead::Ok) return std::move(other.key);
        return std::unexpected(os_error_text(other.err != 0 ? other.err : EEXIST));
    }
    // Syncing the folder makes the new name itself last through a crash. Its result is not
    // checked, and the key is returned either way.
    if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return key;
}

// Frees the OpenSSL context on every return path. Copying is deleted because two owners would free
// it twice; a failed allocation leaves ctx null, which callers test.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx() = default;
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
};

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// The file's key is the input secret and the machine ID the salt, so a key file copied to a
// machine with another ID gives a different cipher key.
std::string aes_key(std::string_view key, std::string_view id) {
    return hkdf_sha256(key, id, kInfo, kKeySize);
}

}  // namespace

ProtectPlace default_protect_place() {
    return {data_home() / "Kestrava", {"/etc/machine-id", "/var/lib/dbus/machine-id"}};
}

// Returns `length` bytes, or an empty string on failure, so callers detect errors by checking the
// size.
std::string hkdf_sha256(std::string_view ikm, std::string_view salt, std::string_view info,
                        std::size_t length) {
    std::string out(length, '\0');
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) return {};
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can be dropped at once.
    EVP_KDF_free(kdf);
    if (!ctx) return {};
    char digest[] = "SHA256";
    // The parameter constructors take non-const pointers and store them without copying the data,
    // so these strings must live until the derivation is done.
    std::string ikm_copy(ikm), salt_copy(salt), info_copy(info);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm_copy.data(), ikm_copy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_copy.data(), salt_copy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_copy.data(), info_copy.size()),
        OSSL_PARAM_construct_end(),
    };
    const int ok = EVP_KDF_derive(ctx, bytes_of(out), out.size(), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1) return {};
    return out;
}

std::expected<std::string, std::string> protect_bytes(std::string_view plain,
                                                      const ProtectPlace& place) {
    const auto id = machine_id(place);
    if (!id) return std::unexpected(std::string("не найден идентификатор компьютера"));
    const std::filesystem::path key_path = place.key_dir / kKeyName;
    KeyResult found = read_key(key_path);
    std::string key;
    if (found.kind == KeyRead::Ok) {
        key = std::move(found.key);
    } else if (found.kind == KeyRead::Unreadable) {
        return std::unexpected(os_error_text(found.err));
    } else {
        if (found.kind == KeyRead::Wrong) {
            // The entry must leave the key's name first, because make_key() links without
            // overwriting and would fail with EEXIST.
            if (auto moved = move_aside_damaged(key_path); !moved) {
                return std::unexpected(os_error_text(moved.error()));
            }
        }
        auto made = make_key(place.key_dir);
        if (!made) return std::unexpected(made.error());
        key = std::move(*made);
    }

    const std::string cipher_key = aes_key(key, *id);
    if (cipher_key.size() != kKeySize) return std::unexpected(std::string("ошибка шифрования"));
    std::string blob(kMagic);
    // GCM breaks down if a nonce repeats under one key, so each call draws a fresh one. It is
    // stored in the blob because decryption needs it.
    std::string nonce(kNonceSize, '\0');
    if (!fill_random(nonce.data(), nonce.size())) return std::unexpected(os_error_text(errno));
    blob += nonce;
    const std::size_t body_at = blob.size();
    // GCM ciphertext is as long as its input. For 5 plain bytes the body starts at 16, the tag at
    // 21, and the blob is 37 bytes.
    blob.resize(body_at + plain.size() + kTagSize);

    CipherCtx c;
    int len = 0;
    int total = 0;
    // The order matters: cipher, nonce length, then key and nonce. The update with a null output
    // feeds the mark in as authenticated but unencrypted data, and the tag can be fetched only
    // after the final step. The chain stops at the first failure.
    const bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes_of(cipher_key), bytes_of(nonce)) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes_of(kMagic), kMagic.size()) == 1 &&
        EVP_EncryptUpdate(c.ctx, bytes_of(blob) + body_at, &len, bytes_of(plain),
                          static_cast<int>(plain.size())) == 1 &&
        (total = len, EVP_EncryptFinal_ex(c.ctx, bytes_of(blob) + body_at + total, &len) == 1) &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                            bytes_of(blob) + body_at + plain.size()) == 1;
    if (!ok) return std::unexpected(std::string("ошибка шифрования"));
    return blob;
}

// The ID and key are checked before the blob, so a missing key is reported as such even for a
// malformed blob. No key is created here, since a new one could not open an old blob.
std::expected<std::string, UnprotectFailure> unprotect_bytes(std::string_view blob,
                                                             const ProtectPlace& place) {
    const auto id = machine_id(place);
    if (!id) return std::unexpected(UnprotectFailure::NoMachineId);
    const KeyResult found = read_key(place.key_dir / kKeyName);
    if (found.kind == KeyRead::Unreadable) return std::unexpected(UnprotectFailure::KeyUnreadable);
    if (found.kind != KeyRead::Ok) return std::unexpected(UnprotectFailure::KeyMissing);
    // The sizes computed below would wrap around for a blob under 32 bytes. One of exactly 32
    // bytes has an empty body.
    if (blob.size() < kMagic.size() + kNonceSize + kTagSize || !blob.starts_with(kMagic)) {
        return std::unexpected(UnprotectFailure::NotAuthentic);
    }
    const std::string cipher_key = aes_key(found.key, *id);
    const std::string nonce(blob.substr(kMagic.size(), kNonceSize));
    const std::string_view body = blob.substr(kMagic.size() + kNonceSize,
                                              blob.size() - kMagic.size() - kNonceSize - kTagSize);
    std::string tag(blob.substr(blob.size() - kTagSize));
    std::string plain(body.size(), '\0');

    CipherCtx c;
    int len = 0;
    // Mirrors the encryption, with the same mark as authenticated data. The update writes plain
    // text before it is verified; the final step compares the tag, which must be set before it.
    const bool ok =
        cipher_key.size() == kKeySize && c.ctx &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes_of(cipher_key), bytes_of(nonce)) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes_of(kMagic), kMagic.size()) == 1 &&
        EVP_DecryptUpdate(c.ctx, bytes_of(plain), &len, bytes_of(body),
                          static_cast<int>(body.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, bytes_of(plain) + len, &len) == 1;
    // A changed byte, another key and another machine ID all end here and cannot be told apart;
    // the unverified text is dropped.
    if (!ok) return std::unexpected(UnprotectFailure::NotAuthentic);
    return plain;
}

}  // namespace kestrava
