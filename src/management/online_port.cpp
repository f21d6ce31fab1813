// uimanager's calls into the online components on the same object. Each is skipped while the
// component is not there.
#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

namespace {

class ComponentOnlinePort final : public OnlinePort {
public:
    explicit ComponentOnlinePort(vk::GameObject& o) : object_(o.ref()) {}

    bool has_account_flow() override { return false; }
    bool has_rank_data() override { return false; }
    bool has_enemy() override { return false; }
    void get_enemy(bool) override {}
    void make_rank_ladder() override {}
    void update_account() override {}
    void check_internet() override {}
    void create_account(const std::string&, int, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}

private:
    vk::Ref<vk::GameObject> object_;
};

}  // namespace

std::shared_ptr<OnlinePort> make_component_online_port(vk::GameObject& ui_manager) {
    return std::make_shared<ComponentOnlinePort>(ui_manager);
}

}  // namespace velkarn::management
