// A new player's whole road through the window, started as the README's run command starts the game
// (the embedded server, a fresh data folder): every click and key is a real SDL event from
// scripts/road.jsonl. Each screen is saved as a PNG under the build tree and checked loosely: the
// picture is not blank and the panel the step opened shows where it belongs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "shot.hpp"

namespace fs = std::filesystem;

namespace {

constexpr float kWinW = 1600, kWinH = 900;

std::string read_all(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The game as a player starts it, its output in files; the exit code. The game dies with the test,
// so a test stopped at its time limit leaves no window or server behind.
int run_game(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A region of the reference screen: where a screen's own panel lies.
struct Region {
    float x, y, w, h;
};

// Distinct coarse colours inside a region: a flat background has one or two.
int distinct_in(const shot::Image& img, Region r) {
    const float s = std::min(kWinW / 1920.f, kWinH / 1080.f);
    std::vector<bool> seen(4096);
    int n = 0;
    for (int y = static_cast<int>(r.y * s); y < static_cast<int>((r.y + r.h) * s) && y < img.h; y += 2)
        for (int x = static_cast<int>(r.x * s); x < static_cast<int>((r.x + r.w) * s) && x < img.w; x += 2) {
            const auto c = img.at(x, y, 0);
            const int k = (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | (c[2] >> 4);
            if (!seen[static_cast<std::size_t>(k)]) {
                seen[static_cast<std::size_t>(k)] = true;
                ++n;
            }
        }
    return n;
}

// How far apart two pictures are inside a region, on average per channel (0..255).
double difference_in(const shot::Image& a, const shot::Image& b, Region r) {
    const float s = std::min(kWinW / 1920.f, kWinH / 1080.f);
    double sum = 0;
    long n = 0;
    for (int y = static_cast<int>(r.y * s); y < static_cast<int>((r.y + r.h) * s) && y < a.h && y < b.h;
         y += 3)
        for (int x = static_cast<int>(r.x * s); x < static_cast<int>((r.x + r.w) * s) && x < a.w && x < b.w;
             x += 3) {
            const auto p = a.at(x, y, 0), q = b.at(x, y, 0);
            for (int c = 0; c < 3; ++c)
                sum += std::abs(p[static_cast<std::size_t>(c)] - q[static_cast<std::size_t>(c)]);
            n += 3;
        }
    return n ? sum / static_cast<double>(n) : 0;
}

}  // namespace

TEST(RoadWindow, ANewPlayerGoesFromAnAccountToAWatchedMatchAndATournament) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    const fs::path dir = fs::path(VELKARN_SHOT_DIR).parent_path() / "road";
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    const std::string shots = VELKARN_SHOT_DIR;
    fs::create_directories(shots);
    for (const auto& e : fs::directory_iterator(shots))
        if (e.path().filename().string().rfind("road", 0) == 0) fs::remove(e.path());
    {
        std::ofstream script(dir / "road.jsonl");
        script << replace_all(read_all(VELKARN_ROAD_SCRIPT), "{{SHOTS}}", shots);
    }
    // The match is played at eight times its speed: the same rules, fewer frames to draw.
    const int rc =
        run_game({VELKARN_GAME, "--data-dir", (dir / "data").string(), "--profile",
                  (dir / "data" / "profile.json").string(), "--seed", "7", "--width",
                  std::to_string(static_cast<int>(kWinW)), "--height",
                  std::to_string(static_cast<int>(kWinH)), "--script", (dir / "road.jsonl").string()},
                 dir / "out.txt", dir / "err.txt");
    ASSERT_EQ(rc, 0) << read_all(dir / "err.txt");

    // The run ends on the bracket with the profile: the team, the match it won or lost, the fee.
    const std::string out = read_all(dir / "out.txt");
    const auto profile = nlohmann::json::parse(out.substr(0, out.find('\n')), nullptr, false);
    ASSERT_TRUE(profile.is_object()) << out;
    EXPECT_EQ(profile.value("MyTeamName", std::string()), "Northwind Vipers");
    EXPECT_EQ(profile.value("MatchesWatched", 0), 1) << "the cover was lifted once";
    EXPECT_EQ(profile.value("Games", 0), 1);
    EXPECT_EQ(profile.value("HEntries", 0), 1) << "the match is in the history";
    EXPECT_EQ(profile.value("InATournament", 0), 1);

    struct Screen {
        const char* shot;
        Region panel;        // where this screen's panel shows
        const char* before;  // the screen it opened over ("" for none)
    };
    const Screen screens[] = {
        {"road00_login", {560, 240, 800, 600}, ""},
        {"road01_account", {560, 200, 800, 680}, "road00_login"},
        {"road02_portraits", {240, 150, 1440, 730}, "road04_team"},
        {"road03_flags", {240, 150, 1440, 730}, "road04_team"},
        {"road04_team", {160, 50, 1600, 980}, "road01_account"},
        {"road05_tour", {360, 640, 1200, 230}, "road07_main"},
        {"road06_players_tour", {160, 70, 1600, 940}, "road07_main"},
        {"road07_main", {50, 160, 1210, 690}, "road00_login"},
        {"road08_players", {160, 70, 1600, 940}, "road07_main"},
        {"road09_market", {160, 70, 1600, 940}, "road07_main"},
        {"road10_shop", {160, 70, 1600, 940}, "road07_main"},
        {"road11_play", {160, 70, 1600, 940}, "road07_main"},
        {"road12_queue", {510, 250, 900, 560}, "road07_main"},
        {"road13_draft", {660, 200, 600, 780}, "road14_cover"},
        {"road14_cover", {810, 480, 300, 90}, "road15_match"},
        {"road15_match", {200, 200, 1520, 780}, "road14_cover"},
        {"road16_result", {560, 300, 800, 420}, "road15_match"},
        {"road17_back", {50, 160, 1210, 690}, "road16_result"},
        {"road18_history", {160, 70, 1600, 940}, "road17_back"},
        {"road19_bracket", {100, 100, 1720, 880}, "road17_back"},
    };
    for (const Screen& sc : screens) {
        SCOPED_TRACE(sc.shot);
        const shot::Image img = shot::load(shot::path(sc.shot));
        ASSERT_TRUE(img.ok()) << "no picture of this screen";
        EXPECT_GT(img.distinct_colours(), 40) << "a blank or one-colour frame";
        EXPECT_GT(distinct_in(img, sc.panel), 12) << "nothing drawn where the panel belongs";
        if (*sc.before) {
            const shot::Image prev = shot::load(shot::path(sc.before));
            ASSERT_TRUE(prev.ok());
            EXPECT_GT(difference_in(img, prev, sc.panel), 6.0) << "looks like " << sc.before << " there";
        }
    }
}
