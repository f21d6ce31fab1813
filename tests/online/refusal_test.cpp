// What the game says when the server holds a log-in back or cannot answer it, and what it shows of
// text that arrives broken: the real log-in and ticker against a real server.
#include <httplib.h>
#include <sqlite3.h>

#include <thread>

#include "online_fixture.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/announcement_script.hpp"
#include "velkarn/wire/names.hpp"

namespace vt {
namespace {

using velkarn::online::AccountManager;

class Refusal : public OnlineTest {
  protected:
    std::string dialog_text() {
        auto* t = obj("logInRefusedDgdText");
        return t && t->get<vk::UIText>() ? t->get<vk::UIText>()->text : std::string("<none>");
    }
    // Logs in through the form and waits for the log-in to end one way or another.
    void form_login(const std::string& email, const std::string& pw) {
        type("LogInEmail", email);
        type("LogInPassword", pw);
        frames(1);
        ASSERT_TRUE(click("LogIn"));
        ASSERT_TRUE(pump([&] {
            auto* am = on_ui<AccountManager>();
            return am && !am->loggingIn &&
                   (store.get_int("IsLoggedIn") == 1 || shown("wrongPasswordDgd") ||
                    shown("logInRefusedDgd"));
        }));
    }
};

TEST_F(Refusal, HeldBackLogInsSaySoAndForHowLongNotThatThePasswordIsWrong) {
    create_account("ann@example.com", "right pw", "Red Fox");
    for (int i = 0; i < 10; ++i)
        post("/Velkarn/checkaccount.php", {{"emailPost", "ann@example.com"}, {"passwordPost", "guess"}});
    load_management();
    form_login("ann@example.com", "right pw");
    EXPECT_EQ(store.get_int("IsLoggedIn"), 0);
    EXPECT_FALSE(shown("wrongPasswordDgd"));
    ASSERT_TRUE(shown("logInRefusedDgd"));
    const std::string text = dialog_text();
    EXPECT_NE(text.find("held back"), std::string::npos) << text;
    EXPECT_TRUE(text.find("Try again in 30 seconds.") != std::string::npos ||
                text.find("Try again in 29 seconds.") != std::string::npos)
        << text;
    EXPECT_TRUE(shown("AccountLogin")) << "the form is back for a later try";
    ASSERT_TRUE(click("CloseAllDialogues"));
    EXPECT_FALSE(shown("logInRefusedDgd"));
}

TEST_F(Refusal, AStorageFailureAtLogInSaysTheServerHasAProblem) {
    create_account("bo@example.com", "right pw", "Blue Owls");
    put_team_on_device("Blue Owls");
    // The server's database loses a table under it: every log-in now fails on the server.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "server.db").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE login_attempts", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    load_management();
    form_login("bo@example.com", "right pw");
    EXPECT_FALSE(shown("wrongPasswordDgd"));
    ASSERT_TRUE(shown("logInRefusedDgd"));
    EXPECT_EQ(dialog_text(), "The game server has a problem. Try again later.");
    EXPECT_EQ(store.get_string("MyTeamName"), "Blue Owls") << "nothing of the device was touched";
}

TEST_F(Refusal, TickerTextThatIsNotUtf8OrSpansLinesIsShownRepairedOnOneLine) {
    httplib::Server srv;
    srv.set_keep_alive_max_count(1);
    srv.set_read_timeout(0, 100000);
    srv.Get("/Velkarn/checknotification.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Caf\xe9\nopen\x07 \xc3", "text/plain; charset=utf-8");
    });
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread th([&] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    load_management();
    auto* news = on_ui<velkarn::online::AnnouncementScript>();
    news->Url = "http://127.0.0.1:" + std::to_string(port) + "/Velkarn/checknotification.php";
    std::string shown_text;
    ASSERT_TRUE(pump([&] {
        shown_text = news->AnnouncementUI->text;
        return shown_text.find("open") != std::string::npos;
    }));
    world.reset();
    http.reset();
    curl.reset();
    srv.stop();
    th.join();
    // Each broken byte is one replacement character; the line break is a space, the bell is gone.
    EXPECT_TRUE(velkarn::wire::first_invalid_utf8(shown_text) == std::nullopt) << shown_text;
    EXPECT_EQ(shown_text.substr(shown_text.find("open")), "open \xEF\xBF\xBD") << shown_text;
    EXPECT_NE(shown_text.find("\xEF\xBF\xBD open"), std::string::npos) << shown_text;
}

}  // namespace
}  // namespace vt
