#pragma once
// Tournaments: entry, the draw from the game server, the bracket across log-ins, prizes. Sits on
// "UIManager" beside uimanager and reads and writes its fields (gems, gold, the tournament panels).
#include <array>
#include <string>
#include <vector>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/ports/tournament_port.hpp"
#include "velkarn/tournament/bracket.hpp"

namespace velkarn::management {
class uimanager;
}

namespace velkarn::tournament {

// The main screen reaches it through ports::TournamentPort.
class Tournament : public vk::Component, public ports::TournamentPort {
  public:
    // ---- scene-set ----
    std::vector<int> JoiningPrices;    // gems, at number - 1
    std::vector<int> EachTourneyRank;  // rank value, at the number itself; entry 0 unused
    std::vector<int> GemPrizesFirst, GoldPrizesFirst, GemPrizesSecond, GoldPrizesSecond;  // at number - 1
    std::vector<std::string> TournamentNames;                                             // at number - 1
    std::string UnknownTeam = "flag_unknown";
    std::string ConclusionTemplate;  // with "POSITION", "REWARD" and "TYPE"
    std::string SureJoinTemplate;    // with "XXX" for the price
    std::string DrawFailedTemplate;  // with "XXX" for the refunded gems
    std::string EmptyRanksTemplate;
    vk::Ref<vk::GameObject> TourneyLadderUI, SureToResign, TournamentConclusion, TourneyFinishedWhileAFK;
    vk::Ref<vk::GameObject> SureJoinTourney, TourneyDrawFailed;
    vk::Ref<vk::UIText> TournamentConclusionText, SureJoinTourneyText, TourneyDrawFailedText;
    std::array<vk::Ref<vk::UIImage>, kSlots> TeamFlags;
    std::array<vk::Ref<vk::UIText>, kSlots> TeamInitials;
    std::array<vk::Ref<vk::GameObject>, kSlots> LostImages;
    std::array<vk::Ref<vk::UIImage>, kFirstRoundSlots> TeamOutlines;
    vk::Color OutlineEnemy{0.85f, 0.25f, 0.25f, 1}, OutlineFriendly{0.25f, 0.8f, 0.35f, 1};
    std::array<vk::Ref<vk::GameObject>, 3> LadderButtons;
    std::array<vk::Ref<vk::UIButton>, 5> TourneyButtons;  // ATourney1 to ATourney5
    std::array<int, kFirstRoundSlots> DirectEnemyIndex = kDirectEnemyIndex;
    bool isSameTeam = false;

    // ---- state ----
    int ChosenTourney = 0;
    int TourneyStage = 0;
    int TournamentLevel = 0;
    int TourneyRank = 0;
    std::vector<int> AllEnemyRanks, AllEnemyFlags, AllEnemyGames;
    std::vector<std::string> AllEnemyNames, AllEnemyNamesAbbr;
    std::vector<int> ChosenEnemyRanks, ChosenEnemyFlags, ChosenEnemyGames;
    std::vector<std::string> ChosenEnemyNames, ChosenEnemyNamesAbbr;
    std::string value;
    bool drawInFlight = false;
    int paidForDraw = 0;  // gems taken for the draw in flight, given back if it fails

    void awake() override;

    // ---- the menu (buttons of the same names) ----
    void OpenTournaments();  // the "Tournament" button
    void ATourney(int number);
    void ToTourneyList();
    void TourneyBack();
    void TourneySignUp();
    void ASurePayTourney();
    void ANotSureJoinTourney();

    // ---- the bracket ----
    void StartTournament();
    void ResetTourney();
    void ContinueTourney() override;
    void RegetEnemies(int stage);
    void SetNamesAndFlags(int stage);
    void ContinueToGame();
    void Resign();
    void WasSureToResign();
    void WasNotSureToResign();
    void TourneyFinish();
    void TourneyConcludedAFK();
    void ShowConclusion();
    void CloseDrawFailed();
    void UpdateTournamentLevel() override;
    void SetSameTeam() override { isSameTeam = true; }
    std::string GetAbbrName(const std::string& name) const;

    // ---- the draw and the prizes ----
    vk::Routine FindEnemy(int Rank);
    void SaveEnemies(int EnemyIndex);
    std::string GetDataValue(const std::string& data, const std::string& index);
    void AssignPrices(int position, int TournamentType);
    // Fills the conclusion text for a placing; the prize it names (none below second place).
    Prize ShowPlacing(int position, int TournamentType);

    // Every handler by its button's name.
    static const std::vector<std::pair<std::string, void (Tournament::*)()>>& Handlers();

  private:
    management::uimanager* ui() const;
    int EntryPrice(int number) const;
    void ClearCandidates();
    void OpenBracket();
    void ShowDrawnTeams();
    void SetEnemyFromTeam(int k);
    void DrawFailed();
    void UploadAccount();
    static void Show(const vk::Ref<vk::GameObject>& obj, bool shown);
};

// Builds the tournament panels under the canvas and the component on the UIManager object, from
// assets/tournament/tournaments.json. Returns null (and says why in `error`) on broken content.
Tournament* build_tournament_ui(vk::World& world, vk::GameObject& canvas, vk::GameObject& ui_manager,
                                const std::string& assets_dir, std::string* error = nullptr);

// Adds the tournament panels to every build of the management scene (index 0).
void register_tournament_panels(vk::World& world, const std::string& assets_dir);

}  // namespace velkarn::tournament
