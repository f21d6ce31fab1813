#pragma once
// The shop's operations (grants, energy refill, the fan campaign, the stats reset, renaming) and
// the renaming panel's save.
#include <string>
#include <vector>

#include "velkarn/engine/world.hpp"

namespace velkarn::management {

class uimanager;

class ShopPanel : public vk::Component {
  public:
    // ---- scene-set amounts ----
    int SmallGemsAmount = 10, BigGemsAmount = 50;
    float SmallCashAmount = 2000, BigCashAmount = 10000;
    int CampaignFans = 500;
    // The first of the five renaming inputs in the screen's input list (Top, then to ADC).
    std::size_t FirstRenameInput = 6;
    std::size_t RenamePanel = 32;

    void SmallGems() { AddGems(SmallGemsAmount); }
    void BigGems() { AddGems(BigGemsAmount); }
    void SmallCash() { AddGold(SmallCashAmount); }
    void BigCash() { AddGold(BigCashAmount); }
    void AnEnergyBoost();
    void AMarketingCampaign();
    void APlayerStatsReset();
    void APlayerNamesReset();
    void SaveNewNames();
    void CloseRenaming();
    // No video player ships with the game; these stay click-only and have no button.
    void WatchVideoAdvCoins();
    void WatchVideoAdvGems();

    static const std::vector<std::pair<std::string, void (ShopPanel::*)()>>& Handlers();

  private:
    uimanager* ui() const;
    void AddGems(int amount);
    void AddGold(float amount);
};

}  // namespace velkarn::management
