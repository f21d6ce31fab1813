// Start-up, the every-frame steps, the resource ticker and the panel handlers of the main screen.
#include "velkarn/management/uimanager.hpp"

#include <algorithm>
#include <cmath>

#include "velkarn/management/content.hpp"
#include "velkarn/management/text_format.hpp"
#include "velkarn/vocab/keys.hpp"

namespace velkarn::management {

namespace {

// Wherever uimanager is linked, the clock and the online parts see it through its view.
[[maybe_unused]] const bool kMainScreenViewInstalled = (install_main_screen_view(), true);
// Parking value for a stat that is not in training. The ticker leaves such timers alone, so they
// do not count down.
constexpr float kIdle = 1'000'000'000.f;
// Far above real training times: by the formula in BeginTrainingStat a stat of 745 would still
// stay under it, at 99,904,800 s.
constexpr float kIdleBelow = 100'000'000.f;

// An empty reference is skipped, so a scene may leave a dialog out.
void show(const vk::Ref<vk::GameObject>& o, bool on) {
    if (auto* g = o.get()) g->set_active(on);
}
}  // namespace

// ------------------------------------------------------------------ helpers

vk::UIText* uimanager::Text(std::size_t i) const {
    // An index past the end gives null just as an empty slot does, so callers need one test for
    // both. Sprite and Panel follow the same rule.
    return i < UITexts.size() ? UITexts[i].get() : nullptr;
}
vk::UIImage* uimanager::Sprite(std::size_t i) const {
    return i < UISprites.size() ? UISprites[i].get() : nullptr;
}
vk::GameObject* uimanager::Panel(std::size_t i) const {
    return i < UIList.size() ? UIList[i].get() : nullptr;
}

void uimanager::ShowPanel(std::size_t i, bool shown) {
    if (auto* p = Panel(i)) p->set_active(shown);
}

void uimanager::SetStatus(const std::string& text) {
    if (auto* t = DebuggerText.get()) t->text = text;
}

void uimanager::PlayClick() {
    // Guards sounds[0], which needs at least one clip. The volume is kept as a percentage, so 30
    // plays at 0.3.
    if (sounds.empty()) return;
    world().audio().play_clip_at(sounds[0], object().position(), static_cast<float>(soundsVolume) / 100.f);
}

void uimanager::TutorialNotice() {
    // The hook may be empty: StartupSettings takes it out for the length of its own refresh.
    if (TutScript) TutScript();
}

// Hands out the list itself, so callers write through the result. Stat n sits at index n - 1, and
// "Top" shares the final return with unknown names.
std::vector<float>& uimanager::StatTimers(std::string_view role) {
    if (role == "Jung") return JungStatTimers;
    if (role == "Mid") return MidStatTimers;
    if (role == "Supp") return SuppStatTimers;
    if (role == "ADC") return ADCStatTimers;
    return TopStatTimers;
}

// Full length of each training, against which TrainingDisplay measures the time left. The role
// fallback must match StatTimers, or the bar would mix two players.
std::vector<float>& uimanager::TotalStatTimers(std::string_view role) {
    if (role == "Jung") return TJungStatTimers;
    if (role == "Mid") return TMidStatTimers;
    if (role == "Supp") return TSuppStatTimers;
    if (role == "ADC") return TADCStatTimers;
    return TTopStatTimers;
}

// ------------------------------------------------------------------ hooks

void uimanager::awake() {
    auto& store = world().store();
    world().platform().set_keep_awake(true);
    show(SureExit, false);
    show(NoGems, false);
    show(NoGold, false);
    // A match may leave the game sped up, paused or frozen.
    if (world().time().time_scale != 1) world().set_time_scale(1);
    if (world().time().speed != 1) world().set_speed(1);

    const int count = TimerCount();
    // A zero in either of these two is taken to mean that the timers were not set up yet. They are
    // then stored as idle for all roles, because a zero loaded below would count as a finished
    // training on the first tick.
    if (store.get_float("TopStatTimer1") == 0.f || store.get_float("TotalTopStatTimer1") == 0.f) {
        for (int n = 1; n <= count; ++n)
            for (const char* role : kRoles) {
                store.set_float(stat_timer_key(role, n), kIdle);
                store.set_float(total_stat_timer_key(role, n), kIdle);
            }
    }
    // Copies the stored timers into memory, after the idle values above are in place. The lists
    // are indexed without a check, so each must already hold at least TimerCount() entries.
    for (int n = 1; n <= count; ++n)
        for (const char* role : kRoles) {
            const auto i = static_cast<std::size_t>(n - 1);
            StatTimers(role)[i] = store.get_float(stat_timer_key(role, n));
            TotalStatTimers(role)[i] = store.get_float(total_stat_timer_key(role, n));
        }
}

void uimanager::start() {
    auto& store = world().store();
    auto& rnd = world().random();
    // Without content the defaults of Tuning apply, so the wait below still has a range to draw
    // from.
    const Tuning tuning = content ? content->tuning : Tuning{};
    queueWait = static_cast<float>(rnd.range(tuning.queue_wait_min, tuning.queue_wait_max));
    // The estimate is the real wait times a random factor, so it is close without giving the wait
    // away: 20 with a factor of 1.5 reads 30.
    displayEstimate = queueWait * rnd.range(tuning.estimate_min, tuning.estimate_max);

    for (auto& t : TourneyUI) show(t, false);
    LoadFlags();
    GetPlayerIconsReady();

    store.set_int("isNewScene", 1);
    // An empty team name is what marks a new player; no separate flag is stored for it.
    if (!store.get_string("MyTeamName").empty()) {
        StartupSettings();
        const int ads = store.get_int("adsShown");
        // The counter runs 0, 1, 2, 3 and then back to 0, one step for each start with a team.
        store.set_int("adsShown", ads < 3 ? ads + 1 : 0);
    } else {
        isNewPlayer = true;
        // Stored rather than set on the members, because both kinds of player read their volumes
        // from the store a few lines below.
        store.set_int("soundsVolume", 30);
        store.set_int("musicVolume", 20);
    }
    // TutorialScript::update waits for this together with "IsLoggedIn" before it begins a tour.
    store.set_int("Relogged", 1);
    soundsVolume = store.get_int("soundsVolume");
    musicVolume = store.get_int("musicVolume");
    // Must follow the branch above, which settles isNewPlayer and so whether the new player's
    // panel opens.
    SetPanels();
    if (!music.empty()) world().audio().play_music(music);
    // Without the account flow there is nobody to open the creation panel: open it here.
    if (isNewPlayer && !(online && online->has_account_flow())) show(CreateTeamPanel, true);
}

void uimanager::SetPanels() {
    // The sweep comes first and the panels to show follow it; in the other order it could close
    // one of them again.
    for (std::size_t i = 0; i <= index_of(PanelId::LeagueChooser); ++i) ShowPanel(i, false);
    ShowPanel(PanelId::Queue, false);
    ShowPanel(PanelId::NewPlayer, isNewPlayer);
    ShowPanel(PanelId::MainMenu, true);
}

void uimanager::StartupSettings() {
    auto& store = world().store();
    // A team restored at log-in on a device that had none: the new player's panel goes with it.
    if (isNewPlayer) ShowPanel(0, false);
    isNewPlayer = false;
    const int rank = store.get_int("MyTeamRank");
    // The hundreds give the league, capped at 6, and the rest gives the points: 347 is league 3
    // with 47 points, and 734 is league 6 with 34.
    myRankLeague = std::min(rank / 100, 6);
    myRankPoints = rank % 100;
    // A team below 100 has no league of its own; it is shown as the lowest one.
    const auto league = static_cast<std::size_t>(std::max(myRankLeague, 1) - 1);
    // Each list is checked by itself, since the scene may fill them to different lengths; a
    // missing entry leaves the old look.
    if (auto* s = Sprite(0); s && league < RankIcons.size()) s->sprite = RankIcons[league];
    if (auto* s = Sprite(1); s && league < RankFrames.size()) s->sprite = RankFrames[league];
    if (auto* s = Sprite(2); s && league < RankColors.size()) s->color = RankColors[league];
    const int flag = store.get_int("MyFlag");
    if (auto* s = Sprite(3); s && flag >= 0 && static_cast<std::size_t>(flag) < CountryFlags.size())
        s->sprite = CountryFlags[static_cast<std::size_t>(flag)];
    // Opens the rank panel on the team's own league. This is the list index, not myRankLeague, and
    // update draws the panel header from it.
    curRankLadder = static_cast<int>(league);

    // These copies are what the screen and the handlers work with, so they must be loaded before
    // the texts below are written.
    Gems = store.get_int("MyGems");
    Money = store.get_float("MyGold");
    Energy = store.get_float("MyEnergy");
    Fans = store.get_int("MyFans");

    if (auto* t = Text(0)) t->text = store.get_string("MyTeamName");
    // Texts 1 to 5 hold the names in the order of kRoles, and the loop further down relies on the
    // same order for sprites 4 to 8 and texts 24 to 28.
    for (std::size_t r = 0; r < 5; ++r)
        if (auto* t = Text(1 + r)) t->text = store.get_string(std::string("My") + kRoles[r] + "Name");
    if (auto* t = Text(6); t && league < RankNames.size())
        t->text = RankNames[league] + ", " + std::to_string(myRankPoints) + " pts";
    if (auto* t = Text(7)) t->text = std::to_string(Gems);
    if (auto* t = Text(8)) t->text = gold_text(Money);
    if (auto* t = Text(9)) t->text = energy_text(Energy);
    if (auto* t = Text(10)) t->text = std::to_string(Fans);

    for (std::size_t r = 0; r < 5; ++r) {
        const int exp = store.get_int(std::string("My") + kRoles[r] + "Exp");
        // Upper bounds are inclusive: 400 experience gives icon 1 and 401 gives icon 2. The level
        // next to it is the hundreds, here 4 in both cases.
        std::size_t tier = exp <= 250    ? 0
                           : exp <= 400  ? 1
                           : exp <= 550  ? 2
                           : exp <= 750  ? 3
                           : exp <= 1000 ? 4
                                         : 5;
        if (auto* s = Sprite(4 + r); s && tier < RankIcons.size()) s->sprite = RankIcons[tier];
        if (auto* t = Text(24 + r)) t->text = std::to_string(exp / 100);
        const int icon = store.get_int(std::string("My") + kRoles[r] + "Icon");
        // Two separate limits apply: the role needs a slot on the screen, and the stored icon
        // number must exist in the list of pictures.
        if (r < PlayerIcons.size())
            if (auto* img = PlayerIcons[r].get();
                img && icon >= 0 && static_cast<std::size_t>(icon) < AllPlayerIcons.size())
                img->sprite = AllPlayerIcons[static_cast<std::size_t>(icon)];
    }
    StrategyTexts();
    // Set before UpdatePlayerInfo, which reads it; a reload therefore puts the view back on Top.
    curPlayerCh = "Top";
    // This refresh is not the user's press: a log-in finishing during the tutorial must not
    // move it past the page that waits for a button.
    auto notice = std::move(TutScript);
    // A moved-from callable is not guaranteed to be empty, so it is cleared by hand.
    // TutorialNotice then finds nothing to call.
    TutScript = nullptr;
    UpdatePlayerInfo();
    // Without this the tutorial would get no more notices after the first refresh.
    TutScript = std::move(notice);
}

void uimanager::update() {
    auto& store = world().store();
    // 1. A log-in that restores another team, or any writer of the name, refreshes the screen.
    if (auto* t = Text(0); t && !isNewPlayer) {
        const std::string name = store.get_string("MyTeamName");
        // The label itself remembers the last name shown, so the full reload runs only when the
        // name differs and not on every frame.
        if (t->text != name) {
            t->text = name;
            StartupSettings();
        }
    }
    // 2. Volumes.
    if (auto* t = Text(29)) t->text = std::to_string(musicVolume);
    if (auto* t = Text(30)) t->text = std::to_string(soundsVolume);
    world().audio().set_music_volume(static_cast<float>(musicVolume) / 100.f);
    // 3. The queue.
    if (inQueue) QueueStep();
    // 4. The ticker.
    gainTimer += static_cast<float>(world().time().delta);
    // Frames add up until they pass one second: at 0.4 s each, the third one fires the tick.
    // However long a frame was, it gives a single tick.
    if (gainTimer > 1.f) {
        gainTimer = 0;
        ResourceTick();
    }
    // 5. The lower bar.
    LowerBar();
    // 6. Flag preview.
    if (auto* f = flagUI.get();
        f && ChosenFlagNumb >= 0 && static_cast<std::size_t>(ChosenFlagNumb) < CountryFlags.size()) {
        const std::string& want = CountryFlags[static_cast<std::size_t>(ChosenFlagNumb)];
        // Acts only when the picture changes. Closing the list on every frame would shut it again
        // right after the player opened it.
        if (f->sprite != want) {
            f->sprite = want;
            ShowPanel(PanelId::CountryList, false);
        }
    }
    // 7. Rank panel header.
    if (curRankLadder >= 0) {
        // SetPanels does not touch this choice, so the header follows whichever league was picked
        // last.
        const auto l = static_cast<std::size_t>(curRankLadder);
        if (auto* img = curLadderImage.get(); img && l < RankIcons.size()) img->sprite = RankIcons[l];
        if (auto* t = curLadderTxt.get(); t && l < RankNames.size()) t->text = RankNames[l];
    }
    // 8. Mode highlight.
    GameMode = store.get_int("GameMode");
    vk::Ref<vk::UIImage>* frames[3] = {&NormalFrame, &RankedFrame, &TourneyFrame};
    if (GameMode >= 0 && GameMode < 3) {
        auto* chosen = frames[GameMode]->get();
        // Once the chosen frame is lit there is nothing to do. Otherwise the loop lights it and
        // puts out the other two in one pass.
        if (chosen && !chosen->object().active_self()) {
            for (int m = 0; m < 3; ++m)
                if (auto* f = frames[m]->get()) f->object().set_active(m == GameMode);
        }
    }
    // 9. Training display.
    TrainingDisplay();
}

void uimanager::on_focus(bool has_focus) {
    // Only coming back to the game triggers the check; losing focus does nothing.
    if (has_focus && online) online->check_internet();
}

// ------------------------------------------------------------------ the ticker

const uimanager::TickerKeys& uimanager::TickerKeysFor(vk::KeyValueStore& store) {
    TickerKeys& k = ticker_keys_;
    const auto count = static_cast<std::size_t>(TimerCount());
    // The cached handles are reused while both the store and the number of timers stay the same,
    // which spares building the key strings on every tick.
    if (k.store == &store && k.timers.size() == count) return k;
    // A handle of another store would still be right, only slower: a replay's store stands in for
    // the profile while it plays.
    k.store = &store;
    k.gold = store.key("MyGold");
    k.energy = store.key("MyEnergy");
    k.fans = store.key("MyFans");
    // Empties all slots before refilling, so no handle of the former store is left behind.
    k.timers.assign(count, {});
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t r = 0; r < std::size(kRoles); ++r)
            k.timers[i][r] = store.key(stat_timer_key(kRoles[r], static_cast<int>(i) + 1));
    // The result refers to the member cache, so a later call with another store changes what the
    // caller holds.
    return k;
}

