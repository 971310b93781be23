// SHA-256 fed piece by piece (OpenSSL), and the lower-case hexadecimal form of a digest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/text.h"  // to_hex

struct evp_md_ctx_st;

namespace kestrava {

class Sha256 {
   public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();  // throws std::runtime_error when OpenSSL cannot start a digest
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view piece);
    // The digest of everything fed so far; the object is spent afterwards.
    Digest finish();

   private:
    evp_md_ctx_st* context_ = nullptr;
};

}  // namespace kestrava
