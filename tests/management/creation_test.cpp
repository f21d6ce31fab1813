/*
 * Drives the new-team form as a player would, by typing, clicking and stepping frames, and then
 * looks at the screen, the profile and the requests sent. A submitted form is first checked for
 * names that cannot be stored, then the server is asked about the team name, and only a form that
 * passes everything goes further. From there two paths lead on: with the account flow the team is
 * uploaded and written once CreateTeam() is called, without it the team is written and the scene
 * reloads at once. The world, store, HTTP stub and online stub come from the fixture and have to
 * be set up before load().
 */
#include <algorithm>

#include "fixture.hpp"

namespace {

// The defaults make a form that passes, so a test changes only the field it is about. Two players
// share portrait 2 on purpose of no rule: duplicates are accepted.
struct Form {
    std::string team = "Red Fox Gaming";
    std::vector<std::string> players{"Ari", "Bo", "Cy", "Di", "Ed"};
    std::vector<int> icons{4, 9, 2, 2, 11};  // -1: slot left without a portrait
    int flag = 5;                            // -1: no flag chosen
};

class Creation : public mt::Scene {
  protected:
    // An ASSERT in here ends only this helper, not the test that called it, so a failed step still
    // lets the test run on with a half-filled form.
    void fill(const Form& f) {
        type("TeamNameInput", f.team);
        const char* inputs[5] = {"TopNameInput", "JungNameInput", "MidNameInput", "SuppNameInput",
                                 "ADCNameInput"};
        for (int i = 0; i < 5; ++i) type(inputs[i], f.players[static_cast<std::size_t>(i)]);
        for (int i = 0; i < 5; ++i) {
            // Leaving the slot unclicked is what makes it a slot without a portrait; there is no
            // click that clears one.
            if (f.icons[static_cast<std::size_t>(i)] < 0) continue;
            click("Player" + std::to_string(i + 1) + "Icon");
            ASSERT_TRUE(shown("PlayerIconUI"));
            click("IconButton" + std::to_string(f.icons[static_cast<std::size_t>(i)]));
            ASSERT_FALSE(shown("PlayerIconUI"));
        }
        if (f.flag >= 0) {
            click("OpenCountryList");
            click("FlagButton" + std::to_string(f.flag));
            // The check that the list has closed is made after one frame, unlike the portrait
            // panel, which must be gone right after the click.
            world.step(1.0 / 60.0);
            ASSERT_FALSE(shown("CountryList")) << "choosing a flag closes the list";
        }
    }
    // The name check is a request whose answer is picked up in later frames, so results may be
    // read only after these steps.
    void submit() {
        click("SubmitNewAccount");
        for (int i = 0; i < 3; ++i) world.step(1.0 / 60.0);
    }
    // Counts by URL because other requests, such as the connection check, land in the same list.
    std::size_t name_checks() const {
        return static_cast<std::size_t>(std::count_if(
            http.requests.begin(), http.requests.end(),
            [](auto& r) { return r.url.find("/Velkarn/checknametaken.php") != std::string::npos; }));
    }
};

// Whatever the reason for the refusal, the form must stay open and no team key, creation key or
// account upload may result. The cases also pin down which faults are found before the server is
// asked.
TEST_F(Creation, EveryFailureIsReportedAndNothingIsWritten) {
    struct Case {
        const char* what;
        Form form;
        std::string reply;
        bool online;
        std::string status;  // "" = whatever it was
        bool panel;
        bool sent;
    };
    // Builds a passing form with one change made to it.
    auto with = [](auto change) {
        Form f;
        change(f);
        return f;
    };
    // The cases fall into two groups. Empty names, missing portraits and server troubles still
    // send the name check. Names with separators, control characters or more than 32 characters
    // are refused without a request, and there the status is only a fragment to look for. The
    // separators matter because team lists are split at ; and |, their keys end in a colon, and
    // the five player names travel joined by commas. When several things fail at once the lost
    // connection takes the status line, while the panel opens for the faults in the form.
    const std::vector<Case> cases = {
        {"empty team name", with([](Form& f) { f.team = ""; }), "", true, "Please give your team a name.",
         true, true},
        {"empty mid name", with([](Form& f) { f.players[2] = ""; }), "", true,
         "Please give your Mid player a name.", true, true},
        {"name taken", Form{}, "name taken", true, "This team name has been taken", true, true},
        {"slot without portrait", with([](Form& f) { f.icons[1] = -1; }), "", true,
         "Please choose a portrait for your Jungle player.", true, true},
        {"no connection", Form{}, "", false, "not connected to internet", false, true},
        {"all at once", with([](Form& f) {
             f.players[0] = "";
             f.icons[4] = -1;
         }),
         "", false, "not connected to internet", true, true},
        {"team name with ;", with([](Form& f) { f.team = "Red;Fox"; }), "", true, ";", true, false},
        {"team name with |", with([](Form& f) { f.team = "Red|Fox"; }), "", true, "|", true, false},
        {"team name with :", with([](Form& f) { f.team = "Team:1"; }), "", true, ":", true, false},
        {"player name with ,", with([](Form& f) { f.players[3] = "Di,Di"; }), "", true, ",", true, false},
        {"player name with a tab", with([](Form& f) { f.players[0] = "A\tB"; }), "", true, "control", true,
         false},
        {"team name of 33 characters", with([](Form& f) { f.team = std::string(33, 'x'); }), "", true, "32",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Store, requests and replies outlive a pass of the loop, so each is reset before load(),
        // or one case would see what the last one left.
        store = mt::RecordingStore{};
        http.requests.clear();
        http.replies = {c.reply};
        http.down = !c.online;  // the connection check asks the game server, not the device
        load();
        fill(c.form);
        store.writes.clear();
        submit();
        EXPECT_FALSE(ui()->EverythingOK);
        if (!c.status.empty()) {
            EXPECT_NE(text("StatusText").find(c.status), std::string::npos) << text("StatusText");
        }
        EXPECT_EQ(shown("TeamNotOk"), c.panel);
        // Exactly one request or none: a name refused on the spot must not reach the server.
        EXPECT_EQ(name_checks(), c.sent ? 1u : 0u);
        EXPECT_EQ(store.get_string("MyTeamName"), "");
        EXPECT_EQ(store.get_string("Creation1"), "");
        EXPECT_EQ(store.get_int("isCreating"), 0);
        EXPECT_EQ(online->accounts, 0);
        EXPECT_TRUE(shown("CreateTeam")) << "the form stays open";
        if (c.panel) click("CloseTeamNotOk");
        EXPECT_FALSE(shown("TeamNotOk"));
    }
}

// The form has two faults and the name is reported first. Once it is mended, the second try must
// replace that message with the one about the portrait, and a third try with nothing wrong must go
// through.
TEST_F(Creation, TheStatusLineSaysWhatIsWrongNowNotWhatWasWrongBefore) {
    // A player fixes the name the last try refused but has left a portrait out: the line says so.
    load();
    Form f;
    f.players[3] = "Di;Di";
    f.icons[2] = -1;
    fill(f);
    submit();
    EXPECT_NE(text("StatusText").find(';'), std::string::npos) << text("StatusText");
    click("CloseTeamNotOk");
    type("SuppNameInput", "Di");
    submit();
    EXPECT_EQ(text("StatusText"), "Please choose a portrait for your Mid player.");
    click("CloseTeamNotOk");
    click("Player3Icon");
    click("IconButton2");
    http.replies = {"ok"};
    submit();
    EXPECT_EQ(store.get_string("MyTeamName"), "Red Fox Gaming") << "all fixed: the team is made";
}

// The order of writes is checked as well as the values. The team is held back until the account is
// accepted, so the test stands in for the account flow and calls CreateTeam() itself.
TEST_F(Creation, PassingTeamWritesEveryKeyInOrderAndHandsOverToTheAccount) {
    online->account_flow = true;
    http.replies = {"ok"};
    load();
    EXPECT_FALSE(shown("CreateTeam")) << "the account flow opens it after the e-mail check";
    world.find_any("CreateTeam")->set_active(true);
    Form f;
    fill(f);
    // Loading and filling the form may write to the store too; clearing here makes the later check
    // for no writes speak of the submit alone.
    store.writes.clear();
    submit();
    ASSERT_TRUE(ui()->EverythingOK);
    ASSERT_EQ(name_checks(), 1u);
    EXPECT_EQ(http.requests.back().url, "http://127.0.0.1:1/Velkarn/checknametaken.php");
    EXPECT_EQ(http.requests.back().fields, (vk::FormFields{{"teamnamePost", "Red Fox Gaming"}}));
    EXPECT_TRUE(store.writes.empty()) << "nothing is written before the server has the account";
    // The inputs may change while the upload is out: the team written is the one checked.
    type("TeamNameInput", "Changed Meanwhile");
    ui()->CreateTeam();  // what the account flow calls once the server took the account

    // SeenTutorial stands here and again near the end of the list, because it is written twice.
    std::vector<std::string> want = {"Relogged", "SeenTutorial", "isNewScene", "isCreating"};
    for (int i = 1; i <= 10; ++i) want.push_back("Creation" + std::to_string(i));
    want.insert(want.end(), {"HasTeam", "MyTeamName", "MyFlag"});
    for (const char* r : velkarn::management::kRoles) want.push_back(std::string("My") + r + "Name");
    want.insert(want.end(), {"MyTeamRank", "MyGems", "MyGold", "MyEnergy", "MyFans"});
    // The field is the outer loop: the ranks of all roles come before the first Exp.
    for (const char* field : {"Rank", "Exp", "Stats", "Others", "Salary", "Age"})
        for (const char* r : velkarn::management::kRoles) want.push_back(std::string("My") + r + field);
    want.insert(want.end(), {"MyTLaning", "MyJ1Laning", "MyJ2Laning", "MyMLaning", "MySLaning", "MyALaning",
                             "MyGrouping", "MyFocus", "MySwap", "SeenTutorial"});
    // Each number and role gives two keys, the timer and its total, so five roles make 7 x 5 x 2 =
    // 70.
    for (int n = 1; n <= 7; ++n)
        for (const char* r : velkarn::management::kRoles) {
            want.push_back(std::string(r) + "StatTimer" + std::to_string(n));
            want.push_back(std::string("Total") + r + "StatTimer" + std::to_string(n));
        }
    want.push_back("Games");
    // Writes before the first Relogged and after the last expected key are allowed, but between
    // them the keys must follow each other with nothing in between. The size check comes first,
    // since the range built below would otherwise run past the end.
    auto at = std::find(store.writes.begin(), store.writes.end(), "Relogged");
    ASSERT_NE(at, store.writes.end());
    ASSERT_GE(static_cast<std::size_t>(store.writes.end() - at), want.size());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(want.size())), want);

