#include "velkarn/management/extras_ui.hpp"

#include <cstdlib>
#include <fstream>

#include "velkarn/economy/event_timer_daily.hpp"
#include "velkarn/economy/market_player.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/management/achievements_panel.hpp"
#include "velkarn/management/history_list.hpp"
#include "velkarn/management/settings_sounds.hpp"
#include "velkarn/management/shop_panel.hpp"
#include "velkarn/management/tutorial_script.hpp"
#include "velkarn/management/uimanager.hpp"

// The server clock lives beside the market; wire the event timer to it once it is in the build.
#if __has_include("velkarn/economy/time_manager.hpp") && __has_include("../economy/time_manager.cpp")
#include "velkarn/economy/time_manager.hpp"
#define VELKARN_EXTRAS_HAVE_CLOCK 1
#endif

namespace velkarn::management {

using nlohmann::json;

namespace {

constexpr int kShop = 3, kAchievementsPanel = 4, kSettings = 6, kHistory = 10, kRenaming = 32, kMarket = 33;
constexpr int kMainMenu = 1;

const vk::Color kPanelColor{0.08f, 0.10f, 0.14f, 0.97f};
const vk::Color kRowColor{0.13f, 0.16f, 0.22f, 1};
const vk::Color kButtonColor{0.20f, 0.45f, 0.85f, 1};
const vk::Color kDimText{0.75f, 0.78f, 0.85f, 1};

struct Ui {
    vk::World& world;

    vk::GameObject& node(const std::string& name, vk::GameObject* parent, vk::Rect r, int layer = 0) {
        auto& o = world.create(name, parent);
        auto* rect = o.add<vk::UIRect>(r);
        rect->layer = layer;
        return o;
    }
    vk::UIImage* fill(vk::GameObject& o, vk::Color c, float radius = 0, std::string sprite = {}) {
        auto* img = o.add<vk::UIImage>(std::move(sprite));
        img->color = c;
        img->corner_radius = radius;
        return img;
    }
    vk::UIText* text(const std::string& name, vk::GameObject* parent, vk::Rect r, const std::string& s,
                     float size = 32, vk::Align a = vk::Align::Left, vk::Color c = {1, 1, 1, 1}) {
        auto& o = node(name, parent, r);
        auto* t = o.add<vk::UIText>(s);
        t->font_size = size;
        t->align = a;
        t->color = c;
        return t;
    }
    vk::UIImage* image(const std::string& name, vk::GameObject* parent, vk::Rect r, const std::string& sprite,
                       vk::Color c = {1, 1, 1, 1}) {
        auto& o = node(name, parent, r);
        return fill(o, c, 0, sprite);
    }
    // A button named after its handler, with its caption on a "Label" child.
    vk::UIButton* button(const std::string& name, vk::GameObject* parent, vk::Rect r, const std::string& label,
                         std::function<void()> on_click, float size = 30) {
        auto& o = node(name, parent, r);
        fill(o, kButtonColor, 12);
        auto* b = o.add<vk::UIButton>(std::move(on_click));
        text("Label", &o, vk::Rect{0, 0, r.w, r.h}, label, size, vk::Align::Center);
        return b;
    }
};

template <class C>
std::function<void()> call(C* c, void (C::*fn)()) {
    vk::Ref<C> r = c->template ref<C>();
    return [r, fn] {
        if (auto* p = r.get()) (p->*fn)();
    };
}

std::function<void()> call_ui(uimanager& ui, const char* handler) {
    const uimanager::Handler* h = uimanager::FindHandler(handler);
    if (!h) return {};
    vk::Ref<uimanager> r = ui.ref<uimanager>();
    return [r, fn = *h] {
        if (auto* u = r.get()) fn(*u);
    };
}

vk::Rect rect_of(vk::GameObject& o) {
    auto* r = o.get<vk::UIRect>();
    vk::Rect rect = r ? r->rect : vk::Rect{};
    if (rect.w <= 0 || rect.h <= 0) rect = {0, 0, vk::kReferenceWidth, vk::kReferenceHeight};
    return rect;
}

// The screen's panel at `index`, or a new hidden one under the canvas that takes its place.
vk::GameObject& panel_for(Ui& u, uimanager& ui, vk::GameObject& canvas, std::size_t index, const std::string& name) {
    if (vk::GameObject* p = ui.Panel(index)) return *p;
    auto& p = u.node(name, &canvas, vk::Rect{60, 40, 1800, 1000}, 10);
    u.fill(p, kPanelColor, 18);
    p.set_active(false);
    if (ui.UIList.size() <= index) ui.UIList.resize(index + 1);
    ui.UIList[index] = p.ref();
    return p;
}

// The screen's close button for a panel, unless its layout already has one.
void close_button(Ui& u, uimanager& ui, vk::GameObject& panel, const char* handler) {
    if (u.world.find_any(handler)) return;
    const vk::Rect r = rect_of(panel);
    u.button(handler, &panel, vk::Rect{r.w - 200, 20, 170, 70}, "Close", call_ui(ui, handler));
}

bool string_list(const json& j, const char* key, std::vector<std::string>& out, std::string& error) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) {
        error = std::string("extras content: \"") + key + "\" must be a list of texts";
        return false;
    }
    out.clear();
    for (auto& v : *it) {
        if (!v.is_string()) {
            error = std::string("extras content: \"") + key + "\" holds something that is not a text";
            return false;
        }
        out.push_back(v.get<std::string>());
    }
    return true;
}

