/*
 * Turns server readings into gains for time in which no main-screen ticker ran. DoStartup loads
 * the saved reading and raises CheckTimeDifference, update sends a request when a flag or the
 * 30-second timer calls for one, getTime measures the gap and AddGain pays it into the store and
 * the screen. The shared mark is credited_until_: the ticker moves it forward, getTime sets it to
 * each credited reading, and SaveReading writes it out for the next start. StartItUp has to send
 * the first request, because update sends one only once isDone is set.
 */
#include "velkarn/economy/time_manager.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velkarn/ports/main_screen.hpp"
#include "velkarn/vocab/keys.hpp"

namespace velkarn::economy {

TimeManager* TimeManager::sharedInstance = nullptr;

namespace {

// Follows the live instance: a world torn down without its destroy hooks leaves no dangling one.
vk::Ref<TimeManager>& live_instance() {
    static vk::Ref<TimeManager> live;
    return live;
}

constexpr const char* kRoles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};
// A stat timer at or above this value is not running, and AddGain leaves it alone.
constexpr float kIdle = 100000000.f;

// Reads exactly n digits starting at `at`. A short string or a non-digit gives false and leaves
// `out` as it was.
bool digits(const std::string& s, std::size_t at, std::size_t n, int& out) {
    if (s.size() < at + n) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: March 1 gives 0, and January 1 gives (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month must be 1 to 12, since it indexes the table; parse_fields tests that before it calls
// here.
int days_in_month(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

struct Fields {
    int month = 0, day = 0, year = 0, hour = 0, min = 0, sec = 0;
};

// Fields sit at fixed places, so the characters between them and anything after them are not
// looked at. On failure `f` may be partly filled.
bool parse_fields(const std::string& date, const std::string& time, Fields& f) {
    if (!digits(date, 0, 2, f.month) || !digits(date, 3, 2, f.day) || !digits(date, 6, 4, f.year))
        return false;
    if (!digits(time, 0, 2, f.hour) || !digits(time, 3, 2, f.min) || !digits(time, 6, 2, f.sec)) return false;
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) return false;
    return f.hour <= 23 && f.min <= 59 && f.sec <= 60;
}

}  // namespace

std::optional<std::int64_t> parse_server_time(const std::string& date, const std::string& time) {
    Fields f;
    if (!parse_fields(date, time, f)) return std::nullopt;
    const std::int64_t days =
        days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    // A leap second, 60, counts as 59 and so stays within its minute. "01-02-1970" with "01:00:05"
    // gives 86400 + 3600 + 5 = 90005.
    return days * 86400 + f.hour * 3600 + f.min * 60 + std::min(f.sec, 59);
}

std::pair<std::string, std::string> format_server_time(std::int64_t t) {
    // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, which is 23:59:59
    // on 12-31-1969.
    std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    const std::int64_t secs = t - days * 86400;
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days before dividing. On an era's last day, 146096, they leave
    // 145999, so the year is 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%02u-%02u-%04lld", m, d, static_cast<long long>(y));
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return {date, time};
}

TimeManager::~TimeManager() {
    if (sharedInstance == this) sharedInstance = nullptr;
}

bool TimeManager::ScreenAttached() const {
    return uimanagerscr && uimanagerscr->attached();
}

// When not yet logged in, startup is left to update or on_focus.
void TimeManager::awake() {
    if (LoggedIn) DoStartup();
}

void TimeManager::DoStartup() {
    // The raw pointer may outlive its object, so it is cleared here before the next line reads
    // through it.
    if (!live_instance()) sharedInstance = nullptr;
    // A second instance in the same world removes itself before it touches the store; an instance
    // from another world is simply replaced.
    if (sharedInstance && sharedInstance != this && &sharedInstance->world() == &world()) {
        world().destroy(&object());
        return;
    }
    sharedInstance = this;
    live_instance() = ref<TimeManager>();
    world().set_persistent(&object());
    auto& store = world().store();
    _prevTime = store.get_string("_currentTime");
    _prevDate = store.get_string("_currentDate");
    if (!_prevTime.empty()) CheckTimeDifference = true;
    auto screen = ports::find_main_screen(world());
    if (screen->attached()) uimanagerscr = screen;
}

void TimeManager::StartItUp() {
    // Lowered before the routine starts, so update sends no second request while this one is out.
    isDone = false;
    start_routine(getTime());
}

void TimeManager::Request() {
    isDone = false;
    start_routine(getTime());
}

void TimeManager::update() {
    const double dt = world().time().delta;
    // While the main screen is up its own ticker credits every second; count them so that the
    // next away credit leaves them out.
    if (!ticker_ || !ticker_->attached()) {
        auto found = ports::find_main_screen(world());
        if (ticker_ && !found->attached()) SaveReading();  // the screen was left for a match
        ticker_ = found->attached() ? found : nullptr;
    }
    if (ticker_) {
        // Before the first reading there is no mark to move, so the seconds are kept apart and
        // getTime adds them to the saved reading.
        if (credited_until_)
            *credited_until_ += dt;
        else
            covered_before_reading_ += dt;
    }

    if (!LoggedIn) return;
    Timer += static_cast<float>(dt);
    if (Timer > 30.f) {
        Timer = 0;
        CheckTimeNow = true;
        // A bad reply blocks further requests until this point, which limits retries to one per 30
        // seconds.
        wait_for_refresh_ = false;
        if (isDone) Request();
    } else if (CheckTimeNow && isDone && !wait_for_refresh_) {
        Request();
    }
    if (CheckTimeDifference && isDone && !wait_for_refresh_) Request();

    // A screen that went away is dropped first, so that a new one can take its place and run
    // DoStartup again. With the mark at 1000 when a match began and a reply of 1600 after it, 600
    // seconds are credited.
    if (uimanagerscr && !uimanagerscr->attached()) uimanagerscr.reset();
    if (!uimanagerscr && ticker_) {
        uimanagerscr = ticker_;
        DoStartup();
    }
}

vk::Routine TimeManager::getTime() {
    ++requests;
    auto pending = world().http().get(_url);
    const vk::HttpReply reply = co_await pending;
    _timeData = reply.text;
    const auto slash = _timeData.find('/');
    std::string date, time;
    std::optional<std::int64_t> now;
    if (slash != std::string::npos) {
        date = _timeData.substr(0, slash);
        const auto next = _timeData.find('/', slash + 1);
        // The time ends at a second slash if there is one; whatever follows it is ignored.
        time = _timeData.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        now = parse_server_time(date, time);
    }
    if (!now) {
        // Nothing changes on a bad or missing answer; the next periodic refresh asks again.
        spdlog::info("clock: no usable server time; asking again at the next refresh");
        // Both check flags stay up here, so the next good reply still does the work they asked
        // for.
        wait_for_refresh_ = true;
        isDone = true;
        co_return;
    }
    auto parse_current = [&] {
        _currentDate = date;
        _currentTime = time;
        Fields f;
        parse_fields(date, time, f);
        _cMonths = f.month, _cDays = f.day, _cYears = f.year, _cHours = f.hour, _cMins = f.min,
        _cSecs = f.sec;
    };
    if (CheckTimeNow) parse_current();
    if (CheckTimeDifference) {
        parse_current();
        Fields p;
        const auto prev = parse_server_time(_prevDate, _prevTime);
        if (prev) {
            parse_fields(_prevDate, _prevTime, p);
            _pMonths = p.month, _pDays = p.day, _pYears = p.year, _pHours = p.hour, _pMins = p.min,
            _pSecs = p.sec;
        }
        // Count from where the last credit (or the ticker) left off; a reading in the future of
        // the server's takes nothing away.
        std::optional<double> from = credited_until_;
        // With a saved reading of 1000, 4 seconds covered by the ticker and a reply of 1600, the
        // gap is 596.
        if (!from && prev) from = static_cast<double>(*prev) + covered_before_reading_;
        if (from) {
            SecondsElapsed = static_cast<float>(std::max(0.0, static_cast<double>(*now) - *from));
            AddGain();
        } else if (!_prevTime.empty()) {
            spdlog::warn("clock: the saved reading is unreadable; nothing credited");
        }
        // Moved to this reading even when nothing was credited, so the same gap is not paid twice.
        credited_until_ = static_cast<double>(*now);
    }
    if (!credited_until_) credited_until_ = static_cast<double>(*now) + 0.0;
    isDone = true;
    CheckTimeDifference = false;
    CheckTimeNow = false;
}

void TimeManager::AddGain() {
    auto& store = world().store();
    const float s = SecondsElapsed;
    const int fans = store.get_int("MyFans");
    // Gold per hour is 25 plus one for every 39 whole fans: 390 fans earn 35 an hour, or about
    // 5.83 in 600 seconds.
    Money = store.get_float("MyGold") + s * static_cast<float>(fans / 39 + 25) / 3600.f;
    // One point every 360 seconds, capped at 100.
    Energy = std::min(store.get_float("MyEnergy") + s * 0.0027777778f, 100.f);
    store.set_float("MyGold", Money);
    store.set_float("MyEnergy", Energy);
    const bool screen = ScreenAttached();
    std::vector<float>* top = screen ? uimanagerscr->StatTimers("Top") : nullptr;
    // The length of the "Top" list sets how many timers each role has; without a screen it is
    // seven.
    const std::size_t count = top ? top->size() : 7;
    for (std::size_t i = 0; i < count; ++i) {
        for (const char* role : kRoles) {
            const std::string key = stat_timer_key(role, static_cast<int>(i) + 1);
            std::vector<float>* list = screen ? uimanagerscr->StatTimers(role) : nullptr;
            if (list && i < list->size()) {
                if ((*list)[i] < kIdle) {
                    (*list)[i] -= s;
                    store.set_float(key, (*list)[i]);
                }
            } else if (const float left = store.get_float(key); left < kIdle) {
                // Without the screen the stored timer takes the time, so it is not lost.
                store.set_float(key, left - s);
            }
        }
    }
    if (screen) {
        uimanagerscr->SetEnergy(Energy);
        uimanagerscr->SetMoney(Money);
    }
}

void TimeManager::SaveReading() {
    auto& store = world().store();
    if (credited_until_) {
        // Rounded down, so the saved mark does not lie ahead of what was credited.
        const auto [d, t] = format_server_time(static_cast<std::int64_t>(std::floor(*credited_until_)));
        store.set_string("_currentTime", t);
        store.set_string("_currentDate", d);
    } else if (!_currentTime.empty()) {
        store.set_string("_currentTime", _currentTime);
        store.set_string("_currentDate", _currentDate);
    }
    // With no reading yet, the saved one stays: writing an empty one would forget the time away.
}

void TimeManager::on_focus(bool has_focus) {
    if (!LoggedIn) return;
    if (!has_focus)
        SaveReading();
    else
        DoStartup();
}

void TimeManager::on_quit() {
    SaveReading();
    if (ScreenAttached()) {
        // Fans and gems are read from the screen, so without one the stored values stay.
        world().store().set_int("MyFans", uimanagerscr->Fans());
        world().store().set_int("MyGems", uimanagerscr->Gems());
    }
}

void TimeManager::on_destroy() {
    // A duplicate that DoStartup destroyed is not the shared instance and must not clear it.
    if (sharedInstance == this) sharedInstance = nullptr;
}

}  // namespace velkarn::economy
