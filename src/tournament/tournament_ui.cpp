// The tournament panels: the list of five events, one detail panel each, the entry confirmation,
// the bracket with its fourteen slots, and the resign, conclusion, away and failed-draw dialogs.
#include <spdlog/spdlog.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/tournament/tournament.hpp"

namespace velkarn::tournament {

namespace {

// The tournament's builder: the theme's look, the rects of assets/tournament/layout.json.
struct Ui : vk::UiBuilder {
    // The layout is held by reference, so the UiRects must outlive this builder. Both live on the
    // stack of build_tournament_ui, and the button callbacks capture only the component, not the
    // builder.
    Ui(vk::World& w, const vk::UiRects& rects) : vk::UiBuilder(w), at(rects) {}
    const vk::UiRects& at;

    vk::GameObject& panel(vk::GameObject& parent, const std::string& name, vk::Rect r, vk::Color c, int layer,
                          bool modal = false) {
        return vk::UiBuilder::panel(name, &parent, r, c, theme.panel_radius, layer, modal);
    }
    vk::UIText* text(vk::GameObject& parent, const std::string& name, vk::Rect r, const std::string& s,
                     float size, vk::Align align = vk::Align::Center, vk::Color c = {1, 1, 1, 1}) {
        return vk::UiBuilder::text(name, &parent, r, s, size, align, c);
    }
    vk::UIButton* button(vk::GameObject& parent, const std::string& name, vk::Rect r,
                         const std::string& label, vk::Color c, std::function<void()> on_click) {
        return vk::UiBuilder::button(name, &parent, r, label, std::move(on_click),
                                     {c, theme.button_radius, 40});
    }
    // Each name passed here, including the composed "Slot0" to "Slot13", also stands in the
    // has_rects list of build_tournament_ui. A new panel with its own rect needs its name added
    // there too.
    vk::Rect rect(const std::string& name) const { return at.rect(name); }
};

// Reads a colour written as exactly four numbers. Anything else gives the fallback as a whole: [1,
// 0, 0] is not padded with an alpha, and the null passed for an absent key fails the array test.
// Values are taken as they are, without clamping.
vk::Color color_of(const nlohmann::json& j, vk::Color fallback) {
    if (!j.is_array() || j.size() != 4) return fallback;
    for (auto& v : j)
        if (!v.is_number()) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

// A dialog in the middle of the screen with a message and up to two buttons.
vk::GameObject& dialog(Ui& u, vk::GameObject& canvas, const std::string& name, const std::string& message,
                       vk::UIText** message_text) {
    // The shade covers the whole screen and is the modal part; the box is its child. The function
    // returns the box, so that callers can hang buttons on it, and they reach the shade through
    // parent(). Showing or hiding a dialog therefore has to act on the shade, or the dimmer would
    // stay behind.
    auto& shade =
        u.panel(canvas, name, {0, 0, vk::kReferenceWidth, vk::kReferenceHeight}, u.theme.dimmer, 40, true);
    // The panel helper rounds every panel by the theme's radius, which would leave the screen
    // corners undimmed here.
    shade.get<vk::UIImage>()->corner_radius = 0;
    auto& box = u.panel(shade, name + "Box", u.rect("DialogBox"), u.theme.card, 41);
    auto* t = u.text(box, name + "Text", u.rect("DialogText"), message, 40);
    if (message_text) *message_text = t;
    shade.set_active(false);
    return box;
}

}  // namespace

// Builds the component and its panels, or returns null after logging the reason and copying it to
// `error` if given. Both JSON files are checked before the component is added, so those early
// failures leave the scene untouched.
Tournament* build_tournament_ui(vk::World& w, vk::GameObject& canvas, vk::GameObject& ui_manager,
                                const std::string& assets_dir, std::string* error) {
    const std::string path = assets_dir + "/tournament/tournaments.json";
    nlohmann::json j;
    {
        std::ifstream in(path);
        // With exceptions turned off, a missing file and broken syntax both end as a discarded
        // value, which the check below turns into an ordinary failure.
        j = nlohmann::json::parse(in, nullptr, false);
    }
    // Takes the message as it stands, for layout errors; `fail` below puts the path of
    // tournaments.json in front, for errors in that file.
    auto fail_as = [&](const std::string& why) -> Tournament* {
        if (error) *error = why;
        spdlog::error("tournament content: {}", why);
        return nullptr;
    };
    auto fail = [&](const std::string& why) { return fail_as(path + ": " + why); };
    if (j.is_discarded() || !j.is_object()) return fail("not readable JSON");
    const auto& list = j.value("tournaments", nlohmann::json::array());
    // The panel loops run from 1 to 5 and index the lists filled from this array, so a shorter one
    // would be read past its end.
    if (!list.is_array() || list.size() != 5) return fail("\"tournaments\" must list five events");
    vk::UiRects rects;
    if (std::string why; !rects.load(assets_dir + "/tournament/layout.json", why)) return fail_as(why);
    if (!rects.has_rects({"TourneyList",
                          "TourneyListTitle",
                          "ATourney",
                          "TourneyBack",
                          "TourneyDetail",
                          "TourneyName",
                          "TourneyInfo",
                          "TourneySignUp",
                          "ToTourneyList",
                          "DialogBox",
                          "DialogText",
                          "DialogLeft",
                          "DialogRight",
                          "DialogMiddle",
                          "TourneyLadderTitle",
                          "Slot0",
                          "Slot1",
                          "Slot2",
                          "Slot3",
                          "Slot4",
                          "Slot5",
                          "Slot6",
                          "Slot7",
                          "Slot8",
                          "Slot9",
                          "Slot10",
                          "Slot11",
                          "Slot12",
                          "Slot13",
                          "SlotInner",
                          "TeamFlag",
                          "TeamInitials",
                          "LostImage",
                          "ContinueToGame",
                          "Resign",
                          "ShowConclusion"}))
        return fail_as(rects.error());
    Ui u(w, rects);

    auto* t = ui_manager.add<Tournament>();
    // This leading entry shifts the ranks by one against the other lists: event 3 has its rank at
    // index 3, but its price and prizes at index 2.
    t->EachTourneyRank.push_back(0);  // read at the number itself
    // All the JSON reads that can throw come before the first panel is made. On a missing key or a
    // wrong type, the component is then the only thing to take back. Keep new reads above the
    // panel code.
    try {
        for (auto& e : list) {
            t->TournamentNames.push_back(e.at("name").get<std::string>());
            t->JoiningPrices.push_back(e.at("entry_gems").get<int>());
            t->EachTourneyRank.push_back(e.at("rank").get<int>());
            t->GemPrizesFirst.push_back(e.at("first").at("gems").get<int>());
            t->GoldPrizesFirst.push_back(e.at("first").at("gold").get<int>());
            t->GemPrizesSecond.push_back(e.at("second").at("gems").get<int>());
            t->GoldPrizesSecond.push_back(e.at("second").at("gold").get<int>());
        }
        const auto& texts = j.at("texts");
        t->SureJoinTemplate = texts.at("sure_join").get<std::string>();
        t->ConclusionTemplate = texts.at("conclusion").get<std::string>();
        t->DrawFailedTemplate = texts.at("draw_failed").get<std::string>();
        // The sprite and the two outline colours are optional and keep the component's defaults
        // when absent. The texts go through at() and are required. A sprite of the wrong type
        // still throws.
        t->UnknownTeam = j.value("unknown_team_sprite", t->UnknownTeam);
        t->OutlineEnemy = color_of(j.value("outline_enemy", nlohmann::json()), t->OutlineEnemy);
        t->OutlineFriendly = color_of(j.value("outline_friendly", nlohmann::json()), t->OutlineFriendly);
        std::string afk = texts.at("afk").get<std::string>();
        std::string resign = texts.at("resign_question").get<std::string>();

        // Turns a member function into a click callback. The raw pointer is captured, so the
        // component has to live as long as the buttons that use it.
        auto bind = [t](void (Tournament::*m)()) { return [t, m] { (t->*m)(); }; };
        auto* ui = ui_manager.get<management::uimanager>();

        // The list and one detail panel per event, unless the scene already has its own.
        if (ui && ui->TourneyUI.empty()) {
            // This block is skipped when the manager is absent or already lists panels; the
            // dialogs and the bracket below are built in either case.
            auto& listPanel = u.panel(canvas, "TourneyList", u.rect("TourneyList"), u.theme.panel, 20);
            u.text(listPanel, "TourneyListTitle", u.rect("TourneyListTitle"), "Tournaments", 64,
                   vk::Align::Center, u.theme.highlight);
            for (int n = 1; n <= 5; ++n) {
                const auto i = static_cast<std::size_t>(n - 1);
                vk::Rect r = u.rect("ATourney");
                // One layout rect serves all five buttons, each moved by a multiple of the step.
                // With the default step of 130, the offsets are 0, 130, 260, 390 and 520.
                r.y += static_cast<float>(n - 1) * u.at.number("ATourneyDy", 130);
                std::string label =
                    t->TournamentNames[i] + "   (" + std::to_string(t->JoiningPrices[i]) + " gems)";
                // The event number is captured by value, so each button keeps its own. The stored
                // handles are later passed to the account manager by register_tournament_panels.
                t->TourneyButtons[i] =
                    u.button(listPanel, "ATourney" + std::to_string(n), r, label, u.theme.button, [t, n] {
                         t->ATourney(n);
                     })->ref<vk::UIButton>();
            }
            u.button(listPanel, "TourneyBack", u.rect("TourneyBack"), "Back", u.theme.danger,
                     bind(&Tournament::TourneyBack));
            // The list goes in first and the details follow in event order, so index 0 is the list
            // and index n is the detail of event n.
            ui->TourneyUI.push_back(listPanel.ref());
            for (int n = 1; n <= 5; ++n) {
                const auto i = static_cast<std::size_t>(n - 1);
                auto& d = u.panel(canvas, "TourneyDetail" + std::to_string(n), u.rect("TourneyDetail"),
                                  u.theme.card, 21);
                u.text(d, "TourneyName" + std::to_string(n), u.rect("TourneyName"), t->TournamentNames[i], 60,
                       vk::Align::Center, u.theme.highlight);
                std::string info = "Entry: " + std::to_string(t->JoiningPrices[i]) +
                                   " gems\n\nWinner: " + std::to_string(t->GemPrizesFirst[i]) + " gems and " +
                                   std::to_string(t->GoldPrizesFirst[i]) +
                                   " gold\nRunner-up: " + std::to_string(t->GemPrizesSecond[i]) +
                                   " gems and " + std::to_string(t->GoldPrizesSecond[i]) + " gold";
                u.text(d, "TourneyInfo" + std::to_string(n), u.rect("TourneyInfo"), info, 40,
                       vk::Align::Center, u.theme.muted_text);
                // All five details bind the same method without an event number, so the click
                // itself does not tell which event was chosen.
                u.button(d, "TourneySignUp", u.rect("TourneySignUp"), "Sign up", u.theme.button,
                         bind(&Tournament::TourneySignUp));
                u.button(d, "ToTourneyList", u.rect("ToTourneyList"), "Back", u.theme.danger,
                         bind(&Tournament::ToTourneyList));
                d.set_active(false);
                ui->TourneyUI.push_back(d.ref());
            }
            listPanel.set_active(false);
        }

        // Shared by the three dialogs whose text is kept. Each handle must be taken before the
        // next dialog call overwrites the pointer.
        vk::UIText* msg = nullptr;
        auto& join = dialog(u, canvas, "SureJoinTourney", "", &msg);
        // The parent is the shade, so the stored handle covers the dimmer, the box and the buttons
        // together.
        t->SureJoinTourney = join.parent()->ref();
        t->SureJoinTourneyText = msg->ref<vk::UIText>();
        u.button(join, "ASurePayTourney", u.rect("DialogLeft"), "Pay", u.theme.button,
                 bind(&Tournament::ASurePayTourney));
        u.button(join, "ANotSureJoinTourney", u.rect("DialogRight"), "Cancel", u.theme.danger,
                 bind(&Tournament::ANotSureJoinTourney));

        // The bracket: first round in two columns at the edges, semi-finals inside, the final in the middle.
        auto& ladder = u.panel(canvas, "TourneyLadderUI", {0, 0, vk::kReferenceWidth, vk::kReferenceHeight},
                               u.theme.panel, 30);
        ladder.get<vk::UIImage>()->corner_radius = 0;
        u.text(ladder, "TourneyLadderTitle", u.rect("TourneyLadderTitle"), "Tournament bracket", 60,
               vk::Align::Center, u.theme.highlight);
        auto slot_rect = [&u](int s) { return u.rect("Slot" + std::to_string(s)); };
        // Lines from each pair to the slot its winner moves to, drawn under the cards.
        int line_count = 0;
        // Draws a horizontal or vertical segment as a thin rectangle, extended by half the
        // thickness at each end so that corners close. With thickness 6, a line from (100, 50) to
        // (140, 50) becomes x 97, y 47, width 46, height 6. A slanted segment would become a
        // filled block.
        auto line = [&](float x0, float y0, float x1, float y1) {
            const float thick = u.at.number("BracketLine", 6);
            const vk::Rect r{std::min(x0, x1) - thick / 2, std::min(y0, y1) - thick / 2,
                             std::fabs(x1 - x0) + thick, std::fabs(y1 - y0) + thick};
            // Lines and slot cards share layer 31, so the layer number alone does not put the
            // lines underneath. They are made before the cards.
            u.panel(ladder, "BracketLine" + std::to_string(line_count++), r, u.theme.line, 31)
                .get<vk::UIImage>()
                ->corner_radius = 0;
        };
        // Draws a stub from each slot of the pair to a halfway column, a vertical joining the
        // stubs, and a line on to the target. The side is chosen by comparing x: from a slot at 0
        // with width 200 to a target at 300, the lines run from 200 to 300 with the vertical at
        // 250. Only slot `a` gives the starting edge, so both slots of a pair must share a column,
        // and the target's middle should lie between theirs.
        auto join_pair = [&](int a, int b, int to) {
            const vk::Rect ra = slot_rect(a), rb = slot_rect(b), rt = slot_rect(to);
            const bool rightwards = rt.x > ra.x;
            const float from_x = rightwards ? ra.x + ra.w : ra.x;
            const float to_x = rightwards ? rt.x : rt.x + rt.w;
            const float mid_x = (from_x + to_x) / 2;
            const float ya = ra.y + ra.h / 2, yb = rb.y + rb.h / 2, yt = rt.y + rt.h / 2;
            line(from_x, ya, mid_x, ya);
            line(from_x, yb, mid_x, yb);
            line(mid_x, ya, mid_x, yb);
            line(mid_x, yt, to_x, yt);
        };
        // Slots 2m and 2m+1 feed slot 8+m: 0 and 1 lead to 8, 6 and 7 to 11. This has to agree
        // with the slot numbering in bracket.hpp.
        for (int m = 0; m < 4; ++m) join_pair(2 * m, 2 * m + 1, 8 + m);
        join_pair(8, 9, 12);
        join_pair(10, 11, 13);
        const vk::Rect f0 = slot_rect(12), f1 = slot_rect(13);
        // The two finalists' slots need their middles at the same height, since this is a single
        // segment.
        line(f0.x + f0.w, f0.y + f0.h / 2, f1.x, f1.y + f1.h / 2);
        for (int s = 0; s < kSlots; ++s) {
            const auto us = static_cast<std::size_t>(s);
            const std::string n = std::to_string(s);
            auto& box = u.panel(ladder, "Slot" + n, slot_rect(s), u.theme.card, 31);
            if (s < kFirstRoundSlots) {
                // In the first round the box itself acts as the outline: its colour shows around
                // the inner card placed on top. Every slot starts in the enemy colour, and the
                // kept handle allows a later recolour. Slots 8 to 13 have no outline, so
                // TeamOutlines is filled for the first eight only.
                box.get<vk::UIImage>()->color = t->OutlineEnemy;
                t->TeamOutlines[us] = box.get<vk::UIImage>()->ref<vk::UIImage>();
                auto& inner = u.panel(box, "SlotInner" + n, u.rect("SlotInner"), u.theme.card, 32);
                (void)inner;
            }
            auto& flag = w.create("TeamFlag" + n, &box);
            flag.add<vk::UIRect>(u.rect("TeamFlag"))->layer = 33;
            // Until a team is set, each slot shows the unknown-team sprite with empty initials.
            t->TeamFlags[us] = flag.add<vk::UIImage>(t->UnknownTeam)->ref<vk::UIImage>();
            vk::UIText* initials = u.text(box, "TeamInitials" + n, u.rect("TeamInitials"), "", 38);
            initials->object().get<vk::UIRect>()->layer = 33;  // over the first round's inner card
            t->TeamInitials[us] = initials->ref<vk::UIText>();
            // Layer 34 puts the mark over both the flag and the initials at 33. It starts hidden,
            // and the handles use the same slot index as LostMarks.
            auto& lost = u.panel(box, "LostImage" + n, u.rect("LostImage"), u.theme.faded, 34);
            lost.get<vk::UIImage>()->sprite = "lost_mark";
            lost.set_active(false);
            t->LostImages[us] = lost.ref();
        }
        // The positions carry meaning: 0 plays the match, 1 resigns, 2 shows the results. Handles
        // to the whole objects are kept, not to the button components, so a button can be switched
        // off together with its label.
        t->LadderButtons[0] = u.button(ladder, "ContinueToGame", u.rect("ContinueToGame"), "Play match",
                                       u.theme.button, bind(&Tournament::ContinueToGame))
                                  ->object()
                                  .ref();
        t->LadderButtons[1] =
            u.button(ladder, "Resign", u.rect("Resign"), "Resign", u.theme.danger, bind(&Tournament::Resign))
                ->object()
                .ref();
        t->LadderButtons[2] = u.button(ladder, "ShowConclusion", u.rect("ShowConclusion"), "Results",
                                       u.theme.highlight, bind(&Tournament::ShowConclusion))
                                  ->object()
                                  .ref();
        ladder.set_active(false);
        t->TourneyLadderUI = ladder.ref();

        // The question is fixed at build time, so no text handle is kept, unlike in the dialogs
        // filled from a template.
        auto& sure = dialog(u, canvas, "SureToResign", resign, nullptr);
        u.button(sure, "WasSureToResign", u.rect("DialogLeft"), "Resign", u.theme.danger,
                 bind(&Tournament::WasSureToResign));
        u.button(sure, "WasNotSureToResign", u.rect("DialogRight"), "Keep playing", u.theme.button,
                 bind(&Tournament::WasNotSureToResign));
        t->SureToResign = sure.parent()->ref();

        // The dialog starts with the raw template, so the text must be replaced before it is
        // shown, or the placeholder words would appear. conclusion_text in bracket.hpp does that
        // filling.
        auto& conclusion = dialog(u, canvas, "TournamentConclusion", t->ConclusionTemplate, &msg);
        t->TournamentConclusionText = msg->ref<vk::UIText>();
        u.button(conclusion, "TourneyFinish", u.rect("DialogMiddle"), "Continue", u.theme.button,
                 bind(&Tournament::TourneyFinish));
        t->TournamentConclusion = conclusion.parent()->ref();

        auto& away = dialog(u, canvas, "TourneyFinishedWhileAFK", afk, nullptr);
        // This button has the same name and callback as the one in the conclusion dialog, so
        // TourneyFinish serves both endings and a search by that name is ambiguous.
        u.button(away, "TourneyFinish", u.rect("DialogMiddle"), "OK", u.theme.button,
                 bind(&Tournament::TourneyFinish));
        t->TourneyFinishedWhileAFK = away.parent()->ref();

        auto& failed = dialog(u, canvas, "TourneyDrawFailed", "", &msg);
        t->TourneyDrawFailedText = msg->ref<vk::UIText>();
        u.button(failed, "CloseDrawFailed", u.rect("DialogMiddle"), "OK", u.theme.button,
                 bind(&Tournament::CloseDrawFailed));
        t->TourneyDrawFailed = failed.parent()->ref();
    } catch (const nlohmann::json::exception& e) {
        // Removes the half-filled component, so that the UI manager does not keep one without
        // panels.
        w.destroy(t);
        return fail(e.what());
    }
    return t;
}

void register_tournament_panels(vk::World& world, const std::string& assets_dir) {
    // The directory is captured by value because the extension runs later, when the caller's
    // string may be gone.
    world.add_scene_extension(0, [assets_dir](vk::World& w) {
        vk::GameObject* canvas = w.find_any("Canvas");
        vk::GameObject* manager = w.find_any("UIManager");
        if (!canvas || !manager) {
            spdlog::error("tournament panels: the main screen has no Canvas or UIManager");
            return;
        }
        Tournament* t = build_tournament_ui(w, *canvas, *manager, assets_dir);
        // The reason has already been logged by the builder.
        if (!t) return;
        // The log-in unlocks the event buttons by level; they exist only now.
        if (auto* am = manager->get<online::AccountManager>(); am && am->TournamentLevels.empty())
            for (auto& b : t->TourneyButtons) am->TournamentLevels.push_back(b);
        // The mode card on the play panel opens the list.
        if (vk::GameObject* card = w.find_any("TourneyCard"); card && !w.find_any("Tournament")) {
            auto* rect = card->get<vk::UIRect>();
            auto& hit = w.create("Tournament", card);
            // The hit area starts at the card's own origin and takes its full size; 400 by 460
            // stands in when the card has no rect.
            hit.add<vk::UIRect>(vk::Rect{0, 0, rect ? rect->rect.w : 400, rect ? rect->rect.h : 460})->layer =
                5;
            // Zero alpha keeps the card's artwork visible through the button.
            hit.add<vk::UIImage>()->color = {0, 0, 0, 0};
            hit.add<vk::UIButton>([t] { t->OpenTournaments(); });
        }
    });
}

}  // namespace velkarn::tournament
