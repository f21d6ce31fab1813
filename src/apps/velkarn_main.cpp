// The game: both scenes, the profile store, the HTTP client and, unless --server names another one,
// the game server itself running in-process on loopback. With --headless it runs a script of JSON
// lines instead of opening a window.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>

#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/desktop_platform.hpp"
#include "velkarn/engine/file_lock.hpp"
#include "velkarn/engine/http_curl.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/frontend/audio.hpp"
#include "velkarn/frontend/script_window.hpp"
#include "velkarn/frontend/window.hpp"
#include "velkarn/game/scenes.hpp"
#include "velkarn/lab/lab_panel.hpp"
#include "velkarn/management/scene.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/match/match_feed.hpp"
#include "velkarn/match/match_report.hpp"
#include "velkarn/profile/paths.hpp"
#include "velkarn/profile/profile_store.hpp"
#include "velkarn/server/server.hpp"

namespace fs = std::filesystem;

namespace {

// CLI11 writes straight into these fields by reference, so the defaults here are what main sees
// when an option is not given. An empty string means "not given", and main replaces it with a
// default or takes another path.
struct Options {
    std::string server_url;
    std::string profile;
    std::string data_dir;
    std::string assets_dir;
    bool headless = false;
    std::string script;
    std::uint64_t seed = 0;
    // Tells an explicit --seed 0 from no seed at all, which the value alone could not.
    bool seed_given = false;
    int width = 1600, height = 900;
    bool fullscreen = false;
    long long frames = 0;
    std::string screenshot;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Velkarn: manage a professional five-player arena team"};
    Options o;
    app.add_option("--server", o.server_url,
                   "game server base URL (default: an embedded server on loopback)");
    app.add_option("--profile", o.profile,
                   "profile file (default: $VELKARN_PROFILE, else the user's data dir)");
    app.add_option("--data-dir", o.data_dir, "where the embedded server's database and device keys live");
    app.add_option("--assets", o.assets_dir,
                   "content folder (default: $VELKARN_ASSETS_DIR, else the built-in one)");
    app.add_flag("--headless", o.headless, "no window: run --script in virtual time");
    app.add_option("--script", o.script,
                   "JSON-lines script to run (- for standard input); in the window too");
    auto* seed_opt = app.add_option("--seed", o.seed, "random seed (default: a fresh one each run)");
    app.add_option("--width", o.width, "window width");
    app.add_option("--height", o.height, "window height");
    app.add_flag("--fullscreen", o.fullscreen, "start in fullscreen (F11 toggles)");
    app.add_option("--frames", o.frames, "quit after this many frames (0: run until quit)");
    app.add_option("--screenshot", o.screenshot, "save a PNG of the last frame");
    // Returns from main on a bad option and also on --help, so neither touches a profile, a lock
    // or a server.
    CLI11_PARSE(app, argc, argv);
    // Standard output carries the script's dumps; every log line goes to standard error.
    spdlog::set_default_logger(spdlog::stderr_color_mt("velkarn"));
    o.seed_given = seed_opt->count() > 0;
    // Without a window only a script can drive the world. A usage mistake exits with 2, while the
    // startup failures below exit with 1.
    if (o.headless && o.script.empty()) {
        std::cerr << "velkarn: --headless needs --script FILE (or - for standard input)\n";
        return 2;
    }
    // Two 32-bit draws fill the 64-bit seed. The second is widened before the shift, because
    // shifting a 32-bit value by 32 is undefined.
    if (!o.seed_given)
        o.seed = std::random_device{}() | (static_cast<std::uint64_t>(std::random_device{}()) << 32);
    if (o.assets_dir.empty()) o.assets_dir = vk::assets_dir();
    const fs::path data_dir =
        o.data_dir.empty() ? vk::DesktopPlatform::default_data_dir() : fs::path(o.data_dir);
    // The error_code overloads report a failure through ec instead of throwing out of main.
    std::error_code ec;
    fs::create_directories(data_dir, ec);

    // Two games on one profile would each write over the other's progress: the second one stops.
    const fs::path profile_path = velkarn::resolve_profile_path(o.profile);
    // The lock file sits beside the profile, so the folder has to exist before the lock is taken.
    // A bare file name such as "my.db" has no parent, and there is nothing to create.
    if (profile_path.has_parent_path()) fs::create_directories(profile_path.parent_path(), ec);
    // Lives until main returns. It is declared before the store, so it is destroyed after it and
    // still covers the store's last writes.
    const vk::FileLock profile_lock(profile_path.string() + ".lock");
    if (profile_lock.state() == vk::FileLock::State::HeldElsewhere) {
        std::cerr << "velkarn: another Velkarn is already running with the profile " << profile_path.string()
                  << "; close it first, or start this one with --profile FILE\n";
        return 1;
    }
    if (profile_lock.state() == vk::FileLock::State::Unavailable)
        spdlog::warn("profile: no lock at {} ({}); a second game on this profile would not be stopped",
                     profile_lock.path().string(), profile_lock.error());
    // Opened only after the lock check, so a second game has already returned without opening the
    // file.
    auto store = velkarn::ProfileStore::open(profile_path);
    // A reference into the store, read again below when the first scene is up; the store must stay
    // alive until then.
    const auto& opened = store->open_status();
    if (!opened.message.empty()) spdlog::warn("profile: {}", opened.message);

