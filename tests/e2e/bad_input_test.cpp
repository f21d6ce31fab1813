// Bad forms and forged uploads against the real velkarn-server: each gets a clear refusal and
// nothing stored changes. Text with SQL metacharacters is kept as text.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// A complete account form. The 109 zeros in playerstatsPost have the length of five groups of 21
// with their commas, but no commas; the fixture's good() puts the separated list in their place.
Fields account_form(const std::string& email, const std::string& team) {
    return {{"emailPost", email},
            {"passwordPost", "pass-word-1"},
            {"platformPost", "Android Orvy v1.0"},
            {"teamnamePost", team},
            {"teamflagPost", "3"},
            {"playernamesPost", "Ari,Bo,Cy,Di,Ed"},
            {"playericonsPost", "1,2,3,4,5"},
            {"playerstatsPost", std::string(5 * 22 - 1, '0')},
            {"playerexpPost", "100,100,100,100,100"},
            {"GemsPost", "5"},
            {"EnergyPost", "100"},
            {"GoldPost", "2000"},
            {"FansPost", "50"},
            {"teamrankPost", "100"}};
}

// A copy of the form with a new value in every field called key. A key the form does not have
// changes nothing, so a misspelt one would send the form as it was.
Fields with(Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
        if (k == key) v = value;
    return f;
}
// A copy with every field of that name left out; the order of the others stays.
Fields without(Fields f, const std::string& key) {
    std::erase_if(f, [&](const auto& kv) { return kv.first == key; });
    return f;
}
// Appends without looking for an existing field, which is how the tests send a field twice. The
// new field is the last one, and callers that go on to edit back() rely on that.
Fields plus(Fields f, const std::string& key, const std::string& value) {
    f.emplace_back(key, value);
    return f;
}

// A running server on a fresh database for each test and backend, with the helpers that build
// forms and members. The tests therefore never see each other's accounts, and each can use the
// same e-mail addresses and team names again.
class BadInput : public ::testing::TestWithParam<std::string> {
  protected:
    // The database comes first because the server needs its address. Skipping here, when no
    // PostgreSQL address is given, keeps the test body from running without a server.
    void SetUp() override {
        db_ = backend_db(GetParam(), dir_.path(), pg_);
        if (db_.empty()) GTEST_SKIP() << "VELKARN_TEST_PG_URL is not set";
        // Written before the server is built and started with its path. The temporary stream
        // closes at the end of the statement, so the key is on disk by then.
        std::ofstream(dir_ / "admin.key") << "operator-key-123\n";
        server_ = std::make_unique<Server>(
            db_, dir_.path(), std::vector<std::string>{"--admin-key-file", (dir_ / "admin.key").string()});
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        // Stat strings: five of 21 zeros.
        std::string stats;
        // Gives five groups of 21 zeros joined by four commas, 109 characters in all.
        for (int i = 0; i < 5; ++i) stats += (i ? "," : "") + std::string(21, '0');
        stats_ = stats;
    }
    std::string url(const char* path) const { return server_->url() + "/Velkarn/" + path; }
    // The form the server accepts as it stands. The refusal tests start from it and change one
    // thing, so a refusal can be put down to that change.
    Fields good(const std::string& email, const std::string& team) const {
        return with(account_form(email, team), "playerstatsPost", stats_);
    }
    // Creates an account, logs in and puts the team on the ladder; the session token.
    std::string member(const std::string& email, const std::string& team) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_EQ(post(url("addaccount.php"), good(email, team)).status, 200);
        const auto acc = account(server_->url(), email, "pass-word-1");
        EXPECT_GE(acc.size(), 14u);
        // A failed log-in gives a short or empty list; the size check turns that into an empty
        // token instead of reading past the end.
        std::string token = acc.size() > 13 ? acc[13] : "";
        Fields t{{"teamnamePost", team}, {"teamflagPost", "3"},
                 {"isaiPost", "0"},      {"rankPost", "100"},
                 {"p1namePost", "Ari"},  {"p2namePost", "Bo"},
                 {"p3namePost", "Cy"},   {"p4namePost", "Di"},
                 {"p5namePost", "Ed"},   {"othersPost", "Android Orvy v1.0"},
                 {"tokenPost", token}};
        EXPECT_EQ(post(url("adduser.php"), t).status, 200);
        return token;
    }

    // The order of these members matters. They are destroyed from the bottom up: the server stops,
    // then its PostgreSQL database is dropped, then the directory with the SQLite file, the key
    // and the logs is removed.
    TempDir dir_{"bad"};
    std::unique_ptr<PgDatabase> pg_;
    std::string db_;
    std::unique_ptr<Server> server_;
    std::string stats_;
};

