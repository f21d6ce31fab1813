/*
 * Runs the player's tournament from entry fee to prize. ASurePayTourney takes the gems and
 * StartTournament launches FindEnemy, which asks the server for teams and ends in OpenBracket or,
 * with a refund, in DrawFailed. ContinueToGame leaves for the match; ContinueTourney later reads
 * its result, moves one stage on, and either sets the next opponent or pays the prize. What must
 * outlast a scene or a restart is kept in the profile store, and the bracket is rebuilt from those
 * keys, with the lost images doubling as the marks that the bracket rules work on.
 */
#include "velkarn/tournament/tournament.hpp"

#include <spdlog/spdlog.h>

#include "velkarn/management/uimanager.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/profile/records.hpp"
#include "velkarn/wire/endpoints.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::tournament {

namespace {

// Team numbers start at 1: team_key(3, "Name") is "TEnemy3Name".
std::string team_key(int k, const char* field) {
    return "TEnemy" + std::to_string(k) + field;
}

// Gems paid for a draw whose reply has not come yet. Kept in the profile so that a game closed
// before the reply gives them back at its next start instead of leaving an empty tournament.
constexpr const char* kDrawPaidKey = "TourneyDrawPaid";
// The placing (1 to 4) once the tournament has ended and its prize is paid; 0 while it runs. A
// restart before the player leaves the bracket shows it again instead of moving on or paying twice.
constexpr const char* kPlacingKey = "TourneyPlacing";

// Gives null for an index outside the list, so a tournament number of 0, turned into index -1, is
// caught here. The pointer holds only while the list is unchanged.
template <class T>
const T* at(const std::vector<T>& list, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace

management::uimanager* Tournament::ui() const {
    return object().get<management::uimanager>();
}

// A reference to no object is passed over, so callers need not check that a panel exists.
void Tournament::Show(const vk::Ref<vk::GameObject>& obj, bool shown) {
    if (auto* o = obj.get()) o->set_active(shown);
}

void Tournament::awake() {
    // RegetEnemies starts from the images that are active, so marks left on in the scene would
    // count as lost teams.
    for (auto& lost : LostImages) Show(lost, false);
    UpdateTournamentLevel();
    auto& store = world().store();
    if (const int paid = store.get_int(kDrawPaidKey); paid > 0) {
        // DrawFailed takes the refund from this member, which is fresh after a restart. It also
        // clears InATournament, so the check for an unfinished match below does not fire for the
        // same tournament.
        paidForDraw = paid;
        DrawFailed();
        // The server got the account as it was after the payment; the log-in must keep the refund.
        store.set_int(online::kAccountUnsentKey, 1);
    }
    // A tournament match that never reported its result: the game was closed during it.
    if (store.get_int("InATournament") == 1 && store.get_int("IsLoggedIn") == 1 && isSameTeam &&
        store.get_int("TourneyStarted") == 1)
        TourneyConcludedAFK();
}

// Tournament numbers count from 1, the price list from 0.
int Tournament::EntryPrice(int number) const {
    const int* p = at(JoiningPrices, number - 1);
    return p ? *p : 0;
}

// ------------------------------------------------------------------ the menu

void Tournament::OpenTournaments() {
    world().store().set_int("GameMode", 2);
    if (auto* u = ui()) {
        u->GameMode = 2;
        if (!u->TourneyUI.empty()) Show(u->TourneyUI[0], true);
    }
}

void Tournament::ATourney(int number) {
    auto* u = ui();
    // Panel 0 is the list of tournaments and panel n belongs to tournament n, so 0 is no valid
    // choice here.
    if (!u || number < 1 || static_cast<std::size_t>(number) >= u->TourneyUI.size()) return;
    Show(u->TourneyUI[static_cast<std::size_t>(number)], true);
    ChosenTourney = number;
}

void Tournament::ToTourneyList() {
    if (auto* u = ui())
        for (std::size_t i = 1; i < u->TourneyUI.size(); ++i) Show(u->TourneyUI[i], false);
}

void Tournament::TourneyBack() {
    if (auto* u = ui())
        for (auto& panel : u->TourneyUI) Show(panel, false);
}

// Only asks; nothing is paid until ASurePayTourney.
void Tournament::TourneySignUp() {
    auto* u = ui();
    if (!u || ChosenTourney < 1) return;
    const int price = EntryPrice(ChosenTourney);
    if (u->Gems < price) {
        Show(u->NoGems, true);
        return;
    }
    // Built from the template each time, so every opening shows the chosen tournament's price.
    if (auto* t = SureJoinTourneyText.get())
        t->text = replace_all(SureJoinTemplate, "XXX", std::to_string(price));
    Show(SureJoinTourney, true);
}

void Tournament::ANotSureJoinTourney() {
    Show(SureJoinTourney, false);
}

void Tournament::ASurePayTourney() {
    Show(SureJoinTourney, false);
    auto* u = ui();
    // While a draw waits for its reply, a second confirmation would pay again and overwrite the
    // amount to give back.
    if (!u || ChosenTourney < 1 || drawInFlight) return;
    const int price = EntryPrice(ChosenTourney);
    if (u->Gems < price) {  // the gems may have gone since the dialog opened
        Show(u->NoGems, true);
        return;
    }
    // Paid first: a draw that fails at once gives back what was taken.
    u->Gems -= price;
    world().store().set_int("MyGems", u->Gems);
    paidForDraw = price;
    // Stored before the draw starts, since DrawFailed may run inside StartTournament and must find
    // the payment to clear it.
    world().store().set_int(kDrawPaidKey, price);
    StartTournament();
    TourneyBack();
    UploadAccount();
}

void Tournament::UploadAccount() {
    if (auto* u = ui(); u && u->online) u->online->update_account();
}

// ------------------------------------------------------------------ the bracket

void Tournament::StartTournament() {
    auto& store = world().store();
    store.set_int("InATournament", 1);
    // A placing left from the last tournament would make ContinueTourney show that old result
    // instead of moving on.
    store.set_int(kPlacingKey, 0);
    // Stage 1 means no match has been played; ContinueTourney adds one after each match.
    TourneyStage = 1;
    store.set_int("TourneyStage", 1);
    // Buttons 0 and 1 are for a tournament with a match still to play, button 2 for one that has
    // ended.
    Show(LadderButtons[0], true);
    Show(LadderButtons[1], true);
    Show(LadderButtons[2], false);
    ResetTourney();
    const int* rank = at(EachTourneyRank, ChosenTourney);
    TourneyRank = rank ? *rank : 100;
    // ContinueTourney reads the number from the store, as this member does not outlast the match
    // scene.
    store.set_int("ChosenTourney", ChosenTourney);
    start_routine(FindEnemy(TourneyRank));
}

// Clears all slots, later rounds included, so no team of an earlier bracket shows while the draw
// is under way.
void Tournament::ResetTourney() {
    for (int s = 0; s < kSlots; ++s) {
        Show(LostImages[static_cast<std::size_t>(s)], false);
        if (auto* f = TeamFlags[static_cast<std::size_t>(s)].get()) f->sprite = UnknownTeam;
        if (auto* t = TeamInitials[static_cast<std::size_t>(s)].get()) t->text.clear();
    }
}

std::string Tournament::GetAbbrName(const std::string& name) const {
    return velkarn::abbreviate_team_name(name);
}

std::string Tournament::GetDataValue(const std::string& data, const std::string& index) {
    value = wire::get_data_value(data, index, value);
    return value;
}

// Runs up to the request, gives up control until the reply is there, then finishes the draw in one
// go. Rank is the tournament's own rank, around which both the request and the opponents' ranks
// are spread.
vk::Routine Tournament::FindEnemy(int Rank) {
    drawInFlight = true;
    ClearCandidates();

    auto& w = world();
    // For a tournament of rank 100 the server is asked for a rank from 75 to 124.
    const int posted = w.random().range(Rank - 25, Rank + 24);
    std::string url = ui() ? ui()->ServerURL : std::string();
    // Fields are built outside the await: g++ 12 miscompiles braced lists inside coroutines.
    vk::FormFields fields;
    fields.emplace_back("rank", std::to_string(posted));
    // The server leaves the asking team out of its own draw.
    fields.emplace_back("teamnamePost", w.store().get_string("MyTeamName"));
    vk::HttpReply reply = co_await w.http().post_form(url + wire::endpoints::kTourneyEnemies.path, fields);

    const DrawCandidates c = read_draw_candidates(reply.text);
    // The opponents' ranks are made up here, from 50 to 149 for rank 100, one for each rank field
    // in the reply. draw_complete checks against that count, so the two must stay equal.
    for (int r = 0; r < c.ranks; ++r) AllEnemyRanks.push_back(w.random().range(Rank - 50, Rank + 49));
    AllEnemyFlags = c.flags;
    AllEnemyGames = c.games;
    AllEnemyNames = c.names;
    for (const auto& name : AllEnemyNames) AllEnemyNamesAbbr.push_back(GetAbbrName(name));
    if (c.last_value) value = *c.last_value;
    const int n = static_cast<int>(AllEnemyNames.size());
    // A drawn team becomes profile keys and a bracket entry: its name, flag and games must be usable.
    const bool complete = draw_complete(c);
    drawInFlight = false;
    // A request that brought no text ends here as well, since an empty reply holds no names.
    if (!complete) {
        spdlog::warn("tournament draw failed: {} usable teams in a reply of {} bytes", n, reply.text.size());
        DrawFailed();
        co_return;
    }
    // The teams are stored before the payment record is cleared, so a game closed in between still
    // gets its refund at the next start.
    for (int k = 1; k <= kDrawnTeams; ++k) SaveEnemies(k);
    paidForDraw = 0;
    w.store().set_int(kDrawPaidKey, 0);
    OpenBracket();
}

// Candidates of an earlier draw in this scene must not leak into this one.
void Tournament::ClearCandidates() {
    for (auto* l : {&AllEnemyRanks, &AllEnemyFlags, &AllEnemyGames, &ChosenEnemyRanks, &ChosenEnemyFlags,
                    &ChosenEnemyGames})
        l->clear();
    for (auto* l : {&AllEnemyNames, &AllEnemyNamesAbbr, &ChosenEnemyNames, &ChosenEnemyNamesAbbr}) l->clear();
}

// Copies one drawn team into the profile under its number, 1 to kDrawnTeams. Call it only after
// draw_complete has accepted the lists, because no index is checked here.
void Tournament::SaveEnemies(int EnemyIndex) {
    // Must be the same choice draw_complete made, or an unchecked candidate would be stored.
    const int i = spread_index(EnemyIndex, static_cast<int>(AllEnemyNames.size()));
    auto& store = world().store();
    const std::size_t u = static_cast<std::size_t>(i);
    store.set_string(team_key(EnemyIndex, "Name"), AllEnemyNames[u]);
    store.set_int(team_key(EnemyIndex, "Games"), AllEnemyGames[u]);
    store.set_int(team_key(EnemyIndex, "Rank"), AllEnemyRanks[u]);
    store.set_int(team_key(EnemyIndex, "Flag"), AllEnemyFlags[u]);
    ChosenEnemyNames.push_back(AllEnemyNames[u]);
    ChosenEnemyNamesAbbr.push_back(AllEnemyNamesAbbr[u]);
    ChosenEnemyGames.push_back(AllEnemyGames[u]);
    ChosenEnemyRanks.push_back(AllEnemyRanks[u]);
    ChosenEnemyFlags.push_back(AllEnemyFlags[u]);
}

// The entry was paid before the draw; a draw that cannot fill the bracket gives it back and leaves
// no tournament behind.
void Tournament::DrawFailed() {
    auto& store = world().store();
    store.set_int("InATournament", 0);
    store.set_int("TourneyStage", 0);
    TourneyStage = 0;
    // Both records of the payment are cleared along with taking the refund, so a second call gives
    // nothing back.
    const int refund = paidForDraw;
    paidForDraw = 0;
    store.set_int(kDrawPaidKey, 0);
    if (refund > 0) {
        // From the stored count: at start-up the screen has not read it yet.
        store.set_int("MyGems", store.get_int("MyGems") + refund);
        if (auto* u = ui()) u->Gems = store.get_int("MyGems");
        UploadAccount();
    }
    Show(TourneyLadderUI, false);
    if (auto* t = TourneyDrawFailedText.get())
        t->text = replace_all(DrawFailedTemplate, "XXX", std::to_string(refund));
    Show(TourneyDrawFailed, true);
}

void Tournament::CloseDrawFailed() {
    Show(TourneyDrawFailed, false);
}

namespace {
// A flag number outside the list still gives a name, such as "flag_12", rather than reading past
// the end.
std::string flag_sprite(const management::uimanager* u, int flag) {
    if (u && flag >= 0 && static_cast<std::size_t>(flag) < u->CountryFlags.size())
        return u->CountryFlags[static_cast<std::size_t>(flag)];
    return "flag_" + std::to_string(flag);
}
}  // namespace

// Fills the first round from the profile alone, so it works after a restart too. It paints all
// eight outlines as enemies, so callers colour the player's slot afterwards.
void Tournament::ShowDrawnTeams() {
    auto& store = world().store();
    auto* u = ui();
    for (int s = 0; s < kFirstRoundSlots; ++s) {
        const auto us = static_cast<std::size_t>(s);
        if (auto* f = TeamFlags[us].get()) f->sprite = flag_sprite(u, store.get_int(team_key(s + 1, "Flag")));
        if (auto* t = TeamInitials[us].get())
            t->text = GetAbbrName(store.get_string(team_key(s + 1, "Name")));
        if (auto* o = TeamOutlines[us].get()) o->color = OutlineEnemy;
    }
    // Our team covers the drawn team of its slot: at position 2, team 3 is stored but not shown.
    const int p = store.get_int("OurTeamPos");
    if (p >= 0 && p < kFirstRoundSlots) {
        const auto up = static_cast<std::size_t>(p);
        if (auto* f = TeamFlags[up].get()) f->sprite = flag_sprite(u, store.get_int("MyFlag"));
        if (auto* t = TeamInitials[up].get()) t->text = GetAbbrName(store.get_string("MyTeamName"));
    }
}

// The Enemy keys describe the next opponent; k is a drawn team number, not a slot.
void Tournament::SetEnemyFromTeam(int k) {
    auto& store = world().store();
    store.set_int("EnemyRank", store.get_int(team_key(k, "Rank")));
    store.set_int("EnemyFlag", store.get_int(team_key(k, "Flag")));
    store.set_string("EnemyName", store.get_string(team_key(k, "Name")));
    store.set_int("EnemyGames", store.get_int(team_key(k, "Games")));
}

void Tournament::OpenBracket() {
    auto& store = world().store();
    const int p = world().random().range(0, 6);  // slot 7 is never ours
    store.set_int("OurTeamPos", p);
    ShowDrawnTeams();
    Show(TourneyLadderUI, true);
    // The table gives a slot, and the team in it has the number one higher.
    SetEnemyFromTeam(DirectEnemyIndex[static_cast<std::size_t>(p)] + 1);
    if (auto* o = TeamOutlines[static_cast<std::size_t>(p)].get()) o->color = OutlineFriendly;
    std::string winners;
    // Characters 0 to 3 decide the first-round pairs, 4 and 5 the semi-finals. With both ends of
    // the range included, 49 of its 98 values give '1', an even chance. Drawn once and stored, so
    // that each rebuild of the bracket shows the same results.
    for (int i = 0; i < 6; ++i) winners += world().random().range(2, 99) <= 50 ? '1' : '0';
    store.set_string("TourneyWinners", winners);
}

void Tournament::ContinueToGame() {
    // awake takes this flag, with InATournament still set, as a sign that the game was closed
    // during a match.
    world().store().set_int("TourneyStarted", 1);
    world().load_scene(1);
}

// Moves the tournament on by one match. Each call without a stored placing adds a stage, so it
// must run once for each match played.
void Tournament::ContinueTourney() {
    auto& store = world().store();
    if (const int placed = store.get_int(kPlacingKey); placed >= 1 && placed <= 4) {
        // Ended at an earlier log-in (the game closed on the bracket): the same bracket and placing.
        TourneyStage = store.get_int("TourneyStage");
        RegetEnemies(TourneyStage);
        Show(LadderButtons[0], false);
        Show(LadderButtons[1], false);
        Show(LadderButtons[2], true);
        ShowPlacing(placed, store.get_int("ChosenTourney"));
        ShowConclusion();
        return;
    }
    // After a won first match the stage goes from 1 to 2; after the final it is 4, which ends the
    // tournament either way.
    const int stage = store.get_int("TourneyStage") + 1;
    TourneyStage = stage;
    store.set_int("TourneyStage", stage);
    RegetEnemies(stage);
    const bool won = store.get_int("WonTourney") == 1;
    if (tournament_ended(stage, won)) {
        Show(LadderButtons[0], false);
        Show(LadderButtons[1], false);
        Show(LadderButtons[2], true);
        const int position = final_position(stage, won);
        // Stored before the prize is paid, so a game closed between the two does not pay again.
        store.set_int(kPlacingKey, position);
        AssignPrices(position, store.get_int("ChosenTourney"));
    } else {
        Show(LadderButtons[0], true);
        Show(LadderButtons[1], true);
        Show(LadderButtons[2], false);
    }
    Show(TourneyLadderUI, true);
}

// Rebuilds the bracket for a stage: teams first, then lost marks, then the later rounds, which
// depend on both.
void Tournament::RegetEnemies(int stage) {
    auto& store = world().store();
    int p = store.get_int("OurTeamPos");
    if (p < 0 || p >= kFirstRoundSlots) p = 0;  // a damaged key must not index past the bracket
    ShowDrawnTeams();
    LostMarks marks{};
    for (int s = 0; s < kSlots; ++s)
        if (auto* o = LostImages[static_cast<std::size_t>(s)].get())
            marks[static_cast<std::size_t>(s)] = o->active_self();
    auto opponent =
        redraw(stage, p, store.get_string("TourneyWinners"), store.get_int("WonTourney") == 1, marks);
    // The marks must be on the images before SetNamesAndFlags runs, as it reads them back from
    // there.
    for (int s = 0; s < kSlots; ++s)
        Show(LostImages[static_cast<std::size_t>(s)], marks[static_cast<std::size_t>(s)]);
    // redraw returns a team number, so no 1 is added here. Without an opponent, the Enemy keys
    // keep their old values.
    if (opponent) SetEnemyFromTeam(*opponent);
    SetNamesAndFlags(stage);
    // Comes after ShowDrawnTeams, which has just painted this outline as an enemy's.
    if (auto* o = TeamOutlines[static_cast<std::size_t>(p)].get()) o->color = OutlineFriendly;
}

// Carries the flags and initials of teams still in to the next round's slots, going by which lost
// images are active.
void Tournament::SetNamesAndFlags(int stage) {
    LostMarks marks{};
    for (int s = 0; s < kSlots; ++s)
        if (auto* o = LostImages[static_cast<std::size_t>(s)].get())
            marks[static_cast<std::size_t>(s)] = o->active_self();
    auto copy = [this](int to, int from) {
        const auto t = static_cast<std::size_t>(to), f = static_cast<std::size_t>(from);
        if (TeamFlags[t] && TeamFlags[f]) TeamFlags[t]->sprite = TeamFlags[f]->sprite;
        if (TeamInitials[t] && TeamInitials[f]) TeamInitials[t]->text = TeamInitials[f]->text;
    };
    // An unmarked team in slot 5 moves to slot 10.
    for (int j = 0; j < kFirstRoundSlots; ++j)
        if (!marks[static_cast<std::size_t>(j)]) copy(8 + j / 2, j);
    // The final copies from slots 8 to 11, so they must be filled first.
    if (stage == 3 || stage == 4) {
        copy(12, marks[8] ? 9 : 8);
        copy(13, marks[10] ? 11 : 10);
    }
}

void Tournament::Resign() {
    Show(SureToResign, true);
}
void Tournament::WasNotSureToResign() {
    Show(SureToResign, false);
}

void Tournament::WasSureToResign() {
    Show(SureToResign, false);
    Show(TourneyLadderUI, false);
    auto& store = world().store();
    // A resignation forfeits the next match: out in the round still to be played, and unpaid.
    const int stage = store.get_int("TourneyStage");
    // The same placing a lost next match would give: stage 1 is out in the first round (4), stage
    // 2 in the semi-final (3), stage 3 in the final (2).
    const int position = stage >= 3 ? 2 : stage == 2 ? 3 : 4;
    const int t = store.get_int("ChosenTourney") - 1;
    const std::string* name = at(TournamentNames, t);
    if (auto* c = TournamentConclusionText.get())
        c->text = conclusion_text(ConclusionTemplate, position, {}, name ? *name : std::string(), false);
    Show(TournamentConclusion, true);
    store.set_int("InATournament", 0);
}

void Tournament::ShowConclusion() {
    Show(TourneyLadderUI, false);
    Show(TournamentConclusion, true);
}

void Tournament::TourneyFinish() {
    Show(TournamentConclusion, false);
    Show(TourneyFinishedWhileAFK, false);
    world().store().set_int("InATournament", 0);
}

void Tournament::TourneyConcludedAFK() {
    Show(TourneyFinishedWhileAFK, true);
    world().store().set_int("InATournament", 0);
}

void Tournament::UpdateTournamentLevel() {
    TournamentLevel = world().store().get_int("TournamentLevel");
    // The first tournament is always open; tournament i + 1 once the level reaches i.
    for (std::size_t i = 0; i < TourneyButtons.size(); ++i)
        if (auto* b = TourneyButtons[i].get())
            b->interactable = i == 0 || TournamentLevel >= static_cast<int>(i);
}

// Writes the closing text and returns the prize without paying it, so ContinueTourney can show a
// finished tournament again. Positions 3 and 4 give an empty prize.
Prize Tournament::ShowPlacing(int position, int TournamentType) {
    const int t = TournamentType - 1;
    Prize prize;
    if (position == 1 || position == 2) {
        const int* gems = at(position == 1 ? GemPrizesFirst : GemPrizesSecond, t);
        const int* gold = at(position == 1 ? GoldPrizesFirst : GoldPrizesSecond, t);
        prize = {gems ? *gems : 0, gold ? *gold : 0};
    }
    const std::string* name = at(TournamentNames, t);
    if (auto* c = TournamentConclusionText.get())
        c->text = conclusion_text(ConclusionTemplate, position, prize, name ? *name : std::string());
    return prize;
}

void Tournament::AssignPrices(int position, int TournamentType) {
    const int t = TournamentType - 1;
    auto& store = world().store();
    // Called before the early return, because a placing without a prize needs its text too.
    const Prize prize = ShowPlacing(position, TournamentType);
    if (position != 1 && position != 2) return;

    // With a screen, its counts are the current ones and are copied to the store; without one, the
    // stored amounts are raised directly.
    if (auto* u = ui()) {
        u->Gems += prize.gems;
        store.set_int("MyGems", u->Gems);
        u->Money += static_cast<float>(prize.gold);
        store.set_float("MyGold", u->Money);
    } else {
        store.set_int("MyGems", store.get_int("MyGems") + prize.gems);
        store.set_float("MyGold", store.get_float("MyGold") + static_cast<float>(prize.gold));
    }
    // t counts from 0, so winning tournament 2 at level 1 raises the level to 2 and opens
    // tournament 3. Winning an earlier one again, or tournament 5, changes nothing.
    if (position == 1 && TournamentType != 5 && t == store.get_int("TournamentLevel")) {
        store.set_int("TournamentLevel", t + 1);
        UpdateTournamentLevel();
    }
    // The screen shows the new amounts, and the account upload carries them.
    if (auto* u = ui())
        u->RecheckTeamResources();
    else
        UploadAccount();
}

// Pairs names with member functions, which the caller runs on a Tournament of its own. Only
// methods without arguments fit, so ATourney, which needs a number, is not in the table. The table
// is built at the first call and shared by all objects.
const std::vector<std::pair<std::string, void (Tournament::*)()>>& Tournament::Handlers() {
    static const std::vector<std::pair<std::string, void (Tournament::*)()>> handlers = {
        {"Tournament", &Tournament::OpenTournaments},
        {"ToTourneyList", &Tournament::ToTourneyList},
        {"TourneyBack", &Tournament::TourneyBack},
        {"TourneySignUp", &Tournament::TourneySignUp},
        {"ASurePayTourney", &Tournament::ASurePayTourney},
        {"ANotSureJoinTourney", &Tournament::ANotSureJoinTourney},
        {"ContinueToGame", &Tournament::ContinueToGame},
        {"Resign", &Tournament::Resign},
        {"WasSureToResign", &Tournament::WasSureToResign},
        {"WasNotSureToResign", &Tournament::WasNotSureToResign},
        {"TourneyFinish", &Tournament::TourneyFinish},
        {"ShowConclusion", &Tournament::ShowConclusion},
        {"CloseDrawFailed", &Tournament::CloseDrawFailed},
    };
    return handlers;
}

}  // namespace velkarn::tournament
