// The game in a browser page (in place of velkarn_main.cpp). A page cannot listen on a socket, so
// there is no embedded server: the game server is the page's own origin, which serves the page
// (velkarn-server --web). The profile file and the device key live under /persist, an IndexedDB
// copy of the file system that is saved after each flush; the frame loop is the browser's.
#include <emscripten.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/desktop_platform.hpp"
#include "velkarn/engine/http_fetch.hpp"
#include "velkarn/engine/jobs.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/frontend/window.hpp"
#include "velkarn/game/scenes.hpp"
#include "velkarn/lab/lab_panel.hpp"
#include "velkarn/management/scene.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/profile/profile_store.hpp"

namespace {

constexpr const char* kPersistDir = "/persist";
// Changes reach the file within a second, as on the desktop, and IndexedDB right after.
constexpr double kFlushEveryMs = 1000;
// The page has no threads: the lab's matches run between frames, whole ones until this much of a
// frame is spent (a match takes longer, so a frame plays one and the page stays answerable).
constexpr double kJobsPerFrameMs = 8;

struct Game {
    std::unique_ptr<velkarn::ProfileStore> store;
    std::unique_ptr<vk::HttpClient> http;
    std::unique_ptr<vk::DesktopPlatform> platform;
    vk::InlineJobRunner jobs{kJobsPerFrameMs};
    std::unique_ptr<vk::World> world;
    velkarn::frontend::Window window;
    double last_flush_ms = 0;
    std::string reply;  // what the last bridge call answered, kept alive for the page to read
};
Game* g = nullptr;

// Writes what is pending and copies the file system to IndexedDB (one save at a time).
void persist() {
    g->store->flush();
    // clang-format off
    EM_ASM({
        if (Module.velkarnSaving) { Module.velkarnSaveAgain = true; return; }
        Module.velkarnSaving = true;
        const save = function() {
            FS.syncfs(false, function(err) {
                if (err) console.warn('velkarn: saving to the browser storage failed: ' + err);
                if (Module.velkarnSaveAgain) { Module.velkarnSaveAgain = false; save(); return; }
                Module.velkarnSaving = false;
            });
        };
        save();
    });
    // clang-format on
}

void frame() {
    // A page sees no network interfaces; the browser knows whether it is online.
    g->platform->force_reachable(EM_ASM_INT({ return navigator.onLine ? 1 : 0; }) != 0);
    if (!g->window.frame()) {
        persist();
        emscripten_cancel_main_loop();
        return;
    }
    const double now = emscripten_get_now();
    if (now - g->last_flush_ms >= kFlushEveryMs) {
        g->last_flush_ms = now;
        persist();
    }
}

}  // namespace

