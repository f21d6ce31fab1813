/*
 * Gives the match tests a running match that needs no saved profile, sound device or screen. Match
 * fills an in-memory store, builds a world on top of it with recording and headless services, and
 * loads the match scene. Tests then drive it by frames, seconds or button presses and look into it
 * through sc, gm and hero.
 */
#pragma once
// A match scene loaded from a profile in memory, with a seed chosen for the side the user plays.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "velkarn/engine/services.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_scene.hpp"
#include "velkarn/match/score_script.hpp"

namespace match_test {

// A whole text file; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The values are chosen so that the start tests can recompute them: MyGrouping 14 arrives as a
// GroupingTime of 14, and soundsVolume 30 as a volume of 30/50.
inline void fill_profile(vk::MemoryStore& s) {
    s.strings["MyTeamName"] = "Red Fox Gaming";
    s.strings["EnemyName"] = "A B C D";
    s.ints["MyTeamRank"] = 745;
    s.ints["EnemyRank"] = 399;
    s.ints["MyFlag"] = 3;
    s.ints["EnemyFlag"] = 7;
    s.ints["MyGems"] = 12;
    s.ints["musicVolume"] = 40;
    s.ints["soundsVolume"] = 30;
    s.ints["MyGrouping"] = 14;
    s.ints["MyFocus"] = 1;
    s.ints["MySwap"] = 0;
    s.ints["MyTLaning"] = 1;
    s.ints["MyJ2Laning"] = 2;
    s.ints["MyMLaning"] = 2;
    s.ints["MySLaning"] = 0;
    s.ints["MyALaning"] = 0;
    s.ints["MyJ1Laning"] = 5;
    const char* roles[5] = {"Top", "Jung", "Mid", "Supp", "ADC"};
    // Seven numbers of three digits each, 21 in all; the first string reads 50, 40, 30, 20, 10,
    // 60, 70.
    const char* stats[5] = {"050040030020010060070", "060050040030020010040", "070060050040030020030",
                            "020030040050060070080", "080070060050040030020"};
    const char* mains[5] = {"Brakka, 18", "Vexa, 18", "Nyxe, 18", "Lumen, 18", "Rhea, 18"};
    for (int r = 0; r < 5; ++r) {
        s.strings[std::string("My") + roles[r] + "Stats"] = stats[r];
        s.strings[std::string("My") + roles[r] + "Others"] = mains[r];
        s.ints[std::string("My") + roles[r] + "Icon"] = r + 2;
    }
}

struct Match {
    std::unique_ptr<vk::World> world;
    vk::MemoryStore store;
    vk::RecordingAudio audio;
    vk::HeadlessPlatform platform;
    velkarn::match::MatchScene* sc = nullptr;
    velkarn::match::gamemanager* gm = nullptr;

    // users_team 0 takes whatever the seed draws.
    explicit Match(int users_team = 0, std::uint64_t seed = 1,
                   const std::function<void(vk::MemoryStore&)>& tweak = nullptr) {
        fill_profile(store);
        // Runs after the defaults, so a test can override single entries before any world exists.
        if (tweak) tweak(store);
        // Tries seed, seed + 1 and so on until the draw puts the user on the wanted side, so the
        // seed in use may be higher than the one given.
        for (std::uint64_t s = seed;; ++s) {
            world = std::make_unique<vk::World>(s);
            // The world holds plain pointers to this object's members, so a Match has to stay
            // where it was built.
            world->services().store = &store;
            world->services().audio = &audio;
            world->services().platform = &platform;
            velkarn::match::register_match_scene(*world);
            world->load_scene_now(1);
            auto* o = world->find_any("GameManager");
            sc = o ? o->get<velkarn::match::MatchScene>() : nullptr;
            gm = sc ? sc->gm : nullptr;
            // Also stops when the scene has no manager. sc or gm may then be null, which a test
            // can check before using them.
            if (!gm || users_team == 0 || gm->UsersTeam == users_team) break;
        }
    }
    void frames(int n) { world->run_frames(n); }
    void seconds(double s) { world->run_seconds(s); }
    bool press(const std::string& name) {
        auto* o = world->find(name);
        auto* b = o ? o->get<vk::UIButton>() : nullptr;
        // False covers a missing object, an object without a button and a press the button
        // refused.
        return b && b->press();
    }
    velkarn::match::heroController* hero(int team, int role) const { return sc->hero(team, role); }
};

}  // namespace match_test
