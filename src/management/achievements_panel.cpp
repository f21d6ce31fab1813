/*
 * Turns counters in the key-value store into achievement progress and pays each reward once. The
 * table ties an achievement number to the store key that marks it claimed, and start, update and
 * Claim all go by that key. start hides what was claimed earlier, update recomputes progress and
 * opens a claim button when an aim is first met, and Claim then adds the reward to the stored
 * balance and sets the key. AchieveComplete links the last two: update sets it, and Claim pays
 * nothing without it.
 */
#include "velkarn/management/achievements_panel.hpp"

#include <algorithm>

#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

// The index is also the position in the panel's arrays; 8 has no row, so loops over the table pass
// over that slot. The claim key carries the index itself but the handler name carries index plus
// one: achievement 3 pairs hasClaimed3 with ClaimAch4.
const std::vector<AchievementDef>& achievement_table() {
    static const std::vector<AchievementDef> t = {
        {1, Reward::Gems, "hasClaimed1", "ClaimAch2"}, {2, Reward::Gems, "hasClaimed2", "ClaimAch3"},
        {3, Reward::Gold, "hasClaimed3", "ClaimAch4"}, {4, Reward::Gold, "hasClaimed4", "ClaimAch5"},
        {5, Reward::Gems, "hasClaimed5", "ClaimAch6"}, {6, Reward::Gold, "hasClaimed6", "ClaimAch7"},
        {7, Reward::Gold, "hasClaimed7", "ClaimAch8"}, {9, Reward::Gems, "hasClaimed9", "ClaimAch10"},
    };
    return t;
}

namespace {
// Points into the static table, so the result stays valid for the whole run; null for an index
// without a row, such as 8.
const AchievementDef* def_of(int index) {
    for (const auto& d : achievement_table())
        if (d.index == index) return &d;
    return nullptr;
}

// Sums the levels that KeepLevelsCurrent writes, so update has to call that before it asks for the
// progress of achievement 6.
int team_level_sum(vk::KeyValueStore& store) {
    int sum = 0;
    for (const char* r : kRoles) sum += store.get_int(std::string("My") + r + "Level");
    return sum;
}
}  // namespace

// fill is not clamped here and can pass 1: 20000 fans give about 2. met is decided from the whole
// number rather than from fill, so rounding in the factors cannot delay it. An index without a
// case returns the default result.
AchievementProgress achievement_progress(int index, vk::KeyValueStore& store, int fans) {
    AchievementProgress p;
    switch (index) {
        case 1:
            p.fill = static_cast<float>(fans) * 0.0001f;
            p.met = fans > 9999;
            break;
        case 2: {
            const int rank = store.get_int("MyTeamRank");
            // At rank 300 this gives 0.99999, just short of 1, although met is already true.
            p.fill = static_cast<float>(rank) * 0.0033333f;
            p.met = rank >= 300;
            break;
        }
        case 3: {
            const int run = store.get_int("WinsInARow");
            p.fill = static_cast<float>(run) * 0.2f;
            p.met = run > 4;
            break;
        }
        case 4: {  // our own aim: a first signing from the market
            const int bought = store.get_int("MarketPlayersBought");
            p.fill = bought >= 1 ? 1.f : 0.f;
            p.met = bought >= 1;
            break;
        }
        case 5: {
            const int games = store.get_int("MyTotalGames");
            p.fill = static_cast<float>(games) * 0.01f;
            p.met = games >= 100;
            break;
        }
        case 6: {
            const int sum = team_level_sum(store);
            p.fill = static_cast<float>(sum) / 100.f;
            p.met = sum >= 100;
            break;
        }
        case 7: {  // our own aim: the daily bonus taken on five days
            const int claims = store.get_int("DailyBonusClaims");
            p.fill = static_cast<float>(claims) * 0.2f;
            p.met = claims >= 5;
            break;
        }
        case 9: {
            const int watched = store.get_int("MatchesWatched");
            p.fill = static_cast<float>(watched) * 0.04f;
            p.met = watched >= 25;
            break;
        }
        default:
            break;
    }
    return p;
}