void uimanager::ResourceTick() {
    auto& store = world().store();
    const TickerKeys& keys = TickerKeysFor(store);
    // Starts from the stored value, so gold spent or earned elsewhere since the last tick is kept.
    // Code that changes only the Money member loses the change here.
    Money = store.get_float(keys.gold);
    const float e = store.get_float(keys.energy);
    // Whole groups of 39 fans count: 100 fans give 2 an hour, which with the fixed 25 makes 27.
    FansMoneyGain = static_cast<float>(Fans / 39);
    MoneyGain = FansMoneyGain + 25;
    // The gain is per hour and a tick stands for one second, so 27 an hour adds 0.0075.
    Money += MoneyGain / 3600.f;
    // Energy stops at 100, and a stored value above that is brought down to it as well.
    Energy = std::min(e + EnergyGain / 3600.f, 100.f);
    // Holds from 40 fans upwards; a smaller crowd stays as it is. Of the numbers drawn, just 50
    // and -50 change the count, by one fan.
    if (Fans * 0.025 >= 1) {
        const int draw = world().random().range(-50, 50);
        if (draw == 50) ++Fans;
        if (draw == -50) --Fans;
        if (Fans < 0) Fans = 0;
    }
    store.set_float(keys.gold, Money);
    store.set_float(keys.energy, Energy);
    store.set_int(keys.fans, Fans);

    const int count = TimerCount();
    for (int i = 0; i < count; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        const auto& timer = keys.timers[idx];
        // Running timers lose one second, counted from the stored value, so a time changed in the
        // store, as the gem finish does, takes effect here. Idle ones are skipped.
        for (std::size_t r = 0; r < std::size(kRoles); ++r)
            if (StatTimers(kRoles[r])[idx] < kIdleBelow)
                StatTimers(kRoles[r])[idx] = store.get_float(timer[r]) - 1;
        for (std::size_t r = 0; r < std::size(kRoles); ++r)
            store.set_float(timer[r], StatTimers(kRoles[r])[idx]);
        // Checked after the countdown, so a timer at 1 drops to 0 and finishes in the same tick. A
        // training of 300 s thus takes 300 ticks.
        for (std::size_t r = 0; r < std::size(kRoles); ++r)
            if (StatTimers(kRoles[r])[idx] <= 0) {
                AddAStat(kRoles[r], i + 1);
                // Parking the timer ends the training. Left at zero or below, it would raise the
                // stat again on the next tick.
                store.set_float(timer[r], kIdle);
                StatTimers(kRoles[r])[idx] = kIdle;
                TotalStatTimers(kRoles[r])[idx] = kIdle;
            }
    }
}

