// The main screen as the clock and the online components see it: uimanager on the "UIManager"
// object, and the tournament beside it through its port.
#include "velkarn/management/uimanager.hpp"
#include "velkarn/ports/main_screen.hpp"
#include "velkarn/ports/tournament_port.hpp"

namespace velkarn::management {

namespace {

// Adapts the object carrying uimanager, and possibly a TournamentPort, to the MainScreen
// interface. It keeps a reference to the object and looks the component up anew on every call, so
// the view may outlive the screen: commands then do nothing and getters return a fallback.
class UiManagerScreen final : public ports::MainScreen {
  public:
    explicit UiManagerScreen(vk::GameObject& obj) : object_(obj.ref()) {}

    // A destroyed object can still be reachable through the reference, hence the second check
    // before its component is used.
    uimanager* ui() const {
        auto* o = object_.get();
        return o && !o->destroyed() ? o->get<uimanager>() : nullptr;
    }
    bool attached() const override { return ui() != nullptr; }
    std::string ServerURL() const override { return ui() ? ui()->ServerURL : std::string(); }
    // Falls back to true, unlike the zero or empty values of the other getters.
    bool isAndroid() const override { return ui() ? ui()->isAndroid : true; }
    void StartupSettings() override {
        if (auto* u = ui()) u->StartupSettings();
    }
    void CheckCreateIsOk() override {
        if (auto* u = ui()) u->CheckCreateIsOk();
    }
    void CreateTeam() override {
        if (auto* u = ui()) u->CreateTeam();
    }
    void WriteRestoredTeamDefaults() override {
        if (auto* u = ui()) u->WriteTeamDefaults(false);
    }
    void ToNextScene() override {
        if (auto* u = ui()) u->ToNextScene();
    }
    int curRankLadder() const override { return ui() ? ui()->curRankLadder : 0; }
    int myRankLeague() const override { return ui() ? ui()->myRankLeague : 0; }
    std::string CountryFlag(int flag) const override {
        auto* u = ui();
        // The sign is checked before the cast, as a negative flag would become a huge index. With
        // 3 flags, 0 to 2 are valid and 3 gives an empty string.
        if (!u || flag < 0 || static_cast<std::size_t>(flag) >= u->CountryFlags.size()) return {};
        return u->CountryFlags[static_cast<std::size_t>(flag)];
    }
    int Gems() const override { return ui() ? ui()->Gems : 0; }
    float Money() const override { return ui() ? ui()->Money : 0.f; }
    float Energy() const override { return ui() ? ui()->Energy : 0.f; }
    int Fans() const override { return ui() ? ui()->Fans : 0; }
    void SetMoney(float v) override {
        if (auto* u = ui()) u->Money = v;
    }
    void SetEnergy(float v) override {
        if (auto* u = ui()) u->Energy = v;
    }
    // Points at the timers inside uimanager, so writes through it change the screen's own state.
    // Use it at once and don't keep it beyond the life of the component; null means no screen.
    std::vector<float>* StatTimers(std::string_view role) override {
        auto* u = ui();
        return u ? &u->StatTimers(role) : nullptr;
    }
    void ShowNoInternet() override {
        if (auto* u = ui())
            if (auto* p = u->NoInternet.get()) p->set_active(true);
    }
    void RetryInternet() override {
        if (auto* u = ui()) u->RetryInternet();
    }
    vk::GameObject* RankPanel() const override {
        auto* u = ui();
        return u ? u->Panel(PanelId::Rank) : nullptr;
    }
    void SetNoInternetPanel(vk::GameObject* panel) override {
        // A null panel is ignored, leaving the one set earlier in place.
        if (auto* u = ui(); u && panel) u->NoInternet = panel->ref();
    }
    void SetStatus(const std::string& text) override {
        if (auto* u = ui()) u->SetStatus(text);
    }

    // Looked up separately from ui(), so attached() says nothing about whether a tournament is
    // present; without one, the three calls below do nothing.
    ports::TournamentPort* tourney() const {
        auto* o = object_.get();
        return o && !o->destroyed() ? o->get<ports::TournamentPort>() : nullptr;
    }
    void SetSameTeam() override {
        if (auto* t = tourney()) t->SetSameTeam();
    }
    void ContinueTourney() override {
        if (auto* t = tourney()) t->ContinueTourney();
    }
    void UpdateTournamentLevel() override {
        if (auto* t = tourney()) t->UpdateTournamentLevel();
    }

  private:
    vk::Ref<vk::GameObject> object_;
};

}  // namespace

// Registers how a view is made, not a view: each factory call returns a new one bound to the
// object it is given.
void install_main_screen_view() {
    ports::set_default_main_screen_factory(
        [](vk::GameObject& ui_manager) { return std::make_shared<UiManagerScreen>(ui_manager); });
}

}  // namespace velkarn::management
