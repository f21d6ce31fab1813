#pragma once
// The main screen's controller. It sits on the object "UIManager" beside the online components and
// reads and writes their fields directly, as they read and write its own. Field and handler names
// are the game's own; every handler is bound by name to a button of the same name.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::management {

struct ManagementContent;

// What uimanager asks of the online components. The default one finds them on the UIManager
// object each time (null: not there yet, the call is skipped); tests may put their own in place.
class OnlinePort {
  public:
    virtual ~OnlinePort() = default;
    // AccountManager is there, so the log-in and account forms lead to team creation.
    virtual bool has_account_flow() = 0;
    // ServerDataLoader
    virtual bool has_rank_data() = 0;
    virtual bool has_enemy() = 0;
    virtual void get_enemy(bool run_start_game) = 0;
    virtual void make_rank_ladder() = 0;
    // ServerDataUpdate: the account upload and the reachability check
    virtual void update_account() = 0;
    virtual void check_internet() = 0;
    // AccountManager's account-creation entry
    virtual void create_account(const std::string& team_name, int team_flag, const std::string& player_names,
                                const std::string& player_icons, const std::string& player_stats,
                                const std::string& player_exp) = 0;
};

// The main screen's panels by their place in UIList (the order of "panels" in content.json).
enum class PanelId : std::size_t {
    NewPlayer = 0,
    MainMenu = 1,
    Info = 2,
    Shop = 3,
    Achievements = 4,
    Play = 5,
    Settings = 6,
    Friends = 7,
    Rank = 8,
    Players = 9,
    History = 10,
    Strategy = 11,
    CountryList = 12,
    LeagueChooser = 13,
    AddStat1 = 14,  // one a stat, to AddStat7
    AddStat7 = 20,
    Queue = 31,
    Rename = 32,
    PlayerMarket = 33,
};
constexpr std::size_t index_of(PanelId id) {
    return static_cast<std::size_t>(id);
}

// Makes the main screen's view of a "UIManager" object (ports::MainScreen) the default one.
void install_main_screen_view();

class uimanager : public vk::Component {
  public:
    // ---- scene-set ----
    bool isAndroid = false;
    std::vector<vk::Ref<vk::GameObject>> UIList;  // panels, by index
    std::vector<vk::Ref<vk::UIInput>> UIInputFields;
    std::vector<vk::Ref<vk::UIText>> UITexts;
    std::vector<vk::Ref<vk::UIImage>> UISprites;
    std::vector<std::string> positionSprites;
    // The player buttons' own colours, so the one on view can be lit and the others put back.
    std::map<std::string, vk::Color> playerButtonColors;
    vk::Ref<vk::UIImage> positionImage;
    vk::Ref<vk::UIText> MoneyTxt, EnergyTxt, FansTxt;
    // Mode highlights; "enabled" is the object's active flag.
    vk::Ref<vk::UIImage> NormalFrame, RankedFrame, TourneyFrame;
    std::vector<std::string> CountryFlags;  // sprite ids, by flag number
    vk::Ref<vk::UIImage> flagUI;
    std::vector<std::string> J1Strategy, J2Strategy, TMAStrategies, SStrategy, TeamStrategy;
    vk::Ref<vk::UIImage> curLadderImage;
    vk::Ref<vk::UIText> curLadderTxt;
    std::vector<std::string> RankIcons, RankFrames, RankNames;
    std::vector<vk::Color> RankColors;
    std::string music;                // track id
    std::vector<std::string> sounds;  // clip ids; the first is the click
    vk::Ref<vk::UIText> DebuggerText;
    vk::Ref<vk::GameObject> TeamNotOk, SureExit, NoGems, NoGold, NoEnergy, NoInternet;
    // Says, over everything, what happened to the saved game at start-up (set aside, not kept).
    vk::Ref<vk::GameObject> ProfileNotice;
    vk::Ref<vk::UIText> ProfileNoticeTxt;
    std::vector<vk::Ref<vk::UIImage>> PlayerIcons;   // the five portraits, role order
    std::vector<std::string> AllPlayerIcons;         // sprite ids, by portrait number
    std::vector<vk::Ref<vk::GameObject>> TourneyUI;  // hidden at start-up
    // Training display, index stat number - 1.
    std::vector<vk::Ref<vk::UIImage>> statLoadImages;
    std::vector<vk::Ref<vk::GameObject>> statLoadingUI;
    std::vector<vk::Ref<vk::UIText>> statLoadTxt;
    vk::Ref<vk::GameObject> instaGemDiag;
    vk::Ref<vk::UIText> instaTrainTxt;
    // Team creation.
    vk::Ref<vk::GameObject> PlayerIconUI, IconHolder, FlagHolder;
    vk::Ref<vk::GameObject> CreateTeamPanel;  // the team-creation panel the account flow opens
    std::vector<vk::Ref<vk::UIImage>> PlayerIconsHolders;
    std::string FlagButtonTemplate, IconButtonTemplate;  // template names
    std::vector<std::string> ChosenIconNumb = std::vector<std::string>(5);
    // The game server's base URL; requests append their path.
    std::string ServerURL;
    // Told of awaited clicks; empty until the tutorial is there.
    std::function<void()> TutScript;
    std::shared_ptr<const ManagementContent> content;
    std::shared_ptr<OnlinePort> online;

