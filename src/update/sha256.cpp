/*
 * Wraps one OpenSSL digest context: the constructor starts it, update feeds it in order, finish
 * closes it and the destructor frees it. An OpenSSL failure becomes an exception.
 */
#include "update/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kestrava {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // A throwing constructor never reaches the destructor, so the context is freed here; the
        // call accepts null.
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-256 недоступен");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::string_view piece) {
    if (EVP_DigestUpdate(context_, piece.data(), piece.size()) != 1) {
        throw std::runtime_error("SHA-256 недоступен");
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 недоступен");
    }
    return digest;
}

}  // namespace kestrava
