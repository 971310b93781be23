// The random values and the code challenge of one browser sign-in (OAuth with PKCE,
// method S256).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// 16 random bytes from the system as 32 lower-case hexadecimal digits; none when the
// system gives no random bytes.
std::optional<std::string> random_hex();

// base64url without padding (alphabet A-Z, a-z, 0-9, "-", "_").
std::string base64url(std::string_view bytes);

// base64url of the SHA-256 of the verifier's bytes; none when hashing fails.
std::optional<std::string> code_challenge(std::string_view verifier);

}  // namespace kestrava
