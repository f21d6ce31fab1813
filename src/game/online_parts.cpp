// The online components hung on the main screen's UIManager object, and the port the screen calls
// them through (each call is skipped while its component is not there).
#include <cstdio>

#include "velkarn/game/scenes.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/attach.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/online/server_sync.hpp"

namespace velkarn::game {

namespace {

// Holds only a reference to the object and no component pointers: each call looks its component up
// again, so one that appears or goes away between calls is noticed by the next call.
class ComponentOnlinePort final : public management::OnlinePort {
  public:
    explicit ComponentOnlinePort(vk::GameObject& o) : object_(o.ref()) {}

    // Gives null when the object is gone, is marked destroyed or lacks a T, so callers need a
    // single test. Use the pointer within the call and don't store it.
    template <class T>
    T* find() const {
        auto* o = object_.get();
        return o && !o->destroyed() ? o->get<T>() : nullptr;
    }
    bool has_account_flow() override { return find<online::AccountManager>() != nullptr; }
    // False both when the loader is absent and when it is there without rank data; the caller
    // can't tell the two apart.
    bool has_rank_data() override {
        auto* l = find<online::ServerDataLoader>();
        return l && l->hasRankData;
    }
    bool has_enemy() override {
        auto* l = find<online::ServerDataLoader>();
        return l && l->hasEnemy;
    }
    void get_enemy(bool run_start_game) override {
        if (auto* l = find<online::ServerDataLoader>()) l->GetEnemy(run_start_game);
    }
    void make_rank_ladder() override {
        if (auto* l = find<online::ServerDataLoader>()) l->MakeRankLadder();
    }
    // This call and check_internet depend on ServerDataUpdate, not on the loader that serves the
    // ladder and enemy calls, so one group can work while the other does nothing.
    void update_account() override {
        if (auto* u = find<online::ServerDataUpdate>()) u->StartUpdateAccount();
    }
    void check_internet() override {
        if (auto* u = find<online::ServerDataUpdate>()) u->StartCheckInternet();
    }
    void create_account(const std::string& team, int flag, const std::string& names, const std::string& icons,
                        const std::string& stats, const std::string& exp) override {
        if (auto* a = find<online::AccountManager>())
            a->StartCreateAccount(team, flag, names, icons, stats, exp);
    }

  private:
    vk::Ref<vk::GameObject> object_;
};

}  // namespace

management::ManagementOptions with_online_parts(management::ManagementOptions options) {
    if (!options.online_port)
        options.online_port = [](vk::GameObject& ui_manager) -> std::shared_ptr<management::OnlinePort> {
            return std::make_shared<ComponentOnlinePort>(ui_manager);
        };
    // Unlike the port above, this is set without a test and replaces an attach_parts the caller
    // had put in. A failed attach is only printed, and nothing is passed back to the scene.
    options.attach_parts = [](vk::World& world, vk::GameObject& ui_manager) {
        std::string error;
        if (!online::attach_online_components(world, ui_manager, &error))
            std::fprintf(stderr, "velkarn: online panels: %s\n", error.c_str());
    };
    return options;
}

}  // namespace velkarn::game
