#pragma once
// The match scene's owner on the object "GameManager": reads both teams and the user's strategy,
// draws the sides and the computer's strategy, fills the header, runs the pick phase and then the
// match clock. The match controls (watching, leaving, skipping) are methods of this class defined
// in match_controls.cpp.
#include <string>
#include <vector>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class AllUnits;

class gamemanager : public vk::Component {
  public:
    // Identity and ranks.
    std::string TeamName, EnemyTeamName, TeamNameAbbr, EnemyTeamNameAbbr;
    int myLeague = 0, myPoints = 0, enemyLeague = 0, enemyPoints = 0;
    int AIRank = 0;
    int UsersTeam = 1;
    // Simulator only (the game never sets it): above 0, the user's heroes draw their stats as the
    // computer's do for this rank instead of reading their players' stat strings.
    int UserRankStats = 0;
    // Simulator only: with UserStatIndex 0 to 6 (stat order), that stat of every user's hero is the
    // one a stat-string field of UserStatField gives, whatever the other stats came from.
    int UserStatIndex = -1, UserStatField = 0;

    // Strategy.
    std::vector<float> UserAllStats;
    std::vector<int> AIGroupingOptions;  // scene-set, match minutes
    int AIGroupingTime = 0;
    bool AILaneSwap = false;
    int AIFocus = 0;

    // Pick phase.
    int curStep = 5;
    float Timer = 16;
    float AIwaitTime = 5;
    bool isAIStarting = false, AIstarted = false;
    bool VersusAI = true;  // scene-set
    std::vector<std::string> ChosenHeroes;
    std::vector<std::string> ChosenBans;   // never filled: ban steps are not played
    std::vector<std::string> AllHeroList;  // scene-set
    std::vector<int> HeroPosition;         // scene-set, role 1 to 5 per hero
    std::vector<std::string> THeroList, JHeroList, MHeroList, SHeroList, AHeroList;
    std::vector<vk::Ref<vk::GameObject>> HeroListButtons;
    vk::GameObject* HeroContentHolder = nullptr;
    std::string heroButtonTemplate = "HeroButton";
    std::vector<vk::UIButton*> selectButtons;  // 20 entries, 5-9 Blue, 15-19 Red
    std::vector<vk::UIText*> selectText;
    vk::UIText* selectedText = nullptr;
    vk::GameObject* PBPhase = nullptr;
    vk::GameObject* HeroList = nullptr;
    vk::GameObject* OutOfTime = nullptr;
    vk::UIText* TimerTxt = nullptr;
    vk::Color col1{0.2f, 0.45f, 1, 1}, col2{0.95f, 0.25f, 0.2f, 1}, col3{0.6f, 0.6f, 0.6f, 1};
    vk::Color selButton{1, 0.85f, 0.3f, 1}, unSelButton{0.35f, 0.35f, 0.4f, 1};

    // Header and lists read by heroes.
    std::vector<vk::UIText*> UITxtList;
    std::vector<vk::UIImage*> UIImgList;
    std::vector<std::string> CountryFlags, RankIcons, CharImages;  // sprite ids
    std::vector<std::string> RoleNameList{"Top", "Jung", "Mid", "Supp", "ADC"};
    std::string deathMarkB = "DeathMarkB", deathMarkR = "DeathMarkR";  // templates
    std::string music = "arena_theme";  // scene-set: the theme that plays through the match
    vk::GameObject* HeroChooserB = nullptr;
    vk::GameObject* HeroChooserR = nullptr;
    std::vector<vk::GameObject*> SelectionsB, SelectionsR;
    std::vector<vk::UIButton*> BlueCharButtons, RedCharButtons;
    int PlayerControl = -1;
    vk::UIText* eventLogTxt = nullptr;
    vk::UIText* gameTimeTxt = nullptr;
    vk::GameObject* eventLogUI = nullptr;
    int Gems = 0;

    // Match running.
    bool inGame = false;
    float gameTime = 0;
    vk::GameObject* heroes = nullptr;
    vk::Component* minionScr = nullptr;  // the minion spawner, attached by the match world
    vk::GameObject* BNexus = nullptr;
    vk::GameObject* RNexus = nullptr;

