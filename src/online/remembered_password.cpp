/*
 * Encrypts a password for keeping on the device and recovers it, using libsodium's secretbox and a
 * key held in the platform's secret store. Sealing makes the key if needed and writes a prefix
 * followed by base64 of nonce and ciphertext; opening undoes this with an existing key only. A
 * failed seal gives an empty string and a failed open gives no value, so callers must check for
 * both.
 */
#include "velkarn/online/remembered_password.hpp"

#include <sodium.h>

#include <vector>

namespace velkarn::online {

namespace {

bool sodium_ready() {
    // sodium_init returns 1 when already initialised, so only a negative result is failure. The
    // outcome is kept for the life of the process.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The device key, made on first use. Empty when the platform cannot keep one.
std::vector<std::uint8_t> device_key(vk::Platform& platform, bool create) {
    // A stored key of the wrong length counts as absent.
    if (auto k = platform.load_secret(kDeviceKeyName); k && k->size() == crypto_secretbox_KEYBYTES) return *k;
    // Opening never makes a key, since a new one could not decrypt old text.
    if (!create) return {};
    std::vector<std::uint8_t> key(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(key.data());
    if (!platform.save_secret(kDeviceKeyName, key)) {
        sodium_memzero(key.data(), key.size());
        return {};
    }
    return key;
}

}  // namespace

bool is_sealed(const std::string& stored) {
    return stored.rfind(kSealedPrefix, 0) == 0;
}

std::string seal_password(vk::Platform& platform, const std::string& password) {
    if (!sodium_ready()) return {};
    auto key = device_key(platform, true);
    if (key.empty()) return {};
    // Nonce, then MAC, then ciphertext: an 8-byte password takes 24 + 16 + 8 = 48 bytes, which
    // become 64 base64 characters.
    std::vector<unsigned char> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                          out.data(), key.data());
    sodium_memzero(key.data(), key.size());
    const std::size_t b64_len = sodium_base64_ENCODED_LEN(out.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string b64(b64_len, '\0');
    sodium_bin2base64(b64.data(), b64.size(), out.data(), out.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64_len - 1);  // drop the terminator
    return kSealedPrefix + b64;
}

std::optional<std::string> open_password(vk::Platform& platform, const std::string& sealed) {
    if (!is_sealed(sealed) || !sodium_ready()) return std::nullopt;
    const std::string b64 = sealed.substr(std::string(kSealedPrefix).size());
    // Decoded data is never longer than its base64 text, so this size is enough.
    std::vector<unsigned char> bin(b64.size());
    std::size_t bin_len = 0;
    if (sodium_base642bin(bin.data(), bin.size(), b64.data(), b64.size(), nullptr, &bin_len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Must come before the subtraction below, which would wrap around on short input. Exactly 40
    // bytes is valid and means an empty password.
    if (bin_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    auto key = device_key(platform, false);
    if (key.empty()) return std::nullopt;
    std::string plain(bin_len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                              bin.data() + crypto_secretbox_NONCEBYTES,
                                              bin_len - crypto_secretbox_NONCEBYTES, bin.data(), key.data());
    sodium_memzero(key.data(), key.size());
    // Authentication fails both for altered data and for a different key.
    if (rc != 0) return std::nullopt;
    return plain;
}

bool secrets_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    // Compares without stopping at the first difference, so timing does not show where the
    // contents differ.
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velkarn::online
