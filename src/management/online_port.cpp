// uimanager's calls into the online components on the same object. Each is skipped while the
// component is not there.
#include "velkarn/management/uimanager.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/online/server_sync.hpp"

namespace velkarn::management {

namespace {

// Looks its components up afresh on each call instead of keeping pointers, so one added after the
// port was made is found and one that is gone reads as absent.
class ComponentOnlinePort final : public OnlinePort {
  public:
    explicit ComponentOnlinePort(vk::GameObject& o) : object_(o.ref()) {}

    template <class T>
    T* find() const {
        // Both checks matter: the ref may yield nothing, or an object already marked destroyed,
        // and neither may be searched for components.
        auto* o = object_.get();
        return o && !o->destroyed() ? o->get<T>() : nullptr;
    }
    bool has_account_flow() override { return find<online::AccountManager>() != nullptr; }
    bool has_rank_data() override {
        auto* l = find<online::ServerDataLoader>();
        // False covers both a missing loader and data that has not come yet; QueueStep then opens
        // the NoInternet notice instead of asking for an opponent.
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
    void update_account() override {
        // ToNextScene calls this after it has lowered the energy and before it loads the match
        // scene.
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
    // A Ref, since the shared port can outlive the manager object.
    vk::Ref<vk::GameObject> object_;
};

}  // namespace

std::shared_ptr<OnlinePort> make_component_online_port(vk::GameObject& ui_manager) {
    return std::make_shared<ComponentOnlinePort>(ui_manager);
}

}  // namespace velkarn::management
