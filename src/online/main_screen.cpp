#include "velkarn/online/main_screen.hpp"

#include "velkarn/wire/fields.hpp"

#if VELKARN_HAVE_UIMANAGER
#include "velkarn/management/uimanager.hpp"
#endif
#if VELKARN_HAVE_TOURNAMENT
#include "velkarn/tournament/tournament.hpp"
#endif

namespace velkarn::online {

namespace {

// An object without a main screen: everything is skipped.
class Detached final : public MainScreen {
  public:
    bool attached() const override { return false; }
};

#if VELKARN_HAVE_UIMANAGER
class UiManagerScreen final : public MainScreen {
  public:
    explicit UiManagerScreen(vk::GameObject& obj) : object_(obj.ref()) {}

    management::uimanager* ui() const {
        auto* o = object_.get();
        return o && !o->destroyed() ? o->get<management::uimanager>() : nullptr;
    }
    bool attached() const override { return ui() != nullptr; }
    std::string ServerURL() const override { return ui() ? ui()->ServerURL : std::string(); }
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
        return u && u->UIList.size() > 8 ? u->UIList[8].get() : nullptr;
    }
    void SetNoInternetPanel(vk::GameObject* panel) override {
        if (auto* u = ui(); u && panel) u->NoInternet = panel->ref();
    }
    void SetStatus(const std::string& text) override {
        if (auto* u = ui()) u->SetStatus(text);
    }
#if VELKARN_HAVE_TOURNAMENT
    tournament::Tournament* tourney() const {
        auto* o = object_.get();
        return o && !o->destroyed() ? o->get<tournament::Tournament>() : nullptr;
    }
    void SetSameTeam() override {
        if (auto* t = tourney()) t->isSameTeam = true;
    }
    void ContinueTourney() override {
        if (auto* t = tourney()) t->ContinueTourney();
    }
    void UpdateTournamentLevel() override {
        if (auto* t = tourney()) t->UpdateTournamentLevel();
    }
#endif

  private:
    vk::Ref<vk::GameObject> object_;
};
#endif

MainScreenFactory& factory() {
    static MainScreenFactory f;
    return f;
}

}  // namespace

void set_main_screen_factory(MainScreenFactory f) {
    factory() = std::move(f);
}

std::shared_ptr<MainScreen> make_main_screen(vk::GameObject& ui_manager) {
    if (factory()) return factory()(ui_manager);
#if VELKARN_HAVE_UIMANAGER
    return std::make_shared<UiManagerScreen>(ui_manager);
#else
    return std::make_shared<Detached>();
#endif
}

std::shared_ptr<MainScreen> find_main_screen(vk::World& world) {
    if (auto* obj = world.find("UIManager")) {
        auto s = make_main_screen(*obj);
        if (s && s->attached()) return s;
    }
    return std::make_shared<Detached>();
}

bool upload_confirmed(bool transport_ok, const std::string& reply, std::string_view confirmation) {
    return transport_ok && reply == confirmation;
}

}  // namespace velkarn::online
