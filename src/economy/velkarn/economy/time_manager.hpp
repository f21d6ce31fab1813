#pragma once
// The server clock. Reads the game server's date and time, keeps the last reading across scene
// loads, and credits gold, energy and stat training for server time that passed while the main
// screen's own ticker was not running (the application away, or a match on screen).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/ports/main_screen.hpp"

namespace velkarn::economy {

// "MM-DD-YYYY" and "HH:MM:SS" (any non-'/' separators) as seconds since 1970 (UTC); nullopt when a
// field is not digits or out of range.
std::optional<std::int64_t> parse_server_time(const std::string& date, const std::string& time);
// The reverse: {"MM-DD-YYYY", "HH:MM:SS"}.
std::pair<std::string, std::string> format_server_time(std::int64_t epoch_seconds);

class TimeManager : public vk::Component {
  public:
    // The live instance; cleared when it goes, however its world ends.
    static TimeManager* sharedInstance;
    TimeManager() = default;
    ~TimeManager() override;

    std::string _url;
    std::string _timeData;
    std::string _currentDate, _currentTime;
    int _cMonths = 0, _cDays = 0, _cYears = 0, _cHours = 0, _cMins = 0, _cSecs = 0;
    std::string _prevDate, _prevTime;
    int _pMonths = 0, _pDays = 0, _pYears = 0, _pHours = 0, _pMins = 0, _pSecs = 0;
    float SecondsElapsed = 0;
    bool CheckTimeNow = false, CheckTimeDifference = false, isDone = false;
    float Timer = 0;
    float Money = 0, Energy = 0;
    bool LoggedIn = false;
    std::shared_ptr<ports::MainScreen> uimanagerscr;  // null or detached: no main screen
    long long requests = 0;                           // time requests sent, for tests and diagnostics

    void awake() override;
    void update() override;
    void on_focus(bool has_focus) override;
    void on_quit() override;
    void on_destroy() override;

    void DoStartup();
    void StartItUp();
    vk::Routine getTime();
    void AddGain();
    const std::string& getCurrentDateNow() const { return _currentDate; }
    const std::string& getCurrentTimeNow() const { return _currentTime; }

    // Server time up to which gains have been credited (by the ticker or by AddGain); empty before
    // the first good reading.
    std::optional<double> CreditedUntil() const { return credited_until_; }

  private:
    bool ScreenAttached() const;
    void SaveReading();
    void Request();
    std::optional<double> credited_until_;
    double covered_before_reading_ = 0;          // ticker seconds before the first good reading
    std::shared_ptr<ports::MainScreen> ticker_;  // the main screen whose ticker is running
    bool wait_for_refresh_ = false;              // the last reply was bad: ask again at the next refresh
};

}  // namespace velkarn::economy