// Sends one wrong form after another to the same server, then a right one. After each refusal the
// e-mail must still be unknown, and after all of them the ladder must have as many rows as before.
TEST_P(BadInput, AccountFormsThatAreWrongAreRefusedAndStoreNothing) {
    const std::string big(9000, 'x');
    struct Case {
        const char* what;
        std::string body;
        std::string email;  // must not exist afterwards
    };
    // The base form shares its e-mail among nearly all the cases, so an account stored by mistake
    // in one case would also show in the checks that follow it.
    const auto g = good("new@example.org", "Blue Herons");
    // The bodies are encoded here rather than at sending, because the last case is a body that
    // form_encode cannot produce: %ZZ is not a hex pair and the final % has nothing after it. The
    // case without an e-mail leaves its third member empty, as there is no address to look up.
    const std::vector<Case> cases = {
        {"oversized team name", form_encode(with(g, "teamnamePost", big)), "new@example.org"},
        {"oversized body", form_encode(plus(g, "padding", std::string(20000, 'p'))), "new@example.org"},
        {"missing rank", form_encode(without(g, "teamrankPost")), "new@example.org"},
        {"missing e-mail", form_encode(without(g, "emailPost")), ""},
        {"duplicated team name", form_encode(plus(g, "teamnamePost", "Other Herons")), "new@example.org"},
        {"duplicated gems", form_encode(plus(g, "GemsPost", "500")), "new@example.org"},
        {"non-numeric gems", form_encode(with(g, "GemsPost", "lots")), "new@example.org"},
        {"fractional fans", form_encode(with(g, "FansPost", "1.5")), "new@example.org"},
        {"spaced flag", form_encode(with(g, "teamflagPost", " 3")), "new@example.org"},
        {"hex rank", form_encode(with(g, "teamrankPost", "0x64")), "new@example.org"},
        {"huge gold", form_encode(with(g, "GoldPost", "1e300")), "new@example.org"},
        {"four players", form_encode(with(g, "playernamesPost", "Ari,Bo,Cy,Di")), "new@example.org"},
        {"team name with ;", form_encode(with(g, "teamnamePost", "Blue;Herons")), "new@example.org"},
        {"team name with |", form_encode(with(g, "teamnamePost", "Blue|Herons")), "new@example.org"},
        {"team name with :", form_encode(with(g, "teamnamePost", "Team Name:Herons")), "new@example.org"},
        {"player name with ,", form_encode(with(g, "playernamesPost", "A,ri,Bo,Cy,Di,Ed")),
         "new@example.org"},
        {"player name with ;", form_encode(with(g, "playernamesPost", "A;ri,Bo,Cy,Di,Ed")),
         "new@example.org"},
        {"control character", form_encode(with(g, "teamnamePost", "Blue\nHerons")), "new@example.org"},
        {"e-mail of 6", form_encode(with(g, "emailPost", "a@b.cd")), "a@b.cd"},
        {"broken encoding", "emailPost=new%40example.org&teamnamePost=%ZZ%", "new@example.org"},
    };
    // Taken before the first case, so it counts the seeded teams alone.
    const auto ladder_before = ladder(server_->url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = post_raw(url("addaccount.php"), c.body);
        EXPECT_NE(r.status, 200) << r.body;
        // A request that got no answer at all would also differ from 200. Asking for a text in the
        // reply tells a refusal from a server that went away.
        EXPECT_FALSE(r.body.empty()) << "a refusal says why";
        if (!c.email.empty()) {
            // Asks with the e-mail alone and no password, so the reply is about whether the
            // account exists and not about a failed log-in.
            const Reply check = post(url("checkaccount.php"), {{"emailPost", c.email}});
            EXPECT_NE(check.body.find("Email doesn't exist."), std::string::npos) << check.body;
        }
    }
    EXPECT_EQ(ladder(server_->url()).size(), ladder_before.size());
    // The same form with an e-mail of 7 characters is taken.
    const Reply seven = post(url("addaccount.php"), with(g, "emailPost", "a@b.cde"));
    EXPECT_EQ(seven.status, 200) << seven.body;
    EXPECT_EQ(account(server_->url(), "a@b.cde", "pass-word-1").size(), 14u);
}

