/*
 * Applies what the shop gives: gems, gold, energy, fans, a wipe of the players' stats and new
 * player names. The purchases find uimanager on the same object through ui() and do nothing when
 * it is absent. They change the screen's own figure and write the same value to the store, then
 * call RecheckTeamResources. Renaming takes two steps, opening the panel and then saving, and the
 * save stores either all five names or none.
 */
#include "velkarn/management/shop_panel.hpp"

#include "velkarn/management/text_format.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/vocab/keys.hpp"

namespace velkarn::management {

namespace {
// Must match the value build_scene gives fresh timers.
constexpr float kIdleTimer = 1'000'000'000.f;
}  // namespace

const std::vector<std::pair<std::string, void (ShopPanel::*)()>>& ShopPanel::Handlers() {
    // Static, so the table is built once and the returned reference stays valid.
    static const std::vector<std::pair<std::string, void (ShopPanel::*)()>> h = {
        {"SmallGems", &ShopPanel::SmallGems},
        {"BigGems", &ShopPanel::BigGems},
        {"SmallCash", &ShopPanel::SmallCash},
        {"BigCash", &ShopPanel::BigCash},
        {"AnEnergyBoost", &ShopPanel::AnEnergyBoost},
        {"AMarketingCampaign", &ShopPanel::AMarketingCampaign},
        {"APlayerStatsReset", &ShopPanel::APlayerStatsReset},
        {"APlayerNamesReset", &ShopPanel::APlayerNamesReset},
        {"SaveNewNames", &ShopPanel::SaveNewNames},
        {"CloseRenaming", &ShopPanel::CloseRenaming},
        {"WatchVideoAdvCoins", &ShopPanel::WatchVideoAdvCoins},
        {"WatchVideoAdvGems", &ShopPanel::WatchVideoAdvGems},
    };
    return h;
}

uimanager* ShopPanel::ui() const {
    return get<uimanager>();
}

// Both copies must change: ToNextScene writes the screen's Gems back to the store, so an amount
// added to the store alone would be lost at the next match.
void ShopPanel::AddGems(int amount) {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    u->Gems += amount;
    world().store().set_int("MyGems", u->Gems);
    u->RecheckTeamResources();
}

void ShopPanel::AddGold(float amount) {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    u->Money += amount;
    world().store().set_float("MyGold", u->Money);
    u->RecheckTeamResources();
}

void ShopPanel::AnEnergyBoost() {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    // Fills up rather than adds: 30 and 90 both end at 100, the maximum energy_text shows.
    u->Energy = 100;
    u->ShowPanel(PanelId::Shop, false);
    world().store().set_float("MyEnergy", 100.f);
    u->RecheckTeamResources();
}

void ShopPanel::AMarketingCampaign() {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    u->Fans += CampaignFans;
    u->ShowPanel(PanelId::Shop, false);
    world().store().set_int("MyFans", u->Fans);
    u->RecheckTeamResources();
}

void ShopPanel::APlayerStatsReset() {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    u->ShowPanel(PanelId::Shop, false);
    u->ShowPanel(PanelId::Players, true);
    auto& store = world().store();
    // Twenty-one zeros are seven stats of three digits each, the layout stat_value reads.
    for (const char* r : kRoles) store.set_string(std::string("My") + r + "Stats", "000000000000000000000");
    // Stored timers are keyed from 1; with no timer lists on the screen, all seven stats are still
    // covered.
    const int count = u->TimerCount() > 0 ? u->TimerCount() : 7;
    for (const char* r : kRoles) {
        for (int n = 1; n <= count; ++n) {
            store.set_float(stat_timer_key(r, n), kIdleTimer);
            store.set_float(total_stat_timer_key(r, n), kIdleTimer);
        }
        // The screen's own copies go idle now too, so the player shown next has nothing in training.
        for (float& t : u->StatTimers(r)) t = kIdleTimer;
        for (float& t : u->TotalStatTimers(r)) t = kIdleTimer;
    }
    u->UpdatePlayerInfo();
    u->RecheckTeamResources();
}

void ShopPanel::APlayerNamesReset() {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    u->ShowPanel(PanelId::Shop, false);
    // Nothing is reset yet: the old names stay until SaveNewNames accepts new ones.
    u->ShowPanel(RenamePanel, true);
}

void ShopPanel::CloseRenaming() {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    u->ShowPanel(RenamePanel, false);
}

void ShopPanel::SaveNewNames() {
    auto* u = ui();
    if (!u) return;
    u->PlayClick();
    // Cleared first, or a refusal from an earlier try would block this one.
    u->EverythingOK = true;
    u->SetStatus("");  // only this try's problems show
    std::vector<std::string> names(5);
    std::string problem;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t at = FirstRenameInput + i;
        vk::UIInput* in = at < u->UIInputFields.size() ? u->UIInputFields[at].get() : nullptr;
        // An input that is not there reads as an empty name and so blocks the save.
        names[i] = in ? in->text : std::string();
        if (names[i].empty()) {
            u->EverythingOK = false;
            // Field 0 is the team in that message, so player i is field i + 1: i = 1 asks for the
            // Jungle name.
            u->SetStatus(missing_name_message(i + 1));
        } else if (problem.empty()) {
            // Keeps the first bad name's problem; later names are then checked only for being
            // empty.
            problem = player_name_problem(names[i]);
        }
    }
    // Names the server's lists cannot carry are refused as at team creation.
    if (!problem.empty()) {
        u->EverythingOK = false;
        u->SetStatus(problem);
    }
    // Storing waits until all five have passed, so a refused try leaves the old names whole.
    if (u->EverythingOK) {
        auto& store = world().store();
        for (std::size_t i = 0; i < 5; ++i) {
            store.set_string(std::string("My") + kRoles[i] + "Name", names[i]);
            if (auto* t = u->Text(1 + i)) t->text = names[i];  // the main screen's list of players
        }
        u->UpdatePlayerInfo();  // and the players panel, at once
        u->ShowPanel(RenamePanel, false);
    }
    u->RecheckTeamResources();
}

void ShopPanel::WatchVideoAdvCoins() {
    if (auto* u = ui()) u->PlayClick();
}

void ShopPanel::WatchVideoAdvGems() {
    if (auto* u = ui()) u->PlayClick();
}

}  // namespace velkarn::management
