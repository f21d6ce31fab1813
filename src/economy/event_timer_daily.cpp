/*
 * Opens a button during a daily time window with a countdown in its caption, and pays out a bonus
 * once per server date. The timer's start() reads the window's bounds and launches CheckTime,
 * which asks the clock until a reading sets timerSet. update() turns that reading into a
 * countdown, which then runs on frame time until it hits zero and validateTime asks the clock
 * again. The bonus is independent of the timer and keeps its state in the profile store.
 */
#include "velkarn/economy/event_timer_daily.hpp"

#include <cmath>
#include <cstdio>

namespace velkarn::economy {

// Takes exactly "HH:MM:SS" and returns the ticks since midnight. "01:30:05" gives 5405 seconds
// times kTicksPerSecond; "9:00:00" fails on its length and "24:00:00" on the hour range, so the
// latest time is 23:59:59.
std::optional<std::int64_t> parse_time_of_day(const std::string& text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    // Yields -1 for a non-digit, which the range check below rejects along with values that are
    // too large.
    auto two = [&](std::size_t at) -> int {
        const char a = text[at], b = text[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int h = two(0), m = two(3), s = two(6);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
    return (static_cast<std::int64_t>(h) * 3600 + m * 60 + s) * kTicksPerSecond;
}

void TimeTimer::start() {
    auto s = parse_time_of_day(StartTime);
    auto e = parse_time_of_day(EndTime);
    if (!s || !e) {
        // A window we cannot read stays shut rather than open at the wrong time.
        windowValid = false;
        disableButton("Event times are not valid");
        return;
    }
    // Both bounds count from the same midnight, so the start must not be later than the end, or no
    // time falls inside the window.
    eventStartTime = *s;
    eventEndTime = *e;
    start_routine(CheckTime());
}

vk::Routine TimeTimer::CheckTime() {
    for (;;) {
        // Shut while we do not know the time: the window must be known before the button works.
        disableButton("Checking the time");
        if (clock.request_time) co_await clock.request_time();
        updateTime();
        if (timerSet) co_return;
        co_await vk::wait_seconds(retrySeconds);
    }
}

// An unreadable time leaves timerSet false, and that is what makes CheckTime wait and try again.
void TimeTimer::updateTime() {
    const std::string now = clock.current_time ? clock.current_time() : std::string();
    auto t = parse_time_of_day(now);
    if (!t) return;  // no reading yet: the caption stays at "Checking the time"
    currentTime = *t;
    timerSet = true;
}

void TimeTimer::validateTime() {
    std::fprintf(stderr, "TimeTimer: countdown over, reading the server time again\n");
    start_routine(CheckTime());
}

void TimeTimer::update() {
    if (!windowValid) return;
    if (timerSet) {
        // Both bounds are inclusive. With a window from 09:00:00 to 09:30:00, a reading of
        // 09:10:00 leaves 20 minutes, so tcounter starts at 1,200,000 ms.
        if (eventStartTime <= currentTime && currentTime <= eventEndTime) {
            _remainingTime = eventEndTime - currentTime;
            tcounter = static_cast<double>(_remainingTime / kTicksPerMillisecond);
            countIsReady2 = true;
        } else if (currentTime < eventStartTime) {
            _remainingTime = eventStartTime - currentTime;
            tcounter = static_cast<double>(_remainingTime / kTicksPerMillisecond);
            countIsReady = true;
        } else {
            disableButton("Event is over, comeback tomorrow");
        }
    }
    if (countIsReady) startCountdown();
    if (countIsReady2) startCountdown2();
}

void TimeTimer::startCountdown() {
    // Marks the reading as used. Otherwise update() would reload tcounter from the same reading
    // every frame and the countdown would never move.
    timerSet = false;
    tcounter -= 1000.0 * world().time().delta;
    disableButton("Starting Soon : " + GetRemainingTime(tcounter));
    if (tcounter <= 0) {
        // Cleared before the new check starts, so the next frame does not count on and launch a
        // second one.
        countIsReady = false;
        validateTime();
    }
}

void TimeTimer::startCountdown2() {
    timerSet = false;
    tcounter -= 1000.0 * world().time().delta;
    // Repeated every frame, so a button that was held becomes pressable on the first frame after
    // the hold ends.
    enableButton("Event Started! Time Remaining : " + GetRemainingTime(tcounter));
    if (tcounter <= 0) {
        countIsReady2 = false;
        validateTime();
    }
}

// For example, 3,661,200 ms rounds up to 3662 seconds and reads 01:01:02.
std::string TimeTimer::GetRemainingTime(double ms) {
    // Whole seconds still to go, counted up, so a fresh half-hour reads 00:30:00 and the last
    // second reads 00:00:01; past zero it reads 00:00:00, never a negative time.
    const long long secs = ms > 0 ? static_cast<long long>(std::ceil(ms / 1000.0)) : 0;
    const int h = static_cast<int>((secs / 3600) % 24);  // whole days are dropped
    const int m = static_cast<int>((secs / 60) % 60);
    const int s = static_cast<int>(secs % 60);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
    Timeformat = buf;
    return Timeformat;
}

void TimeTimer::SetCaption(const std::string& caption) {
    if (timeLabel) timeLabel->text = caption;
}

void TimeTimer::enableButton(const std::string& caption) {
    // A hold keeps the button from being enabled, but the caption still changes.
    if (timerButton && !(held && held())) timerButton->interactable = true;
    SetCaption(caption);
}

void TimeTimer::disableButton(const std::string& caption) {
    if (timerButton) timerButton->interactable = false;
    SetCaption(caption);
}

}  // namespace velkarn::economy

namespace velkarn::economy {

void DailyBonus::ClaimDailyBonus() {
    if (click) click();
    auto& store = world().store();
    const std::string today = server_date ? server_date() : std::string();
    if (today.empty()) {
        if (status) status("The server time is not known yet, try again in a moment");
        return;
    }
    // Dates are compared as plain text, so any format works as long as it stays the same all day.
    if (store.get_string("DailyBonusDate") == today) {
        if (status) status("Today's bonus is already yours, come back tomorrow");
        return;
    }
    store.set_string("DailyBonusDate", today);
    store.set_int("MyGems", store.get_int("MyGems") + BonusGems);
    store.set_float("MyGold", store.get_float("MyGold") + BonusGold);
    store.set_int("DailyBonusClaims", store.get_int("DailyBonusClaims") + 1);
    // The message drops any fraction of the gold, while the store gets the full amount.
    if (status)
        status("Daily bonus: +" + std::to_string(BonusGems) + " gems, +" +
               std::to_string(static_cast<long long>(BonusGold)) + " gold");
    // Comes last, so that whatever it redraws can read the new balances.
    if (refresh) refresh();
}

}  // namespace velkarn::economy
