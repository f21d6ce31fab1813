#include "velkarn/online/account_manager.hpp"

#include <spdlog/spdlog.h>

#include "account_reply.hpp"
#include "velkarn/economy/time_manager.hpp"
#include "velkarn/online/account_copy.hpp"
#include "velkarn/online/remembered_password.hpp"
#include "velkarn/online/server_sync.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::online {

namespace {

// Does nothing when the reference yields no object, so callers can switch panels without testing
// them first.
void show(const vk::Ref<vk::GameObject>& o, bool on) {
    if (auto* g = o.get()) g->set_active(on);
}

// The fields were checked by check_account_reply with these same parsers.
std::string input_text(const vk::Ref<vk::UIInput>& in) {
    return in ? in->text : std::string();
}

// A server text fit for a dialog: its first line, not too long, valid text without control
// characters (the reply may come from anything between us and the server).
std::string displayable(const std::string& reply) {
    const std::string line = wire::one_line_text(reply.substr(0, reply.find_first_of("\r\n")));
    std::size_t end = std::min<std::size_t>(line.size(), 160);
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return line.substr(0, end);
}

}  // namespace

// A rough shape test, not a syntax check: the @ and the dot may stand anywhere, in either order,
// and six characters are refused where seven pass.
bool email_is_valid(const std::string& email) {
    return email.find('@') != std::string::npos && email.find('.') != std::string::npos && email.size() >= 7;
}

// Made on first use and then kept; a screen already assigned from outside is used as it is.
std::shared_ptr<MainScreen> AccountManager::screen() {
    if (!managerscript) managerscript = make_main_screen(object());
    return managerscript;
}

// Reads the member directly, since a const method cannot create the screen. Without a screen the
// result is the bare path.
std::string AccountManager::Url(const char* path) const {
    auto s = managerscript;
    return (s ? s->ServerURL() : std::string()) + path;
}

void AccountManager::awake() {
    screen();
}

void AccountManager::start() {
    auto& store = world().store();
    store.set_int("IsLoggedIn", 0);
    ShowLoginForm();
    show(AccountCreation, false);
    show(CreateTeam, false);
    // The reload after a new team's ladder insert follows a log-in of a moment ago: not again.
    // Back from a replay, which the match scene hands over in memory: the profile holds nothing of it.
    replayReturn_ = world().take_handover("after_replay_log_in").has_value();
    const bool resume = store.get_int(kResumeLogInKey) == 1 || replayReturn_;
    store.set_int(kResumeLogInKey, 0);
    if (store.get_int("AutoLogIn") == 1 || store.get_int("ComingFromGame") == 1 || resume) {
        resumeOnly_ = store.get_int("AutoLogIn") != 1 && store.get_int("ComingFromGame") != 1;
        show(AccountLogin, false);
        show(LoggingIn, true);
        start_routine(GetPassword(true));
    }
}

void AccountManager::update() {
    Email = input_text(LogInEmail);
    Password = input_text(LogInPw);
}

void AccountManager::ShowLoginForm() {
    show(AccountLogin, true);
    show(LoggingIn, false);
}

// One of the three marks is enough. GetPassword has to ask before it clears ComingFromGame and the
// unsent key.
bool AccountManager::HasUnsentChanges() const {
    auto& store = world().store();
    return store.get_int("ComingFromGame") == 1 || store.get_int("hasToUpdate") != 0 ||
           store.get_int(kAccountUnsentKey) == 1;
}

// Typed credentials win over remembered ones. With nothing usable typed, a stored AutoLogIn of 1
// falls back to the kept pair; otherwise no request is sent.
void AccountManager::LogIn() {
    if (email_is_valid(Email) && !Password.empty()) {
        start_routine(GetPassword(false));
    } else if (world().store().get_int("AutoLogIn") == 1) {
        start_routine(GetPassword(true));
    } else {
        show(emailNotValidDgd, true);
    }
}

