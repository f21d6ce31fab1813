/*
 * Builds the market, history, achievements, settings, shop, renaming, daily bonus and tutorial
 * parts of the management screen and connects their buttons to the components that act on them.
 * build_extras_ui first checks the content and the rects, then runs the build helpers in an order
 * that matters, since the tutorial and the replay button look up things made before them. Panels
 * are shared with uimanager through its UIList: one that exists is filled, a missing one is
 * created hidden. Callbacks into the screen and the components go through vk::Ref handles that are
 * tested at each call.
 */
#include "velkarn/management/extras_ui.hpp"

#include <cstdlib>

#include "velkarn/economy/event_timer_daily.hpp"
#include "velkarn/economy/market_player.hpp"
#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/management/achievements_panel.hpp"
#include "velkarn/management/history_list.hpp"
#include "velkarn/management/settings_sounds.hpp"
#include "velkarn/management/shop_panel.hpp"
#include "velkarn/management/tutorial_script.hpp"
#include "velkarn/management/uimanager.hpp"

// The server clock lives beside the market; wire the event timer to it once it is in the build.
#if __has_include("velkarn/economy/time_manager.hpp") && __has_include("../economy/time_manager.cpp")
#include "velkarn/economy/time_manager.hpp"
// Both the header and the source must be there, as the header alone would compile and then leave
// calls unresolved at link time. build_daily sets the clock hooks only when this is defined.
#define VELKARN_EXTRAS_HAVE_CLOCK 1
#endif

namespace velkarn::management {

using nlohmann::json;

namespace {

// The extras' builder: the theme's look, and the rects of assets/management/extras_layout.json.
struct Ui : vk::UiBuilder {
    // Only a reference to the rects is kept, so they must outlive this builder. build_extras_ui
    // declares them first for that reason.
    Ui(vk::World& w, const vk::UiRects& rects) : vk::UiBuilder(w), at(rects) {}
    const vk::UiRects& at;

    // A button named after its handler, with its caption on a "<name>Label" child.
    vk::UIButton* button(const std::string& name, vk::GameObject* parent, vk::Rect r,
                         const std::string& label, std::function<void()> on_click, float size = 30) {
        // The base class must be named here, because this method hides its button, which takes a
        // style where this one takes a font size. Other code finds the caption again by the
        // "<name>Label" child, as build_daily and build_shop do.
        return vk::UiBuilder::button(name, parent, r, label, std::move(on_click), action(size));
    }
    vk::Rect rect(const std::string& name) const { return at.rect(name); }
    // A rect of the file moved to (x, y) by the code that stacks or centres it.
    vk::Rect rect(const std::string& name, float x, float y) const {
        vk::Rect r = at.rect(name);
        return {x, y, r.w, r.h};
    }
};

// Makes a click callback from a component and one of its member functions. The callback holds a
// Ref instead of the raw pointer, so it does nothing once the component can no longer be reached.
// The function pointer itself is called without a test, so it must not be null.
template <class C>
std::function<void()> call(C* c, void (C::*fn)()) {
    vk::Ref<C> r = c->template ref<C>();
    return [r, fn] {
        if (auto* p = r.get()) (p->*fn)();
    };
}

// Does the same for a screen handler known by name. An unknown name gives an empty function, and
// the button is then made without an action. The handler is copied into the callback, so the
// pointer from FindHandler is not needed later.
std::function<void()> call_ui(uimanager& ui, const char* handler) {
    const uimanager::Handler* h = uimanager::FindHandler(handler);
    if (!h) return {};
    vk::Ref<uimanager> r = ui.ref<uimanager>();
    return [r, fn = *h] {
        if (auto* u = r.get()) fn(*u);
    };
}

// Callers divide and subtract from this size, so an object without a rect, or with a width or
// height of zero or less, counts as the full reference screen at (0, 0).
vk::Rect rect_of(vk::GameObject& o) {
    auto* r = o.get<vk::UIRect>();
    vk::Rect rect = r ? r->rect : vk::Rect{};
    if (rect.w <= 0 || rect.h <= 0) rect = {0, 0, vk::kReferenceWidth, vk::kReferenceHeight};
    return rect;
}

// The screen's panel at `index`, or a new hidden one under the canvas that takes its place.
vk::GameObject& panel_for(Ui& u, uimanager& ui, vk::GameObject& canvas, PanelId id, const std::string& name) {
    // An existing panel is returned as it stands, visible or not, and only a new one is hidden.
    // Growing the list fills the gap with empty refs: with 30 entries and index 33 it becomes 34
    // long, and 30 to 32 stay empty.
    const std::size_t index = index_of(id);
    if (vk::GameObject* p = ui.Panel(index)) return *p;
    auto& p = u.panel(name, &canvas, u.rect("Panel"), u.theme.panel, u.theme.panel_radius, 10);
    p.set_active(false);
    if (ui.UIList.size() <= index) ui.UIList.resize(index + 1);
    ui.UIList[index] = p.ref();
    return p;
}

// Where a panel's content goes: its "<name>Window" child when the layout frames it, else the panel.
vk::GameObject& area_of(vk::GameObject& panel) {
    if (vk::GameObject* w = panel.find_child(panel.name() + "Window")) return *w;
    return panel;
}

// A title unless the layout already gives the panel one.
void title(Ui& u, vk::GameObject& panel, vk::GameObject& area, const std::string& name,
           const std::string& text) {
    // Two names are tried: the layout's own, made from the panel's name ("PlayerMarketTitle" for a
    // panel called PlayerMarket), and the one this code would give, looked up in the whole world
    // so that it is not made twice.
    if (area.find_child(panel.name() + "Title") || u.world.find_any(name)) return;
    u.text(name, &area, u.rect("Title"), text, 48);
}

// The rows' holder of a scroll list the layout put in a panel, or null.
vk::GameObject* layout_list_content(vk::GameObject& area, const char* name) {
    // Null comes back when the list is missing, when it has no UIScroll and when it has no
    // "Content" child. The callers then place their rows without the layout's list.
    vk::GameObject* list = area.find_child(name);
    if (!list || !list->get<vk::UIScroll>()) return nullptr;
    return list->find_child("Content");
}

// The screen's close button for a panel, unless its layout already has one.
void close_button(Ui& u, uimanager& ui, vk::GameObject& panel, const char* handler) {
    // The button carries its handler's name, so an object of that name anywhere counts as the
    // close button. A new one starts 200 from the right edge and is 170 wide, which leaves a
    // margin of 30.
    if (u.world.find_any(handler)) return;
    const vk::Rect r = rect_of(panel);
    u.button(handler, &panel, vk::Rect{r.w - 200, 20, 170, 70}, "Close", call_ui(ui, handler));
}

// Null entries are refused here, while empty texts pass; the tutorial's button list uses an empty
// text for an entry without a button. On failure, out may hold the entries read so far.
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
    vk::GameObject& outer = panel_for(u, ui, canvas, PanelId::PlayerMarket, "PlayerMarket");
    vk::GameObject& panel = area_of(outer);
    const vk::Rect pr = rect_of(panel);
    auto* m = manager.add<economy::playerMarket>();
    m->AllNames = mc.names;
    // Portrait numbers are shared with the main screen, so offer from its list when it has one.
    m->AllIcons = ui.AllPlayerIcons.size() >= 2 ? ui.AllPlayerIcons : mc.icons;
    m->Positions = mc.positions;
    // Role pictures and league icons likewise come from the screen's own lists when it has them.
    m->PositionSprites = ui.positionSprites.size() == 5 ? ui.positionSprites : mc.position_sprites;
    // The sizes must match exactly: a screen list with more than five role pictures or six rank
    // icons is passed over for the market's own.
    m->Medals = ui.RankIcons.size() == 6 ? ui.RankIcons : mc.medals;

