#pragma once
// The player market: ten offered players, bought with gold or gems, each replacing the team's
// player of the same role. Which names and portraits are offered changes once per day of the month
// and is kept in the profile; position, age, league points and stats are drawn at every build.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::economy {

inline constexpr int kMarketSlots = 10;
inline constexpr int kStatsPerSlot = 8;  // the remainder value, then the seven stats
inline constexpr const char* kMarketLeagues[6] = {"Bronze",   "Silver",  "Gold",
                                                  "Platinum", "Diamond", "Challenger"};

// The lists the market panel addresses by index.
struct MarketContent {
    std::vector<std::string> names;             // AllNames, best first; at most 101
    std::vector<std::string> icons;             // AllIcons, sprite ids by portrait number
    std::vector<std::string> positions;         // Top, Jungle, Mid, Support, ADC
    std::vector<std::string> position_sprites;  // one per position
    std::vector<std::string> medals;            // six, Bronze to Challenger
};

// Reads the market's content; empty with the reason in `error` when something is missing or wrong.
std::optional<MarketContent> parse_market_content(const nlohmann::json& doc, std::string& error);

// The pure rules, shared by the component and its tests.
int market_level(int name_index);       // (100 - n) / 4
int market_league_index(int level);     // 0 Bronze .. 5 Challenger
int market_gem_price(int name_index);   // (100 - n)^2 / 2
int market_gold_price(int name_index);  // (100 - n)^3 / 2
std::string stat_field(int value);      // at least three digits: 7 -> "007"

class playerMarket : public vk::Component {
  public:
    // ---- scene-set ----
    std::vector<std::string> AllNames, AllIcons, Positions, PositionSprites, Medals;
    std::vector<vk::Ref<vk::UIText>> AllUIText;            // three per slot: level, position, name
    std::vector<vk::Ref<vk::UIImage>> AllUIIcons;          // two per slot: medal, portrait
    std::vector<vk::Ref<vk::UIText>> ChosePlayerUIText;    // the detail panel, 15
    std::vector<vk::Ref<vk::UIImage>> ChosePlayerUIIcons;  // the detail panel's position picture
    vk::Ref<vk::GameObject> SurePurchasePlayer;
    // The main screen's side of the market (its uimanager): the two "not enough" panels and the
    // refresh after a purchase. Left empty, the call is skipped.
    std::function<void()> ShowNoGems, ShowNoGold, RefreshScreen;

    // ---- per slot, filled by UpdateMarket ----
    std::vector<int> chosenPlayersNumb, chosenIconNumb;
    std::vector<std::string> chosenPlayers, chosenIcons;
    std::vector<int> AllPlayerLevels, AllPlayerPositions;
    std::vector<std::string> AllPlayerLeague;
    std::vector<int> AllPlayerPoints, AllPlayerAge, AllPlayerGemPrice, AllPlayerGoldPrice;
    std::vector<int> AllPlayerStats;  // slot i owns entries 8i .. 8i + 7

    // ---- selection ----
    int chosenPlayerIndex = 0;  // 1 to 10
    int chosenPlayerGems = 0, chosenPlayerGold = 0;
    bool WithGold = false;
    std::string chosenPlayerStats;
    std::vector<std::string> AllPlayerStatsComb;
    bool getNewPlayers = false;

    void start() override;

    void NewDayCheck();
    void UpdateMarket();
    void RefreshSelection(int player);
    void P1() { RefreshSelection(1); }
    void P2() { RefreshSelection(2); }
    void P3() { RefreshSelection(3); }
    void P4() { RefreshSelection(4); }
    void P5() { RefreshSelection(5); }
    void P6() { RefreshSelection(6); }
    void P7() { RefreshSelection(7); }
    void P8() { RefreshSelection(8); }
    void P9() { RefreshSelection(9); }
    void P10() { RefreshSelection(10); }
    void PlayerBuyGems();
    void PlayerBuyGold();
    void SurePurchase();
    void NotSurePurchase();

    // Every handler by its button's name.
    static const std::vector<std::pair<std::string, void (playerMarket::*)()>>& Handlers();

  private:
    void SetText(const std::vector<vk::Ref<vk::UIText>>& list, std::size_t i, const std::string& text);
    void SetSprite(const std::vector<vk::Ref<vk::UIImage>>& list, std::size_t i, const std::string& sprite);
    bool Built() const { return AllPlayerLevels.size() == static_cast<std::size_t>(kMarketSlots); }
};

}  // namespace velkarn::economy