    // ---- state ----
    bool isNewPlayer = false;
    int GameMode = 0;
    bool LowerBarInfo = false;
    int Gems = 0;
    float Money = 0;
    float MoneyGain = 100;
    float Energy = 0;
    float EnergyGain = 10;
    int Fans = 0;
    float FansMoneyGain = 0;
    float gainTimer = 0;
    int ChosenFlagNumb = 0;
    std::string curPlayerCh = "Top";
    int availablePoints = 0, pointsAvail = 0;
    bool inQueue = false;
    float queueTimer = 0, displayEstimate = 0, queueWait = 0, dotdot = 0;
    int curRankLadder = 1;
    int myRankLeague = 0, myRankPoints = 0;
    int soundsVolume = 0, musicVolume = 0;
    std::vector<float> TopStatTimers, JungStatTimers, MidStatTimers, SuppStatTimers, ADCStatTimers;
    std::vector<float> TTopStatTimers, TJungStatTimers, TMidStatTimers, TSuppStatTimers, TADCStatTimers;
    int CurPlayerIconChoice = 1;
    std::string TempIconString;
    // The team as the creation check passed it, written by CreateTeam once its account exists.
    struct CheckedTeam {
        std::string name;
        int flag = 0;
        std::array<std::string, 5> players;
        std::string icons;
    } NewTeam;
    bool EverythingOK = false;
    int gemsNeeded = 0, statToInsta = 0;
    // Set once the match scene has been asked for: late or repeated opponent replies start nothing.
    bool matchStarted = false;

    // ---- hooks ----
    void awake() override;
    void start() override;
    void update() override;
    void on_focus(bool has_focus) override;

    // ---- start-up and the screen ----
    void StartupSettings();
    void SetPanels();
    void RecheckTeamResources();
    void ResourceTick();
    void LowerBar();

    // ---- panel handlers ----
    void OpenCountryList();
    void CloseCountryList();
    void OpenInfo();
    void CloseInfo();
    void OpenShop();
    void CloseShop();
    void OpenFriends();
    void CloseFriends();
    void OpenRank();
    void CloseRank();
    void OpenPMarket();
    void ClosePMarket();
    void OpenAchievements();
    void CloseAchievements();
    void OpenSettings();
    void CloseSettings();
    void OpenStrategy();
    void CloseStrategy();
    void OpenPlayers();
    void ClosePlayers();
    void OpenPlay();
    void ClosePlay();
    void OpenHistory();
    void CLoseHistory();
    void ToggleLowerBarInfo();
    void QuitGame();
    void CancelConfirm();
    void ExitApp();
    void OkNoGems();
    void OkNoGold();
    void OkNoEnergy();
    void RetryInternet();
    void ShowProfileNotice(const std::string& text);
    void OkProfileNotice();
    void AddFriend() {}
    void ViewProfile() {}
    void SubmitReview() {}

    // ---- team creation ----
    void LoadFlags();
    void GetPlayerIconsReady();
    void ChooseIcon(int iconNumber);
    void Player1Icon() { PlayerNIcon(1); }
    void Player2Icon() { PlayerNIcon(2); }
    void Player3Icon() { PlayerNIcon(3); }
    void Player4Icon() { PlayerNIcon(4); }
    void Player5Icon() { PlayerNIcon(5); }
    void CheckCreateIsOk();
    vk::Routine CheckEverythingOk();
    // Writes the checked team (NewTeam) with its starting values; the account flow calls it when
    // the server has taken the account.
    void CreateTeam();
    // What a team starts with on a device beyond what its account holds: strategy, ages, idle
    // training timers, the tour. A new team also gets its starting experience, stats and games.
    void WriteTeamDefaults(bool newTeam);
    void CloseTeamNotOk();

