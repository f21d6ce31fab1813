// The tournament panels: the list of five events, one detail panel each, the entry confirmation,
// the bracket with its fourteen slots, and the resign, conclusion, away and failed-draw dialogs.
#include <spdlog/spdlog.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "velkarn/management/uimanager.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/tournament/tournament.hpp"

namespace velkarn::tournament {

namespace {

const vk::Color kPanel{0.07f, 0.09f, 0.16f, 0.97f};
const vk::Color kCard{0.13f, 0.17f, 0.29f, 1};
const vk::Color kGold{0.98f, 0.78f, 0.25f, 1};
const vk::Color kButton{0.2f, 0.45f, 0.9f, 1};
const vk::Color kDanger{0.8f, 0.25f, 0.25f, 1};
const vk::Color kMuted{0.7f, 0.74f, 0.85f, 1};
const vk::Color kLine{0.3f, 0.36f, 0.52f, 1};

vk::GameObject& panel(vk::World& w, vk::GameObject& parent, const std::string& name, vk::Rect r, vk::Color c,
                      int layer, bool modal = false) {
    auto& o = w.create(name, &parent);
    auto* rect = o.add<vk::UIRect>(r);
    rect->layer = layer;
    rect->modal = modal;
    auto* img = o.add<vk::UIImage>();
    img->color = c;
    img->corner_radius = 24;
    return o;
}

vk::UIText* text(vk::World& w, vk::GameObject& parent, const std::string& name, vk::Rect r, std::string s,
                 float size, vk::Align align = vk::Align::Center, vk::Color c = {1, 1, 1, 1}) {
    auto& o = w.create(name, &parent);
    o.add<vk::UIRect>(r);
    auto* t = o.add<vk::UIText>(std::move(s));
    t->font_size = size;
    t->align = align;
    t->color = c;
    return t;
}

vk::UIButton* button(vk::World& w, vk::GameObject& parent, const std::string& name, vk::Rect r,
                     const std::string& label, vk::Color c, std::function<void()> on_click) {
    auto& o = panel(w, parent, name, r, c, 0);
    o.get<vk::UIImage>()->corner_radius = 18;
    text(w, o, name + "Label", {0, 0, r.w, r.h}, label, 40);
    return o.add<vk::UIButton>(std::move(on_click));
}

vk::Color color_of(const nlohmann::json& j, vk::Color fallback) {
    if (!j.is_array() || j.size() != 4) return fallback;
    for (auto& v : j)
        if (!v.is_number()) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

// A dialog in the middle of the screen with a message and up to two buttons.
vk::GameObject& dialog(vk::World& w, vk::GameObject& canvas, const std::string& name,
                       const std::string& message, vk::UIText** message_text) {
    auto& shade =
        panel(w, canvas, name, {0, 0, vk::kReferenceWidth, vk::kReferenceHeight}, {0, 0, 0, 0.6f}, 40, true);
    shade.get<vk::UIImage>()->corner_radius = 0;
    auto& box = panel(w, shade, name + "Box", {460, 290, 1000, 500}, kCard, 41);
    auto* t = text(w, box, name + "Text", {60, 50, 880, 270}, message, 40);
    if (message_text) *message_text = t;
    shade.set_active(false);
    return box;
}

}  // namespace

Tournament* build_tournament_ui(vk::World& w, vk::GameObject& canvas, vk::GameObject& ui_manager,
                                const std::string& assets_dir, std::string* error) {
    const std::string path = assets_dir + "/tournament/tournaments.json";
    nlohmann::json j;
    {
        std::ifstream in(path);
        j = nlohmann::json::parse(in, nullptr, false);
    }
    auto fail = [&](const std::string& why) -> Tournament* {
        if (error) *error = path + ": " + why;
        spdlog::error("tournament content {}: {}", path, why);
        return nullptr;
    };
    if (j.is_discarded() || !j.is_object()) return fail("not readable JSON");
    const auto& list = j.value("tournaments", nlohmann::json::array());
    if (!list.is_array() || list.size() != 5) return fail("\"tournaments\" must list five events");

    auto* t = ui_manager.add<Tournament>();
    t->EachTourneyRank.push_back(0);  // read at the number itself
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
        t->UnknownTeam = j.value("unknown_team_sprite", t->UnknownTeam);
        t->OutlineEnemy = color_of(j.value("outline_enemy", nlohmann::json()), t->OutlineEnemy);
        t->OutlineFriendly = color_of(j.value("outline_friendly", nlohmann::json()), t->OutlineFriendly);
        std::string afk = texts.at("afk").get<std::string>();
        std::string resign = texts.at("resign_question").get<std::string>();

        auto bind = [t](void (Tournament::*m)()) { return [t, m] { (t->*m)(); }; };
        auto* ui = ui_manager.get<management::uimanager>();

        // The list and one detail panel per event, unless the scene already has its own.
        if (ui && ui->TourneyUI.empty()) {
            auto& listPanel = panel(w, canvas, "TourneyList", {160, 90, 1600, 900}, kPanel, 20);
            text(w, listPanel, "TourneyListTitle", {0, 30, 1600, 80}, "Tournaments", 64, vk::Align::Center,
                 kGold);
            for (int n = 1; n <= 5; ++n) {
                const auto i = static_cast<std::size_t>(n - 1);
                const float y = 140.f + static_cast<float>(n - 1) * 130.f;
                std::string label =
                    t->TournamentNames[i] + "   (" + std::to_string(t->JoiningPrices[i]) + " gems)";
                t->TourneyButtons[i] = button(w, listPanel, "ATourney" + std::to_string(n),
                                              {200, y, 1200, 110}, label, kButton, [t, n] { t->ATourney(n); })
                                           ->ref<vk::UIButton>();
            }
            button(w, listPanel, "TourneyBack", {650, 800, 300, 80}, "Back", kDanger,
                   bind(&Tournament::TourneyBack));
            ui->TourneyUI.push_back(listPanel.ref());
            for (int n = 1; n <= 5; ++n) {
                const auto i = static_cast<std::size_t>(n - 1);
                auto& d =
                    panel(w, canvas, "TourneyDetail" + std::to_string(n), {360, 160, 1200, 760}, kCard, 21);
                text(w, d, "TourneyName" + std::to_string(n), {0, 40, 1200, 90}, t->TournamentNames[i], 60,
                     vk::Align::Center, kGold);
                std::string info = "Entry: " + std::to_string(t->JoiningPrices[i]) +
                                   " gems\n\nWinner: " + std::to_string(t->GemPrizesFirst[i]) + " gems and " +
                                   std::to_string(t->GoldPrizesFirst[i]) +
                                   " gold\nRunner-up: " + std::to_string(t->GemPrizesSecond[i]) +
                                   " gems and " + std::to_string(t->GoldPrizesSecond[i]) + " gold";
                text(w, d, "TourneyInfo" + std::to_string(n), {80, 170, 1040, 360}, info, 40,
                     vk::Align::Center, kMuted);
                button(w, d, "TourneySignUp", {200, 600, 380, 100}, "Sign up", kButton,
                       bind(&Tournament::TourneySignUp));
                button(w, d, "ToTourneyList", {620, 600, 380, 100}, "Back", kDanger,
                       bind(&Tournament::ToTourneyList));
                d.set_active(false);
                ui->TourneyUI.push_back(d.ref());
            }
            listPanel.set_active(false);
        }

        vk::UIText* msg = nullptr;
        auto& join = dialog(w, canvas, "SureJoinTourney", "", &msg);
        t->SureJoinTourney = join.parent()->ref();
        t->SureJoinTourneyText = msg->ref<vk::UIText>();
        button(w, join, "ASurePayTourney", {120, 360, 340, 100}, "Pay", kButton,
               bind(&Tournament::ASurePayTourney));
        button(w, join, "ANotSureJoinTourney", {540, 360, 340, 100}, "Cancel", kDanger,
               bind(&Tournament::ANotSureJoinTourney));

        // The bracket: first round in two columns at the edges, semi-finals inside, the final in the middle.
        auto& ladder = panel(w, canvas, "TourneyLadderUI", {0, 0, vk::kReferenceWidth, vk::kReferenceHeight},
                             kPanel, 30);
        ladder.get<vk::UIImage>()->corner_radius = 0;
        text(w, ladder, "TourneyLadderTitle", {0, 30, 1920, 80}, "Tournament bracket", 60, vk::Align::Center,
             kGold);
        auto slot_rect = [](int s) -> vk::Rect {
            if (s < 8) {
                const bool left = s < 4;
                const float x = left ? 120.f : 1620.f;
                return {x, 170.f + static_cast<float>(s % 4) * 190.f, 180, 150};
            }
            if (s < 12) {
                const bool left = s < 10;
                const float x = left ? 470.f : 1270.f;
                return {x, 260.f + static_cast<float>(s % 2) * 380.f, 180, 150};
            }
            return {s == 12 ? 760.f : 980.f, 450.f, 180, 150};
        };
        // Lines from each pair to the slot its winner moves to, drawn under the cards.
        int line_count = 0;
        auto line = [&](float x0, float y0, float x1, float y1) {
            const float thick = 6;
            const vk::Rect r{std::min(x0, x1) - thick / 2, std::min(y0, y1) - thick / 2,
                             std::fabs(x1 - x0) + thick, std::fabs(y1 - y0) + thick};
            panel(w, ladder, "BracketLine" + std::to_string(line_count++), r, kLine, 31)
                .get<vk::UIImage>()
                ->corner_radius = 0;
        };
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
        for (int m = 0; m < 4; ++m) join_pair(2 * m, 2 * m + 1, 8 + m);
        join_pair(8, 9, 12);
        join_pair(10, 11, 13);
        const vk::Rect f0 = slot_rect(12), f1 = slot_rect(13);
        line(f0.x + f0.w, f0.y + f0.h / 2, f1.x, f1.y + f1.h / 2);
        for (int s = 0; s < kSlots; ++s) {
            const auto us = static_cast<std::size_t>(s);
            const std::string n = std::to_string(s);
            auto& box = panel(w, ladder, "Slot" + n, slot_rect(s), kCard, 31);
            if (s < kFirstRoundSlots) {
                box.get<vk::UIImage>()->color = t->OutlineEnemy;
                t->TeamOutlines[us] = box.get<vk::UIImage>()->ref<vk::UIImage>();
                auto& inner = panel(w, box, "SlotInner" + n, {8, 8, 164, 134}, kCard, 32);
                (void)inner;
            }
            auto& flag = w.create("TeamFlag" + n, &box);
            flag.add<vk::UIRect>(vk::Rect{40, 18, 100, 66})->layer = 33;
            t->TeamFlags[us] = flag.add<vk::UIImage>(t->UnknownTeam)->ref<vk::UIImage>();
            vk::UIText* initials = text(w, box, "TeamInitials" + n, {0, 90, 180, 50}, "", 38);
            initials->object().get<vk::UIRect>()->layer = 33;  // over the first round's inner card
            t->TeamInitials[us] = initials->ref<vk::UIText>();
            auto& lost = panel(w, box, "LostImage" + n, {0, 0, 180, 150}, {0.05f, 0.05f, 0.05f, 0.7f}, 34);
            lost.get<vk::UIImage>()->sprite = "lost_mark";
            lost.set_active(false);
            t->LostImages[us] = lost.ref();
        }
        t->LadderButtons[0] = button(w, ladder, "ContinueToGame", {560, 900, 380, 110}, "Play match", kButton,
                                     bind(&Tournament::ContinueToGame))
                                  ->object()
                                  .ref();
        t->LadderButtons[1] =
            button(w, ladder, "Resign", {980, 900, 380, 110}, "Resign", kDanger, bind(&Tournament::Resign))
                ->object()
                .ref();
        t->LadderButtons[2] = button(w, ladder, "ShowConclusion", {770, 900, 380, 110}, "Results", kGold,
                                     bind(&Tournament::ShowConclusion))
                                  ->object()
                                  .ref();
        ladder.set_active(false);
        t->TourneyLadderUI = ladder.ref();

        auto& sure = dialog(w, canvas, "SureToResign", resign, nullptr);
        button(w, sure, "WasSureToResign", {120, 360, 340, 100}, "Resign", kDanger,
               bind(&Tournament::WasSureToResign));
        button(w, sure, "WasNotSureToResign", {540, 360, 340, 100}, "Keep playing", kButton,
               bind(&Tournament::WasNotSureToResign));
        t->SureToResign = sure.parent()->ref();

        auto& conclusion = dialog(w, canvas, "TournamentConclusion", t->ConclusionTemplate, &msg);
        t->TournamentConclusionText = msg->ref<vk::UIText>();
        button(w, conclusion, "TourneyFinish", {330, 360, 340, 100}, "Continue", kButton,
               bind(&Tournament::TourneyFinish));
        t->TournamentConclusion = conclusion.parent()->ref();

        auto& away = dialog(w, canvas, "TourneyFinishedWhileAFK", afk, nullptr);
        button(w, away, "TourneyFinish", {330, 360, 340, 100}, "OK", kButton,
               bind(&Tournament::TourneyFinish));
        t->TourneyFinishedWhileAFK = away.parent()->ref();

        auto& failed = dialog(w, canvas, "TourneyDrawFailed", "", &msg);
        t->TourneyDrawFailedText = msg->ref<vk::UIText>();
        button(w, failed, "CloseDrawFailed", {330, 360, 340, 100}, "OK", kButton,
               bind(&Tournament::CloseDrawFailed));
        t->TourneyDrawFailed = failed.parent()->ref();
    } catch (const nlohmann::json::exception& e) {
        w.destroy(t);
        return fail(e.what());
    }
    return t;
}

void register_tournament_panels(vk::World& world, const std::string& assets_dir) {
    world.add_scene_extension(0, [assets_dir](vk::World& w) {
        vk::GameObject* canvas = w.find_any("Canvas");
        vk::GameObject* manager = w.find_any("UIManager");
        if (!canvas || !manager) {
            spdlog::error("tournament panels: the main screen has no Canvas or UIManager");
            return;
        }
        Tournament* t = build_tournament_ui(w, *canvas, *manager, assets_dir);
        if (!t) return;
        // The log-in unlocks the event buttons by level; they exist only now.
        if (auto* am = manager->get<online::AccountManager>(); am && am->TournamentLevels.empty())
            for (auto& b : t->TourneyButtons) am->TournamentLevels.push_back(b);
        // The mode card on the play panel opens the list.
        if (vk::GameObject* card = w.find_any("TourneyCard"); card && !w.find_any("Tournament")) {
            auto* rect = card->get<vk::UIRect>();
            auto& hit = w.create("Tournament", card);
            hit.add<vk::UIRect>(vk::Rect{0, 0, rect ? rect->rect.w : 400, rect ? rect->rect.h : 460})->layer =
                5;
            hit.add<vk::UIImage>()->color = {0, 0, 0, 0};
            hit.add<vk::UIButton>([t] { t->OpenTournaments(); });
        }
    });
}

}  // namespace velkarn::tournament
