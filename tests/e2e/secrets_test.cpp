// What the game and the server keep and log: never a password or a session token in the clear.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// Reads the raw bytes, so binary files such as the profile database can be searched like text. A
// file that cannot be opened comes back as an empty string.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A session token is 64 hex digits in a row.
bool holds_token(const std::string& text) {
    std::size_t run = 0;
    for (const char c : text) {
        // Any other character, an uppercase letter included, sets the count back to zero: 63
        // digits, a dash and 10 more digits never reach 64. A longer run also counts, from its
        // 64th digit on.
        run = ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) ? run + 1 : 0;
        if (run >= 64) return true;
    }
    return false;
}

// Compares whole elements, so a longer name that merely contains this one does not match; an empty
// or null list gives false.
bool has(const nlohmann::json& list, const std::string& name) {
    for (const auto& e : list)
        if (e == name) return true;
    return false;
}

class Secrets : public ServerAndDevice {
  protected:
    Secrets() : ServerAndDevice("secrets") {}
    // At debug level the server's detailed messages are searched too.
    void SetUp() override { start_server({}, {"--log-level", "debug"}); }
};

TEST_F(Secrets, NoPasswordOrTokenInAnyLogOrInTheProfile) {
    const std::string password = "Zebra-Crossing-4417";
    const std::map<std::string, std::string> names{
        {"EMAIL", "zebra@example.org"}, {"PASSWORD", password}, {"TEAM", "Zebra Crossing"}};
    const GameRun created =
        run_game(device_, server_->url(), script("new_account.jsonl", names), 61, dir_.path());
    ASSERT_EQ(created.code, 0) << created.err;
    // Runs on the same device, so it starts from the profile the first run left.
    const GameRun again =
        run_game(device_, server_->url(), script("road_step7.jsonl", names), 62, dir_.path());
    ASSERT_EQ(again.code, 0) << again.err;
    // Stopped before its output is read, so the log files no longer grow during the search.
    server_->stop();

    std::string logs = created.err + again.err;
    for (const auto& e : fs::directory_iterator(dir_.path()))
        if (e.path().extension() == ".err" || e.path().extension() == ".out") logs += file_text(e.path());
    EXPECT_EQ(logs.find(password), std::string::npos) << "the password is in a log";
    std::string stored;
    // Matching by prefix also takes in files kept beside the database, such as a profile.db-wal.
    for (const auto& e : fs::directory_iterator(device_.profile.parent_path()))
        if (e.path().filename().string().rfind("profile.db", 0) == 0) stored += file_text(e.path());
    for (const auto& e : fs::recursive_directory_iterator(device_.data_dir))
        if (e.is_regular_file()) stored += file_text(e.path());
    EXPECT_EQ(stored.find(password), std::string::npos) << "the password is kept in the clear on the device";

    // Session tokens are 64 hex digits: none in the profile's values nor in any log line.
    for (const auto& [key, value] : again.profile(0).items()) {
        // Numbers are skipped, because get<std::string>() throws on them.
        if (value.is_string()) {
            EXPECT_FALSE(holds_token(value.get<std::string>())) << key;
        }
    }
    EXPECT_FALSE(holds_token(logs)) << "a session token is in a log";
}

TEST_F(Secrets, EmailOfSixCharactersIsRefusedAndOfSevenAccepted) {
    const GameRun r = run_game(device_, server_->url(), script("email_rule.jsonl"), 63, dir_.path());
    ASSERT_EQ(r.code, 0) << r.err;
    // One dump for each address tried: the first must still show the e-mail panel, the second the
    // team's creation.
    ASSERT_EQ(r.uis(), 2u);
    EXPECT_TRUE(has(r.ui(0)["panels"], "createEmailPwDgd")) << r.ui(0).dump();
    EXPECT_FALSE(has(r.ui(0)["panels"], "CreateTeam"));
    EXPECT_TRUE(has(r.ui(1)["panels"], "CreateTeam")) << r.ui(1).dump();
}

}  // namespace
}  // namespace e2e
