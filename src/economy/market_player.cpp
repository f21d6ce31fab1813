/*
 * Builds ten player offers from content lists, shows them and sells the selected one into the
 * profile. The index n of a name drives level, league and both prices, so the order of the name
 * list is the balance of the market. NewDayCheck decides whether UpdateMarket draws new offers or
 * reloads the stored ones; UpdateMarket fills the per-slot lists, and RefreshSelection copies one
 * slot to the detail panel and keeps its prices. A purchase takes two steps: a buy handler checks
 * the balance and opens the question, then SurePurchase checks again, takes the payment and writes
 * the player.
 */
#include "velkarn/economy/market_player.hpp"

#include <array>

namespace velkarn::economy {

namespace {

// Indexed by position number, so the order must match the content's positions. The entry becomes
// part of the profile key, as in "MyTopName".
constexpr std::array<const char*, 5> kInfix = {"Top", "Jung", "Mid", "Supp", "ADC"};
constexpr std::size_t kMaxNames = 101;  // a later name would give a negative level and price

// Slots count from zero here: slot 3 keeps its name index under "MarketP3PlayerNumb".
std::string slot_key(int j, const char* what) {
    return "MarketP" + std::to_string(j) + what;
}

// A failure part way through leaves the earlier texts in `out`, so the list may be used only after
// a true result.
bool read_list(const nlohmann::json& doc, const char* key, std::vector<std::string>& out,
               std::string& error) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_array()) {
        error = std::string("market content: \"") + key + "\" must be a list of texts";
        return false;
    }
    out.clear();
    for (const auto& v : *it) {
        if (!v.is_string()) {
            error = std::string("market content: \"") + key + "\" holds something that is not a text";
            return false;
        }
        out.push_back(v.get<std::string>());
    }
    return true;
}

}  // namespace

std::optional<MarketContent> parse_market_content(const nlohmann::json& doc, std::string& error) {
    if (!doc.is_object()) {
        error = "market content: not a JSON object";
        return std::nullopt;
    }
    MarketContent c;
    // The checks stop at the first list that fails, so `error` keeps the message for that one.
    if (!read_list(doc, "names", c.names, error) || !read_list(doc, "positions", c.positions, error) ||
        !read_list(doc, "position_sprites", c.position_sprites, error) ||
        !read_list(doc, "medals", c.medals, error))
        return std::nullopt;
    if (doc.contains("icons") && !read_list(doc, "icons", c.icons, error)) return std::nullopt;
    // An explicit icon list wins; the count is looked at only when that list is absent or empty.
    if (c.icons.empty() && doc.contains("icon_count")) {
        // A numbered run of portrait sprites: "portrait_0" upwards.
        const auto& n = doc["icon_count"];
        if (!n.is_number_integer() || n.get<int>() < 2 || n.get<int>() > 1000) {
            error = "market content: \"icon_count\" must be a whole number from 2 to 1000";
            return std::nullopt;
        }
        std::string prefix = doc.value("icon_prefix", std::string("portrait_"));
        for (int i = 0; i < n.get<int>(); ++i) c.icons.push_back(prefix + std::to_string(i));
    }
    // Two is the least because the last name is never offered: a shorter list would leave
    // UpdateMarket nothing to draw from.
    if (c.names.size() < 2 || c.names.size() > kMaxNames) {
        error = "market content: the name list must hold 2 to 101 names, it holds " +
                std::to_string(c.names.size());
        return std::nullopt;
    }
    if (c.icons.size() < 2) {
        error = "market content: at least two portraits are needed";
        return std::nullopt;
    }
    if (c.positions.size() != 5 || c.position_sprites.size() != 5) {
        error = "market content: five positions and five position pictures are needed, Top to ADC";
        return std::nullopt;
    }
    if (c.medals.size() != 6) {
        error = "market content: six league medals are needed, Bronze to Challenger";
        return std::nullopt;
    }
    return c;
}

// Whole-number division gives neighbouring names the same level: n = 0 gives 25, n = 37 gives 63 /
// 4 = 15, and n = 99 gives 0.
int market_level(int n) {
    return (100 - n) / 4;
}

