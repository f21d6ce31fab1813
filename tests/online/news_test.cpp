// The news ticker: one character less every tenth of a second, then a new fetch.
#include <httplib.h>

#include <thread>

#include "online_fixture.hpp"
#include "velkarn/online/announcement_script.hpp"

namespace vt {
namespace {

using velkarn::online::AnnouncementScript;

// The distinct texts the ticker shows, in order, until it asks for a second text.
std::vector<std::string> states(OnlineTest& t, AnnouncementScript* news, std::size_t fetches_before) {
    std::vector<std::string> seen;
    std::string last = "<start>";
    for (int i = 0; i < 3000 && t.http->count("/Velkarn/checknotification.php") <= fetches_before; ++i) {
        t.world->step(1.0 / 60.0);
        if (t.http->in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string now = news->AnnouncementUI->text;
        if (now != last && !(seen.empty() && now.empty())) seen.push_back(now);
        last = now;
    }
    return seen;
}

class News : public OnlineTest {};

TEST_F(News, ATextOfNCharactersShowsNMinusOneStatesThenAnEmptyOneThenFetchesAgain) {
    load_management();  // the server's announcement is "Hello"
    auto* news = on_ui<AnnouncementScript>();
    ASSERT_NE(news, nullptr);
    const auto seen = states(*this, news, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"ello", "llo", "lo", "o", ""}));
    EXPECT_EQ(http->count("/Velkarn/checknotification.php"), 2u);
}

TEST_F(News, AnEmptyOrFailedReplyLeavesTheTickerBlankAndStopsFetching) {
    http->failing.insert("/Velkarn/checknotification.php");
    load_management();
    auto* news = on_ui<AnnouncementScript>();
    frames(300);
    EXPECT_EQ(http->count("/Velkarn/checknotification.php"), 1u);
    EXPECT_TRUE(news->AnnouncementUI->text.empty());
    EXPECT_FALSE(news->needsNotifications);
}

TEST_F(News, CharactersAreStepsOfTextNotBytes) {
    httplib::Server srv;
    srv.set_keep_alive_max_count(1);  // close after answering, so stopping does not wait
    srv.set_read_timeout(0, 100000);
    srv.Get("/Velkarn/checknotification.php",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("Ré ü", "text/plain"); });
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread th([&] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    load_management();
    auto* news = on_ui<AnnouncementScript>();
    news->Url = "http://127.0.0.1:" + std::to_string(port) + "/Velkarn/checknotification.php";
    const auto seen = states(*this, news, 1);
    world.reset();  // our connections close first, so the test server stops at once
    http.reset();
    curl.reset();
    srv.stop();
    th.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"é ü", " ü", "ü", ""}));
}

}  // namespace
}  // namespace vt