    EXPECT_EQ(store.get_string("Creation1"), "Red Fox Gaming");
    EXPECT_EQ(store.get_string("Creation2"), "5");
    EXPECT_EQ(store.get_string("Creation3"), "0");
    EXPECT_EQ(store.get_string("Creation4"), "100");
    EXPECT_EQ(store.get_string("Creation7"), "Cy");
    EXPECT_EQ(store.get_string("Creation10"), "Android Orvy v1.0");
    EXPECT_EQ(store.get_int("MyFlag"), 5);
    EXPECT_EQ(store.get_float("MyGold"), 2000.f);
    EXPECT_EQ(store.get_string("MySuppStats"), "000000000000000000000");
    EXPECT_EQ(store.get_int("MyGrouping"), 16);
    EXPECT_EQ(store.get_float("TotalADCStatTimer7"), 1e9f);
    // The value is a hero followed by ", 18". The hero may be any from the list for Mid, so the
    // four-character tail is compared exactly and the rest is looked up in that list.
    const std::string others = store.get_string("MyMidOthers");
    const auto& mids = world.find_any("UIManager")->get<velkarn::management::heroLists>()->HeroListMid;
    ASSERT_GT(others.size(), 4u);
    EXPECT_EQ(others.substr(others.size() - 4), ", 18");
    EXPECT_NE(std::find(mids.begin(), mids.end(), others.substr(0, others.size() - 4)), mids.end());
    EXPECT_EQ(store.get_int("MyTopIcon"), 0) << "portraits come back with the first log-in";