    title(u, outer, panel, "MarketTitle", "Player Market");
    // Over the layout's list frame when it has one, else below the title.
    vk::Rect box{40, 110, pr.w - 80, pr.h - 140};
    // The default box leaves 110 above and 30 below: in a panel 900 high it runs from 110 to 870.
    // A frame's rect is taken as it is, since the rows are placed in the panel too.
    if (vk::GameObject* frame = panel.find_child("MarketList"))
        if (auto* fr = frame->get<vk::UIRect>()) box = fr->rect;
    // The list gets 55% of the width less a gap of 20, and the details get the other 45%. A box
    // 1000 wide gives rows of 530, with the details starting 550 from its left edge.
    const float list_w = box.w * 0.55f - 20;
    const float slot_h = box.h / economy::kMarketSlots;
    for (int i = 0; i < economy::kMarketSlots; ++i) {
        const std::string k = std::to_string(i + 1);
        // The slot number picks the handler by its place in the table, so the first kMarketSlots
        // entries of playerMarket::Handlers() must be the slot handlers in order. The caption is
        // empty because the row's texts are separate children.
        auto* b = u.button("P" + k, &panel,
                           vk::Rect{box.x, box.y + slot_h * static_cast<float>(i), list_w, slot_h - 8}, "",
                           call(m, economy::playerMarket::Handlers()[static_cast<std::size_t>(i)].second));
        vk::GameObject& row = b->object();
        if (auto* bg = row.get<vk::UIImage>()) bg->color = u.theme.row;
        // The columns follow from the row's height. With h = 100 the medal covers 10 to 102, the
        // portrait 106 to 198, the level 220 to 310 and the position 320 to 500; the name takes
        // the rest, up to 10 before the row's end.
        const float h = slot_h - 8;
        // The order of these calls sets the indexes: each row adds two pictures (medal, portrait)
        // and three texts (level, position, name). Starting from empty lists, row i has its
        // pictures at 2i and 2i + 1 and its texts from 3i to 3i + 2. Adding or moving one shifts
        // the entries after it.
        m->AllUIIcons.push_back(
            u.image("P" + k + "Medal", &row, vk::Rect{10, 4, h - 8, h - 8}, "")->ref<vk::UIImage>());
        m->AllUIIcons.push_back(
            u.image("P" + k + "Portrait", &row, vk::Rect{h + 6, 4, h - 8, h - 8}, "")->ref<vk::UIImage>());
        m->AllUIText.push_back(
            u.text("P" + k + "Level", &row, vk::Rect{2 * h + 20, 6, 90, h - 12}, "", 30, vk::Align::Center)
                ->ref<vk::UIText>());
        m->AllUIText.push_back(u.text("P" + k + "Position", &row, vk::Rect{2 * h + 120, 6, 180, h - 12}, "",
                                      28, vk::Align::Left, u.theme.muted_text)
                                   ->ref<vk::UIText>());
        m->AllUIText.push_back(
            u.text("P" + k + "Name", &row, vk::Rect{2 * h + 310, 6, list_w - 2 * h - 320, h - 12}, "", 30)
                ->ref<vk::UIText>());
    }

