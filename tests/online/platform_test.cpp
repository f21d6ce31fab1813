// The desktop platform's secrets and the remembered password built on them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "velkarn/engine/desktop_platform.hpp"
#include "velkarn/online/remembered_password.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets its own random folder name. SetUp does not create the folder, and remove_all
// accepts one that was never made.
class Secrets : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("velkarn-secrets-" + std::to_string(rd()));
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Secrets, SavedFilesAreReadableByTheUserOnly) {
    vk::DesktopPlatform p({dir});
    ASSERT_TRUE(p.save_secret("device-key", {1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(p.secret_path("device-key").c_str(), &st), 0);
    // The mask drops the file-type bits that stat also reports, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(p.load_secret("device-key"), (std::vector<std::uint8_t>{1, 2, 3}));
    // The second value is shorter on purpose: bytes left over from the first save would make the
    // result {9, 2, 3}.
    ASSERT_TRUE(p.save_secret("device-key", {9}));  // replaced whole
    EXPECT_EQ(p.load_secret("device-key"), (std::vector<std::uint8_t>{9}));
    EXPECT_FALSE(p.load_secret("absent").has_value());
}

TEST_F(Secrets, NamesThatCouldLeaveTheFolderAreRefused) {
    vk::DesktopPlatform p({dir});
    // Covers parent steps, both kinds of slash, a leading dot and the empty name. Loading must
    // refuse them as well as saving, or a bad name could still read outside the folder.
    for (const char* bad : {"../x", "a/b", "", ".hidden", "..", "a\\b"}) {
        EXPECT_FALSE(p.save_secret(bad, {1})) << bad;
        EXPECT_FALSE(p.load_secret(bad).has_value()) << bad;
    }
}

TEST_F(Secrets, AFileOthersCouldReadIsNotTrusted) {
    vk::DesktopPlatform p({dir});
    ASSERT_TRUE(p.save_secret("device-key", {1, 2}));
    ::chmod(p.secret_path("device-key").c_str(), 0644);
    // The bytes are unchanged; read permission for group and others is enough to make the load
    // return no value.
    EXPECT_FALSE(p.load_secret("device-key").has_value());
}

TEST_F(Secrets, DeviceFactsHaveSaneValues) {
    vk::DesktopPlatform p({dir, true});
    const int day = p.day_of_month();
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    EXPECT_TRUE(p.network_reachable());  // the server is local
    // The forced setting must win over the reachable answer given just before it.
    p.force_reachable(false);
    EXPECT_FALSE(p.network_reachable());
    p.set_screen_size({1280, 720});
    EXPECT_EQ(p.screen_size().x, 1280);
    p.set_keep_awake(true);
    EXPECT_TRUE(p.keep_awake());
}

TEST_F(Secrets, RememberedPasswordIsSealedAndOpensOnlyWithItsDeviceKey) {
    vk::DesktopPlatform p({dir});
    const std::string sealed = velkarn::online::seal_password(p, "hunter2-secret");
    ASSERT_TRUE(velkarn::online::is_sealed(sealed));
    EXPECT_EQ(sealed.find("hunter2"), std::string::npos);
    // Sealing the same text twice must differ, so sealed values cannot be compared to find out
    // whether two passwords are equal.
    EXPECT_NE(sealed, velkarn::online::seal_password(p, "hunter2-secret"));  // fresh nonce each time
    EXPECT_EQ(velkarn::online::open_password(p, sealed), "hunter2-secret");

    // Tampered, foreign or garbage values do not open.
    std::string tampered = sealed;
    // Picks B when the character is A and A otherwise, so the text is certain to change while its
    // length stays the same.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(velkarn::online::open_password(p, tampered).has_value());
    // A separate folder means a separate device key, so a sealed value copied to another device
    // stays shut. Every refusal here is an empty optional, not an exception.
    vk::DesktopPlatform other({dir / "other"});
    EXPECT_FALSE(velkarn::online::open_password(other, sealed).has_value());
    EXPECT_FALSE(velkarn::online::open_password(p, "sb1:!!!").has_value());
    EXPECT_FALSE(velkarn::online::open_password(p, "plain").has_value());
}

}  // namespace
