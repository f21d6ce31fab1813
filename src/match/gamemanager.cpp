/*
 * Runs the draft and then the match clock, and keeps the event log. awake() draws the user's side
 * and fills the header, start() builds the hero list and opens the first turn, and update() counts
 * Timer down until the match starts or the user runs out of time. Picks pass from
 * heroSelection::Select() through ChooseAHero() into the SelectAHero() coroutine, which writes the
 * user's hero, waits, and answers for the AI. curStep, Timer, selectText and ChosenHeroes are the
 * shared state: steps 5 to 9 are the five roles, Blue's slot is the step itself and Red's is ten
 * higher.
 */
#include "velkarn/match/gamemanager.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "velkarn/match/all_units.hpp"
#include "velkarn/match/hero_controller.hpp"

namespace velkarn::match {

namespace {
const vk::Color kTimerRed{1, 0.2f, 0.2f, 1};
}

AllUnits* gamemanager::units() const {
    return object().get<AllUnits>();
}

// Takes the initials of the first, second and last words in upper case: "one two three four" gives
// "OTF", two words give two letters and one word gives one.
std::string gamemanager::abbreviation(const std::string& name) {
    std::string out;
    if (name.empty()) return out;
    out += name[0];
    const auto first = name.find(' ');
    if (first != std::string::npos && first + 1 < name.size()) {
        out += name[first + 1];
        const auto last = name.rfind(' ');
        if (last != first && last + 1 < name.size()) out += name[last + 1];
    }
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

gamemanager::ClockFace gamemanager::clock_face(float match_seconds) {
    // Minutes are rounded down and seconds to the nearest: 125.4 gives 2 minutes and floor(5.4 +
    // 0.5) = 5, shown as 02:05.
    return {static_cast<int>(std::floor(match_seconds / 60.f)),
            static_cast<int>(std::floor(std::fmod(match_seconds, 60.f) + 0.5f))};
}

std::string gamemanager::format_clock(float match_seconds) {
    const ClockFace f = clock_face(match_seconds);
    // Every second of a match, thousands a second headless: two digits each by hand, and the
    // general form only for a clock past 99 minutes or below zero.
    if (f.minutes >= 0 && f.minutes <= 99 && f.seconds >= 0 && f.seconds <= 99) {
        const char text[5] = {
            static_cast<char>('0' + f.minutes / 10), static_cast<char>('0' + f.minutes % 10), ':',
            static_cast<char>('0' + f.seconds / 10), static_cast<char>('0' + f.seconds % 10)};
        // The array has no terminating zero, so its length has to be passed.
        return std::string(text, sizeof text);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", f.minutes, f.seconds);
    return buf;
}

std::string gamemanager::clock_text() const {
    return gameTimeTxt ? gameTimeTxt->text : format_clock(gameTime);
}

// Puts the newest event at the top of the log. The message brings its own ending: the building
// messages close with a line break, which leaves a blank line between entries.
void gamemanager::AddEvent(const std::string& message) {
    if (!eventLogTxt) return;
    std::string line;
    line.reserve(1 + 8 + message.size() + eventLogTxt->text.size());
    line += '\n';
    line += clock_text();
    line += message;
    // Breaks are counted before the old text is appended, because the row already has height for
    // the older lines. A first entry with two breaks makes the row 1 + 2 = 3 lines tall.
    const auto added = std::count(line.begin(), line.end(), '\n');
    line += eventLogTxt->text;
    eventLogTxt->text = std::move(line);
    // The log's list row is as tall as its lines, so the list scrolls over all of them.
    if (auto* r = eventLogTxt->object().get<vk::UIRect>()) {
        const float line_height = eventLogTxt->font_size * vk::kLineSpacing;
        if (r->rect.h <= 0) r->rect.h = line_height;  // the last line, with no break after it
        r->rect.h += static_cast<float>(added) * line_height;
    }
}

std::string gamemanager::picked_hero(int team, int role) const {
    if (role < 1 || role > 5) return {};
    const auto r = static_cast<std::size_t>(role - 1);
    // ChosenHeroes holds the user's picks in role order, so the role indexes it directly. The
    // other team's names live in the slot texts: Red's role 3 is slot 2 + 5 + 10 = 17. An unmade
    // pick comes back empty from either source.
    if (team == UsersTeam) return r < ChosenHeroes.size() ? ChosenHeroes[r] : std::string();
    // Blue's slot for a role's step is the step itself, Red's ten above.
    const std::size_t slot = r + 5 + (team == 2 ? 10 : 0);
    return slot < selectText.size() && selectText[slot] ? selectText[slot]->text : std::string();
}

void gamemanager::AnEventLog() {
    if (eventLogUI) eventLogUI->set_active(!eventLogUI->active_self());
}

void gamemanager::awake() {
    auto& store = world().store();
    auto& rnd = world().random();
    if (store.get_int("InATournament") == 1) {
        if (exitButton) exitButton->set_active(false);
        if (exitButton2) exitButton2->set_active(false);
    }
    // Step 5 is the first pick, so the draft opens on the top role.
    curStep = 5;
    if (areyousure) areyousure->set_active(false);
    world().audio().set_music_volume(static_cast<float>(store.get_int("musicVolume")) / 200.f);
    if (!music.empty()) world().audio().play_music(music);
    // The side is settled here because start() already depends on it for the first turn, the
    // indicator and the buttons it disables.
    UsersTeam = rnd.range(0, 99) <= 50 ? 1 : 2;
    AIwaitTime = static_cast<float>(rnd.range(3, 7));
    TeamName = store.get_string("MyTeamName");
    EnemyTeamName = store.get_string("EnemyName");
    TeamNameAbbr = abbreviation(TeamName);
    EnemyTeamNameAbbr = abbreviation(EnemyTeamName);
    const int my_rank = store.get_int("MyTeamRank"), enemy_rank = store.get_int("EnemyRank");
    // A rank of 345 splits into league 3 and 45 points. The league stops at 6 while the points
    // still wrap, so 820 shows league 6 with 20.
    myLeague = std::min(my_rank / 100, 6);
    myPoints = my_rank % 100;
    enemyLeague = std::min(enemy_rank / 100, 6);
    enemyPoints = enemy_rank % 100;

    // Header: the user's side gets the user's team.
    const int mine = UsersTeam == 1 ? 0 : 1, theirs = 1 - mine;
    auto set_text = [&](std::size_t i, const std::string& t) {
        if (i < UITxtList.size() && UITxtList[i]) UITxtList[i]->text = t;
    };
    auto set_sprite = [&](std::size_t i, const std::string& s) {
        if (i < UIImgList.size() && UIImgList[i]) UIImgList[i]->sprite = s;
    };
    auto flag = [&](int n) {
        return n >= 0 && static_cast<std::size_t>(n) < CountryFlags.size()
                   ? CountryFlags[static_cast<std::size_t>(n)]
                   : std::string();
    };
    // A rank below 100 has no league; it shows the first league's icon.
    auto icon = [&](int league) {
        const int i = std::clamp(league, 1, 6) - 1;
        return static_cast<std::size_t>(i) < RankIcons.size() ? RankIcons[static_cast<std::size_t>(i)]
                                                              : std::string();
    };
    const std::size_t m = static_cast<std::size_t>(mine), t = static_cast<std::size_t>(theirs);
    set_text(m, TeamNameAbbr);
    set_text(m + 2, TeamNameAbbr);
    set_text(m + 5, std::to_string(myPoints));
    set_sprite(m, flag(store.get_int("MyFlag")));
    set_sprite(m + 2, flag(store.get_int("MyFlag")));
    set_sprite(m + 5, icon(myLeague));
    set_text(t, EnemyTeamNameAbbr);
    set_text(t + 2, EnemyTeamNameAbbr);
    set_text(t + 5, std::to_string(enemyPoints));
    set_sprite(t, flag(store.get_int("EnemyFlag")));
    set_sprite(t + 2, flag(store.get_int("EnemyFlag")));
    set_sprite(t + 5, icon(enemyLeague));

    UserAllStats = {static_cast<float>(store.get_int("MyGrouping")),
                    static_cast<float>(store.get_int("MyFocus") + 1),
                    static_cast<float>(store.get_int("MySwap")),
                    static_cast<float>(store.get_int("MyTLaning") + 1),
                    static_cast<float>(store.get_int("MyJ2Laning")),
                    static_cast<float>(store.get_int("MyMLaning") + 1),
                    static_cast<float>(store.get_int("MySLaning") + 1),
                    static_cast<float>(store.get_int("MyALaning") + 1),
                    static_cast<float>(store.get_int("MyJ1Laning"))};

    const int g = rnd.range(0, 3);
    // If the options list is too short for the drawn index, 16 is used.
    AIGroupingTime = static_cast<std::size_t>(g) < AIGroupingOptions.size()
                         ? AIGroupingOptions[static_cast<std::size_t>(g)]
                         : 16;
    AILaneSwap = rnd.range(0, 99) > 50;
    AIFocus = 0;
    AIRank = enemy_rank;
    if (TimerTxt) indicator_ = TimerTxt->object().parent();
}

void gamemanager::start() {
    if (eventLogUI) eventLogUI->set_active(false);
    Gems = world().store().get_int("MyGems");
    if (UITxtList.size() > 4 && UITxtList[4])
        UITxtList[4]->text = "*You have " + std::to_string(Gems) + " gems";
    if (heroes) heroes->set_active(false);
    if (minionScr) minionScr->set_enabled(false);
    if (HeroList) HeroList->set_active(false);
    if (PBPhase) PBPhase->set_active(true);
    Timer = 16;
    if (UsersTeam == 1) {
        slot_interactable(5, true);
    } else {
        isAIStarting = true;
        AIstarted = true;
        // The name passed is never read, since isAIStarting skips the user's half of the routine.
        // Starting it before StartHeroList() is fine too: the routine waits at least 0.5 seconds
        // before it looks at the role lists.
        start_routine(SelectAHero("itsAI"));
    }
    place_indicator(-365, 185, col1);
    StartHeroList();
    if (auto* u = units()) {
        for (auto& r : u->heroes(UsersTeam))
            if (auto* h = hero_of(r)) h->isPlayerTeam = true;
    }
    // The chooser and character buttons of the side the user doesn't play are turned off.
    if (auto* chooser = UsersTeam == 1 ? HeroChooserR : HeroChooserB) chooser->set_active(false);
    for (auto* b : UsersTeam == 1 ? RedCharButtons : BlueCharButtons)
        if (b) b->interactable = false;
}

void gamemanager::update() {
    const float dt = static_cast<float>(world().time().delta);
    if (world().time().speed != shown_speed_) show_watch_speed();  // a script may set it too
    // Counting ends once Timer has fallen to -1 or below, so a finished countdown doesn't run on
    // for the whole match.
    if (Timer > -1) {
        Timer -= dt;
        if (TimerTxt) TimerTxt->text = std::to_string(static_cast<int>(std::trunc(Timer)));
        // Running out of time during the picks freezes the draft at a thousandth of normal speed.
        // ContinueWithRandomPicks() or LeaveOutOfTime() has to restore the scale.
        if (curStep <= 9 && Timer <= 0) {
            if (OutOfTime) OutOfTime->set_active(true);
            world().set_time_scale(0.001);
        }
    }
    // curStep above 9 means the draft is complete and Timer is now the countdown to the match.
    // Once inGame is set, this call keeps the clock moving on each step.
    if ((curStep > 9 && Timer <= 0) || inGame) start_match_step();
    // Space on the out-of-time panel is its "Random picks": the frozen clock must run again.
    if (!inGame && OutOfTime && OutOfTime->active_self() && world().input().key_pressed("space")) {
        ContinueWithRandomPicks();
    } else if (!inGame && world().input().key_pressed("space")) {
        curStep = 10;
        // Appends five names from the whole hero list, whatever their role. Picks already made
        // keep their places at the front, and picked_hero() looks no further than the first five,
        // so after a full draft these extras change nothing there.
        for (int i = 0; i < 5 && !AllHeroList.empty(); ++i)
            ChosenHeroes.push_back(AllHeroList[static_cast<std::size_t>(
                world().random().range(0, static_cast<int>(AllHeroList.size()) - 1))]);
        start_match_step();
    }
}

void gamemanager::start_match_step() {
    inGame = true;
    if (!match_started_) {
        // Showing and enabling once is enough: nothing hides them again while the match runs.
        match_started_ = true;
        if (PBPhase) PBPhase->set_active(false);
        if (HeroList) HeroList->set_active(false);
        if (OutOfTime) OutOfTime->set_active(false);
        if (minionScr) minionScr->set_enabled(true);
        if (heroes) heroes->set_active(true);
        if (auto* u = units()) {
            for (std::size_t i = 0; i < u->blueHeroes.size(); ++i) {
                if (auto* h = hero_of(u->blueHeroes[i])) h->set_enabled(true);
                if (i < u->redHeroes.size())
                    if (auto* h = hero_of(u->redHeroes[i])) h->set_enabled(true);
            }
        }
    }
    // The match clock runs at ten times scene time, so 6 scene seconds make one match minute.
    gameTime += 10 * static_cast<float>(world().time().delta);
    if (gameTimeTxt) {
        // Formatted only when the shown second changes: the clock runs every step of a match, and
        // a headless one takes thousands of steps a second.
        const ClockFace face = clock_face(gameTime);
        // The widget's text is compared as well as the time, so text written there by other code
        // is put right on the next step.
        if (face != shown_clock_ || gameTimeTxt->text != shown_clock_text_) {
            shown_clock_ = face;
            shown_clock_text_ = format_clock(gameTime);
            if (shown_clock_text_ != gameTimeTxt->text) gameTimeTxt->text = shown_clock_text_;
        }
    }
}

// Indexes out of range and empty entries are ignored, which lets callers pass step and step + 10
// without checking.
void gamemanager::slot_interactable(int index, bool on) {
    if (index >= 0 && static_cast<std::size_t>(index) < selectButtons.size() &&
        selectButtons[static_cast<std::size_t>(index)])
        selectButtons[static_cast<std::size_t>(index)]->interactable = on;
}

void gamemanager::place_indicator(float x, float y, vk::Color c) {
    if (!indicator_ && TimerTxt) indicator_ = TimerTxt->object().parent();
    if (!indicator_) return;
    indicator_->local_position = {x, y, 0};
    if (auto* r = indicator_->get<vk::UIRect>()) {
        // Centre-based position (y up) on the reference screen, turned into the rect's corner.
        r->rect.x = vk::kReferenceWidth / 2 + x - r->rect.w / 2;
        r->rect.y = vk::kReferenceHeight / 2 - y - r->rect.h / 2;
    }
    if (auto* first = indicator_->child(0))
        if (auto* img = first->get<vk::UIImage>()) img->color = c;
}

void gamemanager::flip_indicator() {
    // Exact comparison of floats works here because the position was stored from these same
    // literals. Anything else, including an indicator that isn't set, counts as not being on
    // Blue's side.
    const bool at_blue =
        indicator_ && indicator_->local_position.x == -365.f && indicator_->local_position.y == 185.f;
    if (!at_blue)
        place_indicator(-365, 185, col1);
    else
        place_indicator(365, 185, col2);
}

// Maps a draft step to its role's heroes. Step 9 and any step outside 5 to 8 get AHeroList, so
// callers limit the step themselves.
const std::vector<std::string>& gamemanager::role_list(int step) const {
    switch (step) {
        case 5:
            return THeroList;
        case 6:
            return JHeroList;
        case 7:
            return MHeroList;
        case 8:
            return SHeroList;
        default:
            return AHeroList;
    }
}

void gamemanager::Ban() {
    if (HeroList) HeroList->set_active(true);
    const int slot = UsersTeam == 1 ? curStep : curStep + 10;
    if (slot >= 0 && static_cast<std::size_t>(slot) < selectText.size())
        selectedText = selectText[static_cast<std::size_t>(slot)];
}

void gamemanager::HeroMenuOnOff() {
    if (HeroList) HeroList->set_active(!HeroList->active_self());
}

// The user's slot button doubles as the turn flag: SelectAHero() switches it off when a pick is
// made and on again after the AI has answered. That shuts out picks during the AI's wait.
bool gamemanager::users_turn() const {
    if (curStep < 5 || curStep > 9 || inGame) return false;
    const int slot = UsersTeam == 1 ? curStep : curStep + 10;
    return static_cast<std::size_t>(slot) < selectButtons.size() &&
           selectButtons[static_cast<std::size_t>(slot)] &&
           selectButtons[static_cast<std::size_t>(slot)]->interactable;
}

void gamemanager::ChooseAHero(const std::string& heroName) {
    if (users_turn()) start_routine(SelectAHero(heroName));
}

// One round of the draft. A Blue user picks in slot 5, the AI answers in slot 15, and curStep then
// becomes 6. When the user is Red the AI opens in slot 5 with the step unchanged; the user's pick
// in slot 15 moves it to 6, and the same call lets the AI fill slot 6. The name is taken by value
// so that the coroutine keeps its own copy across the wait.
vk::Routine gamemanager::SelectAHero(std::string heroName) {
    auto slot_text = [this](int slot) -> vk::UIText* {
        return slot >= 0 && static_cast<std::size_t>(slot) < selectText.size()
                   ? selectText[static_cast<std::size_t>(slot)]
                   : nullptr;
    };
    if (!isAIStarting) {
        const int user_slot = UsersTeam == 1 ? curStep : curStep + 10;
        slot_interactable(curStep, false);
        slot_interactable(user_slot, false);
        if (HeroList) HeroList->set_active(false);
        selectedText = slot_text(user_slot);
        if (selectedText) selectedText->text = heroName;
        if (curStep >= 5 && curStep <= 9) {
            // Appending keeps ChosenHeroes in role order, which picked_hero() relies on, because
            // steps are taken one after another.
            ChosenHeroes.push_back(heroName);
            Timer = 16;
        } else {
            Timer = 11;
            if (TimerTxt) TimerTxt->color = kTimerRed;
        }
        flip_indicator();
        // When the AI opens, the user's pick completes the step. At step 9 this makes curStep 10,
        // and the AI half below is skipped because its slot 9 was filled earlier.
        if (AIstarted) ++curStep;
    }
    if (curStep < 10) {
        // AIwaitTime is drawn from 3 to 7 in awake(), so the wait lies between 0.5 and 9.5
        // seconds, within the 16 given to Timer by the user's pick.
        co_await vk::wait_seconds(AIwaitTime + world().random().range(-2.5f, 2.5f));
        if (VersusAI) {
            const auto& list = role_list(curStep);
            if (!list.empty()) {
                const std::string name = list[static_cast<std::size_t>(
                    world().random().range(0, static_cast<int>(list.size()) - 1))];
                if (auto* t = slot_text(UsersTeam == 1 ? curStep + 10 : curStep)) t->text = name;
                for (auto& b : HeroListButtons)
                    if (auto* o = b.get(); o && o->name() == name) o->set_active(false);
            }
        }
        flip_indicator();
        // The AI's opening pick leaves the step alone, as the user still has to pick the same
        // role. When the user opens, the AI's answer is what completes the step.
        if (isAIStarting)
            isAIStarting = false;
        else if (!AIstarted)
            ++curStep;
    }
    if (curStep < 10) {
        // Hands the turn back to the user with a fresh 16 seconds. Once the last role is done, the
        // branch below starts the 11 second countdown to the match instead.
        slot_interactable(UsersTeam == 1 ? curStep : curStep + 10, true);
        Timer = 16;
    } else {
        Timer = 11;
        place_indicator(365, 185, col3);
    }
}

// Makes one button per hero and sorts the names into the role lists used for random picks.
// HeroPosition runs parallel to AllHeroList; a missing or unknown position still gets a button but
// joins no role list. If a button can't be made, the loop ends and the remaining heroes are left
// out of the lists as well.
void gamemanager::StartHeroList() {
    for (std::size_t i = 0; i < AllHeroList.size(); ++i) {
        vk::GameObject* b = world().instantiate(heroButtonTemplate, {}, HeroContentHolder);
        if (!b) break;
        b->local_scale = {1, 1, 1};
        // The name is what ties a button to its hero: the filter, the notes and heroSelection all
        // read it back.
        b->set_name(AllHeroList[i]);
        // Left at the top: the list stacks its shown rows, so a role filter shows its heroes from the top.
        if (auto* r = b->get<vk::UIRect>()) r->rect.y = 0;
        HeroListButtons.push_back(b->ref());
        const int pos = i < HeroPosition.size() ? HeroPosition[i] : 0;
        switch (pos) {
            case 1:
                THeroList.push_back(AllHeroList[i]);
                break;
            case 2:
                JHeroList.push_back(AllHeroList[i]);
                break;
            case 3:
                MHeroList.push_back(AllHeroList[i]);
                break;
            case 4:
                SHeroList.push_back(AllHeroList[i]);
                break;
            case 5:
                AHeroList.push_back(AllHeroList[i]);
                break;
            default:
                break;
        }
    }
}

void gamemanager::AdjustHeroList(const std::string& buttonName, int heroPosition) {
    // Entries 7 to 12 of UIImgList are the filter buttons; the one named like the pressed button
    // gets the selected colour.
    for (std::size_t i = 7; i <= 12 && i < UIImgList.size(); ++i)
        if (auto* img = UIImgList[i])
            img->color = img->object().name() == buttonName ? selButton : unSelButton;
    for (std::size_t i = 0; i < HeroListButtons.size(); ++i) {
        vk::GameObject* b = HeroListButtons[i].get();
        if (!b) continue;
        // Buttons keep the roster's order, so the index gives the hero's role.
        int pos = 0;
        for (std::size_t k = 0; k < AllHeroList.size(); ++k)
            if (AllHeroList[k] == b->name()) {
                pos = k < HeroPosition.size() ? HeroPosition[k] : 0;
                break;
            }
        // Position 0 shows the whole list. Otherwise a button shows when its hero's role matches,
        // so filter 3 leaves the heroes with position 3.
        b->set_active(heroPosition == 0 || pos == heroPosition);
    }
}

void gamemanager::ContinueWithRandomPicks() {
    // A SelectAHero() still waiting has to be stopped first; resuming later, it would write
    // another AI pick and could reopen a slot or advance curStep.
    stop_routines();
    world().set_time_scale(1);
    if (OutOfTime) OutOfTime->set_active(false);
    if (HeroList) HeroList->set_active(false);
    auto draw = [this](int step) {
        const auto& list = role_list(step);
        if (list.empty()) return std::string();
        return list[static_cast<std::size_t>(world().random().range(0, static_cast<int>(list.size()) - 1))];
    };
    // Fills the current role and those after it, leaving earlier picks alone. With curStep 7,
    // roles 3, 4 and 5 are drawn.
    for (int step = std::max(curStep, 5); step <= 9; ++step) {
        const std::size_t user = static_cast<std::size_t>(UsersTeam == 1 ? step : step + 10);
        const std::size_t ai = static_cast<std::size_t>(UsersTeam == 1 ? step + 10 : step);
        const std::string pick = draw(step);
        if (user < selectText.size() && selectText[user]) selectText[user]->text = pick;
        // An empty pick is appended too, so that later picks keep the index of their role.
        ChosenHeroes.push_back(pick);
        // When the AI opens, it may already hold this step's slot: for a Red user at step 7, slot
        // 7 has its hero while slot 17 is still blank. The test keeps that hero.
        if (VersusAI && ai < selectText.size() && selectText[ai] && selectText[ai]->text.empty())
            selectText[ai]->text = draw(step);
        slot_interactable(step, false);
        slot_interactable(step + 10, false);
    }
    isAIStarting = false;
    // Step 10 with 11 seconds on Timer is the same state a normal draft ends in, so update()
    // starts the match from here as usual.
    curStep = 10;
    Timer = 11;
    place_indicator(365, 185, col3);
}

void gamemanager::LeaveOutOfTime() {
    stop_routines();
    // The out-of-time panel appears with time nearly stopped, so the normal scale is restored
    // before the scene changes.
    world().set_time_scale(1);
    world().store().set_int("ComingFromGame", 1);
    world().load_scene(0);
}

void heroSelection::update() {
    // The button is renamed after it has been instantiated, so the name is compared on each step
    // and the label follows a change.
    if (grandParent && heroName != grandParent->name()) {
        heroName = grandParent->name();
        if (heroNameText) heroNameText->text = heroName;
    }
}

void heroSelection::Select() {
    auto* gmo = world().find("GameManager");
    auto* gm = gmo ? gmo->get<gamemanager>() : nullptr;
    // Only on the user's turn: a second pick running beside the first would break the draft order.
    if (!gm || !gm->users_turn()) return;
    // Before the first update() heroName can still be empty, and the button's own name is used
    // instead.
    gm->ChooseAHero(heroName.empty() && grandParent ? grandParent->name() : heroName);
    // The picked hero's button is hidden so the row can't be chosen again.
    if (grandParent) grandParent->set_active(false);
}

void heroLists::start() {
    // Stops at the shorter list, so a hero without a position is left out, as is one whose
    // position lies outside 1 to 5.
    for (std::size_t i = 0; i < AllHeroList.size() && i < heroPosition.size(); ++i) {
        switch (heroPosition[i]) {
            case 1:
                HeroListTop.push_back(AllHeroList[i]);
                break;
            case 2:
                HeroListJung.push_back(AllHeroList[i]);
                break;
            case 3:
                HeroListMid.push_back(AllHeroList[i]);
                break;
            case 4:
                HeroListSupp.push_back(AllHeroList[i]);
                break;
            case 5:
                HeroListADC.push_back(AllHeroList[i]);
                break;
            default:
                break;
        }
    }
}

}  // namespace velkarn::match
