#pragma once
// The global rank ladder: its download, the league view in the rank panel, and the ranked opponent.
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/online/main_screen.hpp"

namespace velkarn::online {

// League and points of a rank value, as the ladder shows them: below 600 league = r / 100 and
// points = r mod 100; from 600 on league 6 and points = r - 600.
struct LeaguePoints {
    int league = 0;
    int points = 0;
};
LeaguePoints ladder_league(int rank);

// The four items of a ladder row: 0 flag image, 1 position, 2 team name, 3 points.
class InstItems : public vk::Component {
  public:
    std::vector<vk::Ref<vk::GameObject>> items;
    vk::UIText* Text(std::size_t i) const;
    vk::UIImage* Image(std::size_t i) const;
};

class ServerDataLoader : public vk::Component {
  public:
    // ---- per-team lists, in reply order, always of equal length ----
    std::vector<int> userIDs;
    std::vector<std::string> userTeamNames;
    std::vector<int> userFlags, Games, userRank, userRankPosition, userLeagues, userPoints;

    std::vector<std::string> DLdata;
    std::string value;
    int rank = 0;
    bool hasRankData = false, WaitingForRanks = false, hasEnemy = false;
    int curRankLadder = 0;
    int ourGlobalRank = -1, ourTeamsLeague = 0, ourLeagueRank = 0;
    int LeaguePosition = 0, OurLadderPosition = 0;
    bool foundOurPosition = false, hasCreatedNearbyRanks = false;
    std::vector<std::string> ladder;
    bool enemyRequestInFlight = false;

    // ---- scene-set ----
    std::string RowTemplate = "RankRow";
    std::string SeparatorTemplate = "RankSeparator";
    vk::Ref<vk::GameObject> RankLadderContent;
    vk::Color itsMeColor{1.0f, 0.85f, 0.3f, 1};
    float RowHeight = 60;
    std::shared_ptr<MainScreen> managerscript;

    void awake() override;
    void update() override;

    vk::Routine GetRanks();
    // Reads a ladder reply into the lists; returns the number of malformed records skipped.
    int ReadLadder(const std::string& reply);
    void MakeRankLadder();
    void GetEnemy(bool RunStartGame);
    vk::Routine ChooseOnlineEnemy(bool RunStartGame);
    void CreateNearbyRanks();
    void InstATeam(int position, bool isUs);
    std::string GetDataValue(const std::string& data, const std::string& index);

    std::string Url(const char* path) const;

    // The rows of the last view, in the order made.
    std::vector<vk::Ref<vk::GameObject>> Rows;

  private:
    // Records of one league between list entries `from` and `to` (from's league, to at or after
    // it): their index distance in a whole ladder, their position distance in a short one.
    int ListDistance(int from, int to) const;
    vk::GameObject* MakeRow(int number, int position, bool isUs);
    void AddRow(int number, int position, bool isUs);
    int rowsMade_ = 0;
    bool shortLadder_ = false;  // the last reply was the server's short ladder
    std::shared_ptr<MainScreen> screen();
};

}  // namespace velkarn::online
