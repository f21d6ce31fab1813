/*
 * Downloads the ladder, draws the rows of one league and picks an online opponent. GetRanks sends
 * the request and ReadLadder turns the reply into parallel lists, where one index means the same
 * team in each. MakeRankLadder then draws from those lists and ends by asking GetEnemy for an
 * opponent near our own place, whose details go into the store. hasRankData guards the drawing: a
 * ladder asked for too early sets WaitingForRanks, and update() builds it once the data is there.
 */
#include "velkarn/online/server_data_loader.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

#include "velkarn/online/account_manager.hpp"
#include "velkarn/wire/fields.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::online {

// Below 600 the points are what is left after the full hundreds, from there on everything above
// 600: 237 gives 37, 599 gives 99, 600 gives 0 and 1250 gives 650.
LeaguePoints ladder_league(int r) {
    const int league = wire::league_of_rank(r);
    return {league, r < 600 ? r % 100 : r - 600};
}

// Null covers an index past the end, an object that is gone and one without a text, so callers
// test the result before using it.
vk::UIText* InstItems::Text(std::size_t i) const {
    auto* o = i < items.size() ? items[i].get() : nullptr;
    return o ? o->get<vk::UIText>() : nullptr;
}

vk::UIImage* InstItems::Image(std::size_t i) const {
    auto* o = i < items.size() ? items[i].get() : nullptr;
    return o ? o->get<vk::UIImage>() : nullptr;
}

std::shared_ptr<MainScreen> ServerDataLoader::screen() {
    if (!managerscript) managerscript = make_main_screen(object());
    return managerscript;
}

std::string ServerDataLoader::Url(const char* path) const {
    return (managerscript ? managerscript->ServerURL() : std::string()) + path;
}

void ServerDataLoader::awake() {
    screen();
    hasRankData = WaitingForRanks = hasEnemy = false;
}

void ServerDataLoader::update() {
    // The flag is cleared before the build, so one early request leads to one build here and not
    // to one on each update.
    if (WaitingForRanks && hasRankData) {
        WaitingForRanks = false;
        MakeRankLadder();
    }
}

std::string ServerDataLoader::GetDataValue(const std::string& data, const std::string& index) {
    value = wire::get_data_value(data, index, value);
    return value;
}

int ServerDataLoader::ReadLadder(const std::string& reply) {
    // The lists are emptied and filled together, since the rest of the class uses one index across
    // them. An empty reply therefore serves to clear the ladder.
    userIDs.clear();
    userTeamNames.clear();
    userFlags.clear();
    Games.clear();
    userRank.clear();
    userRankPosition.clear();
    userLeagues.clear();
    userPoints.clear();
    int malformed = 0;
    const auto records = wire::parse_team_list(reply, &malformed);
    DLdata.clear();
    for (const auto& r : records) {
        rank = r.rank;
        const auto lp = ladder_league(r.rank);
        userIDs.push_back(static_cast<int>(r.id));
        userTeamNames.push_back(r.name);
        userFlags.push_back(r.flag);
        Games.push_back(r.games);
        userRank.push_back(r.rank);
        userRankPosition.push_back(r.rank_position);
        userLeagues.push_back(lp.league);
        userPoints.push_back(lp.points);
        DLdata.push_back(wire::format_team_record(r));
    }
    const std::string me = world().store().get_string("MyTeamName");
    // -1 means our team is not in the ladder. The first record with our name wins, and when there
    // is none ourTeamsLeague and ourLeagueRank keep their earlier values.
    ourGlobalRank = -1;
    for (std::size_t i = 0; i < userTeamNames.size(); ++i)
        if (userTeamNames[i] == me) {
            ourGlobalRank = static_cast<int>(i);
            break;
        }
    // A short ladder holds every league's first rows, so the first record of a league in the
    // lists is that league's first; positions then count the rows left out between records.
    const auto cut = reply.rfind(';');
    // The text after the last semicolon, or the whole reply when there is none. A reply that ends
    // in a semicolon gives an empty trailer.
    const std::string_view trailer =
        cut == std::string::npos ? std::string_view(reply) : std::string_view(reply).substr(cut + 1);
    // Has to be set before ListDistance is called below, which measures differently for a short
    // ladder.
    shortLadder_ = trailer == wire::kLadderViewTrailer;
    if (ourGlobalRank >= 0) {
        ourTeamsLeague = userLeagues[static_cast<std::size_t>(ourGlobalRank)];
        // The search needs no bounds check, because our own record has this league and stops it at
        // the latest.
        int first = 0;
        while (userLeagues[static_cast<std::size_t>(first)] != ourTeamsLeague) ++first;
        // In a whole ladder, indexes 4 and 9 give place 6. In a short one, positions 101 and 137
        // give place 37, however few rows lie between them.
        ourLeagueRank = ListDistance(first, ourGlobalRank) + 1;
    }
    if (malformed > 0) spdlog::warn("ladder: {} unreadable record(s) skipped", malformed);
    return malformed;
}