// ------------------------------------------------------------------ market

void build_market(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager,
                  const economy::MarketContent& mc) {
    vk::GameObject& panel = panel_for(u, ui, canvas, kMarket, "PlayerMarket");
    const vk::Rect pr = rect_of(panel);
    auto* m = manager.add<economy::playerMarket>();
    m->AllNames = mc.names;
    // Portrait numbers are shared with the main screen, so offer from its list when it has one.
    m->AllIcons = ui.AllPlayerIcons.size() >= 2 ? ui.AllPlayerIcons : mc.icons;
    m->Positions = mc.positions;
    m->PositionSprites = mc.position_sprites;
    m->Medals = mc.medals;

    u.text("MarketTitle", &panel, vk::Rect{40, 20, 800, 70}, "Player Market", 48);
    const float list_w = pr.w * 0.55f - 60;
    const float slot_h = (pr.h - 140) / economy::kMarketSlots;
    for (int i = 0; i < economy::kMarketSlots; ++i) {
        const std::string k = std::to_string(i + 1);
        auto* b = u.button("P" + k, &panel, vk::Rect{40, 110 + slot_h * static_cast<float>(i), list_w, slot_h - 8}, "",
                           call(m, &economy::playerMarket::Handlers()[static_cast<std::size_t>(i)].second));
        vk::GameObject& row = b->object();
        if (auto* bg = row.get<vk::UIImage>()) bg->color = kRowColor;
        const float h = slot_h - 8;
        m->AllUIIcons.push_back(u.image("Medal", &row, vk::Rect{10, 4, h - 8, h - 8}, "")->ref<vk::UIImage>());
        m->AllUIIcons.push_back(u.image("Portrait", &row, vk::Rect{h + 6, 4, h - 8, h - 8}, "")->ref<vk::UIImage>());
        m->AllUIText.push_back(
            u.text("Level", &row, vk::Rect{2 * h + 20, 6, 90, h - 12}, "", 30, vk::Align::Center)->ref<vk::UIText>());
        m->AllUIText.push_back(
            u.text("Position", &row, vk::Rect{2 * h + 120, 6, 180, h - 12}, "", 28, vk::Align::Left, kDimText)
                ->ref<vk::UIText>());
        m->AllUIText.push_back(
            u.text("Name", &row, vk::Rect{2 * h + 310, 6, list_w - 2 * h - 320, h - 12}, "", 30)->ref<vk::UIText>());
    }

    auto& detail = u.node("MarketDetail", &panel, vk::Rect{pr.w * 0.55f, 110, pr.w * 0.45f - 40, pr.h - 140});
    u.fill(detail, kRowColor, 14);
    const float dw = pr.w * 0.45f - 40;
    m->ChosePlayerUIIcons.push_back(u.image("ChosenPosition", &detail, vk::Rect{dw - 130, 20, 100, 100}, "")
                                        ->ref<vk::UIImage>());
    static const char* labels[15] = {"",          "",           "",           "",        "",
                                     "Free points", "Agression", "Last hitting", "Game knowledge",
                                     "Team fighting", "Laning", "Leadership", "Mental strength", "", ""};
    float y = 20;
    for (int e = 0; e < 15; ++e) {
        const std::string n = "ChosenText" + std::to_string(e);
        const float line = 44;
        if (labels[e][0]) {
            u.text(n + "Label", &detail, vk::Rect{30, y, 330, line}, labels[e], 28, vk::Align::Left, kDimText);
            m->ChosePlayerUIText.push_back(
                u.text(n, &detail, vk::Rect{370, y, 120, line}, "", 28, vk::Align::Right)->ref<vk::UIText>());
        } else {
            m->ChosePlayerUIText.push_back(u.text(n, &detail, vk::Rect{30, y, dw - 180, line}, "", 30)->ref<vk::UIText>());
        }
        y += line;
    }
    u.button("PlayerBuyGems", &detail, vk::Rect{30, y + 20, dw / 2 - 45, 80}, "Buy with gems",
             call(m, &economy::playerMarket::PlayerBuyGems));
    u.button("PlayerBuyGold", &detail, vk::Rect{dw / 2 + 15, y + 20, dw / 2 - 45, 80}, "Buy with gold",
             call(m, &economy::playerMarket::PlayerBuyGold));
    close_button(u, ui, panel, "ClosePMarket");

    auto& sure = u.node("SurePurchasePlayer", &panel, vk::Rect{pr.w / 2 - 450, pr.h / 2 - 200, 900, 400}, 40);
    sure.get<vk::UIRect>()->modal = true;
    u.fill(sure, vk::Color{0.05f, 0.06f, 0.09f, 1}, 18);
    u.text("SurePurchaseText", &sure, vk::Rect{40, 40, 820, 180},
           "Sign this player? He takes the place of your player in the same role.", 36, vk::Align::Center);
    u.button("SurePurchase", &sure, vk::Rect{80, 260, 330, 90}, "Yes, sign him",
             call(m, &economy::playerMarket::SurePurchase));
    u.button("NotSurePurchase", &sure, vk::Rect{490, 260, 330, 90}, "No", call(m, &economy::playerMarket::NotSurePurchase));
    sure.set_active(false);
    m->SurePurchasePlayer = sure.ref();

    vk::Ref<uimanager> r = ui.ref<uimanager>();
    m->ShowNoGems = [r] {
        if (auto* x = r.get())
            if (auto* p = x->NoGems.get()) p->set_active(true);
    };
    m->ShowNoGold = [r] {
        if (auto* x = r.get())
            if (auto* p = x->NoGold.get()) p->set_active(true);
    };
    m->RefreshScreen = [r] {
        if (auto* x = r.get()) {
            x->StartupSettings();
            x->RecheckTeamResources();
            x->ShowPanel(9, true);
            x->ShowPanel(kMarket, false);
        }
    };
}