vk::Routine AccountManager::GetPassword(bool Auto) {
    auto& store = world().store();
    // Only a tournament that was running before this log-in moves on at its end: one entered
    // while the log-in's upload was still out has not played its match yet.
    const bool tourneyBefore = store.get_int("InATournament") == 1;
    show(AccountLogin, false);
    show(LoggingIn, true);
    loggingIn = true;
    const long long mine = ++logInsStarted_;

    const std::string email = Auto ? store.get_string("AutoEmail") : Email;
    std::string password = Password;
    bool legacy_plain = false;
    if (Auto) {
        const std::string kept = store.get_string("AutoPassword");
        if (is_sealed(kept)) {
            password = open_password(world().platform(), kept).value_or(std::string());
        } else {
            password = kept;  // from before encryption: accepted once, replaced below
            legacy_plain = !kept.empty();
        }
    }

    vk::HttpReply reply;
    if (!email.empty() && !password.empty()) {
        vk::FormFields form{{"emailPost", email}, {"passwordPost", password}};
        auto pending = world().http().post_form(Url(paths::kCheckAccount), form);
        reply = co_await pending;
    }
    // A reply that lands after a later log-in has completed was read before it: the device has
    // moved on (and may have sent its values since), so this one changes nothing.
    if (logInCompleted_ > mine) co_return;
    loggingIn = false;

    AccountInfo = wire::split(reply.text, ';');
    wantedPassword = AccountInfo.empty() ? std::string() : AccountInfo[0];
    const bool matches = !password.empty() && secrets_equal(password, wantedPassword);
    const std::string problem = matches ? check_account_reply(AccountInfo) : std::string();
    // The reply echoes the password; keep it no longer than the comparison needs.
    wantedPassword.assign(wantedPassword.size(), '*');
    if (!AccountInfo.empty()) AccountInfo[0].assign(AccountInfo[0].size(), '*');

    if (reply.bytes_received == 0 && !email.empty() && !password.empty()) {
        // No answer says nothing about the password.
        ShowLoginForm();
        show(noAnswerDgd, true);
        co_return;
    }
    if (!matches || !problem.empty()) {
        if (!problem.empty()) {
            spdlog::warn("log-in: {}; nothing restored", problem);
            if (auto s = screen())
                s->SetStatus("The server's account data could not be read. Try again later.");
        }
        ShowLoginForm();
        const std::string refusal = problem.empty() ? login_refusal(reply) : std::string();
        if (refusal.empty()) {
            show(wrongPasswordDgd, true);
        } else {
            if (auto* t = logInRefusedTxt.get()) t->text = refusal;
            show(logInRefusedDgd, true);
        }
        co_return;
    }

    store.set_int("IsLoggedIn", 1);
    show(LoggingIn, false);
    // The reload after the ladder insert keeps the player's own choice.
    store.set_int("AutoLogIn", (LogInAutomatically || (Auto && !resumeOnly_)) ? 1 : 0);
    resumeOnly_ = false;
    if (!Auto || legacy_plain) {
        if (!Auto) store.set_string("AutoEmail", email);
        const std::string sealed = seal_password(world().platform(), password);
        if (sealed.empty())
            spdlog::warn("log-in: no device key could be kept; the password is not remembered");
        store.set_string("AutoPassword", sealed);
    }
    token_ = AccountInfo.size() > 13 ? AccountInfo[13] : std::string();

    const bool sameTeam = AccountInfo[1] == store.get_string("MyTeamName");
    if (sameTeam)
        if (auto s = screen()) s->SetSameTeam();

    // After a log-in of this scene the device holds everything the server sent then, and what
    // changed since: a second reply of the same team (a cancelled log-in's, landing late) is older.
    const bool alreadyIn = LoggedInThisScene;
    const bool repeat = alreadyIn && sameTeam;
    bool upload = repeat;
    if (!repeat) upload = TakeServerCopy(sameTeam);

    SetTournamentLevels();
    // The clock credits the time away, and the tournament moves on, once a scene: a second log-in
    // that kept the device's values would pay the time twice and skip a stage.
    if (auto* tmObj = world().find_any("TimeManager"); tmObj && !repeat)
        if (auto* tm = tmObj->get<economy::TimeManager>()) {
            tm->LoggedIn = true;
            tm->StartItUp();
            tm->DoStartup();
        }
    if (auto s = screen()) {
        s->StartupSettings();
        if (!Auto) s->SetStatus("Logged in as " + store.get_string("MyTeamName") + ".");
    }
    if (upload) {
        // The device holds what the server has not received (a match's result, a purchase, the
        // ticker's gains, an upload that failed): send it before the chain reads the values.
        if (auto* sync = get<ServerDataUpdate>()) {
            auto confirmed = std::make_shared<bool>(false);
            vk::Routine up = sync->UpdateAccountConfirmed(confirmed);
            co_await std::move(up);
            if (!*confirmed) spdlog::info("log-in: device values kept; the upload is tried again later");
        }
    }
    store.set_int("ComingFromGame", 0);
    // A replay ended no match of the tournament.
    if (tourneyBefore && store.get_int("InATournament") == 1 && !repeat && !replayReturn_)
        if (auto s = screen()) s->ContinueTourney();
    LoggedInThisScene = true;
    logInCompleted_ = mine;
}

