// Game modes, the opponent queue and the hand-over to the match scene; the rank panel's chooser.
#include <string>

#include "velkarn/management/content.hpp"
#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

// The mode is kept in the store, as 0 here and 1 in Ranked, not in a field of this object.
void uimanager::Normal() {
    PlayClick();
    world().store().set_int("GameMode", 0);
}

void uimanager::Ranked() {
    PlayClick();
    world().store().set_int("GameMode", 1);
}

void uimanager::StartGame() {
    PlayClick();
    const float cost = content ? content->tuning.match_energy : 10.f;
    if (world().store().get_float("MyEnergy") >= cost) {
        ShowPanel(PanelId::Queue, true);
        ShowPanel(PanelId::Play, false);
        queueTimer = 0;
        inQueue = true;
    } else {
        SetStatus(
            "You don't have enough energy. You can either wait or exchange gems for energy to keep playing");
        if (auto* p = NoEnergy.get()) p->set_active(true);
    }
}

void uimanager::QueueStep() {
    const auto dt = static_cast<float>(world().time().delta);
    dotdot += dt;
    queueTimer += dt;
    if (auto* t = Text(41))
        t->text =
            "Estimated waiting time: " + std::to_string(static_cast<long long>(displayEstimate)) + " sec";
    if (auto* t = Text(42))
        t->text = "Total waiting time: " + std::to_string(static_cast<long long>(queueTimer)) + " sec";
    if (dotdot > 0 && dotdot < 1) {
        if (auto* t = Text(40)) t->text = "waiting for opponent...";
    } else if (dotdot > 1 && dotdot < 2) {
        if (auto* t = Text(40)) t->text = "waiting for opponent.";
    } else if (dotdot > 2 && dotdot < 3) {
        if (auto* t = Text(40)) t->text = "waiting for opponent..";
    } else {
        dotdot = 0;
    }
    if (queueTimer > queueWait) {
        if (!online || !online->has_rank_data()) {
            SetStatus(
                "Downloading server data. If still downloading after a few seconds, please make sure you are "
                "connected to the internet.");
            if (auto* p = NoInternet.get()) p->set_active(true);
        } else if (online->has_enemy()) {
            ToNextScene();
        } else {
            online->get_enemy(true);
        }
    }
}

void uimanager::BackToPlay() {
    PlayClick();
    ShowPanel(PanelId::Queue, false);
    ShowPanel(PanelId::Play, true);
    inQueue = false;
    queueTimer = 0;
}

void uimanager::ToNextScene() {
    // One match per queue: a repeated or late opponent reply, or one after leaving the queue,
    // starts nothing and takes no energy.
    if (matchStarted || !inQueue) return;
    auto& store = world().store();
    const float cost = content ? content->tuning.match_energy : 10.f;
    if (store.get_float("MyEnergy") < cost) {
        // Energy fell while queueing (a restore, a purchase elsewhere): never go below zero.
        inQueue = false;
        ShowPanel(PanelId::Queue, false);
        ShowPanel(PanelId::Play, true);
        SetStatus(
            "You don't have enough energy. You can either wait or exchange gems for energy to keep playing");
        if (auto* p = NoEnergy.get()) p->set_active(true);
        return;
    }
    matchStarted = true;
    inQueue = false;
    store.set_float("MyEnergy", store.get_float("MyEnergy") - cost);
    // The account upload below sends the screen's figures: let it carry the energy just spent.
    Energy = store.get_float("MyEnergy");
    store.set_float("MyGold", Money);
    store.set_int("MyGems", Gems);
    store.set_int("MyFans", Fans);
    const int games = store.get_int("MyTotalGames");
    store.set_int("MyTotalGames", games == 0 ? 1 : games + 1);
    if (online) online->update_account();
    world().load_scene(1);
}

void uimanager::DifferentLeague() {
    PlayClick();
    if (auto* p = Panel(PanelId::LeagueChooser)) p->set_active(!p->active_self());
}

void uimanager::SeeLeague(int league) {
    PlayClick();
    ShowPanel(PanelId::LeagueChooser, false);
    curRankLadder = league;
    if (online) online->make_rank_ladder();
}

// The ladder has no search yet; the button says so rather than its own name.
void uimanager::RankSearch() {
    SetStatus("Searching the ladder for a team is not available yet.");
}

}  // namespace velkarn::management