    ASSERT_EQ(online->accounts, 1);
    // The upload has the portraits as chosen, although the profile holds 0 for them until a
    // log-in. Players go in the order Top, Jungle, Mid, Support, ADC in each comma-joined list.
    EXPECT_EQ(online->account_args,
              (std::vector<std::string>{"Red Fox Gaming", "5", "Ari,Bo,Cy,Di,Ed", "4,9,2,2,11",
                                        "000000000000000000000,000000000000000000000,000000000000000000000,"
                                        "000000000000000000000,000000000000000000000",
                                        "100,100,100,100,100"}));
    EXPECT_FALSE(shown("TeamNotOk"));
}

// Only an empty name is refused, so three spaces pass and are stored unchanged. A form without a
// flag stores flag 0, and an empty reply does not block the name.
TEST_F(Creation, SpacesOnlyNameNoFlagAndAnUnreachableServerStillPass) {
    http.replies = {""};  // no answer from the server: the name counts as free
    // Taken before load(), so the two loads expected later are the one made by load() and the
    // reload after the team is written.
    const long long loads = world.scene_loads();
    load();
    Form f;
    f.team = "   ";
    f.flag = -1;
    fill(f);
    submit();
    EXPECT_EQ(store.get_string("MyTeamName"), "   ");
    EXPECT_EQ(store.get_int("MyFlag"), 0);
    EXPECT_EQ(store.get_string("Creation2"), "0");
    // Without the account flow the scene reloads at once and starts with the new team.
    EXPECT_EQ(world.scene_loads(), loads + 2);
    // One frame lets the reloaded scene start and read the new team from the profile.
    world.step(1.0 / 60.0);
    EXPECT_FALSE(ui()->isNewPlayer);
    EXPECT_FALSE(shown("CreateTeam"));
    EXPECT_EQ(text("TeamNameText"), "   ");
}

