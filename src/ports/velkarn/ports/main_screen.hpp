#pragma once
// What the online components and the clock need from the main screen and the tournament, both of
// which sit on (or hang off) the "UIManager" object. A piece that is not there is skipped: every
// call has a harmless default, and attached() says whether a main screen is present at all.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velkarn/engine/world.hpp"

namespace velkarn::ports {

class MainScreen {
  public:
    virtual ~MainScreen() = default;
    virtual bool attached() const = 0;

    // uimanager
    virtual std::string ServerURL() const { return {}; }
    virtual bool isAndroid() const { return true; }
    virtual void StartupSettings() {}
    virtual void CheckCreateIsOk() {}
    // Writes the team that passed the creation check; called once the server has its account.
    virtual void CreateTeam() {}
    // A team restored on a device that held another one (or none): the device-only keys start
    // from a new team's defaults.
    virtual void WriteRestoredTeamDefaults() {}
    virtual void ToNextScene() {}
    virtual int curRankLadder() const { return 0; }
    virtual int myRankLeague() const { return 0; }
    virtual std::string CountryFlag(int /*flag*/) const { return {}; }
    virtual int Gems() const { return 0; }
    virtual float Money() const { return 0; }
    virtual float Energy() const { return 0; }
    virtual int Fans() const { return 0; }
    virtual void SetMoney(float) {}
    virtual void SetEnergy(float) {}
    // In-memory remaining training seconds of a role infix ("Top" .. "ADC"); null without a screen.
    virtual std::vector<float>* StatTimers(std::string_view /*role*/) { return nullptr; }
    virtual void ShowNoInternet() {}
    virtual void RetryInternet() {}
    // The rank panel that holds the ladder list; null when the screen has none.
    virtual vk::GameObject* RankPanel() const { return nullptr; }
    virtual void SetNoInternetPanel(vk::GameObject* /*panel*/) {}
    virtual void SetStatus(const std::string& /*text*/) {}

    // Tournament
    virtual void SetSameTeam() {}
    virtual void ContinueTourney() {}
    virtual void UpdateTournamentLevel() {}
};

// Builds the main screen view of a "UIManager" object. The main screen installs the default view
// of itself; tests install their own over it (null puts the default back).
using MainScreenFactory = std::function<std::shared_ptr<MainScreen>(vk::GameObject& ui_manager)>;
void set_main_screen_factory(MainScreenFactory factory);
void set_default_main_screen_factory(MainScreenFactory factory);
std::shared_ptr<MainScreen> make_main_screen(vk::GameObject& ui_manager);
// The active "UIManager" of the world's current scene, or a detached view when there is none.
std::shared_ptr<MainScreen> find_main_screen(vk::World& world);

}  // namespace velkarn::ports