    auto& detail =
        u.node("MarketDetail", &panel, vk::Rect{box.x + box.w * 0.55f, box.y, box.w * 0.45f, box.h});
    u.fill(detail, u.theme.row, 14);
    const float dw = box.w * 0.45f;
    // The 130 held back is 20 above the lines and 110 for the two buttons. With a box 880 high
    // each line gets 50, the lines end at 770, and the buttons run from 785 to 865.
    const float line = (box.h - 130) / 15;
    m->ChosePlayerUIIcons.push_back(
        u.image("ChosenPosition", &detail, vk::Rect{dw - 130, 20, 100, 100}, "")->ref<vk::UIImage>());
    // One entry for each detail text, in the order of ChosePlayerUIText. An empty label does not
    // mean an unused line: it marks a value that stands alone, without a caption to its left.
    static const char* labels[15] = {"",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "Free points",
                                     "Aggression",
                                     "Last hitting",
                                     "Game knowledge",
                                     "Team fighting",
                                     "Laning",
                                     "Leadership",
                                     "Mental strength",
                                     "",
                                     ""};
    float y = 20;
    for (int e = 0; e < 15; ++e) {
        const std::string n = "ChosenText" + std::to_string(e);
        // Both branches add exactly one value text, so the index of a value in ChosePlayerUIText
        // is e, whether it has a label or not. The unlabelled texts end at dw - 150, which keeps
        // them clear of the picture that starts at dw - 130.
        if (labels[e][0]) {
            u.text(n + "Label", &detail, vk::Rect{30, y, 330, line}, labels[e], 26, vk::Align::Left,
                   u.theme.muted_text);
            m->ChosePlayerUIText.push_back(
                u.text(n, &detail, vk::Rect{370, y, 120, line}, "", 26, vk::Align::Right)->ref<vk::UIText>());
        } else {
            m->ChosePlayerUIText.push_back(
                u.text(n, &detail, vk::Rect{30, y, dw - 180, line}, "", 28)->ref<vk::UIText>());
        }
        y += line;
    }
    u.button("PlayerBuyGems", &detail, vk::Rect{30, y + 15, dw / 2 - 45, 80}, "Buy with gems",
             call(m, &economy::playerMarket::PlayerBuyGems));
    u.button("PlayerBuyGold", &detail, vk::Rect{dw / 2 + 15, y + 15, dw / 2 - 45, 80}, "Buy with gold",
             call(m, &economy::playerMarket::PlayerBuyGold));
    close_button(u, ui, panel, "ClosePMarket");

    // The question sits in the middle of the panel.
    const vk::Rect sr = u.rect("SurePurchasePlayer");
    // Just the size of this rect comes from the layout file. In a panel 1000 wide, a question 600
    // wide starts at 200, whatever x the file gives.
    auto& sure = u.panel("SurePurchasePlayer", &panel,
                         u.rect("SurePurchasePlayer", (pr.w - sr.w) / 2, (pr.h - sr.h) / 2), u.theme.dialog,
                         u.theme.panel_radius, 40, true);
    u.text("SurePurchaseText", &sure, u.rect("SurePurchaseText"),
           "Sign this player? He takes the place of your player in the same role.", 36, vk::Align::Center);
    u.button("SurePurchase", &sure, u.rect("SurePurchase"), "Yes, sign him",
             call(m, &economy::playerMarket::SurePurchase));
    u.button("NotSurePurchase", &sure, u.rect("NotSurePurchase"), "No",
             call(m, &economy::playerMarket::NotSurePurchase));
    sure.set_active(false);
    m->SurePurchasePlayer = sure.ref();

    // The hooks below share this Ref. The two dialogs are tested as well as the screen, so a
    // screen without one of them shows nothing instead of failing.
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
            x->ShowPanel(PanelId::Players, true);
            x->ShowPanel(PanelId::PlayerMarket, false);
        }
    };
}

// ------------------------------------------------------------------ history

void build_history(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager) {
    vk::GameObject& outer = panel_for(u, ui, canvas, PanelId::History, "HistoryPanel");
    vk::GameObject& panel = area_of(outer);
    const vk::Rect pr = rect_of(panel);
    title(u, outer, panel, "HistoryTitle", "Match History");
    // The layout's list when it has one, else ours.
    vk::GameObject* content = layout_list_content(panel, "HistoryList");
    if (!content) {
        auto& list = u.node("HistoryScroll", &panel, vk::Rect{40, 110, pr.w - 80, pr.h - 140});
        list.add<vk::UIScroll>();
        content = &u.node("Content", &list, vk::Rect{0, 0, pr.w - 80, pr.h - 140});
    }
    // The rows are sized from the list around the holder, not from the holder itself, so the same
    // lines serve the layout's list and the one made here.
    const vk::Rect lr = rect_of(*content->parent());
    const float row_h = (lr.h - 10) / kHistoryRows;
    // The template and HistoryList must be given the same row height: one sets how tall a row is
    // made, the other is the component's own record of it.
    register_history_row_template(u.world, "HistoryRow", lr.w - 20, row_h);
    auto* h = manager.add<HistoryList>();
    h->HistoryContentHolder = content->ref();
    h->RowHeight = row_h;
    // This exact text, capital L included, is used both to look for an existing button and to find
    // the handler. Spelled another way, it would match neither.
    close_button(u, ui, panel, "CLoseHistory");
}

// ------------------------------------------------------------------ achievements

void (Achievements::*achievement_handler(const std::string& name))() {
    // Gives null when no handler has that name. The names asked for are those in
    // achievement_table(), so that table and Handlers() must agree.
    for (auto& [n, fn] : Achievements::Handlers())
        if (n == name) return fn;
    return nullptr;
}