int ServerDataLoader::ListDistance(int from, int to) const {
    if (!shortLadder_) return to - from;
    const long long d = static_cast<long long>(userRankPosition[static_cast<std::size_t>(to)]) -
                        userRankPosition[static_cast<std::size_t>(from)];
    // Positions come from the server: a nonsensical pair must not wrap around.
    return static_cast<int>(std::clamp<long long>(d, 0, std::numeric_limits<int>::max() - 1));
}

vk::Routine ServerDataLoader::GetRanks() {
    ReadLadder({});
    // A server that offers the short ladder answers it; any other answers the whole ladder,
    // which reads the same way.
    vk::FormFields form{{"teamnamePost", world().store().get_string("MyTeamName")},
                        {std::string(wire::kLadderViewField), "1"}};
    auto pending = world().http().post_form(Url(paths::kGetUsers), form);
    const vk::HttpReply reply = co_await pending;
    ReadLadder(reply.text);
    // Set before the build, which would otherwise only note that it is waiting. It says that a
    // reply was read, not that it held teams, so GetEnemy still tests the lists for being empty.
    hasRankData = true;
    MakeRankLadder();
}

// number is the place shown to the player, position the index into the lists, which the caller
// must keep in range. Null means the content object or the row template was not available.
vk::GameObject* ServerDataLoader::MakeRow(int number, int position, bool isUs) {
    auto* content = RankLadderContent.get();
    if (!content) return nullptr;
    auto* row = world().instantiate(RowTemplate, {}, content);
    if (!row) return nullptr;
    row->local_euler = {0, 0, 0};
    row->local_scale = {1, 0.5f, 1};
    // Rows stack by how many slots are taken: with a RowHeight of 60, the third row has rowsMade_
    // at 2 and lies at y = 120.
    if (auto* rect = row->get<vk::UIRect>()) rect->rect.y = static_cast<float>(rowsMade_) * RowHeight;
    const auto p = static_cast<std::size_t>(position);
    if (auto* items = row->get<InstItems>()) {
        if (auto* img = items->Image(0)) img->sprite = screen()->CountryFlag(userFlags[p]);
        if (auto* t = items->Text(1)) t->text = std::to_string(number);
        if (auto* t = items->Text(2)) t->text = userTeamNames[p];
        if (auto* t = items->Text(3)) t->text = std::to_string(userPoints[p]);
        if (isUs)
            for (std::size_t i = 1; i <= 3; ++i)
                if (auto* t = items->Text(i)) t->color = itsMeColor;
    }
    return row;
}

void ServerDataLoader::MakeRankLadder() {
    curRankLadder = screen()->curRankLadder();
    if (auto* content = RankLadderContent.get())
        for (auto* child : content->children()) world().destroy(child);
    Rows.clear();
    // The screen counts its ladders from 0, the leagues in the lists start at 1.
    const int league = curRankLadder + 1;
    if (!hasRankData) {
        WaitingForRanks = true;
        GetEnemy(false);
        return;
    }
    LeaguePosition = 0;
    foundOurPosition = false;
    hasCreatedNearbyRanks = false;
    const std::string me = world().store().get_string("MyTeamName");
    const auto n = userTeamNames.size();
    rowsMade_ = 0;
    if (league == screen()->myRankLeague()) {
        int before = 0, first = -1;
        for (std::size_t i = 0; i < n; ++i) {
            if (userLeagues[i] != league) continue;
            if (first < 0) first = static_cast<int>(i);
            if (userTeamNames[i] == me) {
                foundOurPosition = true;
                // before counts the league's rows ahead of ours, which is right only when no row
                // is left out. A short ladder has gaps, so there the server's positions are
                // compared instead.
                OurLadderPosition = (shortLadder_ ? ListDistance(first, static_cast<int>(i)) : before) + 1;
                break;
            }
            ++before;
        }
        // In place 10 or better our row falls within the first twenty, so one unbroken list will
        // do. From place 11 on, the first ten are followed by a separator and our own row.
        if (OurLadderPosition <= 10) {
            for (std::size_t i = 0; i < n && LeaguePosition < 20; ++i) {
                if (userLeagues[i] != league) continue;
                ++LeaguePosition;
                AddRow(LeaguePosition, static_cast<int>(i), userTeamNames[i] == me);
            }
        } else {
            for (std::size_t i = 0; i < n && LeaguePosition < 10; ++i) {
                if (userLeagues[i] != league) continue;
                ++LeaguePosition;
                AddRow(LeaguePosition, static_cast<int>(i), false);
            }
            if (!hasCreatedNearbyRanks) {
                hasCreatedNearbyRanks = true;
                CreateNearbyRanks();
            }
        }
    } else {
        ladder.clear();
        for (std::size_t i = 0; i < n && LeaguePosition <= 10; ++i) {
            if (userLeagues[i] != league) continue;
            bool shown = false;
            // A team name that occurs twice is listed once, and the skipped record does not use up
            // a place number.
            for (const auto& name : ladder) shown = shown || name == userTeamNames[i];
            if (shown) continue;
            ladder.push_back(userTeamNames[i]);
            ++LeaguePosition;
            AddRow(LeaguePosition, static_cast<int>(i), userTeamNames[i] == me);
        }
    }
    GetEnemy(false);
}

