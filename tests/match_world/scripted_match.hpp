#pragma once
// A seeded match on the real match scene, driven by the script driver as the headless game drives
// it, from the draft (Space draws the picks) to the result panel, watched.
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim_core.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/match_report.hpp"
#include "velkarn/match/match_scene.hpp"

struct Ending {
    nlohmann::json profile, report;
    std::string log, result;
    std::string kills_title, taken_title;  // the report's charts, as titled
    int rc = -1;
    std::string err;
};

// `watching` runs between the watch and the wait for the result; `profile` starts the match.
inline Ending play(
    std::uint64_t seed, const std::string& watching, vk::MemoryStore profile = [] {
        vk::MemoryStore s = velkarn::sim::default_profile(450, 450, 5);
        s.set_int("GameMode", 1);
        return s;
    }()) {
    using namespace velkarn::match;
    vk::MemoryStore store = std::move(profile);
    vk::World world(seed);
    world.services().store = &store;
    register_match_scene(world);
    std::ostringstream out, err;
    vk::ScriptDriver driver(world, out, err);
    std::istringstream script(
        "{\"scene\":1}\n{\"frames\":2}\n{\"key\":\"space\"}\n{\"click\":\"Watch\"}\n" + watching +
        "{\"wait_until\":{\"shown\":\"ToMainMenu\"},\"timeout\":600}\n{\"frames\":1}\n");
    Ending e;
    e.rc = driver.run(script);
    e.err = err.str();
    e.profile = vk::ScriptDriver::dump_memory_store(store);
    if (vk::GameObject* g = world.find_any("GameManager"))
        if (auto* gm = g->get<gamemanager>(); gm && gm->eventLogTxt) e.log = gm->eventLogTxt->text;
    if (vk::GameObject* r = world.find_any("ResultLine"))
        if (auto* t = r->get<vk::UIText>()) e.result = t->text;
    if (MatchReporter* r = match_reporter(world); r && r->ready()) e.report = r->report().to_json();
    for (auto [name, into] :
         {std::pair{"ReportKillsTitle", &e.kills_title}, std::pair{"ReportTakenTitle", &e.taken_title}})
        if (vk::GameObject* o = world.find_any(name))
            if (auto* t = o->get<vk::UIText>()) *into = t->text;
    return e;
}
