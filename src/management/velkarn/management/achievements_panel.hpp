#pragma once
// Aims with a reward each, claimed once. Progress is worked out every frame; an aim met is noticed
// once per scene load and counted on the badge until the scene loads again.
#include <string>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::management {

class uimanager;

inline constexpr int kAchievementSlots = 10;

enum class Reward { None, Gems, Gold };

// The fixed table: which index pays what, under which claim key, through which handler.
struct AchievementDef {
    int index;
    Reward reward;
    const char* claim_key;
    const char* handler;
};
const std::vector<AchievementDef>& achievement_table();

// Progress of one index from the profile (and the screen's fan count); `met` says the aim holds.
struct AchievementProgress {
    float fill = 0;
    bool met = false;
};
AchievementProgress achievement_progress(int index, vk::KeyValueStore& store, int fans);

class Achievements : public vk::Component {
  public:
    int ClaimAchievements = 0;
    vk::Ref<vk::GameObject> ClaimAchievementNotif;
    vk::Ref<vk::UIText> ClaimTxt;
    std::vector<vk::Ref<vk::GameObject>> achieveContent =
        std::vector<vk::Ref<vk::GameObject>>(kAchievementSlots);
    std::vector<vk::Ref<vk::GameObject>> ClaimButtons =
        std::vector<vk::Ref<vk::GameObject>>(kAchievementSlots);
    std::vector<vk::Ref<vk::UIText>> TextDescription = std::vector<vk::Ref<vk::UIText>>(kAchievementSlots);
    std::vector<vk::Ref<vk::UIText>> RewardText = std::vector<vk::Ref<vk::UIText>>(kAchievementSlots);
    std::vector<vk::Ref<vk::UIImage>> ProgressBars = std::vector<vk::Ref<vk::UIImage>>(kAchievementSlots);
    std::vector<int> RewardAmount = std::vector<int>(kAchievementSlots, 0);
    std::vector<bool> AchieveComplete = std::vector<bool>(kAchievementSlots, false);
    std::vector<int> AchieveAimNumber = std::vector<int>(kAchievementSlots, 0);
    vk::Ref<uimanager> uiscr;
    float FillAmount1 = 0, FillAmount2 = 0, FillAmount3 = 0, FillAmount4 = 0, FillAmount5 = 0,
          FillAmount6 = 0, FillAmount7 = 0, FillAmount8 = 0, FillAmount9 = 0, FillAmount10 = 0;

    void start() override;
    void update() override;

    void ClaimAch2() { Claim(1); }
    void ClaimAch3() { Claim(2); }
    void ClaimAch4() { Claim(3); }
    void ClaimAch5() { Claim(4); }
    void ClaimAch6() { Claim(5); }
    void ClaimAch7() { Claim(6); }
    void ClaimAch8() { Claim(7); }
    void ClaimAch10() { Claim(9); }
    void Claim(int index);

    // Writes "MyTopLevel" .. "MyADCLevel" from experience where they differ.
    void KeepLevelsCurrent();

    static const std::vector<std::pair<std::string, void (Achievements::*)()>>& Handlers();

  private:
    void Show(const vk::Ref<vk::GameObject>& o, bool on) {
        if (auto* g = o.get()) g->set_active(on);
    }
};

}  // namespace velkarn::management