// Makes one row for each entry of achievement_table(), in the table's order. The JSON list gives
// just the text and the reward, matched by "index", so its own order has no effect on the screen.
bool build_achievements(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager,
                        const json& list, std::string& error) {
    if (!list.is_array()) {
        error = "extras content: \"achievements\" must be a list";
        return false;
    }
    vk::GameObject& outer = panel_for(u, ui, canvas, PanelId::Achievements, "AchievementsPanel");
    vk::GameObject& panel = area_of(outer);
    const vk::Rect pr = rect_of(panel);
    auto* a = manager.add<Achievements>();
    title(u, outer, panel, "AchievementsTitle", "Achievements");
    const float rows = static_cast<float>(achievement_table().size());
    // Rows stack in the layout's list when it has one (a claimed row then leaves no gap), else
    // they sit below the title.
    vk::GameObject* holder = layout_list_content(panel, "AchievementList");
    // Without a list the panel's height is shared out, less 140. A panel 940 high with ten rows
    // gives a step of 80 and rows of 70, so 10 stays free between them.
    vk::Rect slot{40, 110, pr.w - 80, (pr.h - 140) / rows - 10};
    float step = (pr.h - 140) / rows;
    if (holder) {
        const vk::Rect lr = rect_of(*holder->parent());
        // The holder came from layout_list_content, which gives one only for a list with a
        // UIScroll, so the component is used here without a test.
        const float spacing = holder->parent()->get<vk::UIScroll>()->spacing;
        // The list's spacing is taken off each row so that all of them fit: a list 810 high with
        // ten rows and a spacing of 8 gives rows of 72. The step becomes 0 because the list stacks
        // the rows itself.
        slot = {10, 0, lr.w - 20, (lr.h - 10) / rows - spacing};
        step = 0;
    }
    vk::GameObject* row_parent = holder ? holder : &panel;
    float y = slot.y;
    for (const AchievementDef& d : achievement_table()) {
        const json* entry = nullptr;
        // The search does not stop at a match, so when two entries carry the same index the later
        // one is used.
        for (auto& e : list)
            if (e.is_object() && e.value("index", -1) == d.index) entry = &e;
        if (!entry || !(*entry)["text"].is_string() || !(*entry)["reward"].is_number_integer()) {
            error = "extras content: achievement " + std::to_string(d.index) +
                    " needs a \"text\" and a whole \"reward\"";
            return false;
        }
        // The component's arrays are addressed by the achievement's own index, not by the row's
        // place on the screen, so reordering the table moves the rows but not their data.
        const auto i = static_cast<std::size_t>(d.index);
        const std::string n = "Achievement" + std::to_string(d.index);
        auto& row = u.node(n, row_parent, vk::Rect{slot.x, y, slot.w, slot.h});
        u.fill(row, u.theme.row, u.theme.button_radius);
        const float w = slot.w, h = slot.h;
        a->TextDescription[i] = u.text(n + "Description", &row, vk::Rect{24, 6, w * 0.5f, h * 0.5f},
                                       (*entry)["text"].get<std::string>(), 30)
                                    ->ref<vk::UIText>();
        // The back and the progress picture share one rect. The fill starts at 0, so a new row
        // shows just the back until the amount is set.
        u.image(n + "BarBack", &row, vk::Rect{24, h * 0.6f, w * 0.5f, h * 0.25f}, "", u.theme.bar_back);
        auto* bar =
            u.image(n + "Progress", &row, vk::Rect{24, h * 0.6f, w * 0.5f, h * 0.25f}, "", u.theme.progress);
        bar->fill_amount = 0;
        a->ProgressBars[i] = bar->ref<vk::UIImage>();
        a->RewardAmount[i] = (*entry)["reward"].get<int>();
        a->RewardText[i] =
            u.text(n + "Reward", &row, vk::Rect{w * 0.55f, 6, 200, h - 12}, "", 32, vk::Align::Right)
                ->ref<vk::UIText>();
        // The number before it is aligned right and this word left, 10 further on, so the two read
        // as one phrase. In a row 1400 wide the number ends at 970, the word starts at 980 and the
        // claim button at 1160.
        u.text(n + "RewardKind", &row, vk::Rect{w * 0.55f + 210, 6, 120, h - 12},
               d.reward == Reward::Gems ? "gems" : "gold", 28, vk::Align::Left, u.theme.muted_text);
        a->ClaimButtons[i] = u.button(d.handler, &row, vk::Rect{w - 240, 8, 220, h - 16}, "Claim",
                                      call(a, achievement_handler(d.handler)))
                                 ->object()
                                 .ref();
        a->achieveContent[i] = row.ref();
        y += step;
    }
    close_button(u, ui, panel, "CloseAchievements");

    // The badge sits on the achievements button when the screen has one.
    vk::GameObject* parent = ui.Panel(PanelId::MainMenu) ? ui.Panel(PanelId::MainMenu) : &canvas;
    // This rect is the place used when there is no achievements button. When there is one, only
    // its width and height are kept.
    vk::Rect at = u.rect("ClaimAchievementNotif");
    if (vk::GameObject* open = u.world.find_any("OpenAchievements"))
        if (auto* r = open->get<vk::UIRect>()) {
            // Screen positions are turned into positions inside the parent by taking off the
            // parent's origin. For a button 200 wide at (500, 300), a badge of 40 by 40 and a
            // parent at (100, 50), the badge lands at (580, 230). A parent without a rect counts
            // as being at (0, 0).
            vk::Rect s = r->screen_rect();
            vk::Rect origin{};
            if (auto* pr2 = parent->get<vk::UIRect>()) origin = pr2->screen_rect();
            // On the button's top right corner, half over it.
            at = {s.x + s.w - at.w / 2 - origin.x, s.y - at.h / 2 - origin.y, at.w, at.h};
        }
    // A corner radius of half the width makes a square badge round.
    auto& badge = u.panel("ClaimAchievementNotif", parent, at, u.theme.badge, at.w / 2, 30);
    a->ClaimTxt =
        u.text("ClaimTxt", &badge, u.rect("ClaimTxt"), "0", 30, vk::Align::Center)->ref<vk::UIText>();
    badge.set_active(false);
    a->ClaimAchievementNotif = badge.ref();
    return true;
}

// ------------------------------------------------------------------ settings and sounds