// In whole levels the steps are 0-2, 3-5, 6-8, 9-12, 13-17 and 18 upwards. Level 5 makes 500 and
// stays in league 1, while level 6 makes 600 and enters league 2.
int market_league_index(int level) {
    const int v = level * 100;
    if (v < 251) return 0;
    if (v < 501) return 1;
    if (v <= 800) return 2;
    if (v <= 1200) return 3;
    if (v <= 1700) return 4;
    return 5;
}

// The product is formed before the halving, so only the final result is rounded down: n = 50 gives
// 2500 / 2 = 1250, and n = 95 gives 25 / 2 = 12.
int market_gem_price(int n) {
    return (100 - n) * (100 - n) / 2;
}
// The cube makes gold prices climb faster than gem prices: n = 50 costs 62,500 gold and n = 0
// costs 500,000.
int market_gold_price(int n) {
    return (100 - n) * (100 - n) * (100 - n) / 2;
}

// The fixed width lets SurePurchase join stats without separators. A level of at most 25 gives at
// most 125 points, so a market stat never needs a fourth digit.
std::string stat_field(int value) {
    std::string s = std::to_string(value);
    if (s.size() == 1) return "00" + s;
    if (s.size() == 2) return "0" + s;
    return s;
}

const std::vector<std::pair<std::string, void (playerMarket::*)()>>& playerMarket::Handlers() {
    static const std::vector<std::pair<std::string, void (playerMarket::*)()>> h = {
        {"P1", &playerMarket::P1},
        {"P2", &playerMarket::P2},
        {"P3", &playerMarket::P3},
        {"P4", &playerMarket::P4},
        {"P5", &playerMarket::P5},
        {"P6", &playerMarket::P6},
        {"P7", &playerMarket::P7},
        {"P8", &playerMarket::P8},
        {"P9", &playerMarket::P9},
        {"P10", &playerMarket::P10},
        {"PlayerBuyGems", &playerMarket::PlayerBuyGems},
        {"PlayerBuyGold", &playerMarket::PlayerBuyGold},
        {"SurePurchase", &playerMarket::SurePurchase},
        {"NotSurePurchase", &playerMarket::NotSurePurchase},
    };
    return h;
}

void playerMarket::start() {
    // This must come first, because it sets the flag that tells UpdateMarket to draw instead of
    // reload.
    NewDayCheck();
    UpdateMarket();
}

void playerMarket::NewDayCheck() {
    auto& store = world().store();
    const int d = world().platform().day_of_month();
    if (d != store.get_int("MarketNewDay")) {
        store.set_int("MarketNewDay", d);
        getNewPlayers = true;
    }
}

// A missing label or a list shorter than the layout is passed over, so a scene need not hold every
// element.
void playerMarket::SetText(const std::vector<vk::Ref<vk::UIText>>& list, std::size_t i,
                           const std::string& text) {
    if (i < list.size() && list[i]) list[i]->text = text;
}

void playerMarket::SetSprite(const std::vector<vk::Ref<vk::UIImage>>& list, std::size_t i,
                             const std::string& sprite) {
    if (i < list.size() && list[i]) list[i]->sprite = sprite;
}

