#pragma once
// The remembered password, kept only encrypted (secretbox) under a device key that lives in the
// platform's protected storage. Nothing here logs or returns the key.
#include <optional>
#include <string>

#include "velkarn/engine/services.hpp"

namespace velkarn::online {

inline constexpr const char* kDeviceKeyName = "device-key";
inline constexpr const char* kSealedPrefix = "sb1:";

// "sb1:" + base64(nonce | box). Empty when no device key can be made or kept.
std::string seal_password(vk::Platform& platform, const std::string& password);

// The password of a sealed value; nullopt when it cannot be opened (other device key, tampered).
std::optional<std::string> open_password(vk::Platform& platform, const std::string& sealed);

// A stored value from before encryption was used: accepted once, then replaced.
bool is_sealed(const std::string& stored);

// Constant-time equality for secrets of any length.
bool secrets_equal(const std::string& a, const std::string& b);

}  // namespace velkarn::online
