// Log-in, the restore, the remembered password and account creation against a real server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "../common/log_capture.hpp"
#include "online_fixture.hpp"
#include "velkarn/economy/time_manager.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/remembered_password.hpp"
#include "velkarn/online/server_sync.hpp"
#include "velkarn/tournament/tournament.hpp"

namespace vt {
namespace {

using velkarn::online::AccountManager;

TEST(EmailRule, NeedsAtDotAndSevenCharacters) {
    struct Case {
        const char* email;
        bool ok;
    } cases[] = {{"a@b.cd", false},   {"ab@c.de", true}, {"abcdefg", false}, {"abc@defg", false},
                 {"abc.defg", false}, {"", false},       {"x@y.com", true}};
    for (auto& c : cases) EXPECT_EQ(velkarn::online::email_is_valid(c.email), c.ok) << c.email;
}

// Helpers for driving the log-in form as a player would. What they report comes from the store and
// from the dialogs on screen, so a test sees the outcome of a log-in and not its inner steps.
class Account : public OnlineTest {
  protected:
    // Looked up again at each call, so no pointer is carried across a scene load.
    AccountManager* am() { return on_ui<AccountManager>(); }
    bool logged_in() { return store.get_int("IsLoggedIn") == 1; }
    // A log-in has ended when the manager is no longer busy and there is an outcome: success in
    // the store, or one of the two failure dialogs. The manager is checked for null before its
    // flag is read.
    bool settled() {
        return am() && !am()->loggingIn &&
               (logged_in() || shown("wrongPasswordDgd") || shown("logInNoAnswerDgd"));
    }
    // Returns once the log-in has ended, whichever way. The ASSERTs here leave only this helper,
    // not the calling test, so callers check logged_in() or the dialogs themselves.
    void manual_login(const std::string& email, const std::string& pw) {
        type("LogInEmail", email);
        type("LogInPassword", pw);
        frames(1);
        ASSERT_TRUE(click("LogIn"));
        ASSERT_TRUE(pump([&] { return settled(); }));
    }
};

// The account is made on the server while the device holds no team, so the values checked below
// must have come from the server's reply.
TEST_F(Account, RightPasswordRestoresEveryFieldAndRemembersThePasswordSealed) {
    create_account("ann@example.com", "pa55word!", "Red Fox");
    load_management();
    EXPECT_TRUE(shown("AccountLogin"));
    EXPECT_EQ(store.get_int("IsLoggedIn"), 0);
    manual_login("ann@example.com", "pa55word!");
    ASSERT_TRUE(logged_in());
    EXPECT_FALSE(shown("AccountLogin"));
    EXPECT_FALSE(shown("LoggingIn"));
    EXPECT_EQ(store.get_string("MyTeamName"), "Red Fox");
    EXPECT_EQ(store.get_int("MyFlag"), 7);
    EXPECT_EQ(store.get_string("MyTopName"), "Ann");
    EXPECT_EQ(store.get_string("MyADCName"), "Ed");
    EXPECT_EQ(store.get_int("MyJungIcon"), 2);
    EXPECT_EQ(store.get_int("MyADCIcon"), 5);
    EXPECT_EQ(store.get_string("MyTopStats"), "001002003004005006007");
    EXPECT_EQ(store.get_string("MyADCStats"), "000000000000000000009");
    EXPECT_EQ(store.get_int("MyMidExp"), 300);
    EXPECT_EQ(store.get_int("MyGems"), 5);
    EXPECT_FLOAT_EQ(store.get_float("MyEnergy"), 100.f);
    EXPECT_FLOAT_EQ(store.get_float("MyGold"), 2000.f);
    EXPECT_EQ(store.get_int("MyFans"), 50);
    EXPECT_EQ(store.get_int("MyTeamRank"), 100);
    EXPECT_EQ(store.get_int("TournamentLevel"), 0);
    EXPECT_EQ(store.get_int("AutoLogIn"), 0);  // the tick-box was not set
    EXPECT_EQ(store.get_string("AutoEmail"), "ann@example.com");
    // The stored text must carry the seal and must not contain the typed password, not even
    // without its last character.
    const std::string kept = store.get_string("AutoPassword");
    EXPECT_TRUE(velkarn::online::is_sealed(kept));
    EXPECT_EQ(kept.find("pa55word"), std::string::npos);
    EXPECT_FALSE(am()->SessionToken().empty());
    EXPECT_EQ(screen->startupSettings, 1);
    EXPECT_EQ(screen->sameTeam, 0);  // the device held no team
    auto* tm = obj("TimeManager")->get<velkarn::economy::TimeManager>();
    EXPECT_TRUE(tm->LoggedIn);
}

// The first two cases get an answer and show the same wrong-password dialog, whether the password
// or the e-mail is the wrong part. The third gets none and shows the no-answer dialog. In all
// three the device's team stays and no password is remembered.
TEST_F(Account, WrongPasswordUnknownEmailOrNoServerLeaveTheProfileAlone) {
    create_account("bo@example.com", "right-one", "Blue Owls");
    struct Case {
        const char* email;
        const char* pw;
        bool server_down;
    } cases[] = {{"bo@example.com", "wrong-one", false},
                 {"nobody@example.com", "right-one", false},
                 {"bo@example.com", "right-one", true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.email);
        // Each case starts from an empty store, so no e-mail, password or log-in flag from the
        // case before can affect it.
        store = vk::MemoryStore{};
        put_team_on_device("Device Team");
        // Set on each turn, after the account was created with the server up; a case with false
        // also switches the failures off again.
        http->all_failing = c.server_down;
        load_management();
        manual_login(c.email, c.pw);
        EXPECT_FALSE(logged_in());
        // No answer says nothing about the password.
        EXPECT_EQ(shown("wrongPasswordDgd"), !c.server_down);
        EXPECT_EQ(shown("logInNoAnswerDgd"), c.server_down);
        EXPECT_TRUE(shown("AccountLogin"));
        EXPECT_EQ(store.get_string("MyTeamName"), "Device Team");
        EXPECT_EQ(store.get_string("AutoPassword"), "");
        ASSERT_TRUE(click("CloseAllDialogues"));
        EXPECT_FALSE(shown("wrongPasswordDgd"));
        EXPECT_FALSE(shown("logInNoAnswerDgd"));
    }
}

TEST_F(Account, InvalidFormShowsTheEmailDialogWithoutARequest) {
    load_management();
    // Counted after the scene has loaded, so a request made by the load itself would not be
    // mistaken for one made by the click.
    const auto before = http->count("/Velkarn/checkaccount.php");
    type("LogInEmail", "a@b.cd");  // six characters
    type("LogInPassword", "x");
    frames(1);
    ASSERT_TRUE(click("LogIn"));
    EXPECT_TRUE(shown("emailNotValidDgd"));
    // A request started late by the click would still show up in the count after these frames.
    frames(2);
    EXPECT_EQ(http->count("/Velkarn/checkaccount.php"), before);
}

// AutoLogIn is 0 here, so it is ComingFromGame that starts the log-in without the form. Success
// turns AutoLogIn on and sets ComingFromGame back to 0.
TEST_F(Account, ComingBackFromAMatchLogsInAutomaticallyAndSetsAutoLogIn) {
    create_account("cy@example.com", "cy-password", "Cyan Cats");
    // Cleared before the password is sealed and not after, so anything the sealing keeps there is
    // still present when the log-in opens it.
    platform.secrets.clear();
    store.set_string("AutoEmail", "cy@example.com");
    store.set_string("AutoPassword", velkarn::online::seal_password(platform, "cy-password"));
    store.set_int("AutoLogIn", 0);
    store.set_int("ComingFromGame", 1);
    load_management();
    frames(1);
    EXPECT_FALSE(shown("AccountLogin"));
    EXPECT_TRUE(shown("LoggingIn"));
    ASSERT_TRUE(pump([&] { return logged_in(); }));
    EXPECT_EQ(store.get_int("AutoLogIn"), 1);
    EXPECT_EQ(store.get_int("ComingFromGame"), 0);
    EXPECT_EQ(store.get_string("MyTeamName"), "Cyan Cats");
}

// A remembered password without a seal is used as it stands. After the log-in the store holds a
// sealed one that opens to the same text.
TEST_F(Account, APlainRememberedPasswordIsAcceptedOnceAndReplacedSealed) {
    create_account("di@example.com", "old-plain-pw", "Zq Dire Pack");
    store.set_string("AutoEmail", "di@example.com");
    store.set_string("AutoPassword", "old-plain-pw");
    store.set_int("AutoLogIn", 1);
    load_management();
    ASSERT_TRUE(pump([&] { return logged_in(); }));
    const std::string kept = store.get_string("AutoPassword");
    EXPECT_TRUE(velkarn::online::is_sealed(kept));
    EXPECT_EQ(velkarn::online::open_password(platform, kept), "old-plain-pw");
    // And the sealed form logs in again at the next load.
    store.set_int("IsLoggedIn", 0);
    // IsLoggedIn was put back to 0 just before: logged_in() reads the store, and the 1 from the
    // first log-in could otherwise end the next wait at once.
    load_management();
    ASSERT_TRUE(pump([&] { return logged_in(); }));
}

// The device's values must not be mixed into the new account: rank goes from 450 to 100 and gems
// from 999 to 5, the server's own numbers, even with an update still marked as due.
TEST_F(Account, ADifferentAccountReplacesEveryRestoredKey) {
    create_account("ed@example.com", "ed-password", "Emerald Edge");
    put_team_on_device("Old Team");
    store.set_int("MyTeamRank", 450);
    store.set_int("MyGems", 999);
    store.set_int("ComingFromGame", 0);
    store.set_int("hasToUpdate", 1);  // the old team's result: not the new account's values
    load_management();
    manual_login("ed@example.com", "ed-password");
    ASSERT_TRUE(logged_in());
    EXPECT_EQ(store.get_string("MyTeamName"), "Emerald Edge");
    EXPECT_EQ(store.get_string("MyTopName"), "Ann");
    EXPECT_EQ(store.get_int("MyTeamRank"), 100);
    EXPECT_EQ(store.get_int("MyGems"), 5);
    EXPECT_EQ(screen->sameTeam, 0);
}

// Cancelling brings the form back but leaves the request running; when its answer comes, the
// player is logged in after all.
TEST_F(Account, CancellingWhileTheRequestIsPendingDoesNotStopTheLogIn) {
    create_account("fa@example.com", "fa-password", "Falcons");
    load_management();
    // The answer is held back until release_all(), which keeps the log-in pending for as long as
    // the test needs to press Cancel.
    http->held.insert("/Velkarn/checkaccount.php");
    type("LogInEmail", "fa@example.com");
    type("LogInPassword", "fa-password");
    frames(1);
    ASSERT_TRUE(click("LogIn"));
    frames(5);
    ASSERT_TRUE(click("CancelLogIn"));
    EXPECT_TRUE(shown("AccountLogin"));
    EXPECT_FALSE(logged_in());
    http->release_all();
    ASSERT_TRUE(pump([&] { return logged_in(); }));
    EXPECT_EQ(store.get_string("MyTeamName"), "Falcons");
}

TEST_F(Account, ThePasswordNeverReachesTheLogOrTheStoreInPlainText) {
    // Starts before the account is created, so the creation, both log-ins and the failed upload
    // are all in the captured text.
    velkarn::testing::LogCapture capture;

    create_account("go@example.com", "Sup3r-Secret-PW", "Golden Geese");
    load_management();
    // Shares the fragment "Sup3r" with the right password, so a single search finds either of
    // them.
    manual_login("go@example.com", "wrong-Sup3r");  // a failure is logged too
    ASSERT_TRUE(click("CloseAllDialogues"));
    manual_login("go@example.com", "Sup3r-Secret-PW");
    ASSERT_TRUE(logged_in());
    // Switched on only after the log-in, which needs a server that answers.
    http->all_failing = true;  // failures of later uploads are logged as well
    on_ui<velkarn::online::ServerDataUpdate>()->StartUpdateAccount();
    frames(10);

    capture.stop();
    const std::string log = capture.text();
    EXPECT_EQ(log.find("Sup3r"), std::string::npos) << log;
    // An empty token would fail here too, since searching for an empty string finds it at position
    // 0.
    EXPECT_EQ(log.find(am()->SessionToken()), std::string::npos);
    for (auto& [k, v] : store.strings) EXPECT_EQ(v.find("Sup3r"), std::string::npos) << k;
    // The secrets are raw bytes, so they are turned into strings to be searched the same way as
    // the store.
    for (auto& [name, bytes] : platform.secrets)
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Sup3r"), std::string::npos) << name;
}

// Level n enables the buttons 0 to n: level 0 gives the first one, level 2 the first three, level
// 4 all five.
TEST_F(Account, TournamentButtonsFollowTheLevel) {
    load_management();
    std::vector<vk::UIButton*> buttons;
    for (int i = 0; i < 5; ++i) {
        auto& b = world->create("Tb" + std::to_string(i));
        buttons.push_back(b.add<vk::UIButton>());
        // The order of insertion matters: a button's place in this list is the level it stands
        // for.
        am()->TournamentLevels.push_back(buttons.back()->ref<vk::UIButton>());
    }
    struct Case {
        int level;
        std::vector<bool> enabled;
    } cases[] = {{0, {true, false, false, false, false}},
                 {2, {true, true, true, false, false}},
                 {4, {true, true, true, true, true}}};
    for (auto& c : cases) {
        store.set_int("TournamentLevel", c.level);
        am()->SetTournamentLevels();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->interactable, c.enabled[i]) << c.level;
    }
}

// Creation goes in stages: the form's own check of the two passwords, the e-mail check with the
// server, the team form, then the upload. A reload of the scene is the sign that the upload was
// accepted.
TEST_F(Account, CreationChecksTheEmailThenUploadsAndReloads) {
    load_management();
    ASSERT_TRUE(click("NewAccount"));
    EXPECT_TRUE(shown("AccountCreation"));
    type("CreationEmail", "new@example.com");
    type("CreationPw1", "fresh-pw");
    type("CreationPw2", "other-pw");
    ASSERT_TRUE(click("AccountCreationCreate"));
    EXPECT_TRUE(shown("createEmailPwDgd"));  // passwords differ
    ASSERT_TRUE(click("CloseAllDialogues"));
    type("CreationPw2", "fresh-pw");
    ASSERT_TRUE(click("AccountCreationCreate"));
    ASSERT_TRUE(pump([&] { return shown("CreateTeam"); }));
    EXPECT_FALSE(shown("AccountCreation"));
    ASSERT_TRUE(click("SubmitNewAccount"));
    // The click is recorded by the test's screen; the test then calls StartCreateAccount itself
    // with the team's values.
    EXPECT_EQ(screen->checkCreate, 1);

    // Set to 1 so that the 0 expected after the reload shows that the creation cleared it.
    store.set_int("AutoLogIn", 1);
    // Read before the upload starts; read later, it could already include the reload being waited
    // for.
    const auto loads = world->scene_loads();
    // The players' values travel as comma-separated lists of five, one entry for each player in
    // the same order.
    am()->StartCreateAccount("Night Owls", 3, "A1,B2,C3,D4,E5", "0,1,2,3,4",
                             "000000000000000000000,000000000000000000000,000000000000000000000,"
                             "000000000000000000000,000000000000000000000",
                             "100,100,100,100,100");
    ASSERT_TRUE(pump([&] { return world->scene_loads() > loads; }));
    EXPECT_EQ(store.get_int("AutoLogIn"), 0);
    const auto f = account("new@example.com", "fresh-pw");
    // Fatal, because the fields are read by index below.
    ASSERT_GE(f.size(), 13u);
    EXPECT_EQ(f[1], "Night Owls");
    EXPECT_EQ(f[4], "0,1,2,3,4");
    for (auto& r : http->requests)
        if (r.path == "/Velkarn/addaccount.php") {
            // Comparing the keys as a list fixes their order as well as their names, so adding,
            // dropping or moving a field fails here.
            std::vector<std::string> keys;
            for (auto& [k, v] : r.fields) keys.push_back(k);
            EXPECT_EQ(keys, (std::vector<std::string>{
                                "emailPost", "passwordPost", "platformPost", "teamnamePost", "teamflagPost",
                                "playernamesPost", "playericonsPost", "playerstatsPost", "playerexpPost",
                                "GemsPost", "EnergyPost", "GoldPost", "FansPost", "teamrankPost"}));
            EXPECT_EQ(r.field("platformPost"), "Android Orvy v1.0");
        }
}

// Two refusals at different stages. A taken team name is found only at the upload, so the team
// form stays open with the server's reason and the e-mail is kept for another try. A taken e-mail
// is found earlier, and the team form never opens.
TEST_F(Account, ARefusedCreationShowsWhyAndKeepsTheForm) {
    create_account("first@example.com", "pw-one", "Taken Name");
    load_management();
    ASSERT_TRUE(click("NewAccount"));
    type("CreationEmail", "second@example.com");
    type("CreationPw1", "pw-two");
    type("CreationPw2", "pw-two");
    ASSERT_TRUE(click("AccountCreationCreate"));
    ASSERT_TRUE(pump([&] { return shown("CreateTeam"); }));
    const auto loads = world->scene_loads();
    am()->StartCreateAccount("Taken Name", 1, "A,B,C,D,E", "0,0,0,0,0",
                             "000000000000000000000,000000000000000000000,000000000000000000000,"
                             "000000000000000000000,000000000000000000000",
                             "100,100,100,100,100");
    ASSERT_TRUE(pump([&] { return shown("accountNotCreatedDgd"); }));
    frames(3);
    EXPECT_EQ(world->scene_loads(), loads);  // no reload as if it had worked
    EXPECT_TRUE(shown("CreateTeam"));
    EXPECT_EQ(am()->accountNotCreatedTxt->text, "Team name taken.");
    EXPECT_EQ(am()->NewEmail, "second@example.com");

    // An e-mail that already has an account stops at the e-mail check.
    ASSERT_TRUE(click("CloseAllDialogues"));
    // Loads the scene again to begin the second creation from the log-in screen and not from the
    // open team form.
    load_management();
    ASSERT_TRUE(click("NewAccount"));
    type("CreationEmail", "first@example.com");
    type("CreationPw1", "pw");
    type("CreationPw2", "pw");
    ASSERT_TRUE(click("AccountCreationCreate"));
    ASSERT_TRUE(pump([&] { return shown("emailAlreadyExistsDgd"); }));
    EXPECT_FALSE(shown("CreateTeam"));
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// Without a test view in place, the log-in's calls reach the tournament on the same object.
TEST(DefaultMainScreen, TheLogInReachesTheTournamentOnTheObject) {
    // The factory is shared by the whole program, so one set by an earlier test would still apply;
    // null selects the default view.
    velkarn::online::set_main_screen_factory(nullptr);
    vk::World w;
    vk::MemoryStore s;
    w.services().store = &s;
    auto& ui = w.create("UIManager");
    auto* t = ui.add<velkarn::tournament::Tournament>();
    auto view = velkarn::online::make_main_screen(ui);
    EXPECT_FALSE(t->isSameTeam);
    // The view holds no flag of its own that the test reads: the change is looked for on the
    // Tournament component next to it.
    view->SetSameTeam();
    EXPECT_TRUE(t->isSameTeam);
    // UpdateTournamentLevel takes its value from the store, so the level has to be written there
    // first.
    s.set_int("TournamentLevel", 3);
    view->UpdateTournamentLevel();
    EXPECT_EQ(t->TournamentLevel, 3);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A log-in against a server that accepts and never answers: the game keeps running frames and the
// form comes back with the wrong-password dialog once the request's time is up.
TEST_F(Account, ASilentServerTimesTheLogInOutWhileFramesRun) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then reads
    // back which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening without ever calling accept is enough: the system completes the connection itself,
    // so the client connects, sends its request and waits for a reply that never comes.
    ASSERT_EQ(::listen(fd, 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    vk::CurlHttpOptions o;
    // This limit is what ends the request, since the connection itself succeeds.
    o.total_timeout_ms = 300;
    vk::CurlHttpClient silent(o);
    // A real client takes the place of the fixture's, so that the timeout runs on a real socket.
    world->services().http = &silent;
    screen->serverUrl = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    load_management();
    type("LogInEmail", "slow@example.com");
    type("LogInPassword", "whatever");
    frames(1);
    ASSERT_TRUE(click("LogIn"));
    const long long start = world->time().frame;
    long long waited = 0;
    // The request's limit runs in real time while step() advances game time, hence the short sleep
    // on each turn. 300 ms is at most about 1500 sleeps of 200 microseconds; the bound of 200000
    // turns, at least 40 seconds, only keeps a failure from looping forever.
    while (!shown("logInNoAnswerDgd") && waited < 200000) {
        world->step(1.0 / 60.0);
        ++waited;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(shown("logInNoAnswerDgd"));
    EXPECT_TRUE(shown("AccountLogin"));
    // Had the log-in blocked the game until the timeout, the dialog could have appeared within a
    // single frame.
    EXPECT_GT(world->time().frame - start, 1);
    EXPECT_EQ(store.get_int("IsLoggedIn"), 0);
    world.reset();  // before the client it uses
    ::close(fd);
}

}  // namespace
}  // namespace vt