void uimanager::LowerBar() {
    auto* money = MoneyTxt.get();
    auto* energy = EnergyTxt.get();
    auto* fans = FansTxt.get();
    // One row of texts serves two views: gains per hour when the flag is set, current totals
    // otherwise. MoneyGain already includes FansMoneyGain, so the two must not be added up.
    if (LowerBarInfo) {
        if (money) money->text = "+" + thousands_rounded(MoneyGain) + "$/h";
        if (energy) energy->text = "+" + thousands_rounded(EnergyGain) + "/h";
        if (fans) fans->text = "+" + thousands_rounded(FansMoneyGain) + "$/h";
    } else {
        if (money) money->text = gold_text(Money);
        if (energy) energy->text = energy_text(Energy);
        if (fans) fans->text = thousands(Fans);
    }
}

// Draws from the store and not from the members, so callers must write their change there first,
// as AYesInstaTrainGems does with the gems.
void uimanager::RecheckTeamResources() {
    auto& store = world().store();
    if (auto* t = Text(7)) t->text = std::to_string(store.get_int("MyGems"));
    if (auto* t = Text(8)) t->text = gold_text(store.get_float("MyGold"));
    if (auto* t = Text(9)) t->text = energy_text(store.get_float("MyEnergy"));
    if (auto* t = Text(10)) t->text = std::to_string(store.get_int("MyFans"));
    if (online) online->update_account();
}