    // Controls.
    vk::GameObject* exitButton = nullptr;
    vk::GameObject* exitButton2 = nullptr;
    vk::GameObject* areyousure = nullptr;
    vk::GameObject* WatchCover = nullptr;
    int SureAction = 0;

    void awake() override;
    void start() override;
    void update() override;

    // Pick phase handlers.
    void Ban();
    void HeroMenuOnOff();
    void ChooseAHero(const std::string& heroName);
    vk::Routine SelectAHero(std::string heroName);
    void StartHeroList();
    void AdjustHeroList(const std::string& buttonName, int heroPosition);
    void HeroListTop() { AdjustHeroList("Top", 1); }
    void HeroListJungle() { AdjustHeroList("Jungle", 2); }
    void HeroListMid() { AdjustHeroList("Mid", 3); }
    void HeroListSupp() { AdjustHeroList("Supp", 4); }
    void HeroListAdc() { AdjustHeroList("ADC", 5); }
    void HeroListAll() { AdjustHeroList("All", 0); }
    // Out of time: the remaining picks are drawn and the countdown to the match runs.
    void ContinueWithRandomPicks();
    // Out of time: back to the management scene; nothing of the match is written.
    void LeaveOutOfTime();

    // Event log.
    // Whether the next pick is the user's (their slot is open).
    bool users_turn() const;

    void AnEventLog();
    // Puts one message (starting with a space, ending with "\n") on top of the log.
    void AddEvent(const std::string& message);
    // The clock text as the log shows it.
    std::string clock_text() const;
    // The hero a side drafted for a role (1 to 5): the user's from `ChosenHeroes`, the computer's
    // from its pick slot; empty when the draft gave that side none.
    std::string picked_hero(int team, int role) const;

    // Match controls (match_controls.cpp).
    void Watch();
    void BackToMain();
    void SkipMatch();
    void ConfirmSure();
    void CancelSure();
    void ToMainMenu();
    // Watching speed: frames of the match per drawn frame, never a longer step, so the match ends
    // the same at any speed. The buttons are Pause, 1x, 2x and 4x, in that order.
    void WatchPause() { SetWatchSpeed(0); }
    void WatchSpeed1() { SetWatchSpeed(1); }
    void WatchSpeed2() { SetWatchSpeed(2); }
    void WatchSpeed4() { SetWatchSpeed(4); }
    void SetWatchSpeed(double steps_per_frame);
    // Marks the button of the speed the match runs at (none for a script's other speeds).
    void show_watch_speed();
    std::vector<vk::UIImage*> speedButtons;

    // Helpers with no scene state, for tests and other components.
    static std::string abbreviation(const std::string& name);
    static std::string format_clock(float match_seconds);
    // The minutes and seconds a clock shows; its text changes only when they do.
    struct ClockFace {
        int minutes = -1, seconds = -1;
        friend bool operator==(const ClockFace&, const ClockFace&) = default;
    };
    static ClockFace clock_face(float match_seconds);

    AllUnits* units() const;

  private:
    void flip_indicator();
    void place_indicator(float x, float y, vk::Color c);
    void start_match_step();
    void slot_interactable(int index, bool on);
    const std::vector<std::string>& role_list(int step) const;
    vk::GameObject* indicator_ = nullptr;
    bool match_started_ = false;
    double shown_speed_ = -1;  // the speed the speed buttons mark
    std::string pending_event_clock_;
    ClockFace shown_clock_;  // what gameTimeTxt was last set to show
    std::string shown_clock_text_;
};

// Copies a hero name into its button's label whenever the button is renamed; Select picks it.
class heroSelection : public vk::Component {
  public:
    std::string heroName;
    vk::GameObject* grandParent = nullptr;
    vk::UIText* heroNameText = nullptr;
    void update() override;
    void Select();
};

// Hero names sorted by role, for team creation in the management scene.
class heroLists : public vk::Component {
  public:
    std::vector<std::string> AllHeroList;
    std::vector<int> heroPosition;
    std::vector<std::string> HeroListTop, HeroListJung, HeroListMid, HeroListSupp, HeroListADC;
    void start() override;
};

}  // namespace velkarn::match
