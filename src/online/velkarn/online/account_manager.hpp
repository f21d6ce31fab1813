#pragma once
// The account layer of the main screen: log-in by e-mail and password (typed or remembered), the
// restore of the profile from the server's account, and the first half of account creation.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"

namespace velkarn::online {

// E-mail rule of both forms: contains "@" and "." and is at least 7 characters long.
bool email_is_valid(const std::string& email);

// 1 from an account upload's start until the server confirms the newest one. What the device has not
// had confirmed is read from the values themselves (account_copy.hpp), never from this mark, except
// in a profile kept before the confirmed copy existed.
inline constexpr const char* kAccountUnsentKey = "AccountUnsent";

class AccountManager : public vk::Component {
  public:
    // ---- scene-set ----
    vk::Ref<vk::GameObject> AccountLogin, AccountCreation, CreateTeam, LoggingIn, SureToExit;
    vk::Ref<vk::GameObject> wrongPasswordDgd, emailNotValidDgd, createEmailPwDgd, emailAlreadyExistsDgd;
    // Shown when the server refused a new account; its text says why.
    vk::Ref<vk::GameObject> accountNotCreatedDgd;
    vk::Ref<vk::UIText> accountNotCreatedTxt;
    // Shown when a log-in was held back or the server could not answer it; its text says which.
    vk::Ref<vk::GameObject> logInRefusedDgd;
    vk::Ref<vk::UIText> logInRefusedTxt;
    // Shown when a log-in got no answer at all (server gone, no network).
    vk::Ref<vk::GameObject> noAnswerDgd;
    vk::Ref<vk::UIInput> LogInEmail, LogInPw, CreationEmail, CreationPw1, CreationPw2;
    vk::Ref<vk::GameObject> CheckMark;                    // shown exactly when LogInAutomatically is set
    std::vector<vk::Ref<vk::UIButton>> TournamentLevels;  // five buttons, tournaments 1 to 5
    std::shared_ptr<MainScreen> managerscript;            // null: found on the object at awake

    // ---- state ----
    std::string Email, Password;
    std::string NewEmail, NewPassword;
    std::string wantedPassword;
    bool LogInAutomatically = false;
    std::vector<std::string> AccountInfo;
    // True once a log-in of this scene has finished its restore; uploads wait for it.
    bool LoggedInThisScene = false;
    bool loggingIn = false;  // a log-in request is in flight
    bool creatingAccount = false;

    // ---- hooks ----
    void awake() override;
    void start() override;
    void update() override;

    // ---- button handlers ----
    void LogIn();
    void CancelLogIn();
    void NewAccount();
    void AccountCreationBack();
    void AccountCreationCreate();
    void SubmitNewAccount();
    void AutoLogIn();
    void AccountLogOut();
    void CloseAllDialogues();
    static const std::vector<std::pair<std::string, void (AccountManager::*)()>>& Handlers();

    // ---- called by other components ----
    void SetTournamentLevels();
    // Team creation's entry once the new team is valid: starts CreateAccount.
    void StartCreateAccount(const std::string& teamName, int teamFlag, const std::string& playerNames,
                            const std::string& playerIcons, const std::string& playerStats,
                            const std::string& playerExp);
    // The session token of the last log-in, for uploads; empty before one. Never logged or shown.
    const std::string& SessionToken() const { return token_; }
    // For a profile without a confirmed copy: a match's result or an unconfirmed upload is there.
    bool HasUnsentChanges() const;

    // ---- routines ----
    vk::Routine GetPassword(bool Auto);
    vk::Routine CheckEmail();
    vk::Routine CreateAccount(std::string teamName, int teamFlag, std::string playerNames,
                              std::string playerIcons, std::string playerStats, std::string playerExp);

    std::string Url(const char* path) const;

  private:
    // Takes a checked account reply into the profile: the server's copy with the device's unsent
    // changes on top (same team), else the server's copy as it is. True when the device then holds
    // values the server lacks, to be uploaded.
    bool TakeServerCopy(bool sameTeam);
    void ShowLoginForm();
    std::shared_ptr<MainScreen> screen();
    std::string token_;
    long long logInsStarted_ = 0;   // log-ins of this scene, numbered as they start
    long long logInCompleted_ = 0;  // the number of the last one that completed
    bool replayReturn_ = false;     // this scene was loaded by leaving a replay
    bool resumeOnly_ = false;       // this scene's automatic log-in is only the insert's reload
};

}  // namespace velkarn::online