bool AccountManager::TakeServerCopy(bool sameTeam) {
    auto& store = world().store();
    auto parsed = wire::parse_account_reply(wire::join(AccountInfo, ';'));
    if (!parsed) return false;  // checked before; cannot happen
    wire::AccountReply server = *parsed;
    server.password.clear();
    server.token.clear();
    const auto confirmed = merge_base(store, server);
    if (sameTeam && confirmed && confirmed->team_name == server.team_name) {
        // What the device changed since the server last confirmed it goes on top of the server's
        // copy; the rest (another device's match, say) is the server's.
        const wire::AccountReply merged =
            merge_account(device_account(store, screen().get()), *confirmed, server);
        write_account(store, merged);
        keep_confirmed(store, server);
        return !(merged == server);
    }
    if (sameTeam && !confirmed && HasUnsentChanges()) return true;  // a profile from before the copy
    if (!sameTeam) {
        if (auto s = screen()) s->WriteRestoredTeamDefaults();
        store.set_int("Games", 0);
        store.set_int(kGamesFromLadderKey, 1);
    }
    write_account(store, server);
    keep_confirmed(store, server);
    store.set_int(kAccountUnsentKey, 0);
    return false;
}

// Switches the panels back but leaves the request running. Its reply is still handled by
// GetPassword, unless a later log-in has completed by then.
void AccountManager::CancelLogIn() {
    ShowLoginForm();
}

void AccountManager::NewAccount() {
    show(AccountLogin, false);
    show(AccountCreation, true);
}

void AccountManager::AccountCreationBack() {
    show(AccountLogin, true);
    show(AccountCreation, false);
}

void AccountManager::AccountCreationCreate() {
    const std::string pw1 = input_text(CreationPw1);
    if (!pw1.empty() && pw1 == input_text(CreationPw2) && email_is_valid(input_text(CreationEmail))) {
        start_routine(CheckEmail());
    } else {
        show(createEmailPwDgd, true);
    }
}

// Posts the e-mail without a password and looks for the server's sentence that it is unknown.
// Other replies, an empty one included, keep the player on this form.
vk::Routine AccountManager::CheckEmail() {
    // Kept in members because CreateAccount posts them later, when the creation form is already
    // hidden.
    NewEmail = input_text(CreationEmail);
    NewPassword = input_text(CreationPw1);
    vk::FormFields form{{"emailPost", NewEmail}};
    auto pending = world().http().post_form(Url(paths::kCheckAccount), form);
    const vk::HttpReply reply = co_await pending;
    if (reply.text.find("Email doesn't exist.") != std::string::npos) {
        show(AccountCreation, false);
        show(CreateTeam, true);
    } else {
        show(emailAlreadyExistsDgd, true);
    }
}

void AccountManager::SubmitNewAccount() {
    if (auto s = screen()) s->CheckCreateIsOk();
}

void AccountManager::StartCreateAccount(const std::string& teamName, int teamFlag,
                                        const std::string& playerNames, const std::string& playerIcons,
                                        const std::string& playerStats, const std::string& playerExp) {
    if (creatingAccount) return;  // one upload at a time; a second press waits for the first
    start_routine(CreateAccount(teamName, teamFlag, playerNames, playerIcons, playerStats, playerExp));
}

