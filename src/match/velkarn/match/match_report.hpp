#pragma once
// The match report: what each hero did (counted in the match as it happened), the most valuable
// player, what the result changed for the user's team (read from the values the result wrote) and
// the match over time, sampled once a match minute. Shown after a match that ended by a nexus
// (watched, skipped or played out) and in the headless match dump.
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class gamemanager;
class ScoreScript;

struct HeroLine {
    int side = 1, role = 1;  // 1 Blue, 2 Red; roles 1 to 5
    std::string player, hero;
    int level = 1, kills = 0, deaths = 0, assists = 0, creep_score = 0, gold = 0;
    float damage_to_heroes = 0, damage_to_structures = 0, healing = 0;
};

// The most valuable player's score: 3 per kill, 2 per assist, -1.5 per death, 1 per 20 creep score,
// 1 per 400 damage to heroes, 1 per 800 damage to structures and 1 per 400 healing.
double mvp_score(const HeroLine& h);
// The hero of the winning side with the highest score (the lower role on a tie); -1 if none.
int pick_mvp(const std::vector<HeroLine>& heroes, int winner);

struct TeamChange {
    std::array<std::string, 5> players;
    std::array<int, 5> exp_before{}, exp_after{};  // a player's level is its experience / 100
    int fans_before = 0, fans_after = 0, rank_before = 0, rank_after = 0;
    float gold_before = 0, gold_after = 0;
    int gems_before = 0, gems_after = 0;
};

// The state of the match at the end of each match minute.
struct MinuteSample {
    int minute = 0;
    long long gold_difference = 0;  // Blue's shown gold less Red's
    std::array<int, 2> kills{}, towers{}, inhibitors{};
};

struct MatchReport {
    int users_team = 1, winner = 0;
    std::string clock;
    std::vector<HeroLine> heroes;  // Blue's five, then Red's, in role order
    int mvp = -1;
    TeamChange team;
    std::vector<MinuteSample> minutes;
    struct Mark {
        float minute = 0;
        int side = 0;
        std::string what;  // "dragon", "baron", "nexus"
    };
    std::vector<Mark> marks;
    nlohmann::json to_json() const;
};

// Lives on the GameManager: reads the team before the match, samples the minutes, and fills the
// report and its panel in the frame the result shows.
class MatchReporter : public vk::Component {
  public:
    gamemanager* gm = nullptr;
    ScoreScript* score = nullptr;
    vk::GameObject* result_panel = nullptr;  // shows when a nexus has fallen
    vk::GameObject* blue_wins = nullptr;
    vk::GameObject* panel = nullptr;  // the report's own panel, shown with the result
    vk::GameObject* table = nullptr;  // a text per cell is made under it
    vk::UIText* mvp_line = nullptr;
    vk::UIText* team_lines = nullptr;
    vk::GameObject* chart = nullptr;  // bars of the gold difference are made under it
    // Each side's kills, and towers with inhibitors, as lines over the same minutes.
    vk::GameObject* kills_chart = nullptr;
    vk::GameObject* structures_chart = nullptr;
    vk::UIText* kills_title = nullptr;
    vk::UIText* structures_title = nullptr;

    void start() override;
    void update() override;
    bool ready() const { return filled_; }
    const MatchReport& report() const { return report_; }
    // Records a tower, inhibitor, dragon, baron or nexus taken by `side` at the current match time.
    void mark(int side, const std::string& what);

  private:
    void sample(int minute);
    void fill();
    void draw();
    void draw_charts();
    MatchReport report_;
    bool filled_ = false;
    int sampled_ = 0;
    std::array<int, 2> inhibitors_{};
};

// The reporter of the match scene in `world`, or null.
MatchReporter* match_reporter(vk::World& world);

}  // namespace velkarn::match