    // ---- players and training ----
    // Lights the player button of the one on view.
    void LightPlayerOnView();
    void PlayerTop() { SelectPlayer("Top"); }
    void PlayerJung() { SelectPlayer("Jung"); }
    void PLayerMid() { SelectPlayer("Mid"); }
    void PlayerSupp() { SelectPlayer("Supp"); }
    void PlayerADC() { SelectPlayer("ADC"); }
    void UpdatePlayerInfo();
    void AddStat(int stat);  // AddStat1 to AddStat7 and ASkipTrainStat1 to ASkipTrainStat7
    void BeginTrainingStat(int stat);
    void AddAStat(const std::string& player, int stat);
    void AYesInstaTrainGems();
    void ANoInstaTrainGems();
    void TrainingDisplay();

    // ---- strategy ----
    void LaningT();
    void LaningJ1();
    void LaningJ2();
    void LaningM();
    void LaningS();
    void LaningA();
    void TeamGroup();
    void TeamFocus();
    void TeamSwap();

    // ---- modes, queue and the rank panel ----
    void Normal();
    void Ranked();
    void CustomGame() {}
    void StartGame();
    void BackToPlay();
    void ToNextScene();
    void QueueStep();
    void DifferentLeague();
    void SeeLeague(int league);  // 0 Bronze to 5 Challenger
    void SeeBronze() { SeeLeague(0); }
    void SeeSilver() { SeeLeague(1); }
    void SeeGold() { SeeLeague(2); }
    void SeePlatinum() { SeeLeague(3); }
    void SeeDiamond() { SeeLeague(4); }
    void SeeChallenger() { SeeLeague(5); }
    void RankSearch();

    // ---- helpers other components use ----
    // The in-memory remaining and full-length lists of a role infix ("Top" .. "ADC").
    std::vector<float>& StatTimers(std::string_view role);
    std::vector<float>& TotalStatTimers(std::string_view role);
    int TimerCount() const { return static_cast<int>(TopStatTimers.size()); }
    void PlayClick();
    void TutorialNotice();
    void SetStatus(const std::string& text);
    vk::UIText* Text(std::size_t i) const;
    vk::UIImage* Sprite(std::size_t i) const;
    vk::GameObject* Panel(std::size_t i) const;
    vk::GameObject* Panel(PanelId id) const { return Panel(index_of(id)); }
    void ShowPanel(std::size_t i, bool shown);
    void ShowPanel(PanelId id, bool shown) { ShowPanel(index_of(id), shown); }
    // Every handler by its button's name, for the builder and for scripts.
    using Handler = std::function<void(uimanager&)>;
    static const std::vector<std::pair<std::string, Handler>>& Handlers();
    static const Handler* FindHandler(std::string_view name);
    // The strategy panel's nine texts from the keys (also after the lab set them).
    void StrategyTexts();

  private:
    // The ticker's keys as handles of the store it writes, made once rather than looked up by name
    // every second: gold, energy, fans, and the stat timers [stat][role].
    struct TickerKeys {
        const vk::KeyValueStore* store = nullptr;  // the store they were made for
        vk::KeyValueStore::Key gold, energy, fans;
        std::vector<std::array<vk::KeyValueStore::Key, 5>> timers;
    };
    TickerKeys ticker_keys_;
    const TickerKeys& TickerKeysFor(vk::KeyValueStore& store);
    void PlayerNIcon(int slot);
    void SelectPlayer(const std::string& role);
    void CycleStrategy(const char* key, int text, int next);
};

// One button of the flag and portrait choosers.
class flagscript : public vk::Component {
  public:
    int FlagNumber = 0;
    vk::Ref<uimanager> uiscript;
    vk::Ref<vk::UIImage> flagImage;
    bool isIcon = false;
    void ChooseThisFlag();
};

// The hero names of each role, for a new player's main hero.
class heroLists : public vk::Component {
  public:
    std::vector<std::string> HeroListTop, HeroListJung, HeroListMid, HeroListSupp, HeroListADC;
    const std::vector<std::string>& ForRole(std::string_view role) const;
};

// The role infixes in role order.
inline constexpr const char* kRoles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};

}  // namespace velkarn::management
