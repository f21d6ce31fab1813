#pragma once
// Keeping the server's copy of the team in step with the device: the scene-load chain (reachability,
// rank and game uploads, ladder recomputation), the account upload, the first ladder insert of a
// new team, and the maintenance upload of computer teams.
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"

namespace velkarn::online {

class ServerDataUpdate : public vk::Component {
  public:
    std::shared_ptr<MainScreen> managerscript;
    bool reachable = false;        // the last reachability check got at least one byte
    long long accountUploads = 0;  // account uploads started in this scene

    void awake() override;
    void start() override;

    // Public entries other components call.
    void StartUpdateAccount();
    void StartCheckInternet();

    vk::Routine CheckInternet();
    vk::Routine UpdateUser(int myRank, std::string myName, int enemyRank, std::string enemyName, int myGames,
                           int enemyGames);
    vk::Routine UpdateEnemy(int enemyRank, std::string enemyName, int enemyGames);
    vk::Routine UpdateGames(std::string myName, int myGames);
    vk::Routine UpdateAccount();
    // The account upload, resolving to whether the server confirmed it.
    vk::Routine UpdateAccountConfirmed(std::shared_ptr<bool> confirmed);

    std::string Url(const char* path) const;
    std::string Token() const;

  private:
    bool accountUploadOut_ = false;  // an account upload awaits its reply
    // An upload of the own team's rank or games; a team the server does not know is added first.
    vk::Routine PostOwnTeam(const char* path, vk::FormFields form, std::shared_ptr<vk::HttpReply> reply);
    bool chainRunning_ = false;
    std::shared_ptr<MainScreen> screen();
};

class ServerRankUpdate : public vk::Component {
  public:
    vk::Routine UpdateRanks();
    void StartUpdateRanks();
};

class ServerDataInsert : public vk::Component {
  public:
    std::vector<std::string> playerInfo;
    std::shared_ptr<MainScreen> managerscript;
    bool inserting = false;

    void update() override;
    vk::Routine CreateUser();
    // Puts the profile's team on the ladder (its account exists, its ladder team does not).
    vk::Routine AddToLadder(std::shared_ptr<bool> added);
    // Posts an insert of the ten creation values; *added when the server took the team or
    // already had it.
    vk::Routine InsertTeam(std::vector<std::string> info, std::shared_ptr<bool> added);
};

// 1 for the one reload that follows a new team's ladder insert: its log-in is automatic, with the
// credentials just typed, whatever the automatic log-in choice is.
inline constexpr const char* kResumeLogInKey = "ResumeLogIn";
// 1 from a log-in that brought a team onto this device until the ladder gave its game count.
inline constexpr const char* kGamesFromLadderKey = "GamesFromLadder";

// Fills the ladder with computer teams; nothing in the game switches it on.
class UploadAI : public vk::Component {
  public:
    bool UploadNow = false;
    std::vector<int> NumberPerLeague{3, 2, 2, 2, 2, 2};
    std::vector<std::string> TeamNames;
    int Total = 0, curUpload = 0, curLeague = 0;
    std::string curTeamName;
    std::string AdminKey;  // from the settings ($VELKARN_ADMIN_KEY); there is no built-in key
    int repliesIn = 0;

    void start() override;
    void update() override;
    vk::Routine UploadOurAI();
    vk::Routine CreateUser(std::string teamName);
    // The league of the team numbered `upload` (1-based); `previous` when no league qualifies.
    static int LeagueFor(const std::vector<int>& numberPerLeague, int upload, int previous);
};

}  // namespace velkarn::online