    // Offline play: our own server on loopback, its ladder seeded with computer teams.
    std::unique_ptr<velkarn::server::GameServer> server;
    std::string base_url = o.server_url;
    // Paths are appended to the base: "http://host:port/" would ask for "//Velkarn/...".
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    // Tested after the slashes are trimmed, so a --server value of just "/" also ends up here and
    // starts the embedded server.
    if (base_url.empty()) {
        velkarn::server::ServerOptions so;
        so.db = "sqlite:" + (data_dir / "server.db").string();
        server = std::make_unique<velkarn::server::GameServer>(so);
        std::string error;
        // The address is asked for only once the start has succeeded; from there on, the HTTP
        // client and the scenes use it just like a --server address.
        if (!server->start(&error)) {
            std::cerr << "velkarn: the embedded game server did not start: " << error << "\n";
            return 1;
        }
        base_url = server->base_url();
        spdlog::info("embedded game server at {}", base_url);
    }

    vk::CurlHttpOptions http_options;
    http_options.base_url = base_url;
    vk::CurlHttpClient http(http_options);
    // The second value is true only when this process runs its own server.
    vk::DesktopPlatform platform({data_dir, server != nullptr});
    vk::RecordingAudio silent;

    // The lab's matches, on every core; made before the world so it outlives the world's polls.
    vk::ThreadJobRunner jobs;
    // The services are plain pointers into main's locals. Locals are destroyed in reverse order,
    // so whatever the world points to must be declared above it, as the store, client, platform,
    // audio and job runner are.
    vk::World world(o.seed);
    world.services().jobs = &jobs;
    world.services().store = store.get();
    world.services().http = &http;
    world.services().platform = &platform;

    velkarn::management::ManagementOptions mo;
    mo.server_url = base_url;
    mo.assets_dir = o.assets_dir;
    std::string error;
    // Scenes and the lab panel are registered before the first load, which looks the management
    // scene up by name.
    if (!velkarn::game::register_game_scenes(world, mo, &error)) {
        std::cerr << "velkarn: " << error << "\n";
        return 1;
    }
    velkarn::lab::register_lab_panel(world, o.assets_dir);
    // Loaded at once rather than on a later frame, because the notice below needs the scene's
    // UIManager object to exist already.
    world.load_scene_now(velkarn::management::kManagementScene);
    // A null notice means there is nothing to tell the player. A missing object or component just
    // skips the notice, and the game still starts.
    if (const char* notice = velkarn::player_notice(opened.state))
        if (vk::GameObject* ui = world.find_any("UIManager"))
            if (auto* u = ui->get<velkarn::management::uimanager>()) u->ShowProfileNotice(notice);

    int rc = 0;
    // Built for both modes: a script in the window uses the same driver and dump sources as a
    // headless one.
    vk::ScriptDriver driver(world, std::cout, std::cerr);
    // The lambda runs when a script asks for the dump, so it shows the profile at that moment. The
    // first dump() builds the JSON and the second turns it into text.
    driver.set_dump_source("profile", [&] { return store->dump().dump(); });
    // The match dump: the shown units and texts, the arena's feed, and the match report once the
    // result shows.
    driver.set_dump_source("match", [&] {
        // Both keys are always present, so a script can read them at any time: the report is null
        // until the reporter is ready, and the feed is an empty array when there is no match feed.
        nlohmann::json out = vk::ScriptDriver::dump_units(world);
        velkarn::match::MatchReporter* r = velkarn::match::match_reporter(world);
        out["report"] = r && r->ready() ? r->report().to_json() : nlohmann::json();
        velkarn::match::MatchFeed* feed = velkarn::match::match_feed(world);
        out["feed"] = feed ? feed->to_json() : nlohmann::json::array();
        return out.dump();
    });
    if (o.headless) {
        // Set before the script runs, so that sounds go to the recorder instead of a device.
        world.services().audio = &silent;
        rc = driver.run_file(o.script);
        // A script may end without quitting. The request is then made here, and one more step of
        // the driver's frame length lets the world act on it before the final flush.
        if (!world.quit_requested()) {
            world.request_quit();
            world.step(driver.frame_seconds);
        }
    } else {
        velkarn::frontend::WindowOptions wo;
        wo.width = o.width;
        wo.height = o.height;
        wo.fullscreen = o.fullscreen;
        wo.frames = o.frames;
        wo.screenshot_path = o.screenshot;
        // A script in the window plays its clicks and keys as real input events.
        rc = o.script.empty()
                 ? velkarn::frontend::run_window(world, wo)
                 : velkarn::frontend::run_script_file_in_window(world, wo, driver, o.script, std::cerr);
    }
    // Both modes meet here: pending profile changes are written before the server goes down. The
    // server pointer is null when --server named another one.
    store->flush();
    if (server) server->stop();
    return rc;
}