void build_settings(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager) {
    vk::GameObject& outer = panel_for(u, ui, canvas, PanelId::Settings, "SettingsPanel");
    vk::GameObject& panel = area_of(outer);
    auto* s = manager.add<SettingsSounds>();
    title(u, outer, panel, "SettingsTitle", "Settings");
    // Beside the layout's own labels and volume texts when it has them.
    const bool labelled = panel.find_child("MusicLabel") != nullptr;
    if (!labelled) {
        u.text("MusicVolumeLabel", &panel, u.rect("MusicVolumeLabel"), "Music volume", 36);
        u.text("SoundsVolumeLabel", &panel, u.rect("SoundsVolumeLabel"), "Sounds volume", 36);
    }
    u.button("ChangeMusicVolume", &panel, u.rect("ChangeMusicVolume"), "Change",
             call(s, &SettingsSounds::ChangeMusicVolume));
    u.button("ChangeSoundsVolume", &panel, u.rect("ChangeSoundsVolume"), "Change",
             call(s, &SettingsSounds::ChangeSoundsVolume));
    close_button(u, ui, panel, "CloseSettings");
}

// The settings panel's replay of the tour, once the tutorial exists.
void build_replay(Ui& u, uimanager& ui, vk::GameObject& manager) {
    // Must run after build_tutorial, which adds the TutorialScript. Called earlier, or without a
    // settings panel, it returns without making the button and reports nothing.
    auto* t = manager.get<TutorialScript>();
    vk::GameObject* settings = ui.Panel(PanelId::Settings);
    if (!t || !settings) return;
    vk::GameObject& panel = area_of(*settings);
    u.button("ReplayTutorial", &panel, u.rect("ReplayTutorial"), "Replay the tour",
             call(t, &TutorialScript::ReplayTutorial));
    vk::Ref<uimanager> r = ui.ref<uimanager>();
    t->ReplayFrom = [r] {
        if (auto* x = r.get()) {
            x->PlayClick();
            x->ShowPanel(PanelId::Settings, false);
        }
    };
}

// ------------------------------------------------------------------ shop and renaming

bool build_shop(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager, const json& amounts,
                std::string& error) {
    if (!amounts.is_object()) {
        error = "extras content: \"shop\" must be an object";
        return false;
    }
    vk::GameObject& outer = panel_for(u, ui, canvas, PanelId::Shop, "ShopPanel");
    vk::GameObject& panel = area_of(outer);
    auto* shop = manager.add<ShopPanel>();
    // The component's own amounts are the defaults, so a key left out of the content changes
    // nothing. They are set before the captions are put together, which keeps the figures on the
    // buttons equal to those the component holds.
    shop->SmallGemsAmount = amounts.value("small_gems", shop->SmallGemsAmount);
    shop->BigGemsAmount = amounts.value("big_gems", shop->BigGemsAmount);
    shop->SmallCashAmount = amounts.value("small_cash", shop->SmallCashAmount);
    shop->BigCashAmount = amounts.value("big_cash", shop->BigCashAmount);
    shop->CampaignFans = amounts.value("campaign_fans", shop->CampaignFans);
    title(u, outer, panel, "ShopTitle", "Shop");
    // The handler text does three jobs: it names the button, finds the function in
    // ShopPanel::Handlers() and starts the name of the icon.
    struct Item {
        const char* handler;
        std::string label;
        const char* icon;
    };
    // Gold is cut to a whole number first, because std::to_string gives a floating-point value six
    // decimals: 500 would read "+500.000000 gold".
    const std::vector<Item> items = {
        {"SmallGems", "+" + std::to_string(shop->SmallGemsAmount) + " gems", "gems"},
        {"BigGems", "+" + std::to_string(shop->BigGemsAmount) + " gems", "gems"},
        {"SmallCash", "+" + std::to_string(static_cast<long long>(shop->SmallCashAmount)) + " gold", "gold"},
        {"BigCash", "+" + std::to_string(static_cast<long long>(shop->BigCashAmount)) + " gold", "gold"},
        {"AnEnergyBoost", "Refill energy", "energy"},
        {"AMarketingCampaign", "Marketing campaign: +" + std::to_string(shop->CampaignFans) + " fans",
         "fans"},
        {"APlayerStatsReset", "Reset all player stats", "star"},
        {"APlayerNamesReset", "Rename your players", "portrait:4"},
    };
    // Two columns, below the layout's line when it has one.
    const vk::Rect first = u.rect(panel.find_child("ShopText") ? "ShopItemBelowText" : "ShopItem");
    // The steps between columns and rows have defaults, so the layout file may leave them out.
    // With these, item 5 goes to column 1 and row 2, which is 740 to the right of the first item
    // and 310 below it.
    const float dx = u.at.number("ShopItemDx", 740), dy = u.at.number("ShopItemDy", 155);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const float x = first.x + static_cast<float>(k % 2) * dx,
                    y = first.y + static_cast<float>(k / 2) * dy;
        // Starts as null and is set by name, so each handler text above must be in
        // ShopPanel::Handlers(): call() runs the pointer without testing it.
        void (ShopPanel::*fn)() = nullptr;
        for (auto& [n, f] : ShopPanel::Handlers())
            if (n == items[k].handler) fn = f;
        vk::UIButton* b = u.button(items[k].handler, &panel, vk::Rect{x, y, first.w, first.h}, items[k].label,
                                   call(shop, fn), 34);
        // What the item brings, at a glance; the caption moves over to make room.
        u.image(std::string(items[k].handler) + "Icon", &b->object(), u.rect("ShopItemIcon"), items[k].icon);
        if (auto* label = b->object().find_child(std::string(items[k].handler) + "Label"))
            if (auto* lr = label->get<vk::UIRect>()) lr->rect = u.rect("ShopItemLabel");
    }
    close_button(u, ui, panel, "CloseShop");

    // Renaming: inputs 6 to 10 of the screen's input list.
    vk::GameObject& rename_outer = panel_for(u, ui, canvas, PanelId::Rename, "RenamePanel");
    vk::GameObject& rename = area_of(rename_outer);
    title(u, rename_outer, rename, "RenameTitle", "New names for your players");
    // Growing the list adds empty refs and leaves the screen's earlier inputs alone. It has to be
    // done before the loop, which holds a reference into the list that a later resize would break.
    if (ui.UIInputFields.size() < shop->FirstRenameInput + 5)
        ui.UIInputFields.resize(shop->FirstRenameInput + 5);
    // The texts the player sees. Object names take kRoles instead, so both lists must keep the
    // roles in the same order.
    static const char* roles[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
    for (std::size_t i = 0; i < 5; ++i) {
        auto& slot = ui.UIInputFields[shop->FirstRenameInput + i];
        // An input the screen already has is kept, and no label is added for it either. The row's
        // place still counts, so with the default step the third one sits 240 below the first even
        // when the second was skipped.
        if (slot) continue;
        const float down = static_cast<float>(i) * u.at.number("RenameDy", 120);
        const vk::Rect lr = u.rect("RenameLabel"), ir = u.rect("RenameInput");
        u.text(std::string("Rename") + kRoles[i] + "Label", &rename, u.rect("RenameLabel", lr.x, lr.y + down),
               roles[i], 36);
        auto& o =
            u.node(std::string("Rename") + kRoles[i], &rename, u.rect("RenameInput", ir.x, ir.y + down));
        u.fill(o, u.theme.row, u.theme.field_radius);
        auto* in = o.add<vk::UIInput>();
        in->placeholder = std::string("New ") + roles[i] + " name";
        in->max_length = 32;
        slot = in->ref<vk::UIInput>();
    }
    u.button("SaveNewNames", &rename, u.rect("SaveNewNames"), "Save names",
             call(shop, &ShopPanel::SaveNewNames));
    // close_button is no use here: it connects handlers of uimanager, while cancelling is a method
    // of ShopPanel.
    u.button("CloseRenaming", &rename, u.rect("CloseRenaming"), "Cancel",
             call(shop, &ShopPanel::CloseRenaming));
    return true;
}

