/*
 * Builds a whole match in a world: managers, arena, structures, ten heroes and the screens of the
 * draft and the game. Content, navigation mesh and screen layout are obtained first, and if one
 * fails only an error panel with a way back is made. After that the order matters, because each
 * stage uses what earlier ones left in MatchScene, gamemanager and AllUnits: structures and routes
 * come before heroes, all heroes before the lists that link them, and the buttons before the rows
 * that fill them. Arrays here count sides from 0, while the unit lists and hero teams use 1 and 2.
 */
#include "velkarn/match/match_scene.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "velkarn/engine/physics.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/draft_guide.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_tape.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

namespace {

// The scene's shorthands over the engine's builder: its elements keep their own colours.
vk::GameObject& ui(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r, int layer = 0) {
    return vk::UiBuilder(w).node(name, parent, r, layer);
}

vk::UIImage* panel(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r, vk::Color c,
                   int layer = 0) {
    vk::UiBuilder u(w);
    return u.fill(u.node(name, parent, r, layer), c);
}

vk::UIText* text(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r,
                 const std::string& t, float size = 32, vk::Align align = vk::Align::Left) {
    return vk::UiBuilder(w).text(name, parent, r, t, size, align);
}

// The caption, when there is one, sits 8 pixels in from each side.
vk::UIButton* button(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r,
                     const std::string& label, vk::Color c = {0.25f, 0.28f, 0.36f, 1}) {
    vk::UiBuilder u(w);
    auto& o = u.node(name, parent, r);
    u.fill(o, c);
    auto* b = o.add<vk::UIButton>();
    // An empty label creates no text child, which leaves draft slots and portraits free to add
    // texts of their own.
    if (!label.empty()) u.text(name + "Label", &o, {8, 0, r.w - 16, r.h}, label, 30, vk::Align::Center);
    return b;
}

vk::GameObject& thing(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Vec3 pos,
                      vk::Shape shape, vk::Vec3 size, vk::Color c, const std::string& tag = "Untagged") {
    auto& o = w.create(name, parent);
    o.set_position(pos);
    o.set_tag(tag);
    o.add<vk::Renderable>(shape, size, c);
    return o;
}

// Indexed by side from 0; both structures and heroes get their tag from here.
const char* kSideTag[2] = {"Blue", "Red"};

// Bad content: say so and offer the way back; nothing of the match is written.
void build_failure(vk::World& w, const std::string& error) {
    spdlog::error("match scene: {}", error);
    auto& canvas = ui(w, "Canvas", nullptr, {0, 0, vk::kReferenceWidth, vk::kReferenceHeight});
    auto* p = panel(w, "ContentError", &canvas, {360, 340, 1200, 400}, {0.15f, 0.05f, 0.05f, 0.95f}, 50);
    text(w, "ContentErrorTxt", &p->object(), {30, 30, 1140, 220}, "The match could not be set up: " + error,
         30);
    // Sets the key that a finished match sets too, then loads scene 0. The lambda keeps a
    // reference to the world, which must outlive the button.
    button(w, "LeaveBrokenMatch", &p->object(), {450, 280, 300, 90}, "Back")->on_click = [&w] {
        w.store().set_int("ComingFromGame", 1);
        w.load_scene(0);
    };
}

// Registers recipes, not objects: each lambda runs later, when a copy is asked for, and gets the
// world to build in as its argument. It must therefore not refer to locals of this function.
void build_templates(vk::World& w, const MatchAssets& a) {
    w.register_template("HeroButton", [](vk::World& world) {
        auto& b = world.create("HeroButton");
        b.add<vk::UIRect>(vk::Rect{0, 0, 500, 64});  // the list's whole width
        b.add<vk::UIImage>()->color = {0.22f, 0.24f, 0.3f, 1};
        auto* btn = b.add<vk::UIButton>();
        auto* label = text(world, "Label", &b, {16, 2, 468, 36}, "", 28);
        // The hero's role, its numbers and a main-hero mark, filled by the draft guide.
        text(world, "Info", &b, {16, 36, 468, 26}, "", 20)->color = {0.78f, 0.82f, 0.9f, 1};
        // The component is given its own root object and label because they are made here and not
        // found by name. The click handler holds a plain pointer to the component, which sits on
        // the same object as the button.
        auto* sel = b.add<heroSelection>();
        sel->grandParent = &b;
        sel->heroNameText = label;
        btn->on_click = [sel] { sel->Select(); };
        return &b;
    });
    for (int s = 0; s < 2; ++s) {
        // The colour is copied and captured by value, since the template is used after this loop
        // has ended.
        const vk::Color c = a.roster.colors[static_cast<std::size_t>(s)];
        w.register_template(s == 0 ? "DeathMarkB" : "DeathMarkR", [c, s](vk::World& world) {
            auto& m = world.create(s == 0 ? "DeathMarkB" : "DeathMarkR");
            // Upright in its own frame; the 90-degree turn about x at a death lays it on the ground.
            m.add<vk::Renderable>(vk::Shape::Box, vk::Vec3{3000, 3000, 60}, vk::Color{c.r, c.g, c.b, 0.5f});
            return &m;
        });
    }
}

// Where the HUD, the draft and the dialogs sit (assets/match/hud.json), read once: matches are built on
// several threads at once by the lab. Every name is checked before anything is built.
const vk::UiRects* shared_hud(std::string& error) {
    struct Loaded {
        vk::UiRects rects;
        std::string message;
        bool ok = false;
    };
    // The language guarantees that a static local is initialised once even if several threads
    // arrive together; the others wait for it. A failure is kept as well, so a corrected file is
    // not read again until the program restarts. A name that build_ui() looks up belongs in this
    // list, or its absence would not be noticed before building starts.
    static const Loaded loaded = [] {
        Loaded l;
        l.ok = l.rects.load(match_assets_dir() + "/hud.json", l.message) &&
               l.rects.has_rects({"Scoreboard",      "BlueFlag2",
                                  "BlueAbbr2",       "RedFlag2",
                                  "RedAbbr2",        "GameTimeTxt",
                                  "BKillsTxt",       "RKillsTxt",
                                  "BGoldTxt",        "BTowersTxt",
                                  "BDragonsTxt",     "RDragonsTxt",
                                  "RTowersTxt",      "RGoldTxt",
                                  "EventLog",        "EventLogScroll",
                                  "EventLogTxt",     "AnEventLog",
                                  "BackToMain",      "SkipMatch",
                                  "WatchCover",      "GemsLine",
                                  "Watch",           "AreYouSure",
                                  "AreYouSureTxt",   "ConfirmSure",
                                  "CancelSure",      "PBPhase",
                                  "BlueAbbr",        "RedAbbr",
                                  "BlueFlag",        "RedFlag",
                                  "HeaderSeparator", "BlueLeague",
                                  "RedLeague",       "BluePoints",
                                  "RedPoints",       "TurnIndicator",
                                  "TurnImage",       "TimerTxt",
                                  "HeroList",        "HeroScroll",
                                  "HeroMenuOnOff",   "OutOfTime",
                                  "OutOfTimeTxt",    "ContinueWithRandomPicks",
                                  "LeaveOutOfTime",  "ClockIcon",
                                  "BKillsIcon",      "RKillsIcon",
                                  "BGoldIcon",       "BTowersIcon",
                                  "BDragonsIcon",    "RDragonsIcon",
                                  "RTowersIcon",     "RGoldIcon"});
        if (l.ok) return l;
        // When the file loads but a name is missing, load() may have left no message, so the
        // reason is then taken from the rectangles themselves.
        if (l.message.empty()) l.message = l.rects.error();
        return l;
    }();
    // The caller's text is overwritten only on failure. The pointer returned on success refers to
    // the static object and stays valid for the rest of the program.
    if (!loaded.ok) error = loaded.message;
    return loaded.ok ? &loaded.rects : nullptr;
}

// The pick phase, hero list, header, scoreboard, clock, event log and control panels.
void build_ui(vk::World& w, MatchScene& sc, gamemanager& gm, ScoreScript& score, const vk::UiRects& at) {
    const auto& set = sc.assets->settings;
    auto& canvas = ui(w, "Canvas", nullptr, {0, 0, vk::kReferenceWidth, vk::kReferenceHeight});
    sc.canvas = &canvas;
    // The slots are addressed by number and filled out of order below, so both lists need their
    // full size first. Texts 0 and 1 are the draft's team names, 2 and 3 the scoreboard's, 4 is
    // the gems line, and 5 and 6 are the rank points.
    gm.UITxtList.assign(7, nullptr);
    // Images 0 and 1 are the draft's flags, 2 and 3 the scoreboard's, 4 is the separator, 5 and 6
    // are the league icons, and 7 to 12 are the role filters.
    gm.UIImgList.assign(13, nullptr);

    // Match header and scoreboard (in game).
    // Each field beside an icon of what it counts: kills by the clock, then gold, towers and dragons.
    auto* board = panel(w, "Scoreboard", &canvas, at.rect("Scoreboard"), {0.05f, 0.06f, 0.1f, 0.8f}, 5);
    auto* bo = &board->object();
    auto icon = [&](const char* name, const char* sprite, vk::Rect r) {
        panel(w, name, bo, r, {1, 1, 1, 1})->sprite = sprite;
    };
    gm.UIImgList[2] = panel(w, "BlueFlag2", bo, at.rect("BlueFlag2"), {1, 1, 1, 1});
    gm.UITxtList[2] = text(w, "BlueAbbr2", bo, at.rect("BlueAbbr2"), "", 32);
    gm.UIImgList[3] = panel(w, "RedFlag2", bo, at.rect("RedFlag2"), {1, 1, 1, 1});
    gm.UITxtList[3] = text(w, "RedAbbr2", bo, at.rect("RedAbbr2"), "", 32, vk::Align::Right);
    icon("ClockIcon", "icon_clock", at.rect("ClockIcon"));
    gm.gameTimeTxt = text(w, "GameTimeTxt", bo, at.rect("GameTimeTxt"), "00:00", 38);
    score.BKillsTxt = text(w, "BKillsTxt", bo, at.rect("BKillsTxt"), "0", 36, vk::Align::Right);
    icon("BKillsIcon", "icon_kills", at.rect("BKillsIcon"));
    icon("RKillsIcon", "icon_kills", at.rect("RKillsIcon"));
    score.RKillsTxt = text(w, "RKillsTxt", bo, at.rect("RKillsTxt"), "0", 36);
    icon("BGoldIcon", "icon_gold", at.rect("BGoldIcon"));
    // This text is what stands there before the first refresh, and both sides start with 2500
    // gold.
    score.BGoldTxt = text(w, "BGoldTxt", bo, at.rect("BGoldTxt"), "2500", 28);
    icon("BTowersIcon", "icon_tower", at.rect("BTowersIcon"));
    score.BTowersTxt = text(w, "BTowersTxt", bo, at.rect("BTowersTxt"), "0", 28);
    icon("BDragonsIcon", "icon_dragon", at.rect("BDragonsIcon"));
    score.BDragonsTxt = text(w, "BDragonsTxt", bo, at.rect("BDragonsTxt"), "0", 28);
    score.RDragonsTxt = text(w, "RDragonsTxt", bo, at.rect("RDragonsTxt"), "0", 28, vk::Align::Right);
    icon("RDragonsIcon", "icon_dragon", at.rect("RDragonsIcon"));
    score.RTowersTxt = text(w, "RTowersTxt", bo, at.rect("RTowersTxt"), "0", 28, vk::Align::Right);
    icon("RTowersIcon", "icon_tower", at.rect("RTowersIcon"));
    score.RGoldTxt = text(w, "RGoldTxt", bo, at.rect("RGoldTxt"), "2500", 28, vk::Align::Right);
    icon("RGoldIcon", "icon_gold", at.rect("RGoldIcon"));

    // Event log: right of the user's portraits and clear of the watch cover's words; its text is the
    // one row of a list, so a long log scrolls inside the panel, newest on top. Its row is as tall
    // as its lines (AddEvent).
    auto* log = panel(w, "EventLog", &canvas, at.rect("EventLog"), {0.04f, 0.05f, 0.08f, 0.85f}, 6);
    gm.eventLogUI = &log->object();
    auto& log_scroll = ui(w, "EventLogScroll", gm.eventLogUI, at.rect("EventLogScroll"));
    log_scroll.add<vk::UIScroll>();
    auto& log_rows = ui(w, "Content", &log_scroll, {0, 0, 468, 576});
    // No width: an entry is one line, never wrapped into the next.
    gm.eventLogTxt = text(w, "EventLogTxt", &log_rows, at.rect("EventLogTxt"), "", 24);
    // What stays usable while the watch cover is up (it lies on layer 3): the log, leaving and
    // skipping. The draft's panel, higher still, covers them until the match starts.
    constexpr int kOverCover = 5;
    auto* log_button = button(w, "AnEventLog", &canvas, at.rect("AnEventLog"), "Log");
    // The handlers in this function hold gm by reference, so the manager has to live as long as
    // the buttons.
    log_button->on_click = [&gm] { gm.AnEventLog(); };
    log_button->object().get<vk::UIRect>()->layer = kOverCover;

    // Exit buttons, dialog and watch cover: bound by the match controls.
    gm.exitButton = &button(w, "BackToMain", &canvas, at.rect("BackToMain"), "Leave")->object();
    gm.exitButton2 = &button(w, "SkipMatch", &canvas, at.rect("SkipMatch"), "Skip")->object();
    gm.exitButton->get<vk::UIRect>()->layer = kOverCover;
    gm.exitButton2->get<vk::UIRect>()->layer = kOverCover;
    auto* cover = panel(w, "WatchCover", &canvas, at.rect("WatchCover"), {0.02f, 0.02f, 0.04f, 0.97f}, 3);
    gm.WatchCover = &cover->object();
    gm.UITxtList[4] = text(w, "GemsLine", gm.WatchCover, at.rect("GemsLine"), "", 32, vk::Align::Center);
    button(w, "Watch", gm.WatchCover, at.rect("Watch"), "Watch (3 gems)");
    // Layer 40 is the highest on this canvas. It lies over the watch cover at 3, the log at 6, the
    // draft at 10, the hero list at 20 and the out-of-time dialog at 30, so the question is never
    // hidden behind another panel.
    auto* sure = panel(w, "AreYouSure", &canvas, at.rect("AreYouSure"), {0.1f, 0.1f, 0.14f, 0.98f}, 40);
    sure->object().get<vk::UIRect>()->modal = true;
    gm.areyousure = &sure->object();
    text(w, "AreYouSureTxt", gm.areyousure, at.rect("AreYouSureTxt"), "Are you sure?", 40, vk::Align::Center);
    button(w, "ConfirmSure", gm.areyousure, at.rect("ConfirmSure"), "Yes");
    button(w, "CancelSure", gm.areyousure, at.rect("CancelSure"), "No");

    // Portrait columns: tapping one of the user's heroes selects it.
    for (int s = 0; s < 2; ++s) {
        const float x = s == 0 ? 20 : 1800;
        auto* col = &ui(w, s == 0 ? "BlueChars" : "RedChars", &canvas, {x, 300, 100, 560}, 4);
        // The frame is 112 square and starts at -6, so it shows 6 on each side of a portrait 100
        // square. The portraits are also 112 apart, so a frame placed around one ends where the
        // next one's would begin.
        auto* chooser = panel(w, s == 0 ? "HeroChooserB" : "HeroChooserR", col, {-6, -6, 112, 112},
                              set.color(s == 0 ? "col1" : "col2"), 3);
        (s == 0 ? gm.HeroChooserB : gm.HeroChooserR) = &chooser->object();
        for (int r = 0; r < 5; ++r) {
            // Buttons are added from top to bottom in role order. build_hero_rows() relies on it
            // when it pairs button r with hero r.
            auto* b = button(w, std::string(s == 0 ? "BlueChar" : "RedChar") + std::to_string(r), col,
                             {0, 112.f * static_cast<float>(r), 100, 100}, "");
            (s == 0 ? gm.BlueCharButtons : gm.RedCharButtons).push_back(b);
        }
    }

    // Pick phase.
    auto* pb = panel(w, "PBPhase", &canvas, at.rect("PBPhase"), {0.06f, 0.07f, 0.11f, 0.96f}, 10);
    gm.PBPhase = &pb->object();
    gm.UITxtList[0] = text(w, "BlueAbbr", gm.PBPhase, at.rect("BlueAbbr"), "", 56);
    gm.UITxtList[1] = text(w, "RedAbbr", gm.PBPhase, at.rect("RedAbbr"), "", 56, vk::Align::Right);
    gm.UIImgList[0] = panel(w, "BlueFlag", gm.PBPhase, at.rect("BlueFlag"), {1, 1, 1, 1});
    gm.UIImgList[1] = panel(w, "RedFlag", gm.PBPhase, at.rect("RedFlag"), {1, 1, 1, 1});
    gm.UIImgList[4] =
        panel(w, "HeaderSeparator", gm.PBPhase, at.rect("HeaderSeparator"), {0.4f, 0.4f, 0.5f, 1});
    gm.UIImgList[5] = panel(w, "BlueLeague", gm.PBPhase, at.rect("BlueLeague"), {1, 1, 1, 1});
    gm.UIImgList[6] = panel(w, "RedLeague", gm.PBPhase, at.rect("RedLeague"), {1, 1, 1, 1});
    gm.UITxtList[5] = text(w, "BluePoints", gm.PBPhase, at.rect("BluePoints"), "", 36);
    gm.UITxtList[6] = text(w, "RedPoints", gm.PBPhase, at.rect("RedPoints"), "", 36, vk::Align::Right);
    // Only slots 5 to 9 for Blue and 15 to 19 for Red are filled. The other ten stay null, so code
    // that walks these lists has to test each entry.
    gm.selectButtons.assign(20, nullptr);
    gm.selectText.assign(20, nullptr);
    const char* roles[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
    for (int s = 0; s < 2; ++s)
        for (int step = 5; step <= 9; ++step) {
            // Red's step 7 becomes slot 17, labelled "Mid", at y 230 + 280 = 510.
            const int slot = step + 10 * s;
            // Clear of the turn indicator, which the draft places beside the first slots.
            const float x = s == 0 ? 100 : 1420;
            const float y = 230 + 140.f * static_cast<float>(step - 5);
            auto* b = button(w, "Ban" + std::to_string(slot), gm.PBPhase, {x, y, 400, 120}, "");
            // The slot starts switched off but has its handler already, so opening it for a pick
            // takes no more than this flag.
            b->interactable = false;
            b->on_click = [&gm] { gm.Ban(); };
            text(w, "Role" + std::to_string(slot), &b->object(), {12, 4, 376, 40}, roles[step - 5], 24);
            gm.selectText[static_cast<std::size_t>(slot)] =
                text(w, "Slot" + std::to_string(slot), &b->object(), {12, 48, 376, 64}, "", 40);
            gm.selectButtons[static_cast<std::size_t>(slot)] = b;
        }
    auto* ind = &ui(w, "TurnIndicator", gm.PBPhase, at.rect("TurnIndicator"), 1);
    panel(w, "TurnImage", ind, at.rect("TurnImage"), set.color("col1"));
    gm.TimerTxt = text(w, "TimerTxt", ind, at.rect("TimerTxt"), "16", 56, vk::Align::Center);

    // Hero list with its role filters.
    auto* hl = panel(w, "HeroList", &canvas, at.rect("HeroList"), {0.1f, 0.11f, 0.16f, 0.98f}, 20);
    gm.HeroList = &hl->object();
    // The first array gives the objects' names and the second the shorter captions, so a caption
    // can be changed without breaking a lookup by name.
    const char* filters[6] = {"Top", "Jungle", "Mid", "Supp", "ADC", "All"};
    const char* filter_labels[6] = {"Top", "Jung", "Mid", "Supp", "ADC", "All"};
    for (int i = 0; i < 6; ++i) {
        auto* b = button(w, filters[i], gm.HeroList, {8 + 84.f * static_cast<float>(i), 10, 80, 60},
                         filter_labels[i]);
        // Filter i sits in image slot 7 + i: "Top" in 7 up to "All" in 12. The switch below
        // follows the same order, so a reordered filter must be moved there as well.
        gm.UIImgList[static_cast<std::size_t>(7 + i)] = b->object().get<vk::UIImage>();
        switch (i) {
            case 0:
                b->on_click = [&gm] { gm.HeroListTop(); };
                break;
            case 1:
                b->on_click = [&gm] { gm.HeroListJungle(); };
                break;
            case 2:
                b->on_click = [&gm] { gm.HeroListMid(); };
                break;
            case 3:
                b->on_click = [&gm] { gm.HeroListSupp(); };
                break;
            case 4:
                b->on_click = [&gm] { gm.HeroListAdc(); };
                break;
            default:
                b->on_click = [&gm] { gm.HeroListAll(); };
                break;
        }
    }
    auto& scroll = ui(w, "HeroScroll", gm.HeroList, at.rect("HeroScroll"));
    scroll.add<vk::UIScroll>();
    // As wide as the rows of the HeroButton template, 500, so a change of one width calls for the
    // other.
    gm.HeroContentHolder = &ui(w, "Content", &scroll, {0, 0, 500, 620});
    button(w, "HeroMenuOnOff", gm.HeroList, at.rect("HeroMenuOnOff"), "Close")->on_click = [&gm] {
        gm.HeroMenuOnOff();
    };

    // Out of time.
    auto* oot = panel(w, "OutOfTime", &canvas, at.rect("OutOfTime"), {0.12f, 0.06f, 0.06f, 0.98f}, 30);
    // Marked modal like the confirmation dialog, because the draft below it still has live
    // buttons.
    oot->object().get<vk::UIRect>()->modal = true;
    gm.OutOfTime = &oot->object();
    text(w, "OutOfTimeTxt", gm.OutOfTime, at.rect("OutOfTimeTxt"), "Time is up for this pick.", 40,
         vk::Align::Center);
    button(w, "ContinueWithRandomPicks", gm.OutOfTime, at.rect("ContinueWithRandomPicks"), "Random picks")
        ->on_click = [&gm] { gm.ContinueWithRandomPicks(); };
    button(w, "LeaveOutOfTime", gm.OutOfTime, at.rect("LeaveOutOfTime"), "Leave")->on_click = [&gm] {
        gm.LeaveOutOfTime();
    };
    // Both dialogs are built complete and then hidden, so showing one later is a matter of
    // set_active() and not of building it.
    gm.OutOfTime->set_active(false);
    gm.areyousure->set_active(false);
}

// The hero's figure of its role: parts "<hero>Figure0".. right under the hero, each only a Renderable,
// so they follow the hero, hide with it and cost the simulation nothing. The figure's facing and scale
// are put into each part rather than into an object between, one object fewer per hero for the
// world's passes over all objects. The hero's own shape stays, unseen, to carry the label and health
// bar; it is made tall enough to put them over the head.
void build_figure(vk::World& w, vk::GameObject& hero, const FigureContent& f, int role, vk::Color side) {
    // Roles run from 1 to 5 and the list from 0, and the clamp keeps an odd role in range: 0 uses
    // the first figure and 9 the fifth.
    const auto& parts = f.roles[static_cast<std::size_t>(std::clamp(role, 1, 5) - 1)];
    // A role without parts keeps its plain shape visible, as the alpha below is then never set to
    // 0.
    if (parts.empty()) return;
    const vk::Quat facing = vk::Quat::from_euler({0, f.facing, 0});
    float top = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const FigurePart& p = parts[i];
        auto& o = w.create(hero.name() + "Figure" + std::to_string(i), &hero);
        // The offset is scaled and turned with the figure's facing, and the next line adds the
        // same facing to the part's own yaw. Doing only one of the two would tear the figure
        // apart.
        o.local_position = facing.rotate(p.at * f.scale);
        o.local_euler = {p.turn.x, p.turn.y + f.facing, p.turn.z};  // yaw turns outermost
        o.add<vk::Renderable>(p.shape, p.size * f.scale, f.color_of(p, side));
        // The highest part decides the label's height. It is measured from the part's size alone,
        // without its turn.
        top = std::max(top, (p.at.y + p.size.y / 2) * f.scale);
    }
    auto* carrier = hero.get<vk::Renderable>();
    // With a figure 12 high the shape becomes 25 tall, so its upper half ends at 12.5, just over
    // the head.
    carrier->size.y = 2 * top + 1;  // drawn about the feet: its top half ends just over the figure
    carrier->color.a = 0;
}

// Counts s from 0 and r from 0 to 4. The scene's mesh, bases and heroes' root must be set and both
// sides' routes built, since they are read here without a check.
void build_hero(vk::World& w, MatchScene& sc, int s, int r, vk::GameObject* routes_root,
                const std::array<std::map<std::string, std::array<vk::GameObject*, 3>>, 2>& route_objs) {
    const auto& a = *sc.assets;
    const HeroEntry& entry = a.roster.heroes[static_cast<std::size_t>(r)];
    // The side's prefix keeps the names of both teams apart, while the label shows just the shared
    // suffix. Children take this full name as the start of their own.
    const std::string name = a.roster.prefix[static_cast<std::size_t>(s)] + entry.suffix;
    const vk::Vec3 base = a.arena.sides[static_cast<std::size_t>(s)].base.position;
    const vk::Color col = a.roster.colors[static_cast<std::size_t>(s)];
    auto& o =
        thing(w, name, sc.heroes_root, base, vk::Shape::Capsule, a.settings.shape("hero"), col, kSideTag[s]);
    auto* body = o.get<vk::Renderable>();
    body->label = entry.suffix;
    body->health_fraction = 1;
    // A hero's name stands out from the camps' on a backing of its side's colour.
    body->label_back = {col.r * 0.45f, col.g * 0.45f, col.b * 0.45f, 0.9f};
    body->label_size = 24;
    build_figure(w, o, a.settings.figures, entry.role, col);
    // A ring of the side's colour on the ground tells friend from foe at any zoom.
    auto& ring = w.create(name + "Ring", &o);
    ring.local_position = {0, 0.15f, 0};
    ring.add<vk::Renderable>(vk::Shape::Cylinder, a.settings.shape("ring", {16, 0.3f, 16}),
                             vk::Color{col.r, col.g, col.b, 0.8f});
    // The agent walks in the heroes' walk pass (HeroWalk, built after every hero), so in each fixed
    // step all ten heroes decide on the same positions and then walk. Walking in turn let the side
    // built second read positions one walk fresher: it won about three matches in four of two equal
    // sides when it walked first, and still took the mid tower sooner when it decided first.
    auto* h = o.add<heroController>();
    auto* agent = o.add<HeroAgent>();
    agent->speed = a.roster.speed;
    agent->mesh = sc.nav;
    // The centre is at half the height, so the collider stands on the hero's position instead of
    // reaching below the ground.
    auto* cap = o.add<vk::CapsuleCollider>();
    cap->radius = 5;
    cap->height = 12;
    cap->center = {0, 6, 0};
    // The controller is switched off while its fields are being filled, and nothing in this
    // function switches it on again.
    h->set_enabled(false);
    h->Team = s + 1;
    h->Role = entry.role;
    h->BaseHealth = entry.Health;
    h->BaseDamage = entry.Damage;
    h->BaseHealing = entry.Healing;
    h->BaseHealthRegen = entry.HealthRegen;
    h->BaseAttackSpeed = entry.AttackSpeed;
    // Both get the same value, so the hero starts with full health, matching the bar set to 1
    // above.
    h->Health = h->TotalHealth = entry.Health;
    h->Level = a.roster.start_level;
    h->Experience = a.roster.start_experience;
    h->csPriority = a.roster.csPriority;
    h->killPriority = a.roster.killPriority;
    h->buildingPriority = a.roster.buildingPriority;
    // The computer plays these; the user's side takes its own from the team's strategy at start-up.
    auto pick = [&w](const std::vector<int>& options) {
        // An empty list gives 0 without a draw; asking for an index between 0 and -1 would make no
        // sense. With three options the index runs from 0 to 2.
        return options.empty() ? 0
                               : options[static_cast<std::size_t>(
                                     w.random().range(0, static_cast<int>(options.size()) - 1))];
    };
    // The draws come from the world's random source in building order, so changing the order of
    // heroes or of these two lines gives other styles from the same sequence.
    h->LaningStyle = pick(entry.ai_laning_styles);
    h->JungleStart = pick(entry.ai_jungle_starts);
    // at() throws std::out_of_range for an unknown name, so both routes named in the roster must
    // exist on this side. Each one gives exactly three points, in order.
    for (auto* p : route_objs[static_cast<std::size_t>(s)].at(entry.route)) h->WayPoints.push_back(p->ref());
    for (auto* p : route_objs[static_cast<std::size_t>(s)].at(entry.swap_route))
        h->SwapWayPoints.push_back(p->ref());
    h->BasePosition = sc.base[static_cast<std::size_t>(s)];
    h->MoveScript = agent;
    // Selection marker, map portrait and health bar live under the hero.
    auto& sel = thing(w, name + "Selection", &o, base, vk::Shape::Cylinder,
                      a.settings.shape("selection", {14, 0.4f, 14}), {1, 1, 0.4f, 0.6f});
    // Hidden from the start, and handed to the controller as its marker.
    sel.set_active(false);
    h->Selection = &sel;
    auto& portrait = w.create(name + "Portrait", &o);
    h->CharImg = portrait.add<vk::UIImage>();
    auto& bar = w.create(name + "HealthBar", &o);
    h->healthBar = bar.add<vk::UIImage>();
    h->healthBar->color = col;
    (void)routes_root;
    // The fixed place by side and role is how the later steps find the hero.
    sc.heroes[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)] = h;
}

