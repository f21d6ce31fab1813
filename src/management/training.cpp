// The players panel: the player on view, stat training on timers, instant finish for gems.
#include <string>

#include "velkarn/management/content.hpp"
#include "velkarn/management/text_format.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/vocab/keys.hpp"

namespace velkarn::management {

namespace {
// Cut-off between a running timer and an idle one. Idle stats are parked at 1'000'000'000 in
// uimanager.cpp, which has a constant of the same name and value; change the two together.
constexpr float kIdleBelow = 100'000'000.f;

// An unknown role falls back to index 0, so the caller needs no error path for it.
std::size_t role_index(std::string_view role) {
    for (std::size_t i = 0; i < 5; ++i)
        if (role == kRoles[i]) return i;
    return 0;
}

const char* role_label(std::string_view role) {
    if (role == "Jung") return "Position: Support";
    if (role == "Mid") return "Position: Melee";
    if (role == "Supp") return "Position: Ranged";
    if (role == "ADC") return "Position: Tank";
    return "Position: Bruiser";
}

// Bounds are inclusive: 250 is still Bronze and 251 is Silver.
std::string tier_text(int e) {
    const char* tier = e <= 250    ? "Bronze, "
                       : e <= 500  ? "Silver, "
                       : e <= 800  ? "Gold, "
                       : e <= 1200 ? "Platinum, "
                       : e <= 1700 ? "Diamond, "
                                   : "Challenger, ";
    int points = 0;
    if (e > 1700) {
        // Above 1700 the points keep growing past three digits: 1850 gives 850 and 2100 gives
        // 1100.
        points = e - 1000;
    } else {
        // The experience without its first digit; a one-digit value has no points.
        std::string digits = std::to_string(e);
        // 730 gives 30, and 1050 leaves "050", which stoi reads as 50. The size test keeps stoi
        // from getting an empty string, on which it throws.
        if (digits.size() > 1 && digits[0] != '-') points = std::stoi(digits.substr(1));
    }
    return std::string(tier) + std::to_string(points) + " pts";
}
}  // namespace

// The role must be stored before the refresh, because UpdatePlayerInfo takes the player from
// curPlayerCh and has no parameter for it.
void uimanager::SelectPlayer(const std::string& role) {
    PlayClick();
    curPlayerCh = role;
    UpdatePlayerInfo();
}

void uimanager::UpdatePlayerInfo() {
    auto& store = world().store();
    const std::string& p = curPlayerCh;
    const int e = store.get_int("My" + p + "Exp");
    if (auto* t = Text(11)) t->text = "Name: " + store.get_string("My" + p + "Name");
    if (auto* t = Text(13)) t->text = role_label(p);
    if (auto* t = Text(12)) t->text = "Age: " + std::to_string(store.get_int("My" + p + "Age"));
    if (auto* t = Text(14)) t->text = tier_text(e);
    // Each 100 experience is one level and the rest fills the bar: 730 shows level 7 with the bar
    // at 0.30.
    if (auto* t = Text(15)) t->text = "Level " + std::to_string(e / 100);
    if (auto* s = Sprite(9)) s->fill_amount = static_cast<float>(e % 100) * 0.01f;
    const std::string stats = store.get_string("My" + p + "Stats");
    int sum = 0;
    for (int n = 1; n <= 7; ++n) {
        const int v = stat_value(stats, n);
        sum += v;
        if (auto* t = Text(15 + static_cast<std::size_t>(n))) t->text = std::to_string(v);
    }
    // Each level grants five points and the seven stat values are what was spent. With 730
    // experience and stats adding up to 30, 7 * 5 - 30 leaves 5. Running trainings are not counted
    // here; TrainingDisplay takes them off.
    availablePoints = (e / 100) * 5 - sum;
    if (auto* t = Text(23)) t->text = std::to_string(availablePoints);
    for (std::size_t i = index_of(PanelId::AddStat1); i <= index_of(PanelId::AddStat7); ++i)
        ShowPanel(i, availablePoints > 0);
    const std::size_t r = role_index(p);
    // The size check covers a scene that supplies fewer pictures than roles; the old picture then
    // stays.
    if (auto* img = positionImage.get(); img && r < positionSprites.size()) img->sprite = positionSprites[r];
    LightPlayerOnView();
    TutorialNotice();
}

void uimanager::LightPlayerOnView() {
    static constexpr std::pair<const char*, const char*> kButtons[] = {{"Top", "PlayerTop"},
                                                                       {"Jung", "PlayerJung"},
                                                                       {"Mid", "PLayerMid"},
                                                                       {"Supp", "PlayerSupp"},
                                                                       {"ADC", "PlayerADC"}};
    for (const auto& [role, name] : kButtons) {
        vk::GameObject* o = world().find_any(name);
        auto* img = o ? o->get<vk::UIImage>() : nullptr;
        if (!img) continue;
        // try_emplace stores a colour only if the name has none yet, so the colour read before the
        // first tint is kept. Overwriting it on later calls would save the highlight as the
        // button's own colour.
        const vk::Color own = playerButtonColors.try_emplace(name, img->color).first->second;
        img->color = curPlayerCh == role ? vk::Color{0.23f, 0.45f, 0.86f, 1} : own;
    }
}

void uimanager::TrainingDisplay() {
    // Starts again from availablePoints on each call. Counting down the shared value itself would
    // lose points on every frame.
    pointsAvail = availablePoints;
    auto& remaining = StatTimers(curPlayerCh);
    auto& full = TotalStatTimers(curPlayerCh);
    for (std::size_t i = 0; i < 7 && i < remaining.size(); ++i) {
        auto* ui = i < statLoadingUI.size() ? statLoadingUI[i].get() : nullptr;
        if (remaining[i] < kIdleBelow) {
            // The bar shows the share already done: 75 s left of 300 s gives 0.75. A total of zero
            // or less shows a full bar and avoids the division.
            if (auto* img = i < statLoadImages.size() ? statLoadImages[i].get() : nullptr)
                img->fill_amount = full[i] > 0 ? 1 - remaining[i] / full[i] : 1;
            if (auto* t = i < statLoadTxt.size() ? statLoadTxt[i].get() : nullptr)
                t->text = std::to_string(static_cast<long long>(remaining[i])) + " s";
            if (ui) ui->set_active(true);
            // A running training reserves one point, because the stat itself rises only at the
            // end. With 3 points and 2 trainings, 1 is left and the add buttons stay visible.
            --pointsAvail;
        } else if (ui) {
            ui->set_active(false);
        }
    }
    if (auto* t = Text(23)) t->text = std::to_string(pointsAvail);
    for (std::size_t i = index_of(PanelId::AddStat1); i <= index_of(PanelId::AddStat7); ++i)
        ShowPanel(i, pointsAvail >= 1);
}

void uimanager::AddStat(int stat) {
    PlayClick();
    if (stat < 1 || stat > 7) return;
    const auto i = static_cast<std::size_t>(stat - 1);
    auto* loading = i < statLoadingUI.size() ? statLoadingUI[i].get() : nullptr;
    const float fee = content ? content->tuning.training_fee : 200.f;
    // The loading panel doubles as the "in training" flag. TrainingDisplay sets it for the player
    // on view, so a press on a running stat leads to the gem offer and costs no gold.
    if (loading && loading->active_self()) {
        if (auto* d = instaGemDiag.get()) d->set_active(true);
        statToInsta = stat;
        // One gem per full hour left, with a minimum of one: 7500 s costs 2 and 1800 s costs 1.
        // The stat and price are kept for AYesInstaTrainGems, so the answer uses the quoted price.
        gemsNeeded = static_cast<int>(StatTimers(curPlayerCh)[i]) / 3600;
        if (gemsNeeded == 0) gemsNeeded = 1;
        if (auto* t = instaTrainTxt.get())
            t->text = "\nThis stat is already being trained. Would you like to train it instantly for " +
                      std::to_string(gemsNeeded) + " gems?";
    } else if (Money >= fee) {
        // The fee goes first, so the upload the training starts already carries it.
        Money -= fee;
        // The stored gold must drop too: ResourceTick reloads Money from the store and would
        // otherwise give the fee back.
        world().store().set_float("MyGold", world().store().get_float("MyGold") - fee);
        BeginTrainingStat(stat);
    } else {
        SetStatus(
            "Sorry but you do not have enough money to train this stat. Try completing an achievement, "
            "joining a "
            "tournament, or waiting until you have more money");
        if (auto* p = NoGold.get()) p->set_active(true);
    }
    TutorialNotice();
}

void uimanager::BeginTrainingStat(int stat) {
    if (stat < 1 || stat > 7) return;
    auto& store = world().store();
    const std::string& p = curPlayerCh;
    const int v = stat_value(store.get_string("My" + p + "Stats"), stat);
    // Seconds of training grow with the square of the current value: 0 takes 300 s, 5 takes 4800 s
    // and 10 takes 18300 s.
    const int d = v * v * 180 + 300;
    const auto i = static_cast<std::size_t>(stat - 1);
    // The timer in memory marks the stat as running, while ResourceTick counts down from the
    // stored one, so both are needed. The totals stay fixed as the base of the progress bar.
    StatTimers(p)[i] = static_cast<float>(d);
    TotalStatTimers(p)[i] = static_cast<float>(d);
    store.set_float(stat_timer_key(p, stat), static_cast<float>(d));
    store.set_float(total_stat_timer_key(p, stat), static_cast<float>(d));
    // Comes last so that the account update runs with the new timers already in the store.
    if (online) online->update_account();
}

// The redraw is for the player on view, who may be a different one from the player whose stat has
// just risen.
void uimanager::AddAStat(const std::string& player, int stat) {
    auto& store = world().store();
    store.set_string("My" + player + "Stats", raise_stat(store.get_string("My" + player + "Stats"), stat));
    UpdatePlayerInfo();
}

void uimanager::AYesInstaTrainGems() {
    // The answer may come after the training ended on its own (the dialog waits for the player,
    // the ticker does not): then there is nothing to finish, and nothing to pay.
    const bool in_training = statToInsta >= 1 && statToInsta <= 7 &&
                             StatTimers(curPlayerCh)[static_cast<std::size_t>(statToInsta - 1)] < kIdleBelow;
    if (!in_training) {
        if (auto* d = instaGemDiag.get()) d->set_active(false);
        SetStatus("This training has already finished.");
        return;
    }
    if (gemsNeeded <= 0) gemsNeeded = 1;
    if (Gems < gemsNeeded) {
        // Too few gems leaves the offer open and changes neither the gems nor the timer.
        if (auto* p = NoGems.get()) p->set_active(true);
        return;
    }
    if (auto* d = instaGemDiag.get()) d->set_active(false);
    auto& store = world().store();
    Gems -= gemsNeeded;
    store.set_int("MyGems", store.get_int("MyGems") - gemsNeeded);
    if (statToInsta >= 1 && statToInsta <= 7) {
        // Zero does not raise the stat here. The next ResourceTick reads 0 from the store, makes
        // it -1 and finishes the training in the usual way. Clearing only the copy in memory would
        // let the tick reload the old time.
        store.set_float(stat_timer_key(curPlayerCh, statToInsta), 0.f);
        StatTimers(curPlayerCh)[static_cast<std::size_t>(statToInsta - 1)] = 0;
    }
    // Runs after the gems are written, since it redraws the totals from the store and then updates
    // the account.
    RecheckTeamResources();
}

void uimanager::ANoInstaTrainGems() {
    // Declining costs nothing and the training runs on; the next offer overwrites the remembered
    // stat and price.
    if (auto* d = instaGemDiag.get()) d->set_active(false);
}

}  // namespace velkarn::management