// Two members with valid tokens let the test tell a token that is unknown from one that is real
// but belongs to somebody else. The values sent differ from the stored ones, so an upload that got
// through would be seen.
TEST_P(BadInput, UploadsWithoutTheOwnersTokenChangeNothing) {
    const std::string mine = member("one@example.org", "Grey Owls");
    const std::string theirs = member("two@example.org", "Green Owls");
    ASSERT_FALSE(mine.empty());
    const auto before = ladder(server_->url());
    // Taken after both members are in place, so the only later change to expect in it is the
    // renewed token.
    const auto account_before = account(server_->url(), "one@example.org", "pass-word-1");
    const Fields rank{{"teamnamePost", "Grey Owls"}, {"rankPost", "650"}, {"gamesPost", "99"}};
    Fields forged = plus(rank, "tokenPost", mine);
    // Changes just the last character: an a becomes b and anything else becomes a. The result has
    // the right length and always differs from the real token.
    forged.back().second.back() = forged.back().second.back() == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        const char* path;
        Fields form;
    };
    // The case with the wrong admin key has to stay last, and its key has to stay its last field:
    // the end of the test takes that form and replaces the key.
    const std::vector<Case> cases = {
        {"rank without a token", "updateuser.php", rank},
        {"rank with another account's token", "updateuser.php", plus(rank, "tokenPost", theirs)},
        {"rank with a forged token", "updateuser.php", forged},
        {"rank with an empty token", "updateuser.php", plus(rank, "tokenPost", "")},
        {"games without a token", "updategames.php", {{"teamnamePost", "Grey Owls"}, {"gamesPost", "99"}}},
        {"games with another's token",
         "updategames.php",
         {{"teamnamePost", "Grey Owls"}, {"gamesPost", "99"}, {"tokenPost", theirs}}},
        {"account with another's token",
         "updateaccount.php",
         {{"teamnamePost", "Grey Owls"},
          {"playerstatsPost", stats_},
          {"playerexpPost", "900,900,900,900,900"},
          {"GemsPost", "9999"},
          {"EnergyPost", "100"},
          {"GoldPost", "999999"},
          {"FansPost", "5"},
          {"teamrankPost", "650"},
          {"playernamesPost", "A,B,C,D,E"},
          {"playerniconsPost", "1,1,1,1,1"},
          {"tournamentPost", "4"},
          {"tokenPost", theirs}}},
        {"computer team without the admin key",
         "adduser.php",
         {{"teamnamePost", "Sneaky Bots"},
          {"teamflagPost", "1"},
          {"isaiPost", "1"},
          {"rankPost", "650"},
          {"p1namePost", "AI"},
          {"p2namePost", "AI"},
          {"p3namePost", "AI"},
          {"p4namePost", "AI"},
          {"p5namePost", "AI"},
          {"othersPost", "AI"}}},
        {"computer team with a wrong admin key",
         "adduser.php",
         {{"teamnamePost", "Sneaky Bots"},
          {"teamflagPost", "1"},
          {"isaiPost", "1"},
          {"rankPost", "650"},
          {"p1namePost", "AI"},
          {"p2namePost", "AI"},
          {"p3namePost", "AI"},
          {"p4namePost", "AI"},
          {"p5namePost", "AI"},
          {"othersPost", "AI"},
          {"adminkeyPost", "operator-key-124"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal is judged by its text, not by its status; the status is only printed when
        // the check fails.
        const Reply r = post(url(c.path), c.form);
        // Another account's valid token reads as an opponent's result that was never served.
        EXPECT_TRUE(r.body == "unauthorized" || r.body == "ignored") << r.status << " " << r.body;
    }
    const auto after = ladder(server_->url());
    EXPECT_EQ(after.size(), before.size());
    // 100 is the rank member() inserted. The refused uploads asked for rank 650 and 99 games, so
    // either of those here would mean one was applied.
    EXPECT_EQ(after.at("Grey Owls").rank, 100);
    EXPECT_EQ(after.at("Grey Owls").games, 0);
    EXPECT_EQ(after.count("Sneaky Bots"), 0u);
    // Every field but the session token, which each log-in renews.
    auto account_after = account(server_->url(), "one@example.org", "pass-word-1");
    ASSERT_EQ(account_after.size(), account_before.size());
    account_after.pop_back();
    // The token is the last field on both sides and is left out of both: removed from the new
    // list, and cut off the old one by ending the range one element early.
    EXPECT_EQ(account_after, std::vector<std::string>(account_before.begin(), account_before.end() - 1));
    // The operator's key does insert the computer team.
    Fields ai = cases.back().form;
    // back() is adminkeyPost, the only field changed from the refused form. The acceptance that
    // follows shows that the key alone made the difference.
    ai.back().second = "operator-key-123";
    EXPECT_EQ(post(url("adduser.php"), ai).status, 200);
    EXPECT_EQ(ladder(server_->url()).count("Sneaky Bots"), 1u);
}

// Each name gets an account of its own and must come back unchanged. It must then be found by the
// name check, while the same name with an x added must not be.
TEST_P(BadInput, SqlMetacharactersInTextFieldsAreStoredAsText) {
    const std::vector<std::string> names = {"O'Brien \"Quotes\"", "x' OR '1'='1", "Drop Table teams --",
                                            "back\\slash %_ wild", "$1 Dollar"};
    int n = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Numbered from 0, so the five names use sql0 to sql4; the check after the loop looks up
        // sql0.
        const std::string email = "sql" + std::to_string(n++) + "@example.org";
        const Reply r = post(url("addaccount.php"), good(email, name));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto acc = account(server_->url(), email, "pass-word-1");
        ASSERT_GE(acc.size(), 13u);
        EXPECT_EQ(acc[1], name);
        EXPECT_NE(post(url("checknametaken.php"), {{"teamnamePost", name}}).body.find("name taken"),
                  std::string::npos);
        // A name treated as part of a condition or as a pattern could match rows it does not
        // equal. One letter more must be enough to miss.
        EXPECT_EQ(post(url("checknametaken.php"), {{"teamnamePost", name + "x"}}).body.find("name taken"),
                  std::string::npos);
    }
    // The first account is still readable: no statement broke out of its text.
    EXPECT_EQ(account(server_->url(), "sql0@example.org", "pass-word-1").size(), 14u);
}

// Every field of every form that changes something: left out, sent twice, oversized, or (where a
// number belongs) not a number. Each is refused with a reason; afterwards the same forms as they
// are are taken, so the refusals were about the field and nothing else.
TEST_P(BadInput, UploadFormsWithAFieldMissingDuplicatedOversizedOrNotANumberChangeNothing) {
    // The three accounts start at different stages so that every form has something left to do:
    // the first is on the ladder, the second has an account but no ladder row, and the third does
    // not exist yet.
    const std::string token = member("one@example.org", "Grey Owls");
    ASSERT_EQ(post(url("addaccount.php"), good("two@example.org", "Teal Owls")).status, 200);
    // This log-in supplies the token for the second team's insert. state() logs in again later, so
    // the forms below carry tokens from earlier log-ins.
    const auto two = account(server_->url(), "two@example.org", "pass-word-1");
    ASSERT_GE(two.size(), 14u);
    struct Endpoint {
        const char* path;
        Fields form;
    };
    // The closing loop sends these in the order listed. Each is valid as it stands, and their
    // ranks, game counts and player values differ from the stored ones, so taking them must show
    // in state().
    const std::vector<Endpoint> endpoints = {
        {"updateuser.php",
         {{"teamnamePost", "Grey Owls"}, {"rankPost", "250"}, {"gamesPost", "3"}, {"tokenPost", token}}},
        {"updategames.php", {{"teamnamePost", "Grey Owls"}, {"gamesPost", "4"}, {"tokenPost", token}}},
        {"updateaccount.php",
         {{"teamnamePost", "Grey Owls"},
          {"playerstatsPost", stats_},
          {"playerexpPost", "150,150,150,150,150"},
          {"GemsPost", "7"},
          {"EnergyPost", "90"},
          {"GoldPost", "2100"},
          {"FansPost", "60"},
          {"teamrankPost", "250"},
          {"playernamesPost", "Ari,Bo,Cy,Di,Ed"},
          {"playerniconsPost", "1,2,3,4,5"},
          {"tournamentPost", "1"},
          {"tokenPost", token}}},
        {"adduser.php",
         {{"teamnamePost", "Teal Owls"},
          {"teamflagPost", "3"},
          {"isaiPost", "0"},
          {"rankPost", "100"},
          {"p1namePost", "Ari"},
          {"p2namePost", "Bo"},
          {"p3namePost", "Cy"},
          {"p4namePost", "Di"},
          {"p5namePost", "Ed"},
          {"othersPost", "Android Orvy v1.0"},
          {"tokenPost", two[13]}}},
        {"addaccount.php", good("three@example.org", "Plum Owls")},
    };
    // What the server holds: the ladder rows and both accounts (without the session token each
    // log-in renews), and whether the third account exists.
    auto state = [&] {
        // One string holds it all, so a single comparison covers every row and field. The ladder
        // comes from a map and is therefore in name order, which keeps two readings of the same
        // data equal. An account that does not exist adds an empty line.
        std::string out;
        for (const auto& [name, row] : ladder(server_->url()))
            out += name + ":" + std::to_string(row.rank) + "/" + std::to_string(row.games) + ";";
        for (const char* email : {"one@example.org", "two@example.org", "three@example.org"}) {
            auto acc = account(server_->url(), email, "pass-word-1");
            if (!acc.empty()) acc.pop_back();
            for (const auto& f : acc) out += f + "|";
            out += "\n";
        }
        return out;
    };
    // True for a single number and for a comma-separated list, such as 250 or 1,2,3,4,5. An empty
    // value is not numeric; without that check it would pass, as it holds no other character.
    auto numeric = [](const std::string& v) {
        return !v.empty() && v.find_first_not_of("0123456789,") == std::string::npos;
    };
    const std::string before = state();
    int refused = 0;
    for (const auto& e : endpoints) {
        for (const auto& [key, value] : e.form) {
            // The duplicate repeats the same value, so the refusal has to come from the repetition
            // and not from two values that disagree. The oversized text is all digits, so in a
            // number field it is wrong by its size and not by its characters.
            std::vector<std::pair<std::string, Fields>> variants = {
                {"missing", without(e.form, key)},
                {"duplicated", plus(e.form, key, value)},
                {"oversized", with(e.form, key, std::string(2000, '7'))},
            };
            // Digits stay in front: 250 becomes 1250x. A reader that stops at the first character
            // it does not know would take that for 1250, so only a check of the whole text refuses
            // it.
            if (numeric(value)) variants.emplace_back("not a number", with(e.form, key, "1" + value + "x"));
            for (const auto& [what, form] : variants) {
                SCOPED_TRACE(std::string(e.path) + " " + key + " " + what);
                const Reply r = post(url(e.path), form);
                EXPECT_NE(r.status, 200) << r.body;
                EXPECT_FALSE(r.body.empty()) << "a refusal says why";
                ++refused;
            }
        }
    }
    // Guards against loops that ran over too little. The five forms have 4, 3, 12, 11 and 14
    // fields, 44 in all; three variants of each make 132, before the ones that are not numbers.
    EXPECT_GT(refused, 100);
    // Compared once after all the variants, so a failure here says that something was stored but
    // not by which form. The log-ins inside state() do not count as a change, since it leaves the
    // token out.
    EXPECT_EQ(state(), before);
    for (const auto& e : endpoints) {
        SCOPED_TRACE(e.path);
        const Reply r = post(url(e.path), e.form);
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // Shows that state() does notice a stored change; without this, the equality above could hold
    // for a reading that never changes.
    EXPECT_NE(state(), before);
}

// Quotes, comment marks, wildcards and placeholders in every text field a form carries: stored and
// given back as typed, and never a way around the password.
TEST_P(BadInput, SqlMetacharactersInAccountPlayerAndPlatformFieldsAreStoredAsText) {
    // The quote, comment mark, wildcards and placeholder sit before the @, so the address still
    // has the usual form and the account can be created.
    const std::string email = "o'neil\"--%_$1@example.org";
    const std::string password = "pa'ss\" OR '1'='1 --";
    const std::string team = "Robert') DROP TABLE teams --";
    // Five names, none with a comma of its own, because the comma separates them in the form and
    // in the reply.
    const std::string players = "O'Hare,Dr \"Q\",x--y,50%_off,back\\sl";
    Fields form = with(with(with(good(email, team), "passwordPost", password), "playernamesPost", players),
                       "platformPost", "Android'); --");
    const Reply created = post(url("addaccount.php"), form);
    ASSERT_EQ(created.status, 200) << created.body;
    auto acc = account(server_->url(), email, password);
    ASSERT_EQ(acc.size(), 14u);
    EXPECT_EQ(acc[1], team);
    EXPECT_EQ(acc[3], players);
    // The password is compared as text, not matched as a pattern or a condition.
    for (const std::string& guess :
         {std::string("' OR '1'='1"), std::string("%"), std::string("pa%"), password + " "})
        EXPECT_LE(account(server_->url(), email, guess).size(), 1u) << guess;
    // The address would match as a pattern and the password is the right one, so only an exact
    // comparison of the e-mail keeps this from logging in. account() gives an empty list for a
    // reply without a semicolon; at most one piece means no account came back.
    EXPECT_LE(account(server_->url(), "%@example.org", password).size(), 1u);

    // The first insert, with the same characters in every player and platform field.
    const std::string token = acc[13];
    // The ladder insert sends the five players in fields of their own instead of one list, so each
    // text travels by another way than in the account form.
    Fields insert{{"teamnamePost", team},      {"teamflagPost", "3"},     {"isaiPost", "0"},
                  {"rankPost", "100"},         {"p1namePost", "O'Hare"},  {"p2namePost", "Dr \"Q\""},
                  {"p3namePost", "x--y"},      {"p4namePost", "50%_off"}, {"p5namePost", "back\\sl"},
                  {"othersPost", "iOS'); --"}, {"tokenPost", token}};
    ASSERT_EQ(post(url("adduser.php"), insert).status, 200);
    EXPECT_EQ(ladder(server_->url()).count(team), 1u);

    // New names through the account upload.
    const std::string renamed = "$1,$$x$$,'';,\\x00,%%";
    // The same list without the semicolon in its third name. The backslash is escaped in the
    // source, so the fourth name is the four characters \x00 and not a null byte.
    const std::string renamed_ok = "$1,$$x$$,'',\\x00,%%";
    Fields upload{{"teamnamePost", team},
                  {"playerstatsPost", stats_},
                  {"playerexpPost", "100,100,100,100,100"},
                  {"GemsPost", "5"},
                  {"EnergyPost", "100"},
                  {"GoldPost", "2000"},
                  {"FansPost", "50"},
                  {"teamrankPost", "100"},
                  {"playernamesPost", renamed},
                  {"playerniconsPost", "1,2,3,4,5"},
                  {"tournamentPost", "0"},
                  {"tokenPost", token}};
    EXPECT_NE(post(url("updateaccount.php"), upload).status, 200) << "';' is refused in a player name";
    // Nothing but the names changes between the refused upload and this one, so the semicolon
    // alone was the cause.
    upload = with(upload, "playernamesPost", renamed_ok);
    const Reply updated = post(url("updateaccount.php"), upload);
    ASSERT_EQ(updated.status, 200) << updated.body;
    acc = account(server_->url(), email, password);
    ASSERT_EQ(acc.size(), 14u);
    EXPECT_EQ(acc[3], renamed_ok);
    // The e-mail check and the name check read the text as text too.
    EXPECT_EQ(post(url("checkaccount.php"), {{"emailPost", "o'neil%"}}).body.find(';'), std::string::npos);
    EXPECT_NE(post(url("checknametaken.php"), {{"teamnamePost", team}}).body.find("name taken"),
              std::string::npos);
    // As a pattern this would match the team stored above; as plain text it equals no name.
    EXPECT_EQ(post(url("checknametaken.php"), {{"teamnamePost", "Robert%"}}).body.find("name taken"),
              std::string::npos);
}

// Runs every BadInput test once for each backend. The lambda uses the backend's name as the
// suffix, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Backends, BadInput, ::testing::Values("sqlite", "postgres"),
                         [](const auto& p) { return p.param; });

}  // namespace
}  // namespace e2e
