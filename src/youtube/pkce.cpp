/*
 * Produces the random text and the hashed challenge for a sign-in; code_challenge passes the raw
 * SHA-256 digest through base64url, and system or hashing failures come back as an empty optional.
 */
#include "youtube/pkce.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/text.h"

namespace kestrava {

std::optional<std::string> random_hex() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // One call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes after the bytes already filled.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    return to_hex(bytes);
}

std::string base64url(std::string_view bytes) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string encoded;
    // The length rounded up: 32 bytes give 43 characters.
    encoded.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            encoded.push_back(kAlphabet[(bits >> count) & 0x3f]);
        }
    }
    // Two or four bits may be left; zeros fill them up to six. The single byte FF gives "_" and
    // then "w".
    if (count > 0) encoded.push_back(kAlphabet[(bits << (6 - count)) & 0x3f]);
    return encoded;
}

std::optional<std::string> code_challenge(std::string_view verifier) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace kestrava