// ------------------------------------------------------------------ panel handlers

void uimanager::OpenCountryList() {
    PlayClick();
    ShowPanel(PanelId::CountryList, true);
}
void uimanager::CloseCountryList() {
    PlayClick();
    // Closing by hand leaves ChosenFlagNumb alone; update closes the list itself when another flag
    // is picked.
    ShowPanel(PanelId::CountryList, false);
}
void uimanager::OpenInfo() {
    ShowPanel(PanelId::Info, true);
}
void uimanager::CloseInfo() {
    PlayClick();
    ShowPanel(PanelId::Info, false);
}
void uimanager::OpenShop() {
    ShowPanel(PanelId::Shop, true);
}
void uimanager::CloseShop() {
    PlayClick();
    ShowPanel(PanelId::Shop, false);
}
void uimanager::OpenFriends() {
    ShowPanel(PanelId::Friends, true);
}
void uimanager::CloseFriends() {
    ShowPanel(PanelId::Friends, false);
}
void uimanager::OpenRank() {
    ShowPanel(PanelId::Rank, true);
    // The ladder is asked for on each opening, and without the online part the panel still opens.
    if (online) online->make_rank_ladder();
    TutorialNotice();
}
void uimanager::CloseRank() {
    PlayClick();
    ShowPanel(PanelId::Rank, false);
    // Closing is reported as well as opening, so a tutorial step can wait for either. The notice
    // comes after the panel has changed, so the hook finds the new state.
    TutorialNotice();
}
void uimanager::OpenPMarket() {
    ShowPanel(PanelId::PlayerMarket, true);
    TutorialNotice();
}
void uimanager::ClosePMarket() {
    ShowPanel(PanelId::PlayerMarket, false);
    TutorialNotice();
}
void uimanager::OpenAchievements() {
    ShowPanel(PanelId::Achievements, true);
}
void uimanager::CloseAchievements() {
    PlayClick();
    ShowPanel(PanelId::Achievements, false);
}
void uimanager::OpenSettings() {
    ShowPanel(PanelId::Settings, true);
}
void uimanager::CloseSettings() {
    PlayClick();
    ShowPanel(PanelId::Settings, false);
}
void uimanager::OpenStrategy() {
    ShowPanel(PanelId::Strategy, true);
    TutorialNotice();
}
void uimanager::CloseStrategy() {
    PlayClick();
    ShowPanel(PanelId::Strategy, false);
    TutorialNotice();
}
void uimanager::OpenPlayers() {
    // Nothing is refreshed here: SelectPlayer fills the panel, and update keeps its timers current
    // even while it is closed.
    ShowPanel(PanelId::Players, true);
    TutorialNotice();
}
void uimanager::ClosePlayers() {
    PlayClick();
    ShowPanel(PanelId::Players, false);
    TutorialNotice();
}
void uimanager::OpenPlay() {
    ShowPanel(PanelId::Play, true);
}
void uimanager::ClosePlay() {
    PlayClick();
    ShowPanel(PanelId::Play, false);
}
void uimanager::OpenHistory() {
    ShowPanel(PanelId::History, true);
}
void uimanager::CLoseHistory() {
    PlayClick();
    ShowPanel(PanelId::History, false);
}
void uimanager::ToggleLowerBarInfo() {
    // Only flips the flag; LowerBar rewrites the texts on the next frame.
    LowerBarInfo = !LowerBarInfo;
    TutorialNotice();
}
void uimanager::QuitGame() {
    // Asks first: this opens the confirmation, CancelConfirm closes it, and ExitApp is the step
    // that requests the quit.
    show(SureExit, true);
}
void uimanager::CancelConfirm() {
    show(SureExit, false);
}
void uimanager::ExitApp() {
    world().request_quit();
}
void uimanager::OkNoGems() {
    show(NoGems, false);
}
void uimanager::OkNoGold() {
    show(NoGold, false);
}
void uimanager::OkNoEnergy() {
    show(NoEnergy, false);
}
void uimanager::RetryInternet() {
    // Loads scene 0 afresh instead of repeating the check in place, so the start-up hooks of that
    // scene run again.
    world().load_scene(0);
}
void uimanager::ShowProfileNotice(const std::string& text) {
    // The text is set before the panel shows, so it does not open with the previous message.
    if (auto* t = ProfileNoticeTxt.get()) t->text = text;
    show(ProfileNotice, true);
}
void uimanager::OkProfileNotice() {
    show(ProfileNotice, false);
}
void uimanager::CloseTeamNotOk() {
    show(TeamNotOk, false);
}