// The page calls these (tests and the page's own hooks).
extern "C" {

// The page is being hidden or closed: write everything now, as a desktop game does on focus loss.
EMSCRIPTEN_KEEPALIVE void velkarn_page_hidden() {
    if (!g || !g->world) return;
    g->world->set_focus(false);
    persist();
}

EMSCRIPTEN_KEEPALIVE void velkarn_page_shown() {
    if (g && g->world) g->world->set_focus(true);
}

// "ui" or "profile": the same JSON a headless script's dump prints.
EMSCRIPTEN_KEEPALIVE const char* velkarn_dump(const char* what) {
    if (!g || !g->world) return "";
    const std::string kind = what ? what : "";
    if (kind == "profile")
        g->reply = g->store->dump().dump();
    else if (kind == "ui")
        g->reply = vk::ScriptDriver::dump_ui(*g->world).dump();
    else
        g->reply.clear();
    return g->reply.c_str();
}

// Where a shown object was drawn in the last frame, in CSS pixels of the canvas: "x y w h", or
// empty when it is not on screen. Tests tap its middle as a finger would.
EMSCRIPTEN_KEEPALIVE const char* velkarn_locate(const char* name) {
    if (!g || !g->world || !name) return "";
    g->reply.clear();
    vk::Rect r;
    auto& d = g->window.driver();
    if (!d.drawn_rect(name, r)) return g->reply.c_str();
    const vk::Vec2 a = d.to_window({r.x, r.y});
    const vk::Vec2 b = d.to_window({r.x + r.w, r.y + r.h});
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f %.1f", a.x, a.y, b.x - a.x, b.y - a.y);
    g->reply = buf;
    return g->reply.c_str();
}

// A point of the 1920x1080 reference screen in CSS pixels of the canvas: "x y".
EMSCRIPTEN_KEEPALIVE const char* velkarn_to_window(float x, float y) {
    if (!g || !g->world) return "";
    g->reply.clear();
    const vk::Vec2 at = g->window.driver().to_window({x, y});
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %.1f", at.x, at.y);
    g->reply = buf;
    return g->reply.c_str();
}

// Where the arena's camera is ("x y z"), empty outside the match: tests check that a finger's drag
// pans it and a pinch zooms it.
EMSCRIPTEN_KEEPALIVE const char* velkarn_camera() {
    if (!g || !g->world) return "";
    g->reply.clear();
    if (const vk::GameObject* cam = g->world->find("Main Camera")) {
        const vk::Vec3 p = cam->position();
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f", p.x, p.y, p.z);
        g->reply = buf;
    }
    return g->reply.c_str();
}

// The page's on-screen keyboard: a hidden input of the page holds the phone's keyboard while a text
// field of the game is selected, and hands each character and key over as the window's own events.
EMSCRIPTEN_KEEPALIVE int velkarn_field_at(float x, float y) {
    if (!g || !g->world) return 0;
    auto& d = g->window.driver();
    const vk::Vec2 o = d.to_window({0, 0});
    const vk::Vec2 far = d.to_window({vk::kReferenceWidth, vk::kReferenceHeight});
    const float sx = (far.x - o.x) / vk::kReferenceWidth, sy = (far.y - o.y) / vk::kReferenceHeight;
    if (sx <= 0 || sy <= 0) return 0;
    const vk::GameObject* target = d.target_at({(x - o.x) / sx, (y - o.y) / sy});
    const auto* field = target ? target->get<vk::UIInput>() : nullptr;
    return field && field->interactable ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void velkarn_type(const char* utf8) {
    if (g && g->world && utf8) g->window.driver().type_text(utf8);
}

EMSCRIPTEN_KEEPALIVE void velkarn_key(const char* name) {
    if (g && g->world && name) g->window.driver().key(name);
}

EMSCRIPTEN_KEEPALIVE void velkarn_start() {
    g = new Game;
    const std::string origin = emscripten_run_script_string("location.origin");
    spdlog::info("web: game server {}", origin);
    g->store = velkarn::ProfileStore::open(std::string(kPersistDir) + "/profile.db");
    const auto& opened = g->store->open_status();
    if (!opened.message.empty()) spdlog::warn("profile: {}", opened.message);
    vk::FetchHttpOptions ho;
    ho.base_url = origin;
    g->http = vk::make_fetch_http_client(ho);
    g->platform = std::make_unique<vk::DesktopPlatform>(vk::DesktopPlatformOptions{kPersistDir, false});
    const auto seed = static_cast<std::uint64_t>(emscripten_random() * 4294967296.0) ^
                      (static_cast<std::uint64_t>(emscripten_get_now() * 1000.0) << 20);
    g->world = std::make_unique<vk::World>(seed);
    auto& w = *g->world;
    w.services().store = g->store.get();
    w.services().http = g->http.get();
    w.services().platform = g->platform.get();
    w.services().jobs = &g->jobs;

    velkarn::management::ManagementOptions mo;
    mo.server_url = origin;
    mo.assets_dir = vk::assets_dir();  // the page's packed files
    std::string error;
    if (!velkarn::game::register_game_scenes(w, mo, &error)) {
        spdlog::error("web: {}", error);
        return;
    }
    velkarn::lab::register_lab_panel(w, mo.assets_dir);
    w.load_scene_now(velkarn::management::kManagementScene);
    if (const char* notice = velkarn::player_notice(opened.state))
        if (vk::GameObject* ui = w.find_any("UIManager"))
            if (auto* u = ui->get<velkarn::management::uimanager>()) u->ShowProfileNotice(notice);

    velkarn::frontend::WindowOptions wo;
    wo.width = EM_ASM_INT({ return window.innerWidth; });
    wo.height = EM_ASM_INT({ return window.innerHeight; });
    wo.gles = true;
    wo.title = "Velkarn";
    if (!g->window.open(w, wo)) {
        spdlog::error("web: the window did not open");
        return;
    }
    std::printf("velkarn: running\n");
    emscripten_set_main_loop(frame, 0, 0);
}

}  // extern "C"

int main() {
    // The saved files come back from IndexedDB before the game reads them.
    // clang-format off
    EM_ASM({
        FS.mkdir('/persist');
        FS.mount(IDBFS, {}, '/persist');
        FS.syncfs(true, function(err) {
            if (err) console.warn('velkarn: the browser storage could not be read: ' + err);
            Module.ccall('velkarn_start', null, [], []);
        });
        const hidden = function() { Module.ccall('velkarn_page_hidden', null, [], []); };
        window.addEventListener('pagehide', hidden);
        document.addEventListener('visibilitychange', function() {
            if (document.visibilityState === 'hidden') hidden();
            else Module.ccall('velkarn_page_shown', null, [], []);
        });
    });
    // clang-format on
    return 0;
}