// Joins two things built apart: the controllers from build_hero() and the buttons from build_ui().
// Hero r gets button r, so both must exist and be in role order.
void build_hero_rows(vk::World& w, MatchScene& sc, gamemanager& gm) {
    for (int s = 0; s < 2; ++s) {
        auto& buttons = s == 0 ? gm.BlueCharButtons : gm.RedCharButtons;
        for (int r = 0; r < 5; ++r) {
            heroController* h = sc.heroes[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)];
            vk::GameObject& b = buttons[static_cast<std::size_t>(r)]->object();
            h->CharImgDisp = b.get<vk::UIImage>();
            const std::string n = h->object().name();
            // The texts are children of the button, so they move and hide with it, while the
            // controller keeps pointers to update them.
            h->heroLevel = text(w, n + "Level", &b, {4, 4, 40, 30}, "1", 22);
            h->KDAText = text(w, n + "KDA", &b, {4, 64, 92, 30}, "0/0/0", 20);
            h->creepScore = text(w, n + "CS", &b, {54, 4, 44, 30}, "0", 20, vk::Align::Right);
            // The drafted hero's name on a dark strip, readable over the face.
            panel(w, n + "PickBack", &b, {0, 36, 100, 26}, {0.02f, 0.03f, 0.06f, 0.6f});
            h->pickText = text(w, n + "Pick", &b, {0, 36, 100, 26}, "", 18, vk::Align::Center);
            // Both columns get the handler, and the side is tested at the tap, so it does not
            // matter that the user's side may still be unset while this is built.
            buttons[static_cast<std::size_t>(r)]->on_click = [h] {
                if (h->isPlayerTeam) h->HighLightPlayer();
            };
            (s == 0 ? gm.SelectionsB : gm.SelectionsR).push_back(h->Selection);
        }
    }
}

}  // namespace