// ------------------------------------------------------------------ daily bonus

bool build_daily(Ui& u, uimanager& ui, vk::GameObject& canvas, const json& daily, std::string& error) {
    // On a const json, [] needs the key to exist. build_extras_ui has tested both keys with
    // contains before it calls this.
    if (!daily.is_object() || !daily["StartTime"].is_string() || !daily["EndTime"].is_string()) {
        error = "daily event content: \"StartTime\" and \"EndTime\" texts are needed";
        return false;
    }
    // In the top bar's free stretch when the layout has one, else below the menu's right corner.
    vk::GameObject* parent = ui.Panel(PanelId::MainMenu) ? ui.Panel(PanelId::MainMenu) : &canvas;
    // The place is settled in three steps, each overriding the one before: this rect, the rect for
    // the bar when the bar is found, then a "rect" of four numbers in the content. The last is
    // measured inside the parent chosen by then, so the same numbers land elsewhere when there is
    // a bar.
    vk::Rect at = u.rect("ClaimDailyBonus");
    float font = u.at.number("DailyFont", 24);
    if (vk::GameObject* bar = u.world.find_any(daily.value("parent", std::string("TopBar")))) {
        parent = bar;
        at = u.rect("ClaimDailyBonusInBar");
        font = u.at.number("DailyFontInBar", 19);
    }
    // The content may place it elsewhere.
    if (auto r = daily.find("rect"); r != daily.end() && r->is_array() && r->size() == 4 &&
                                     (*r)[0].is_number() && (*r)[1].is_number() && (*r)[2].is_number() &&
                                     (*r)[3].is_number())
        at = {(*r)[0].get<float>(), (*r)[1].get<float>(), (*r)[2].get<float>(), (*r)[3].get<float>()};
    font = daily.value("font_size", font);
    // Made without an action, since the action belongs to a DailyBonus that can be added only once
    // the button's object exists. on_click is set below.
    auto* b = u.button("ClaimDailyBonus", parent, at, "", {}, font);
    vk::GameObject& o = b->object();
    // The timer and the bonus sit on the button's own object, not on the manager. build_tutorial
    // relies on this: it finds the button by name and takes the timer from it.
    auto* timer = o.add<economy::TimeTimer>();
    timer->timerButton = b->ref<vk::UIButton>();
    if (auto* label = o.find_child("ClaimDailyBonusLabel"))
        if (auto* t = label->get<vk::UIText>()) timer->timeLabel = t->ref<vk::UIText>();
    timer->StartTime = daily["StartTime"].get<std::string>();
    timer->EndTime = daily["EndTime"].get<std::string>();
    timer->retrySeconds = daily.value("retry_seconds", 5.0);
    auto* bonus = o.add<economy::DailyBonus>();
    bonus->BonusGems = daily.value("gems", bonus->BonusGems);
    bonus->BonusGold = daily.value("gold", bonus->BonusGold);
    b->on_click = call(bonus, &economy::DailyBonus::ClaimDailyBonus);
    vk::Ref<uimanager> r = ui.ref<uimanager>();
    bonus->click = [r] {
        if (auto* x = r.get()) x->PlayClick();
    };
    bonus->status = [r](const std::string& s) {
        if (auto* x = r.get()) x->SetStatus(s);
    };
    // The screen keeps its own Gems and Money, so the stored amounts are copied over before
    // RecheckTeamResources runs. Without that it would go on with the figures from before the
    // bonus.
    bonus->refresh = [r] {
        if (auto* x = r.get()) {
            auto& store = x->world().store();
            x->Gems = store.get_int("MyGems");
            x->Money = store.get_float("MyGold");
            x->RecheckTeamResources();
        }
    };
#ifdef VELKARN_EXTRAS_HAVE_CLOCK
    // The time manager is looked up at each request, so it may be created after this screen. The
    // lambda captures nothing, which matters for a coroutine: captures would live in the lambda
    // object, not in the coroutine's frame.
    timer->clock.request_time = []() -> vk::Routine {
        economy::TimeManager* tm = economy::TimeManager::sharedInstance;
        if (!tm) co_return;
        tm->CheckTimeNow = true;  // a plain refresh, so the reply fills the current reading
        co_await tm->getTime();
    };
    // An empty text stands for no reading, as when there is no time manager yet. The date hook
    // below follows the same rule.
    timer->clock.current_time = [] {
        auto* tm = economy::TimeManager::sharedInstance;
        return tm ? tm->_currentTime : std::string();
    };
    bonus->server_date = [] {
        auto* tm = economy::TimeManager::sharedInstance;
        return tm ? tm->_currentDate : std::string();
    };
#endif
    return true;
}