// ------------------------------------------------------------------ history

void build_history(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager) {
    vk::GameObject& panel = panel_for(u, ui, canvas, kHistory, "HistoryPanel");
    const vk::Rect pr = rect_of(panel);
    u.text("HistoryTitle", &panel, vk::Rect{40, 20, 800, 70}, "Match History", 48);
    auto& list = u.node("HistoryScroll", &panel, vk::Rect{40, 110, pr.w - 80, pr.h - 140});
    list.add<vk::UIScroll>();
    auto& content = u.node("Content", &list, vk::Rect{0, 0, pr.w - 80, pr.h - 140});
    const float row_h = (pr.h - 140) / kHistoryRows;
    register_history_row_template(u.world, "HistoryRow", pr.w - 80, row_h);
    auto* h = manager.add<HistoryList>();
    h->HistoryContentHolder = content.ref();
    h->RowHeight = row_h;
    close_button(u, ui, panel, "CLoseHistory");
}

// ------------------------------------------------------------------ achievements

bool build_achievements(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager, const json& list,
                        std::string& error) {
    if (!list.is_array()) {
        error = "extras content: \"achievements\" must be a list";
        return false;
    }
    vk::GameObject& panel = panel_for(u, ui, canvas, kAchievementsPanel, "AchievementsPanel");
    const vk::Rect pr = rect_of(panel);
    auto* a = manager.add<Achievements>();
    u.text("AchievementsTitle", &panel, vk::Rect{40, 20, 800, 70}, "Achievements", 48);
    const float row_h = (pr.h - 140) / static_cast<float>(achievement_table().size());
    float y = 110;
    for (const AchievementDef& d : achievement_table()) {
        const json* entry = nullptr;
        for (auto& e : list)
            if (e.is_object() && e.value("index", -1) == d.index) entry = &e;
        if (!entry || !(*entry)["text"].is_string() || !(*entry)["reward"].is_number_integer()) {
            error = "extras content: achievement " + std::to_string(d.index) + " needs a \"text\" and a whole \"reward\"";
            return false;
        }
        const auto i = static_cast<std::size_t>(d.index);
        const std::string n = "Achievement" + std::to_string(d.index);
        auto& row = u.node(n, &panel, vk::Rect{40, y, pr.w - 80, row_h - 10});
        u.fill(row, kRowColor, 12);
        const float w = pr.w - 80, h = row_h - 10;
        a->TextDescription[i] =
            u.text("Description", &row, vk::Rect{24, 6, w * 0.5f, h * 0.5f}, (*entry)["text"].get<std::string>(), 30)
                ->ref<vk::UIText>();
        u.image("BarBack", &row, vk::Rect{24, h * 0.6f, w * 0.5f, h * 0.25f}, "", vk::Color{0.3f, 0.3f, 0.35f, 1});
        auto* bar = u.image("Progress", &row, vk::Rect{24, h * 0.6f, w * 0.5f, h * 0.25f}, "",
                            vk::Color{0.35f, 0.8f, 0.45f, 1});
        bar->fill_amount = 0;
        a->ProgressBars[i] = bar->ref<vk::UIImage>();
        a->RewardAmount[i] = (*entry)["reward"].get<int>();
        a->RewardText[i] =
            u.text("Reward", &row, vk::Rect{w * 0.55f, 6, 200, h - 12}, "", 32, vk::Align::Right)->ref<vk::UIText>();
        u.text("RewardKind", &row, vk::Rect{w * 0.55f + 210, 6, 120, h - 12},
               d.reward == Reward::Gems ? "gems" : "gold", 28, vk::Align::Left, kDimText);
        a->ClaimButtons[i] = u.button(d.handler, &row, vk::Rect{w - 240, 8, 220, h - 16}, "Claim",
                                      call(a, &Achievements::Claim0(d.index)))
                                 ->object()
                                 .ref();
        a->achieveContent[i] = row.ref();
        y += row_h;
    }
    close_button(u, ui, panel, "CloseAchievements");

    // The badge sits on the achievements button when the screen has one.
    vk::GameObject* parent = ui.Panel(kMainMenu) ? ui.Panel(kMainMenu) : &canvas;
    vk::Rect at{1800, 20, 56, 56};
    if (vk::GameObject* open = u.world.find_any("OpenAchievements"))
        if (auto* r = open->get<vk::UIRect>()) {
            vk::Rect s = r->screen_rect();
            vk::Rect origin{};
            if (auto* pr2 = parent->get<vk::UIRect>()) origin = pr2->screen_rect();
            at = {s.x + s.w - 28 - origin.x, s.y - 28 - origin.y, 56, 56};
        }
    auto& badge = u.node("ClaimAchievementNotif", parent, at, 30);
    u.fill(badge, vk::Color{0.9f, 0.2f, 0.2f, 1}, 28);
    a->ClaimTxt = u.text("ClaimTxt", &badge, vk::Rect{0, 0, 56, 56}, "0", 30, vk::Align::Center)->ref<vk::UIText>();
    badge.set_active(false);
    a->ClaimAchievementNotif = badge.ref();
    return true;
}

}  // namespace
}  // namespace velkarn::management
