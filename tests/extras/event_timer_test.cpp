/*
 * Checks a timed event button that opens only inside a daily window of server time, and the daily
 * bonus claimed through it. Window puts button, caption, timer and bonus on one object and feeds
 * the timer a fake clock. The timer asks for the time, counts down on its own from the answer, and
 * asks again when a countdown ends. Tests therefore change now between runs to decide what the
 * next answer will be.
 */
#include <gtest/gtest.h>

#include "velkarn/economy/event_timer_daily.hpp"

using namespace velkarn::economy;

namespace {

// A guarded button and a server clock whose time the test sets; asking it takes half a second.
struct Window {
    // Declared before world so that it is destroyed after it; the world's services hold this
    // address.
    vk::MemoryStore store;
    vk::World world;
    // Read each time the timer takes an answer, not when it asks, so a change made during the half
    // second of waiting counts.
    std::string now;
    std::string date = "06-14-2026";
    int asked = 0;
    TimeTimer* timer = nullptr;
    DailyBonus* bonus = nullptr;
    vk::UIButton* button = nullptr;
    vk::UIText* caption = nullptr;

    Window(const std::string& start, const std::string& end, std::string server_time)
        : now(std::move(server_time)) {
        world.services().store = &store;
        auto& o = world.create("ClaimDailyBonus");
        button = o.add<vk::UIButton>();
        caption = o.add<vk::UIText>();
        timer = o.add<TimeTimer>();
        timer->timerButton = button->ref<vk::UIButton>();
        timer->timeLabel = caption->ref<vk::UIText>();
        timer->StartTime = start;
        timer->EndTime = end;
        // These callbacks capture this, so a Window must stay where it was built and not be copied
        // or moved.
        timer->clock.request_time = [this]() -> vk::Routine {
            ++asked;
            // Because of this delay the tests first run 0.6 s: that is long enough for the first
            // answer and too short for the countdown to lose a second.
            co_await vk::wait_seconds(0.5);
        };
        timer->clock.current_time = [this] { return now; };
        bonus = o.add<DailyBonus>();
        bonus->server_date = [this] { return date; };
        // Claims go through the button, so the timer's interactable flag guards them.
        button->on_click = [this] { bonus->ClaimDailyBonus(); };
    }
    void run(double seconds) { world.run_seconds(seconds); }
};

}  // namespace

TEST(TimeOfDay, ParsesOnlyRealTimes) {
    EXPECT_EQ(parse_time_of_day("00:00:00"), 0);
    // 18:30:05 is 64800 + 1800 + 5 = 66605 seconds, counted in ticks. The refused strings cover
    // each field one past its range, a missing digit, wrong separators, letters and a trailing
    // space.
    EXPECT_EQ(parse_time_of_day("18:30:05"), (18 * 3600 + 30 * 60 + 5) * kTicksPerSecond);
    for (const char* bad :
         {"", "24:00:00", "12:60:00", "12:00:60", "1:00:00", "12-00-00", "ab:cd:ef", "12:00:00 "})
        EXPECT_FALSE(parse_time_of_day(bad)) << bad;
}

TEST(TimeTimer, BeforeTheWindowCountsDownDisabled) {
    Window w("18:00:00", "20:00:00", "17:30:00");
    // After one frame the request is still under way, so the caption is the waiting text and the
    // button is shut.
    w.world.run_frames(1);
    EXPECT_EQ(w.caption->text, "Checking the time");
    EXPECT_FALSE(w.button->interactable);
    w.run(0.6);
    EXPECT_EQ(w.caption->text, "Starting Soon : 00:30:00");
    EXPECT_FALSE(w.button->interactable);
    w.run(60);
    EXPECT_EQ(w.caption->text, "Starting Soon : 00:29:00");
    // A whole minute passed on one request: the countdown runs on local time between answers.
    EXPECT_EQ(w.asked, 1);
}

