/*
 * Writes the explanatory text of the draft screen: notes on the hero rows, whose turn it is,
 * advice for the role being picked, and the finished line-ups with a countdown.
 * build_draft_guide() creates the widgets and puts the guide on the game manager's object;
 * update() then follows gamemanager's curStep, Timer and inGame. Text that doesn't change is
 * filled once behind a flag, while the turn, advice and countdown are rewritten each step. The
 * guide makes no picks itself, and its one effect on the match is StartMatchNow() setting Timer to
 * zero.
 */
#include "velkarn/match/draft_guide.hpp"

#include <cmath>

#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_scene.hpp"

namespace velkarn::match {

namespace {

const char* kRoles[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
const char* kDot = " \xC2\xB7 ";  // " · "

const char* side_word(int side) {
    return side == 1 ? "Blue" : "Red";
}

// A hero not in the list gives 0, which callers must treat as no role before indexing by role - 1.
int role_of(const gamemanager& gm, const std::string& hero) {
    for (std::size_t i = 0; i < gm.AllHeroList.size() && i < gm.HeroPosition.size(); ++i)
        if (gm.AllHeroList[i] == hero) return gm.HeroPosition[i];
    return 0;
}

}  // namespace

std::string DraftGuide::role_note(int role) const {
    if (!roster || role < 1 || role > 5) return {};
    // The roster is indexed by role, not by hero: role 1 reads entry 0 and role 5 entry 4.
    const HeroEntry& e = roster->heroes[static_cast<std::size_t>(role - 1)];
    std::string s = std::to_string(static_cast<int>(std::lround(e.Health))) + " health, " +
                    std::to_string(static_cast<int>(std::lround(e.Damage))) + " damage";
    if (e.Healing > 0) s += ", heals " + std::to_string(static_cast<int>(std::lround(e.Healing)));
    return s;
}

// Every hero of a role has that role's numbers; what sets one apart is being a player's main hero,
// so that is what the row says beside them (nothing here claims a difference the match lacks).
std::string DraftGuide::hero_note(const std::string& hero) const {
    const int role = gm ? role_of(*gm, hero) : 0;
    if (role < 1 || role > 5) return {};
    std::string s = std::string(kRoles[role - 1]) + kDot + role_note(role);
    if (const std::string p = player(role); !p.empty() && hero == main_hero(role))
        s += kDot + p + "'s main hero";
    return s;
}

// The store key is built from the role's name, as "My", the name, then "Name". An empty result
// means the role has no named player, and callers then leave the player out.
std::string DraftGuide::player(int role) const {
    if (!gm || role < 1 || role > 5) return {};
    return world().store().get_string("My" + gm->RoleNameList[static_cast<std::size_t>(role - 1)] + "Name");
}

std::string DraftGuide::main_hero(int role) const {
    if (!gm || role < 1 || role > 5) return {};
    const std::string others =
        world().store().get_string("My" + gm->RoleNameList[static_cast<std::size_t>(role - 1)] + "Others");
    // The main hero is the text before the first comma, so "Hero,5,2" gives "Hero". A value
    // without a comma counts as having none.
    const auto comma = others.find(',');
    return comma == std::string::npos ? std::string() : others.substr(0, comma);
}

void DraftGuide::StartMatchNow() {
    // With Timer at zero and curStep past 9, the next gamemanager::update() starts the match by
    // its usual path. Before step 10 the same zero would raise the out-of-time panel instead,
    // hence the check.
    if (gm && gm->curStep > 9 && !gm->inGame) gm->Timer = 0;
}

void DraftGuide::fill_hero_rows() {
    // Relies on update() having checked gm. Each button carries its hero's name, set by
    // StartHeroList(), and that name is the key for the note.
    for (auto& ref : gm->HeroListButtons)
        if (vk::GameObject* b = ref.get())
            if (vk::GameObject* info = b->find_child("Info"))
                if (auto* t = info->get<vk::UIText>()) t->text = hero_note(b->name());
    // An empty list leaves the flag down, so filling is tried again on the next step until the
    // buttons exist.
    rows_filled_ = !gm->HeroListButtons.empty();
}

// Runs once, when the draft has passed step 9 and the picks no longer change. Player names and the
// main hero remark go on the user's side alone, as the store keys read here describe that team.
void DraftGuide::fill_lineups() {
    for (int side = 1; side <= 2; ++side) {
        const std::size_t s = static_cast<std::size_t>(side - 1);
        const bool mine = side == gm->UsersTeam;
        if (team[s])
            team[s]->text = std::string(side_word(side)) + kDot + (mine ? gm->TeamName : gm->EnemyTeamName);
        for (int role = 1; role <= 5; ++role) {
            const std::size_t r = static_cast<std::size_t>(role - 1);
            const std::string hero = gm->picked_hero(side, role);
            std::string line = std::string(kRoles[r]) + "  " + (hero.empty() ? "no pick" : hero);
            // The role stands in the line above: the note is the role's numbers.
            std::string note = role_note(role);
            if (mine) {
                if (const std::string p = player(role); !p.empty()) line += kDot + p;
                if (!hero.empty() && hero == main_hero(role))
                    note += std::string(kDot) + "main hero: plays it best";
            }
            if (pick[s][r]) pick[s][r]->text = line;
            if (notes[s][r]) notes[s][r]->text = note;
        }
    }
    lineups_filled_ = true;
}

void DraftGuide::show_name_strips() {
    if (!scene) return;
    for (int side = 1; side <= 2; ++side)
        for (int role = 1; role <= 5; ++role) {
            const heroController* h = scene->hero(side, role);
            vk::GameObject* portrait = h && h->pickText ? h->pickText->object().parent() : nullptr;
            // The strip is found by name under the portrait, as the hero object's name plus
            // "PickBack", so renaming either one leaves the strip as it was.
            if (vk::GameObject* strip =
                    portrait ? portrait->find_child(h->object().name() + "PickBack") : nullptr)
                strip->set_active(!gm->picked_hero(side, role).empty());
        }
}

void DraftGuide::update() {
    if (!gm) return;
    // The match can start from the middle of the draft through the Space key, so this branch can't
    // count on the line-ups ever having been filled or shown.
    if (gm->inGame) {
        // The heroes name their portraits from the picks as they start; a side without picks keeps
        // bare faces.
        if (!strips_shown_) show_name_strips();
        strips_shown_ = true;
        return;
    }
    if (!rows_filled_) fill_hero_rows();
    const int step = gm->curStep;
    if (step > 9) {
        if (!lineups_filled_) fill_lineups();
        if (lineups && !lineups->active_self()) lineups->set_active(true);
        if (turn) turn->text = "Both line-ups are set";
        if (advice) advice->text.clear();
        if (countdown)
            countdown->text = "The match starts in " +
                              std::to_string(std::max(0, static_cast<int>(std::trunc(gm->Timer)))) + " s";
        return;
    }
    // Steps 5 to 9 stand for roles 1 to 5: step 7 gives 7 - 4 = 3, Mid. Lower steps are treated as
    // step 5, keeping the kRoles index valid.
    const int role = std::max(step, 5) - 4;
    const char* name = kRoles[role - 1];
    const int other = gm->UsersTeam == 1 ? 2 : 1;
    if (turn)
        turn->text = gm->users_turn() ? std::string("Your pick: ") + name
                                      : std::string(side_word(other)) + " is picking: " + name;
    if (advice) {
        std::string a = std::string("You play ") + side_word(gm->UsersTeam) + kDot + "every " + name + ": " +
                        role_note(role);
        const std::string p = player(role), m = main_hero(role);
        if (!p.empty() && !m.empty()) a += kDot + p + " plays " + m + " best";
        advice->text = a;
    }
}

DraftGuide* build_draft_guide(vk::World& w, MatchScene& scene, gamemanager& gm) {
    // Returns null when there is no draft panel or manager object to attach to, so the caller must
    // allow for a match without a guide.
    if (!gm.PBPhase || !scene.game_manager) return nullptr;
    auto* g = scene.game_manager->add<DraftGuide>();
    // The guide keeps plain pointers to the manager, the scene and the roster inside the scene's
    // assets; these must stay in place for as long as the guide is updated.
    g->gm = &gm;
    g->scene = &scene;
    g->roster = scene.assets ? &scene.assets->roster : nullptr;
    vk::UiBuilder ui(w);
    const vk::Color muted = ui.theme.muted_text;
    // Between the two teams' points, over the hero list's top.
    g->turn = ui.text("DraftTurn", gm.PBPhase, {500, 112, 920, 48}, "", 40, vk::Align::Center);
    g->advice = ui.text("DraftAdvice", gm.PBPhase, {500, 160, 920, 34}, "", 24, vk::Align::Center, muted);

    // Over the pick slots and the turn indicator once the draft is over.
    auto& panel =
        ui.panel("LineUps", gm.PBPhase, {100, 210, 1720, 800}, ui.theme.panel, ui.theme.panel_radius, 2);
    g->lineups = &panel;
    ui.text("LineUpsTitle", &panel, {0, 14, 1720, 56}, "Line-ups", 44, vk::Align::Center);
    const vk::Color tint[2] = {{0.55f, 0.75f, 1, 1}, {1, 0.62f, 0.56f, 1}};
    for (std::size_t s = 0; s < 2; ++s) {
        // Two columns of 770 fit the 1720 panel: the first spans 50 to 820, the second 900 to
        // 1670.
        const float x = s == 0 ? 50.f : 900.f;
        const std::string side = s == 0 ? "Blue" : "Red";
        g->team[s] = ui.text(side + "LineUp", &panel, {x, 84, 770, 46}, "", 36, vk::Align::Left, tint[s]);
        for (std::size_t r = 0; r < 5; ++r) {
            // Rows are 102 apart, so the fifth starts at 144 + 408 = 552 and its note ends at 632,
            // clear of the countdown at 664.
            const float y = 144 + 102.f * static_cast<float>(r);
            g->pick[s][r] = ui.text(side + "LineUpPick" + std::to_string(r), &panel, {x, y, 770, 44}, "", 34);
            g->notes[s][r] = ui.text(side + "LineUpNote" + std::to_string(r), &panel, {x, y + 46, 770, 34},
                                     "", 24, vk::Align::Left, muted);
        }
    }
    g->countdown = ui.text("LineUpsCountdown", &panel, {0, 664, 1720, 40}, "", 28, vk::Align::Center);
    ui.button("StartMatchNow", &panel, {680, 712, 360, 74}, "Start now (Space)", [g] { g->StartMatchNow(); },
              {ui.theme.progress, ui.theme.button_radius, 30});
    // The panel starts hidden, and update() shows it after filling it, so empty line-ups don't
    // appear during the draft.
    panel.set_active(false);
    return g;
}

}  // namespace velkarn::match
