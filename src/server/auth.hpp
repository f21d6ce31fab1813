#pragma once
// Password digests (Argon2id) and session tokens. Only digests are ever stored.
#include <optional>
#include <string>

namespace velkarn::server {

bool crypto_ready();  // sodium_init, once; false when libsodium cannot start
std::optional<std::string> hash_password(const std::string& password);
bool verify_password(const std::string& digest, const std::string& password);
std::string new_token();                             // 64 hex characters, 256 random bits
std::string token_digest(const std::string& token);  // hex BLAKE2b-256 of the token
// Constant-time comparison of two secrets (through their digests, so lengths leak nothing).
bool secrets_equal(const std::string& a, const std::string& b);

}  // namespace velkarn::server