void playerMarket::UpdateMarket() {
    if (AllNames.size() < 2 || AllIcons.size() < 2 || Positions.empty()) return;  // no content: no market
    auto& store = world().store();
    auto& rnd = world().random();
    // With 101 names the highest index on offer is 99.
    const int last_name = static_cast<int>(AllNames.size()) - 2;  // the last entries are never offered
    const int last_icon = static_cast<int>(AllIcons.size()) - 2;

    chosenPlayersNumb.assign(kMarketSlots, 0);
    chosenIconNumb.assign(kMarketSlots, 0);
    chosenPlayers.assign(kMarketSlots, {});
    chosenIcons.assign(kMarketSlots, {});
    for (int j = 0; j < kMarketSlots; ++j) {
        int n = 0, icon = 0;
        // Each slot is drawn on its own, so two slots can offer the same name or portrait. Storing
        // the indexes lets a later build on the same day show the same offers.
        if (getNewPlayers) {
            n = rnd.range(0, last_name);
            icon = rnd.range(0, last_icon);
            store.set_int(slot_key(j, "PlayerNumb"), n);
            store.set_int(slot_key(j, "IconNumb"), icon);
        } else {
            n = store.get_int(slot_key(j, "PlayerNumb"));
            icon = store.get_int(slot_key(j, "IconNumb"));
            // A stored slot the lists cannot show (edited profile, shorter lists) gets a fresh draw.
            if (n < 0 || n > last_name) {
                n = rnd.range(0, last_name);
                store.set_int(slot_key(j, "PlayerNumb"), n);
            }
            if (icon < 0 || icon > last_icon) {
                icon = rnd.range(0, last_icon);
                store.set_int(slot_key(j, "IconNumb"), icon);
            }
        }
        chosenPlayersNumb[j] = n;
        chosenIconNumb[j] = icon;
        chosenPlayers[j] = AllNames[static_cast<std::size_t>(n)];
        chosenIcons[j] = AllIcons[static_cast<std::size_t>(icon)];
    }
    getNewPlayers = false;

    // The second pass derives the rest from the chosen indexes. Position, points, age and stats
    // are not stored, so another build changes them even when the names stay.
    AllPlayerLevels.assign(kMarketSlots, 0);
    AllPlayerPositions.assign(kMarketSlots, 0);
    AllPlayerLeague.assign(kMarketSlots, {});
    AllPlayerPoints.assign(kMarketSlots, 0);
    AllPlayerAge.assign(kMarketSlots, 0);
    AllPlayerGemPrice.assign(kMarketSlots, 0);
    AllPlayerGoldPrice.assign(kMarketSlots, 0);
    // The stats are appended below, so the list must be emptied first or slot i would no longer
    // start at entry 8i.
    AllPlayerStats.clear();
    for (int i = 0; i < kMarketSlots; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const int n = chosenPlayersNumb[ui];
        const int level = market_level(n);
        AllPlayerLevels[ui] = level;
        SetText(AllUIText, 3 * ui, std::to_string(level));

        const int p = rnd.range(0, static_cast<int>(Positions.size()) - 1);
        AllPlayerPositions[ui] = p;
        SetText(AllUIText, 3 * ui + 1, Positions[static_cast<std::size_t>(p)]);
        SetText(AllUIText, 3 * ui + 2, chosenPlayers[ui]);
        SetSprite(AllUIIcons, 2 * ui + 1, chosenIcons[ui]);

        const int league = market_league_index(level);
        if (static_cast<std::size_t>(league) < Medals.size())
            SetSprite(AllUIIcons, 2 * ui, Medals[static_cast<std::size_t>(league)]);
        AllPlayerLeague[ui] = kMarketLeagues[league];

        // The points stay below 100 because SurePurchase packs them under the level in one number.
        AllPlayerPoints[ui] = rnd.range(0, 98);
        AllPlayerAge[ui] = rnd.range(18, 24);
        AllPlayerGemPrice[ui] = market_gem_price(n);
        AllPlayerGoldPrice[ui] = market_gold_price(n);

        // The level's skill points go to the seven stats by counting where c draws fall; what is
        // not drawn stays free.
        const int points = 5 * level;
        // The guard avoids an upside-down range at level 0. At level 15 there are 75 points: a c
        // of 40 leaves 35 free and spreads 40, so the slot's eight entries still add up to 75.
        const int c = points > 0 ? rnd.range(0, points - 1) : 0;
        AllPlayerStats.push_back(points - c);
        std::array<int, 7> counts{};
        // Seven bands of ten values make the stats equally wide targets; a draw of 37 falls in
        // band 3.
        for (int k = 0; k < c; ++k) counts[static_cast<std::size_t>(rnd.range(0, 69) / 10)] += 1;
        for (int v : counts) AllPlayerStats.push_back(v);
    }
    // This comes last because the selection reads the lists filled above.
    RefreshSelection(1);
}

