#pragma once
// The lab's panel on the main screen: the "LAB" button and a panel of its own (assets/lab/panel.json)
// where the player picks an opponent and a variant, runs the paired matches on the world's job
// runner with a progress bar and a cancel button, reads the figures, and may apply the variant's
// strategy. Nothing else of the profile is ever written, nothing is paid and nothing is sent.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/lab/lab.hpp"

namespace velkarn::lab {

class LabPanel : public vk::Component {
  public:
    vk::Ref<vk::GameObject> Panel;
    std::vector<vk::Ref<vk::UIText>> Values;  // by row, as kRows in the .cpp
    vk::Ref<vk::UIImage> ProgressBar;
    vk::Ref<vk::UIText> ProgressText, TeamLine, VariantLine, Verdict, TeamMedians, VariantMedians, GoldTitle,
        Note;
    std::vector<vk::Ref<vk::UIImage>> GoldBars;
    vk::Rect gold_area{};  // where the bars stand, in the bars' parent's space

    Opponent opponent;  // Stored when the profile has one, else a rank
    // Teams of the ladder the game last downloaded nearest the team's rank, as opponents to choose.
    std::vector<Opponent> ladder_teams;
    Variant variant;
    // The variant's heroes by role; empty: the player's main hero. All empty: drafted as usual.
    std::array<std::string, 5> picks;
    int pick_role = 0;    // the role whose hero LabPick changes
    int train_role = -1;  // -1: no training
    int train_stat = 1;
    int signing_slot = -1;  // -1: nobody from the market
    int matches = 200;
    std::shared_ptr<LabRun> run;

    // Button handlers.
    void OpenLab();
    void CloseLab();
    void RunLab();
    void CancelLab();
    void ApplyLab();
    void Cycle(const std::string& row);
    void LabRankDown();
    void LabRankUp();

    void update() override;
    void on_destroy() override;

    void RefreshValues();

    // The variant's five heroes, or none when it drafts as usual.
    std::vector<std::string> VariantPicks();

  private:
    LabSetup MakeSpec();
    void ReadLadder();
    void CycleOpponent();
    void CyclePick();
    void ShowFigures(const LabFigures& f);
    void ClearFigures();
    void Say(const std::string& what);
    bool shown_ = false;
};

// Adds the button and the panel to every load of the main screen.
void register_lab_panel(vk::World& world, const std::string& assets_dir);

}  // namespace velkarn::lab
