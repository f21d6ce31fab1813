/*
 * Makes and checks password digests and session tokens with libsodium. Passwords go through the
 * slow, salted Argon2id; tokens are already 256 random bits, so one fast BLAKE2b hash is enough.
 * crypto_ready must have returned true before the other functions are used.
 */
#include "auth.hpp"

#include <sodium.h>

#include <array>

namespace velkarn::server {
namespace {

// OWASP's minimum for Argon2id: 19 MiB of memory, two passes, one lane.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

std::string to_hex(const unsigned char* bytes, std::size_t n) {
    // sodium_bin2hex also writes a terminating NUL, so 32 bytes need 65 characters; pop_back then
    // drops the NUL.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

}  // namespace

bool crypto_ready() {
    // The static makes the call run once, even with several threads; sodium_init returns 1 if
    // already initialised, hence >= 0.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::optional<std::string> hash_password(const std::string& password) {
    std::array<char, crypto_pwhash_STRBYTES> out{};
    // Fails when the memory cannot be obtained. The resulting text carries its salt and limits, so
    // verify_password needs no other input.
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    return std::string(out.data());
}

bool verify_password(const std::string& digest, const std::string& password) {
    if (digest.empty() || digest.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(digest.c_str(), password.data(), password.size()) == 0;
}

std::string new_token() {
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return to_hex(bytes.data(), bytes.size());
}

// No key or salt is used, so a token always gives the same digest and can be matched by it.
std::string token_digest(const std::string& token) {
    std::array<unsigned char, 32> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return to_hex(out.data(), out.size());
}

bool secrets_equal(const std::string& a, const std::string& b) {
    std::array<unsigned char, 32> da{};
    std::array<unsigned char, 32> db{};
    crypto_generichash(da.data(), da.size(), reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                       nullptr, 0);
    crypto_generichash(db.data(), db.size(), reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                       nullptr, 0);
    return sodium_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace velkarn::server