void playerMarket::RefreshSelection(int player) {
    // The player number counts from 1, as on the buttons, while the lists count from 0. A number
    // out of range, or a market not yet built, leaves the old selection as it was.
    if (!Built() || player < 1 || player > kMarketSlots) return;
    chosenPlayerIndex = player;
    const auto i = static_cast<std::size_t>(player - 1);
    const auto p = static_cast<std::size_t>(AllPlayerPositions[i]);
    if (p < PositionSprites.size()) SetSprite(ChosePlayerUIIcons, 0, PositionSprites[p]);
    SetText(ChosePlayerUIText, 0, "Name: " + chosenPlayers[i]);
    SetText(ChosePlayerUIText, 1, "Age: " + std::to_string(AllPlayerAge[i]));
    SetText(ChosePlayerUIText, 2, "Position: " + (p < Positions.size() ? Positions[p] : std::string()));
    SetText(ChosePlayerUIText, 3, AllPlayerLeague[i] + ", " + std::to_string(AllPlayerPoints[i]) + " pts");
    SetText(ChosePlayerUIText, 4, "Level " + std::to_string(AllPlayerLevels[i]));
    for (std::size_t e = 0; e < kStatsPerSlot; ++e)
        SetText(ChosePlayerUIText, 5 + e, std::to_string(AllPlayerStats[kStatsPerSlot * i + e]));
    SetText(ChosePlayerUIText, 13, std::to_string(AllPlayerGemPrice[i]) + " Gems");
    SetText(ChosePlayerUIText, 14, std::to_string(AllPlayerGoldPrice[i]) + " Gold");
    // The buy handlers and SurePurchase work from these two copies, so they must change together
    // with chosenPlayerIndex.
    chosenPlayerGems = AllPlayerGemPrice[i];
    chosenPlayerGold = AllPlayerGoldPrice[i];
}

void playerMarket::PlayerBuyGems() {
    if (!Built()) return;
    if (world().store().get_int("MyGems") < chosenPlayerGems) {
        if (ShowNoGems) ShowNoGems();
        return;
    }
    // Nothing is paid yet; this only records the currency for SurePurchase to charge once the
    // question is answered.
    WithGold = false;
    if (SurePurchasePlayer) SurePurchasePlayer->set_active(true);
}

void playerMarket::PlayerBuyGold() {
    if (!Built()) return;
    if (world().store().get_float("MyGold") < static_cast<float>(chosenPlayerGold)) {
        if (ShowNoGold) ShowNoGold();
        return;
    }
    WithGold = true;
    if (SurePurchasePlayer) SurePurchasePlayer->set_active(true);
}

void playerMarket::NotSurePurchase() {
    if (SurePurchasePlayer) SurePurchasePlayer->set_active(false);
}

void playerMarket::SurePurchase() {
    if (SurePurchasePlayer) SurePurchasePlayer->set_active(false);
    if (!Built() || chosenPlayerIndex < 1 || chosenPlayerIndex > kMarketSlots) return;
    auto& store = world().store();

    // The balance may have moved while the question was open (a log-in restore): never let it go
    // below zero, say so instead.
    if (WithGold) {
        const float gold = store.get_float("MyGold");
        if (gold < static_cast<float>(chosenPlayerGold)) {
            if (ShowNoGold) ShowNoGold();
            return;
        }
        store.set_float("MyGold", gold - static_cast<float>(chosenPlayerGold));
    } else {
        const int gems = store.get_int("MyGems");
        if (gems < chosenPlayerGems) {
            if (ShowNoGems) ShowNoGems();
            return;
        }
        store.set_int("MyGems", gems - chosenPlayerGems);
    }

    AllPlayerStatsComb.clear();
    for (int v : AllPlayerStats) AllPlayerStatsComb.push_back(stat_field(v));
    const auto k = static_cast<std::size_t>(chosenPlayerIndex);
    chosenPlayerStats.clear();
    // Entry 0, the free points, is left out, so the text holds the seven stats at three digits
    // each, 21 characters. For player 3 the loop reads entries 17 to 23.
    for (std::size_t e = 1; e < kStatsPerSlot; ++e)
        chosenPlayerStats += AllPlayerStatsComb[kStatsPerSlot * (k - 1) + e];

    const auto i = k - 1;
    const auto p = static_cast<std::size_t>(AllPlayerPositions[i]);
    if (p < kInfix.size()) {
        const std::string my = std::string("My") + kInfix[p];
        store.set_string(my + "Name", chosenPlayers[i]);
        store.set_int(my + "Icon", chosenIconNumb[i]);
        store.set_string(my + "Stats", chosenPlayerStats);
        // Level and points share one number: level 12 with 45 points is stored as 1245.
        store.set_int(my + "Exp", AllPlayerLevels[i] * 100 + AllPlayerPoints[i]);
        store.set_int(my + "Age", AllPlayerAge[i]);
    }
    // Counted for the market achievement.
    store.set_int("MarketPlayersBought", store.get_int("MarketPlayersBought") + 1);
    if (RefreshScreen) RefreshScreen();
}

}  // namespace velkarn::economy
