#pragma once
// A button usable only inside a daily window of server time. Before the window it counts down to
// the start, inside it counts down to the end, after it says the event is over. Each countdown runs
// on the frame clock from one server reading; at zero the server is asked again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::economy {

// Time spans in 100-nanosecond ticks.
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerMillisecond = 10'000;

// "hh:mm:ss" as a time of day; nullopt when it is not one (hours 0-23, minutes and seconds 0-59).
std::optional<std::int64_t> parse_time_of_day(const std::string& text);

// The running server clock as the timer needs it: ask it again, and read its last time of day.
struct ServerClockPort {
    // A routine that finishes once the clock has a fresh reading; empty when there is no clock.
    std::function<vk::Routine()> request_time;
    std::function<std::string()> current_time;  // "hh:mm:ss", empty before the first reading
};

class TimeTimer : public vk::Component {
  public:
    // ---- scene-set ----
    vk::Ref<vk::UIButton> timerButton;
    vk::Ref<vk::UIText> timeLabel;
    std::string StartTime = "18:00:00";
    std::string EndTime = "20:00:00";
    ServerClockPort clock;
    // With no clock or no usable reading, ask again after this many seconds.
    double retrySeconds = 5;
    // True while something above the timer holds the button (the guided tour's lock): the open
    // window then does not make it pressable.
    std::function<bool()> held;

    // ---- state ----
    std::int64_t eventStartTime = 0, eventEndTime = 0, currentTime = 0, _remainingTime = 0;
    double tcounter = 0;  // milliseconds left on the running countdown
    std::string Timeformat;
    bool timerSet = false;
    bool countIsReady = false;   // counting down to the start
    bool countIsReady2 = false;  // counting down to the end
    bool windowValid = true;     // StartTime and EndTime parsed

    void start() override;
    void update() override;

    vk::Routine CheckTime();
    void updateTime();
    void validateTime();
    void startCountdown();
    void startCountdown2();
    std::string GetRemainingTime(double ms);
    void enableButton(const std::string& caption);
    void disableButton(const std::string& caption);

  private:
    void SetCaption(const std::string& caption);
};

}  // namespace velkarn::economy

namespace velkarn::economy {

// The daily bonus the timer guards: once per server date, inside the window.
class DailyBonus : public vk::Component {
  public:
    int BonusGems = 2;
    float BonusGold = 1000;
    // The main screen's side: the server's date ("mm-dd-yyyy"), the click, the status line and
    // the refresh of the shown resources (and the account upload).
    std::function<std::string()> server_date;
    std::function<void()> click, refresh;
    std::function<void(const std::string&)> status;

    void ClaimDailyBonus();
};

}  // namespace velkarn::economy