vk::Routine AccountManager::CreateAccount(std::string teamName, int teamFlag, std::string playerNames,
                                          std::string playerIcons, std::string playerStats,
                                          std::string playerExp) {
    creatingAccount = true;
    auto s = screen();
    const std::string platform = (s && !s->isAndroid()) ? kIosTag : kAndroidTag;
    vk::FormFields fields;
    auto add = [&fields](const char* key, std::string v) { fields.emplace_back(key, std::move(v)); };
    add("emailPost", NewEmail);
    add("passwordPost", NewPassword);
    add("platformPost", platform);
    add("teamnamePost", teamName);
    add("teamflagPost", std::to_string(teamFlag));
    add("playernamesPost", playerNames);
    add("playericonsPost", playerIcons);
    add("playerstatsPost", playerStats);
    add("playerexpPost", playerExp);
    add("GemsPost", "5");
    add("EnergyPost", "100");
    add("GoldPost", "2000");
    add("FansPost", "50");
    add("teamrankPost", "100");
    auto pendingCreate = world().http().post_form(Url(paths::kAddAccount), fields);
    const vk::HttpReply created = co_await pendingCreate;

    // The account exists exactly when it now logs in with the new password and holds the new team.
    bool ok = false;
    if (!created.text.empty()) {
        vk::FormFields form{{"emailPost", NewEmail}, {"passwordPost", NewPassword}};
        auto pendingCheck = world().http().post_form(Url(paths::kCheckAccount), form);
        const vk::HttpReply check = co_await pendingCheck;
        const auto f = wire::split(check.text, ';');
        ok = f.size() >= 13 && secrets_equal(f[0], NewPassword) && f[1] == teamName;
    }
    creatingAccount = false;
    if (ok) {
        if (s) s->CreateTeam();
        world().store().set_int("AutoLogIn", 0);
        world().load_scene(world().scene_index());
        co_return;
    }
    // Refused or unanswered: say why and keep the form as it was typed.
    std::string why = displayable(created.text);
    if (why.empty()) why = "No answer from the game server. Check the connection and try again.";
    spdlog::info("account creation refused: {}", why);
    if (auto* t = accountNotCreatedTxt.get()) t->text = why;
    show(accountNotCreatedDgd, true);
}

// Flips the choice in memory; the store receives it when a log-in succeeds.
void AccountManager::AutoLogIn() {
    LogInAutomatically = !LogInAutomatically;
    show(CheckMark, LogInAutomatically);
}

// Starts the upload without waiting for it, so the log-in form is back at once.
void AccountManager::AccountLogOut() {
    if (auto* sync = get<ServerDataUpdate>()) sync->StartUpdateAccount();
    show(AccountLogin, true);
    show(AccountCreation, false);
    show(CreateTeam, false);
    show(SureToExit, false);
}

void AccountManager::CloseAllDialogues() {
    show(wrongPasswordDgd, false);
    show(emailNotValidDgd, false);
    show(createEmailPwDgd, false);
    show(emailAlreadyExistsDgd, false);
    show(accountNotCreatedDgd, false);
    show(logInRefusedDgd, false);
    show(noAnswerDgd, false);
}

// The index is the level a button needs, and the first stays open at level 0. Level 2 opens
// indexes 0, 1 and 2.
void AccountManager::SetTournamentLevels() {
    const int level = world().store().get_int("TournamentLevel");
    for (std::size_t i = 0; i < TournamentLevels.size(); ++i)
        if (auto* b = TournamentLevels[i].get()) b->interactable = i == 0 || level >= static_cast<int>(i);
    if (auto s = screen()) s->UpdateTournamentLevel();
}

// Built on the first call and static, so the returned reference stays valid. The names equal those
// of the button objects made in attach.cpp, which binds the methods directly.
const std::vector<std::pair<std::string, void (AccountManager::*)()>>& AccountManager::Handlers() {
    static const std::vector<std::pair<std::string, void (AccountManager::*)()>> h{
        {"LogIn", &AccountManager::LogIn},
        {"CancelLogIn", &AccountManager::CancelLogIn},
        {"NewAccount", &AccountManager::NewAccount},
        {"AccountCreationBack", &AccountManager::AccountCreationBack},
        {"AccountCreationCreate", &AccountManager::AccountCreationCreate},
        {"SubmitNewAccount", &AccountManager::SubmitNewAccount},
        {"AutoLogIn", &AccountManager::AutoLogIn},
        {"AccountLogOut", &AccountManager::AccountLogOut},
        {"CloseAllDialogues", &AccountManager::CloseAllDialogues},
    };
    return h;
}

}  // namespace velkarn::online
