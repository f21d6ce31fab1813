/*
 * Picks the view of the main screen that callers get: the override factory's if one is set, else
 * the default factory's, else a detached one.
 */
#include "velkarn/ports/main_screen.hpp"

namespace velkarn::ports {

namespace {

// An object without a main screen: everything is skipped.
class Detached final : public MainScreen {
  public:
    bool attached() const override { return false; }
};

// Built on the first call, so a factory can be installed even during another file's static
// initialisation.
MainScreenFactory& override_factory() {
    static MainScreenFactory f;
    return f;
}

MainScreenFactory& default_factory() {
    static MainScreenFactory f;
    return f;
}

}  // namespace

void set_main_screen_factory(MainScreenFactory f) {
    override_factory() = std::move(f);
}

void set_default_main_screen_factory(MainScreenFactory f) {
    default_factory() = std::move(f);
}

std::shared_ptr<MainScreen> make_main_screen(vk::GameObject& ui_manager) {
    if (override_factory()) return override_factory()(ui_manager);
    if (default_factory()) return default_factory()(ui_manager);
    return std::make_shared<Detached>();
}

std::shared_ptr<MainScreen> find_main_screen(vk::World& world) {
    if (auto* obj = world.find("UIManager")) {
        auto s = make_main_screen(*obj);
        // A factory may return null or an unattached view; both fall through, so the result here
        // is never null.
        if (s && s->attached()) return s;
    }
    return std::make_shared<Detached>();
}

}  // namespace velkarn::ports