// ------------------------------------------------------------------ tutorial

bool build_tutorial(Ui& u, uimanager& ui, vk::GameObject& canvas, vk::GameObject& manager, const json& tut,
                    std::string& error) {
    if (!tut.is_object()) {
        error = "extras content: \"tutorial\" must be an object";
        return false;
    }
    std::vector<std::string> pages, buttons;
    if (!string_list(tut, "pages", pages, error) || !string_list(tut, "buttons", buttons, error))
        return false;
    // The page after an action page is shown unasked, so the last action page (19) needs two more.
    if (pages.size() < 21 || buttons.size() < 35) {
        error = "extras content: the tutorial needs at least 21 pages and 35 button entries";
        return false;
    }
    auto* t = manager.add<TutorialScript>();
    t->PauseSeconds = tut.value("pause_seconds", 1.5f);
    // Places for a page, used unless the content gives its own.
    t->PageSpots = {
        {360, 640, 1200, 230}, {360, 110, 1200, 230}, {40, 420, 1200, 230}, {680, 420, 1200, 230}};
    if (auto spots = tut.find("page_spots"); spots != tut.end() && spots->is_array()) {
        std::vector<vk::Rect> read;
        // Entries that are not four numbers are skipped, which moves the later ones up: a bad
        // second entry makes the third one spot 1. If none can be read, the four defaults stay.
        for (auto& r : *spots)
            if (r.is_array() && r.size() == 4 && r[0].is_number() && r[1].is_number() && r[2].is_number() &&
                r[3].is_number())
                read.push_back({r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()});
        if (!read.empty()) t->PageSpots = read;
    }
    // Each text gets its own hidden panel, all on the same rect, and they are stored in reading
    // order, so TutorialPages[i] shows pages[i].
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto& page = u.panel("TutorialPage" + std::to_string(i), &canvas, u.rect("TutorialPage"),
                             u.theme.note, 20, 60);
        u.text("TutorialText" + std::to_string(i), &page, u.rect("TutorialText"), pages[i], 34,
               vk::Align::Center);
        // The note shows over the screen but takes no press: a dialog opened under it (an instant
        // training's question) must still be answerable, and a tap anywhere turns the page anyway.
        if (auto* r = page.get<vk::UIRect>()) r->click_through = true;
        page.set_active(false);
        t->TutorialPages.push_back(page.ref());
    }
    // An empty name, an unknown one and an object that is no button all add an empty ref. Leaving
    // them out would shift the later entries, and a page's button would no longer be at its index.
    for (const std::string& name : buttons) {
        vk::GameObject* o = name.empty() ? nullptr : u.world.find_any(name);
        vk::UIButton* b = o ? o->get<vk::UIButton>() : nullptr;
        t->AllUIButtons.push_back(b ? b->ref<vk::UIButton>() : vk::Ref<vk::UIButton>());
    }
    const vk::Rect aim_rect = u.rect("TutAim");
    auto& aim = u.node("TutAim", &canvas, aim_rect, 61);
    u.fill(aim, u.theme.pointer, aim_rect.w / 2, "tutorial_pointer");
    aim.set_active(false);
    t->TutAim = aim.ref();
    vk::Ref<TutorialScript> r = t->ref<TutorialScript>();
    // The pressed button is read when the hook runs, not when it is set, so uimanager has to call
    // it while the press is still being handled.
    ui.TutScript = [r] {
        if (auto* x = r.get()) x->NoticePress(vk::UIButton::pressing());
    };
    // The daily bonus button's timer opens it every frame of the event window; the tour's lock
    // comes first.
    if (vk::GameObject* daily = u.world.find_any("ClaimDailyBonus"))
        if (auto* timer = daily->get<economy::TimeTimer>()) {
            vk::Ref<vk::UIButton> button = timer->timerButton;
            // Tells the timer whether the tour is holding this button back. Once the tutorial
            // component is gone, the answer is false and the timer is free again. This needs
            // build_daily to have run, as without its button and timer the hook is never set.
            timer->held = [r, button] {
                auto* x = r.get();
                return x && x->Holds(button.get());
            };
        }
    return true;
}

}  // namespace

// An empty directory means the engine's own assets directory. Reading stops at the first file that
// fails, so error names that one, and out keeps what was read before it.
bool load_extras_content(const std::string& assets_dir, ExtrasContent& out, std::string& error) {
    const std::string dir = assets_dir.empty() ? vk::assets_dir() : assets_dir;
    return vk::read_json_file(dir + "/management/extras.json", out.extras, error) &&
           vk::read_json_file(dir + "/economy/market.json", out.market, error) &&
           vk::read_json_file(dir + "/economy/daily_event.json", out.daily, error) &&
           vk::read_json_file(dir + "/management/extras_layout.json", out.layout, error);
}