TEST(TimeTimer, InsideTheWindowCountsDownEnabledThenAsksAgainAndCloses) {
    Window w("18:00:00", "20:00:00", "19:59:50");
    w.run(0.6);
    EXPECT_EQ(w.caption->text, "Event Started! Time Remaining : 00:00:10");
    EXPECT_TRUE(w.button->interactable);
    w.now = "20:00:01";  // what the server says when we ask again
    // The answer came at about 0.5 s with 10 s left, so the countdown ends near 10.5 s. Now at 9.6
    // s the button is still open on the first reading.
    w.run(9.0);
    EXPECT_EQ(w.asked, 1);
    EXPECT_TRUE(w.button->interactable);
    // Reaches 11.2 s. The countdown ended near 10.5 s and the second answer arrived near 11.0 s,
    // after the end time, so the event is over.
    w.run(1.6);
    EXPECT_EQ(w.asked, 2);
    EXPECT_EQ(w.caption->text, "Event is over, comeback tomorrow");
    EXPECT_FALSE(w.button->interactable);
    w.run(30);
    EXPECT_EQ(w.caption->text, "Event is over, comeback tomorrow");
    // Once the event is over the timer stops asking.
    EXPECT_EQ(w.asked, 2);
}

TEST(TimeTimer, TheStartCountdownLeadsIntoTheWindow) {
    Window w("18:00:00", "20:00:00", "17:59:58");
    w.run(0.6);
    EXPECT_EQ(w.caption->text, "Starting Soon : 00:00:02");
    w.now = "18:00:00";
    // Two seconds of countdown plus half a second for the new request end near 3.0 s, inside the
    // 3.2 s played. A reading equal to the start time counts as open.
    w.run(2.6);
    EXPECT_EQ(w.asked, 2);
    EXPECT_TRUE(w.button->interactable);
    EXPECT_EQ(w.caption->text, "Event Started! Time Remaining : 02:00:00");
}

TEST(TimeTimer, WindowsAcrossMidnightAreNeverOpen) {
    // Times are compared within a single day. 01:00 lies before the 22:00 start and waits 21
    // hours, though the window seems to include it; 23:00 is past the start and also past the
    // 02:00 end, so it reads as over.
    struct Case {
        const char* now;
        const char* caption;
    } cases[] = {
        {"21:00:00", "Starting Soon : 01:00:00"},
        {"01:00:00", "Starting Soon : 21:00:00"},
        {"23:00:00", "Event is over, comeback tomorrow"},
        {"22:00:00", "Event is over, comeback tomorrow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        Window w("22:00:00", "02:00:00", c.now);
        w.run(0.6);
        EXPECT_EQ(w.caption->text, c.caption);
        EXPECT_FALSE(w.button->interactable);
    }
}

TEST(TimeTimer, NoReadingKeepsCheckingAndTheButtonShut) {
    Window w("18:00:00", "20:00:00", "");
    w.run(12);
    EXPECT_EQ(w.caption->text, "Checking the time");
    EXPECT_FALSE(w.button->interactable);
    // A lower bound, because the pause between retries is not fixed by this test.
    EXPECT_GE(w.asked, 2);  // it keeps asking
    w.now = "19:00:00";
    w.run(6);
    EXPECT_TRUE(w.button->interactable);
}

TEST(TimeTimer, UnreadableWindowStaysShut) {
    Window w("18h00", "20:00:00", "19:00:00");
    w.run(2);
    EXPECT_EQ(w.caption->text, "Event times are not valid");
    EXPECT_FALSE(w.button->interactable);
    // The window's own times are checked first, so an unreadable one never leads to a request.
    EXPECT_EQ(w.asked, 0);
}

TEST(DailyBonus, PaysOncePerServerDate) {
    Window w("00:00:00", "23:59:59", "12:00:00");
    w.store.set_int("MyGems", 5);
    w.store.set_float("MyGold", 100.f);
    // Lets the first answer arrive; until then the button is shut and press would return false.
    w.run(0.6);
    ASSERT_TRUE(w.button->press());
    // The press itself succeeds since the button is open; it is the claim that refuses the second
    // payment. One claim takes gems from 5 to 7 and gold from 100 to 1100.
    ASSERT_TRUE(w.button->press());
    EXPECT_EQ(w.store.get_int("MyGems"), 7);
    EXPECT_FLOAT_EQ(w.store.get_float("MyGold"), 1100.f);
    EXPECT_EQ(w.store.get_int("DailyBonusClaims"), 1);
    w.date = "06-15-2026";
    ASSERT_TRUE(w.button->press());
    EXPECT_EQ(w.store.get_int("MyGems"), 9);
    EXPECT_EQ(w.store.get_int("DailyBonusClaims"), 2);
    w.date = "";  // no reading: nothing paid
    w.store.set_string("DailyBonusDate", "");
    ASSERT_TRUE(w.button->press());
    EXPECT_EQ(w.store.get_int("MyGems"), 9);
}