// Fetches the shared content and hands on the reason if there is none; the other overload turns a
// null pointer into the error panel.
MatchScene* build_match_scene(vk::World& w) {
    std::string error;
    const MatchAssets* a = shared_match_assets(&error);
    return build_match_scene(w, a, error);
}

// The message is taken by value because it is used again as the output of the steps below. Returns
// null after a failure, when the world holds the error panel but no match.
MatchScene* build_match_scene(vk::World& w, const MatchAssets* a, std::string error) {
    if (!a) {
        build_failure(w, error);
        return nullptr;
    }
    auto nav = vk::NavMesh::cached(a->arena.nav_floor(), &error);
    if (!nav) {
        build_failure(w, "arena: " + error);
        return nullptr;
    }
    const vk::UiRects* hud = shared_hud(error);
    if (!hud) {
        build_failure(w, error);
        return nullptr;
    }
    // No step below returns early, so from here on the scene is built to its end.
    build_templates(w, *a);
    const auto& arena = a->arena;
    const auto& set = a->settings;

    // The name matters: match_reporter() finds its component by looking for "GameManager". Scene
    // data, manager and unit lists share this one object.
    auto& gmo = w.create("GameManager");
    auto* sc = gmo.add<MatchScene>();
    sc->assets = a;
    sc->nav = nav;
    sc->game_manager = &gmo;
    auto* gm = gmo.add<gamemanager>();
    auto* units = gmo.add<AllUnits>();
    sc->gm = gm;
    sc->units = units;
    gm->AIGroupingOptions = set.AIGroupingOptions;
    gm->VersusAI = set.VersusAI;
    gm->AllHeroList = a->roster.AllHeroList;
    gm->HeroPosition = a->roster.HeroPosition;
    // Each present value is passed along as the fallback, so a colour absent from the settings
    // leaves the manager's own in place.
    gm->col1 = set.color("col1", gm->col1);
    gm->col2 = set.color("col2", gm->col2);
    gm->col3 = set.color("col3", gm->col3);
    gm->selButton = set.color("selButton", gm->selButton);
    gm->unSelButton = set.color("unSelButton", gm->unSelButton);
    // The content gives just a count, and the sprite names follow from it: 3 flags give flag_0,
    // flag_1 and flag_2. A country's number is thus its index in this list.
    for (int i = 0; i < set.flags; ++i) gm->CountryFlags.push_back("flag_" + std::to_string(i));
    gm->RankIcons = set.rank_icons;
    for (int i = 0; i < set.portraits; ++i) gm->CharImages.push_back("portrait_" + std::to_string(i));
    auto& hl = w.create("HeroLists", &gmo);
    auto* lists = hl.add<heroLists>();
    lists->AllHeroList = a->roster.AllHeroList;
    lists->heroPosition = a->roster.HeroPosition;

    auto& score_obj = w.create("Score");
    auto* score = score_obj.add<ScoreScript>();
    score->unitscript = units;
    sc->score = score;

    // Floor, walls, camera.
    auto& ground =
        thing(w, arena.ground_name, nullptr,
              {(arena.min_x + arena.max_x) / 2, arena.floor_y - 0.5f, (arena.min_z + arena.max_z) / 2},
              vk::Shape::Box, {arena.max_x - arena.min_x, 1, arena.max_z - arena.min_z},
              set.color("ground", {0.25f, 0.4f, 0.2f, 1}));
    // The collider has the size of the drawn box. Its centre lies 0.5 under floor_y and it is 1
    // high, so the upper face is exactly at floor_y.
    auto* gcol = ground.add<vk::BoxCollider>();
    gcol->size = {arena.max_x - arena.min_x, 1, arena.max_z - arena.min_z};
    sc->terrain = &ground;
    auto& walls_root = w.create("Walls");
    for (const auto& wall : arena.walls) {
        // The content stores edges while a box needs centre and size: a wall from 10 to 30 gets
        // centre 20 and width 20. Adding half the height puts its foot on the floor.
        auto& o = thing(
            w, wall.name, &walls_root,
            {(wall.min_x + wall.max_x) / 2, arena.floor_y + wall.height / 2, (wall.min_z + wall.max_z) / 2},
            vk::Shape::Box, {wall.max_x - wall.min_x, wall.height, wall.max_z - wall.min_z},
            set.color("wall", {0.3f, 0.27f, 0.22f, 1}));
        sc->walls.push_back(&o);
    }
    auto& cam = w.create(arena.camera.name);
    cam.set_position(arena.camera.position);
    cam.local_euler = arena.camera_euler;
    cam.add<vk::Camera>()->fov_y_degrees = arena.camera_fov;
    sc->camera = &cam;

    // Structures in registry order, lane points, camps.
    auto& structures_root = w.create("Structures");
    // Side first, then lane name. It is filled in the loop below and read by build_hero(), which
    // looks lanes up by the names in the roster.
    std::array<std::map<std::string, std::array<vk::GameObject*, 3>>, 2> route_objs;
    auto& routes_root = w.create("Routes");
    for (int s = 0; s < 2; ++s) {
        const SideContent& side = arena.sides[static_cast<std::size_t>(s)];
        const vk::Color col = a->roster.colors[static_cast<std::size_t>(s)];
        ObjectList& list = units->buildings(s + 1);
        // The order of the content is kept, because structures are addressed by index from here
        // on: the nexus, the inhibitors and the lane lists below all rely on it.
        for (std::size_t i = 0; i < side.structures.size(); ++i) {
            const StructureEntry& st = side.structures[i];
            // Any kind other than nexus or inhibitor takes the tower's shape, so a misspelt kind
            // would show up as a tower and not as an error.
            const std::string shape_key = st.kind == "nexus"       ? "nexus"
                                          : st.kind == "inhibitor" ? "inhibitor"
                                                                   : "tower";
            const vk::Vec3 size = set.shape(shape_key);
            auto& o =
                thing(w, st.name, &structures_root, st.position,
                      st.kind == "inhibitor" ? vk::Shape::Cylinder : vk::Shape::Box, size, col, kSideTag[s]);
            // The collider is raised by half its height so that it stands on the structure's
            // position.
            auto* box = o.add<vk::BoxCollider>();
            box->size = size;
            box->center = {0, size.y / 2, 0};
            sc->structures[static_cast<std::size_t>(s)][i] = &o;
            list.push_back(o.ref());
        }
        sc->spawn[static_cast<std::size_t>(s)] =
            &thing(w, side.spawn.name, nullptr, side.spawn.position, vk::Shape::Plane, {20, 0.1f, 20}, col);
        sc->spawn[static_cast<std::size_t>(s)]->local_euler = {0, side.spawn.yaw, 0};
        sc->base[static_cast<std::size_t>(s)] =
            &thing(w, side.base.name, nullptr, side.base.position, vk::Shape::Plane, {30, 0.1f, 30}, col);
        // Three points are read per lane, and their objects are named by side, lane and index, so
        // a lane X of Blue gives BRouteX0 to BRouteX2.
        for (const auto& [lane, pts] : side.routes)
            for (std::size_t i = 0; i < 3; ++i) {
                auto& p = w.create(std::string(s == 0 ? "B" : "R") + "Route" + lane + std::to_string(i),
                                   &routes_root);
                p.set_position(pts[i]);
                route_objs[static_cast<std::size_t>(s)][lane][i] = &p;
            }
        // Each camp is listed twice: in the scene, where the heroes' jungle targets are taken from
        // later, and in the unit lists under side 1 or 2.
        for (const auto& camp : side.camps) {
            auto& o = thing(w, camp.name, nullptr, camp.position, vk::Shape::Sphere, set.shape("camp"),
                            set.color("neutral", {0.75f, 0.65f, 0.3f, 1}));
            o.get<vk::Renderable>()->label = camp.label;
            o.get<vk::Renderable>()->label_size = 18;  // places, quieter than the heroes' names
            auto* c = o.add<vk::CapsuleCollider>();
            c->radius = 6;
            c->height = 10;
            sc->camps[static_cast<std::size_t>(s)].push_back(&o);
            units->jungle(s + 1).push_back(o.ref());
        }
    }
    for (const auto& wp : arena.lane_waypoints) {
        auto& o = thing(w, wp.name, nullptr, wp.position, vk::Shape::Plane, set.shape("waypoint"),
                        {1, 1, 1, 0.3f}, "Waypoint");
        // Waypoints are recognised by their exact name. One with another name is still built, but
        // gets no pointer in the scene.
        if (wp.name == "WayPointMid") sc->WayPointMid = &o;
        if (wp.name == "BWayPointTop") sc->BWayPointTop = &o;
        if (wp.name == "BWayPointBot") sc->BWayPointBot = &o;
        if (wp.name == "RWayPointTop") sc->RWayPointTop = &o;
        if (wp.name == "RWayPointBot") sc->RWayPointBot = &o;
    }
    // Builds a neutral monster and the separate point that belongs to it. The collider follows the
    // shape: a size of 12 by 10 by 12 gives radius 6 and height 10.
    auto objective = [&](const NamedPoint& mon, const NamedPoint& pt, const char* shape) {
        auto& m = thing(w, mon.name, nullptr, mon.position, vk::Shape::Sphere, set.shape(shape),
                        set.color("neutral", {0.75f, 0.65f, 0.3f, 1}));
        m.get<vk::Renderable>()->label = mon.name;
        auto* c = m.add<vk::CapsuleCollider>();
        c->radius = set.shape(shape).x / 2;
        c->height = set.shape(shape).y;
        auto& p = w.create(pt.name);
        p.set_position(pt.position);
        return std::pair{&m, &p};
    };
    // The tie stores both pointers of the returned pair, so the order must be monster first and
    // point second, as in the lambda.
    std::tie(sc->dragon, sc->dragon_point) = objective(arena.dragon, arena.dragon_point, "dragon");
    std::tie(sc->baron, sc->baron_point) = objective(arena.baron, arena.baron_point, "baron");

    // Lane structure lists: the "B" lists are the physical top lane, "T" the bottom.
    for (int s = 0; s < 2; ++s) {
        // This needs the side's full list, as the lanes are picked from it by index. It therefore
        // comes after the loop that adds the structures.
        ObjectList& all = units->buildings(s + 1);
        auto fill = [&](ObjectList& out, int lane) {
            for (int i : lane_indices(lane)) out.push_back(all[static_cast<std::size_t>(i)]);
        };
        fill(s == 0 ? units->blueBuildingsB : units->redBuildingsB, 1);
        fill(s == 0 ? units->blueBuildingsM : units->redBuildingsM, 2);
        fill(s == 0 ? units->blueBuildingsT : units->redBuildingsT, 3);
    }
    // structure() takes the side as 1 or 2 and the index in content order. Index 0 is the nexus,
    // and 3, 4 and 5 are the bottom, middle and top inhibitors.
    sc->BBotInhib = sc->structure(1, 3);
    sc->BMidInhib = sc->structure(1, 4);
    sc->BTopInhib = sc->structure(1, 5);
    sc->RBotInhib = sc->structure(2, 3);
    sc->RMidInhib = sc->structure(2, 4);
    sc->RTopInhib = sc->structure(2, 5);
    gm->BNexus = sc->structure(1, 0);
    gm->RNexus = sc->structure(2, 0);

    // Heroes.
    auto& heroes_root = w.create("Heroes");
    // Set before the loop below, because build_hero() takes it from the scene as the parent of
    // each hero.
    sc->heroes_root = &heroes_root;
    gm->heroes = &heroes_root;
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < 5; ++r) build_hero(w, *sc, s, r, &routes_root, route_objs);
    // Made after the heroes and given all ten, Blue's five first. A hero missing from this list
    // would decide where to go but not be walked by this pass.
    auto* walk = w.create("HeroWalk").add<heroWalk>();
    for (const auto& side : sc->heroes)
        for (heroController* h : side) walk->heroes.push_back(h->object().ref());
    // A second pass is needed because each hero refers to all five opponents, and Red's do not
    // exist yet while Blue's are built. The other side is 1 - s: for Blue, index 0, the enemies
    // are in heroes[1].
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < 5; ++r) {
            heroController* h = sc->heroes[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)];
            units->heroes(s + 1).push_back(h->object().ref());
            for (int e = 0; e < 5; ++e)
                h->EnemyHeroes.push_back(
                    sc->heroes[static_cast<std::size_t>(1 - s)][static_cast<std::size_t>(e)]->object().ref());
            for (auto* c : sc->camps[static_cast<std::size_t>(s)]) h->JungleTargets.push_back(c->ref());
            // A support starts with index 4 of its own side as target, the place that the draft's
            // role list calls "ADC".
            if (h->plays(Role::Support))
                h->Target = sc->heroes[static_cast<std::size_t>(s)][4]->object().ref();
        }

    sc->hud = hud;
    // build_ui() has to run before build_hero_rows(), which uses the portrait buttons it makes,
    // and both need the managers and heroes from above.
    build_ui(w, *sc, *gm, *score, *hud);
    build_draft_guide(w, *sc, *gm);
    build_hero_rows(w, *sc, *gm);
    build_match_world(w, *sc);
    return sc;
}

// Only stores the recipe for scene 1; the match is built when that scene is loaded, again on each
// load. The flag is captured by value because the lambda outlives this call. The builder's null
// result can be ignored, since the error panel is in the world by then.
void register_match_scene(vk::World& world, bool with_replays) {
    world.add_scene(1, [with_replays](vk::World& w) {
        if (with_replays) install_match_tape(w);  // first: the match's reads and draws go through it
        build_match_scene(w);
    });
}

}  // namespace velkarn::match
