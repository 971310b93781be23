// Protecting small secrets at rest for this user on this machine: a random key in
// the user's data home (account.key, 0600 in a 0700 folder) mixed with the
// machine id through HKDF-SHA256, then AES-256-GCM. A blob is "KSP1", a 12-byte
// nonce, the ciphertext and a 16-byte tag, with "KSP1" as additional data.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// Where the key and the machine id are found; tests give their own.
struct ProtectPlace {
    // The folder of account.key.
    std::filesystem::path key_dir;
    // Tried in order; the first readable one with 32 hex digits gives the id.
    std::vector<std::filesystem::path> machine_id_files;
};

// <data home>/Kestrava with /etc/machine-id, then /var/lib/dbus/machine-id.
// <data home> is $XDG_DATA_HOME when absolute, else $HOME/.local/share, else the
// user database's home plus .local/share.
ProtectPlace default_protect_place();

enum class UnprotectFailure : std::uint8_t {
    NoMachineId,    // no machine-id file gave an id
    KeyUnreadable,  // the key is there but cannot be read (other than missing)
    KeyMissing,     // no key, or a key that is not a 32-byte regular file
    NotAuthentic,   // too short, wrong header, or the tag does not match
};

// Encrypts `plain`, making the key first when there is none (a file in its place
// that cannot hold a key is moved aside). The failure is a Russian text.
std::expected<std::string, std::string> protect_bytes(std::string_view plain,
                                                      const ProtectPlace& place);

// Decrypts a blob of protect_bytes; never makes or moves anything.
std::expected<std::string, UnprotectFailure> unprotect_bytes(std::string_view blob,
                                                             const ProtectPlace& place);

// HKDF-SHA256 (extract and expand) giving `length` bytes.
std::string hkdf_sha256(std::string_view ikm, std::string_view salt, std::string_view info,
                        std::size_t length);

}  // namespace kestrava