void ServerDataLoader::AddRow(int number, int position, bool isUs) {
    if (auto* row = MakeRow(number, position, isUs)) {
        row->set_name("RankRow" + std::to_string(rowsMade_));
        Rows.push_back(row->ref());
    }
    // Counted even when no row could be made, which leaves a gap but keeps the later rows where
    // they belong. The separator takes a slot too, so after RankRow0 to RankRow9 our own row is
    // named RankRow11.
    ++rowsMade_;
}

void ServerDataLoader::CreateNearbyRanks() {
    if (auto* content = RankLadderContent.get()) {
        if (auto* sep = world().instantiate(SeparatorTemplate, {}, content)) {
            sep->local_euler = {0, 0, 0};
            sep->local_scale = {1, 0.5f, 1};
            if (auto* rect = sep->get<vk::UIRect>()) rect->rect.y = static_cast<float>(rowsMade_) * RowHeight;
            ++rowsMade_;
        }
    }
    InstATeam(ourGlobalRank, true);
}

void ServerDataLoader::InstATeam(int position, bool isUs) {
    if (position < 0 || static_cast<std::size_t>(position) >= userTeamNames.size()) return;
    // The place comes from ReadLadder and not from the row count, which would give the slot after
    // the separator.
    AddRow(ourLeagueRank, position, isUs);
}

void ServerDataLoader::GetEnemy(bool RunStartGame) {
    // One request at a time, and none once an opponent is known. MakeRankLadder calls this at the
    // end of each build, so an attempt that brought nothing is repeated the next time the ladder
    // is drawn.
    if (!hasRankData || hasEnemy || userRankPosition.empty() || enemyRequestInFlight) return;
    if (ourTeamsLeague == 0) ourTeamsLeague = 1;
    start_routine(ChooseOnlineEnemy(RunStartGame));
}

vk::Routine ServerDataLoader::ChooseOnlineEnemy(bool RunStartGame) {
    // Raised before the routine first waits and lowered as soon as the reply is in, ahead of the
    // early returns, so that a useless reply does not block later requests.
    enemyRequestInFlight = true;
    // Centred on our own place when the ladder holds our team; the last record is only the
    // fallback, or every team would meet opponents from the bottom of the ladder.
    const int centre = ourGlobalRank >= 0 && static_cast<std::size_t>(ourGlobalRank) < userRankPosition.size()
                           ? userRankPosition[static_cast<std::size_t>(ourGlobalRank)]
                           : userRankPosition.back();
    // The random offset varies the opponent between requests: a centre of 120 with an offset of -9
    // asks for 111.
    const int around = centre + world().random().range(-14, 13);
    vk::FormFields form{{"rank", std::to_string(around)}};
    // Who asks: the server never serves a team itself, and it remembers what it served so the
    // opponent's result can be uploaded after the match.
    form.emplace_back("teamnamePost", world().store().get_string("MyTeamName"));
    if (auto* am = get<AccountManager>(); am && !am->SessionToken().empty())
        form.emplace_back("tokenPost", am->SessionToken());
    auto pending = world().http().post_form(Url(paths::kGetEnemy), form);
    const vk::HttpReply reply = co_await pending;
    enemyRequestInFlight = false;
    // Only a complete record with values in range counts; otherwise the request is asked again later.
    auto records = wire::parse_team_list(reply.text);
    // Filtering comes before anything is stored, so a bad record cannot leave the enemy keys half
    // replaced.
    const auto dropped =
        std::erase_if(records, [](const wire::TeamRecord& r) { return !wire::team_record_in_range(r); });
    if (dropped > 0) spdlog::warn("opponent: {} record(s) with values out of range ignored", dropped);
    if (records.empty()) {
        spdlog::info("opponent: no usable record in the reply; asked again later");
        co_return;
    }
    auto& store = world().store();
    // While a tournament runs its draw owns the opponent keys: a ranked reply that lands after
    // the draw (the load's request is often still out) must not swap the tournament's opponent.
    if (!RunStartGame && store.get_int("InATournament") == 1) {
        // Counts as done although nothing was stored, so that later builds do not keep asking
        // during the tournament.
        hasEnemy = true;
        co_return;
    }
    // Each record writes the same keys, so with several in the reply the last one remains.
    for (const auto& r : records) {
        store.set_int("EnemyRank", r.rank);
        store.set_int("EnemyFlag", r.flag);
        store.set_string("EnemyName", r.name);
        store.set_int("EnemyGames", r.games);
    }
    // Set only after the keys are written, and the change of scene comes last, so a match does not
    // start before its opponent is in the store.
    hasEnemy = true;
    if (RunStartGame) screen()->ToNextScene();
}

}  // namespace velkarn::online