// The string is built again from all five slots, and a comma goes in only once something stands
// before it. With slot 3 alone the two empty slots in front leave no trace, giving "7,,"; adding
// slot 1 gives "4,,7,,". Positions can therefore be relied on only when every slot is filled.
TEST_F(Creation, PortraitListIsRebuiltAfterEveryChoice) {
    auto& ui = load();
    ui.CurPlayerIconChoice = 3;
    ui.ChooseIcon(7);
    EXPECT_EQ(ui.TempIconString, "7,,");
    ui.CurPlayerIconChoice = 1;
    ui.ChooseIcon(4);
    EXPECT_EQ(ui.TempIconString, "4,,7,,");
    for (int slot : {2, 4, 5}) {
        // The slot number doubles as the portrait number, so slots 2, 4 and 5 show up as 2, 4 and
        // 5 in the final string.
        ui.CurPlayerIconChoice = slot;
        ui.ChooseIcon(slot);
    }
    EXPECT_EQ(ui.TempIconString, "4,2,7,4,5");
    EXPECT_EQ(world.find_any("PlayerIconHolder3")->get<vk::UIImage>()->sprite, ui.AllPlayerIcons[7]);
}

}  // namespace

namespace {

// Between CreateTeam() and the reload, the screen that was loaded without a team is still running
// and saving its amounts. It must carry on from the new team's values instead of writing its own
// over them.
TEST_F(Creation, TheTickerKeepsTheNewTeamsAmountsUntilTheReload) {
    online->account_flow = true;  // the account upload is slow to answer: the old screen keeps ticking
    load();
    world.find_any("CreateTeam")->set_active(true);
    fill(Form{});
    submit();
    ASSERT_EQ(online->accounts, 1);
    ui()->CreateTeam();  // the server took the account; its reload is still to come
    // Fans and gold may grow during these seconds, so they have lower bounds; energy is already at
    // its cap of 100 and gems do not tick, so both are exact.
    world.run_seconds(3);
    EXPECT_GE(store.get_int("MyFans"), 47) << "not the empty screen's 0";
    EXPECT_GE(store.get_float("MyGold"), 2000.f);
    EXPECT_EQ(store.get_float("MyEnergy"), 100.f);
    EXPECT_EQ(store.get_int("MyGems"), 5);
}

}  // namespace