// Adds everything to a screen that already has its uimanager. The checks come before any object is
// made, so content they refuse leaves the world as it was. The caller may pass a null error when
// only the result matters.
bool build_extras_ui(vk::World& world, vk::GameObject& canvas, vk::GameObject& manager,
                     const ExtrasContent& content, std::string* error) {
    std::string err;
    auto fail = [&](const std::string& e) {
        if (error) *error = e;
        return false;
    };
    uimanager* ui = manager.get<uimanager>();
    if (!ui) return fail("the UIManager object has no uimanager");
    if (!content.extras.is_object()) return fail("extras content: not a JSON object");
    auto market = economy::parse_market_content(content.market, err);
    if (!market) return fail(err);
    std::vector<std::string> sounds;
    // The sounds may be left out, but a list that is there must be a proper one.
    if (content.extras.contains("sounds") && !string_list(content.extras, "sounds", sounds, err))
        return fail(err);
    // Check everything that can be wrong before the first object is made.
    for (const char* key : {"achievements", "shop", "tutorial"})
        if (!content.extras.contains(key))
            return fail(std::string("extras content: \"") + key + "\" is missing");
    // The loop above makes this [] valid: on a const json it does not add a missing key, so the
    // key has to be there already.
    const json& ach = content.extras["achievements"];
    if (!ach.is_array()) return fail("extras content: \"achievements\" must be a list");
    // Every achievement in the table needs at least one complete entry. Entries with an index the
    // table does not have are ignored.
    for (const AchievementDef& d : achievement_table()) {
        bool found = false;
        for (auto& e : ach)
            found =
                found || (e.is_object() && e.value("index", -1) == d.index && e.contains("text") &&
                          e["text"].is_string() && e.contains("reward") && e["reward"].is_number_integer());
        if (!found)
            return fail("extras content: achievement " + std::to_string(d.index) +
                        " needs a \"text\" and a whole \"reward\"");
    }
    if (!content.extras["shop"].is_object()) return fail("extras content: \"shop\" must be an object");
    // A layout that is not an object is treated as an empty one, so the check below reports the
    // missing rects. Steps and font sizes such as "ShopItemDx" are not in that list, because they
    // have defaults where they are read.
    const vk::UiRects rects(content.layout.is_object() ? content.layout : nlohmann::json::object(),
                            "extras_layout.json");
    // Every rect the extras take from their layout file.
    if (!rects.has_rects({"Panel",
                          "Title",
                          "SurePurchasePlayer",
                          "SurePurchaseText",
                          "SurePurchase",
                          "NotSurePurchase",
                          "ClaimAchievementNotif",
                          "ClaimTxt",
                          "MusicVolumeLabel",
                          "SoundsVolumeLabel",
                          "ChangeMusicVolume",
                          "ChangeSoundsVolume",
                          "ReplayTutorial",
                          "ShopItem",
                          "ShopItemBelowText",
                          "ShopItemIcon",
                          "ShopItemLabel",
                          "RenameLabel",
                          "RenameInput",
                          "SaveNewNames",
                          "CloseRenaming",
                          "ClaimDailyBonus",
                          "ClaimDailyBonusInBar",
                          "TutorialPage",
                          "TutorialText",
                          "TutAim"}))
        return fail(rects.error());
    const json& daily = content.daily;
    if (!daily.is_object() || !daily.contains("StartTime") || !daily["StartTime"].is_string() ||
        !daily.contains("EndTime") || !daily["EndTime"].is_string())
        return fail("daily event content: \"StartTime\" and \"EndTime\" texts are needed");
    {
        const json& tut = content.extras["tutorial"];
        std::vector<std::string> pages, buttons;
        // string_list writes a message whenever it fails, so an empty err here means that the
        // tutorial is not an object.
        if (!tut.is_object() || !string_list(tut, "pages", pages, err) ||
            !string_list(tut, "buttons", buttons, err))
            return fail(err.empty() ? "extras content: \"tutorial\" must be an object" : err);
        if (pages.size() < 21 || buttons.size() < 35)
            return fail("extras content: the tutorial needs at least 21 pages and 35 button entries");
    }

    Ui u(world, rects);
    // Only the part beyond the screen's own list is added. If the screen has three sounds and the
    // content five, the last two are appended; the first three are not compared, and the indexes
    // in use keep their sounds.
    for (std::size_t i = ui->sounds.size(); i < sounds.size(); ++i) ui->sounds.push_back(sounds[i]);
    build_market(u, *ui, canvas, manager, *market);
    build_history(u, *ui, canvas, manager);
    if (!build_achievements(u, *ui, canvas, manager, content.extras["achievements"], err)) return fail(err);
    build_settings(u, *ui, canvas, manager);
    if (!build_shop(u, *ui, canvas, manager, content.extras["shop"], err)) return fail(err);
    if (!build_daily(u, *ui, canvas, content.daily, err)) return fail(err);
    // Last: the tutorial locks buttons found by name, the ones built above among them.
    if (!build_tutorial(u, *ui, canvas, manager, content.extras["tutorial"], err)) return fail(err);
    // Comes after the tutorial because it needs the TutorialScript made there.
    build_replay(u, *ui, manager);
    // The rects keep an error of their own, so one noted while the panels were built is reported
    // here, even though each step returned true.
    if (!rects.error().empty()) return fail(rects.error());
    return true;
}

// Loads the content from the default assets directory and builds from it. The loaded content is
// local to this call, so nothing built may keep a reference into it.
bool build_extras_ui(vk::World& world, vk::GameObject& canvas, vk::GameObject& manager, std::string* error) {
    ExtrasContent content;
    std::string err;
    if (!load_extras_content("", content, err)) {
        if (error) *error = err;
        return false;
    }
    return build_extras_ui(world, canvas, manager, content, error);
}

}  // namespace velkarn::management