// ------------------------------------------------------------------ handlers by name

const std::vector<std::pair<std::string, uimanager::Handler>>& uimanager::Handlers() {
    // Built once, on the first call, and constant from then on, so pointers into it stay valid
    // until the program ends.
    static const std::vector<std::pair<std::string, Handler>> table = [] {
        std::vector<std::pair<std::string, Handler>> t;
        auto add = [&](const char* name, void (uimanager::*fn)()) {
            t.emplace_back(name, [fn](uimanager& u) { (u.*fn)(); });
        };
// The method's own name becomes the lookup text, odd capitals included, as in CLoseHistory and
// PLayerMid. Renaming a method therefore also changes the name a button must use.
#define VK_HANDLER(name) add(#name, &uimanager::name)
        VK_HANDLER(OpenCountryList);
        VK_HANDLER(CloseCountryList);
        VK_HANDLER(OpenInfo);
        VK_HANDLER(CloseInfo);
        VK_HANDLER(OpenShop);
        VK_HANDLER(CloseShop);
        VK_HANDLER(OpenFriends);
        VK_HANDLER(CloseFriends);
        VK_HANDLER(OpenRank);
        VK_HANDLER(CloseRank);
        VK_HANDLER(OpenPMarket);
        VK_HANDLER(ClosePMarket);
        VK_HANDLER(OpenAchievements);
        VK_HANDLER(CloseAchievements);
        VK_HANDLER(OpenSettings);
        VK_HANDLER(CloseSettings);
        VK_HANDLER(OpenStrategy);
        VK_HANDLER(CloseStrategy);
        VK_HANDLER(OpenPlayers);
        VK_HANDLER(ClosePlayers);
        VK_HANDLER(OpenPlay);
        VK_HANDLER(ClosePlay);
        VK_HANDLER(OpenHistory);
        VK_HANDLER(CLoseHistory);
        VK_HANDLER(ToggleLowerBarInfo);
        VK_HANDLER(QuitGame);
        VK_HANDLER(CancelConfirm);
        VK_HANDLER(ExitApp);
        VK_HANDLER(OkNoGems);
        VK_HANDLER(OkNoGold);
        VK_HANDLER(OkNoEnergy);
        VK_HANDLER(RetryInternet);
        VK_HANDLER(OkProfileNotice);
        VK_HANDLER(AddFriend);
        VK_HANDLER(ViewProfile);
        VK_HANDLER(SubmitReview);
        VK_HANDLER(Player1Icon);
        VK_HANDLER(Player2Icon);
        VK_HANDLER(Player3Icon);
        VK_HANDLER(Player4Icon);
        VK_HANDLER(Player5Icon);
        VK_HANDLER(CheckCreateIsOk);
        VK_HANDLER(CloseTeamNotOk);
        VK_HANDLER(PlayerTop);
        VK_HANDLER(PlayerJung);
        VK_HANDLER(PLayerMid);
        VK_HANDLER(PlayerSupp);
        VK_HANDLER(PlayerADC);
        VK_HANDLER(AYesInstaTrainGems);
        VK_HANDLER(ANoInstaTrainGems);
        VK_HANDLER(LaningT);
        VK_HANDLER(LaningJ1);
        VK_HANDLER(LaningJ2);
        VK_HANDLER(LaningM);
        VK_HANDLER(LaningS);
        VK_HANDLER(LaningA);
        VK_HANDLER(TeamGroup);
        VK_HANDLER(TeamFocus);
        VK_HANDLER(TeamSwap);
        VK_HANDLER(Normal);
        VK_HANDLER(Ranked);
        VK_HANDLER(CustomGame);
        VK_HANDLER(StartGame);
        VK_HANDLER(BackToPlay);
        VK_HANDLER(DifferentLeague);
        VK_HANDLER(SeeBronze);
        VK_HANDLER(SeeSilver);
        VK_HANDLER(SeeGold);
        VK_HANDLER(SeePlatinum);
        VK_HANDLER(SeeDiamond);
        VK_HANDLER(SeeChallenger);
        VK_HANDLER(RankSearch);
#undef VK_HANDLER
        // Both names for a stat lead to AddStat, which decides by the loading panel whether to
        // start a training or offer the instant finish. Each lambda copies n, since the loop
        // variable is gone by the time of a press.
        for (int n = 1; n <= 7; ++n) {
            t.emplace_back("AddStat" + std::to_string(n), [n](uimanager& u) { u.AddStat(n); });
            t.emplace_back("ASkipTrainStat" + std::to_string(n), [n](uimanager& u) { u.AddStat(n); });
        }
        // The account flow's submit button runs the team check.
        t.emplace_back("SubmitNewAccount", [](uimanager& u) { u.CheckCreateIsOk(); });
        return t;
    }();
    return table;
}

const uimanager::Handler* uimanager::FindHandler(std::string_view name) {
    // The match is exact and case-sensitive. An unknown name gives null, which the caller must
    // test before calling the handler.
    for (auto& [n, h] : Handlers())
        if (n == name) return &h;
    return nullptr;
}

}  // namespace velkarn::management