// The names are those in the last column of achievement_table, so a new row there needs its pair
// here as well.
const std::vector<std::pair<std::string, void (Achievements::*)()>>& Achievements::Handlers() {
    static const std::vector<std::pair<std::string, void (Achievements::*)()>> h = {
        {"ClaimAch2", &Achievements::ClaimAch2}, {"ClaimAch3", &Achievements::ClaimAch3},
        {"ClaimAch4", &Achievements::ClaimAch4}, {"ClaimAch5", &Achievements::ClaimAch5},
        {"ClaimAch6", &Achievements::ClaimAch6}, {"ClaimAch7", &Achievements::ClaimAch7},
        {"ClaimAch8", &Achievements::ClaimAch8}, {"ClaimAch10", &Achievements::ClaimAch10},
    };
    return h;
}

void Achievements::start() {
    if (auto* u = get<uimanager>()) uiscr = u->ref<uimanager>();
    // update shows a button again once it finds the aim met and not yet claimed.
    for (auto& b : ClaimButtons) Show(b, false);
    auto& store = world().store();
    for (const auto& d : achievement_table())
        if (store.get_int(d.claim_key) == 1) Show(achieveContent[static_cast<std::size_t>(d.index)], false);
}

void Achievements::KeepLevelsCurrent() {
    auto& store = world().store();
    for (const char* r : kRoles) {
        const std::string my = std::string("My") + r;
        // Whole-number division: 99 experience is level 0 and 250 is level 2.
        const int level = store.get_int(my + "Exp") / 100;
        // Runs on every update, so the store is written only when the level has changed.
        if (store.get_int(my + "Level") != level) store.set_int(my + "Level", level);
    }
}

void Achievements::update() {
    // This is the count left by earlier updates; an aim first met in the loop below shows up here
    // on the next one.
    if (ClaimAchievements > 0) {
        Show(ClaimAchievementNotif, true);
        if (ClaimTxt) ClaimTxt->text = std::to_string(ClaimAchievements);
    } else {
        Show(ClaimAchievementNotif, false);
    }
    KeepLevelsCurrent();
    auto& store = world().store();
    const int fans = uiscr ? uiscr->Fans : store.get_int("MyFans");
    // Counted from zero, while the other arrays here use the achievement number directly:
    // achievement 3 fills fills[2] but ProgressBars[3]. The unused slot for 8 keeps 9 in its
    // place.
    float* fills[] = {&FillAmount1, &FillAmount2, &FillAmount3, &FillAmount4, &FillAmount5,
                      &FillAmount6, &FillAmount7, &FillAmount8, &FillAmount9, &FillAmount10};
    for (const auto& d : achievement_table()) {
        if (store.get_int(d.claim_key) == 1) continue;
        const auto i = static_cast<std::size_t>(d.index);
        const AchievementProgress p = achievement_progress(d.index, store, fans);
        *fills[i - 1] = p.fill;
        if (auto* bar = ProgressBars[i].get()) bar->fill_amount = std::clamp(p.fill, 0.f, 1.f);
        if (auto* t = RewardText[i].get()) t->text = std::to_string(RewardAmount[i]);
        // The flag lets this run once per aim; without it the count would grow on every update. It
        // also keeps the claim open if progress drops later, as when a run of five wins ends.
        if (p.met && !AchieveComplete[i]) {
            Show(ClaimButtons[i], true);
            AchieveComplete[i] = true;
            ClaimAchievements += 1;
        }
    }
}

void Achievements::Claim(int index) {
    const AchievementDef* d = def_of(index);
    if (!d) return;
    auto& store = world().store();
    const auto i = static_cast<std::size_t>(index);
    // A claim button is shown only once the aim was met; a second press (or a script) after the
    // claim pays nothing.
    if (store.get_int(d->claim_key) == 1 || !AchieveComplete[i]) return;
    // May be null; the reward still reaches the store then, and only the on-screen values and the
    // click are left out.
    uimanager* ui = uiscr.get();
    const int amount = RewardAmount[i];
    // Start from the stored balance: it is what every other writer keeps current.
    if (d->reward == Reward::Gems) {
        const int gems = store.get_int("MyGems") + amount;
        if (ui) ui->Gems = gems;
        store.set_int("MyGems", gems);
    } else {
        const float gold = store.get_float("MyGold") + static_cast<float>(amount);
        if (ui) ui->Money = gold;
        store.set_float("MyGold", gold);
    }
    Show(achieveContent[i], false);
    Show(ClaimButtons[i], false);
    // From now on update skips this achievement, start hides its content and a repeated Claim
    // returns early.
    store.set_int(d->claim_key, 1);
    if (ui) {
        ui->PlayClick();
        // Shown at once and sent with the account, so a log-in restore cannot take the reward back.
        ui->RecheckTeamResources();
    }
}

}  // namespace velkarn::management
