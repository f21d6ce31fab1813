/*
 * Runs the game in an SDL2 window: turns SDL events into the world's input, steps the world, then
 * draws the 3D scene and the UI with OpenGL and Dear ImGui. Window is a thin shell over Impl,
 * which is also the WindowDriver handed to scripts, so scripted input is pushed onto SDL's queue
 * and read back by the same handler as a user's. Each frame goes callback, events, world step,
 * drawing, swap, and all of them share one Layout that maps reference pixels to window pixels.
 * open() puts a platform wrapper, and audio if there is none, into the world's services; close()
 * takes them out again, so the world must outlive the open window.
 */
#include "velkarn/frontend/window.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <link.h>
#include <spdlog/spdlog.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>

#include "art.hpp"
#include "scene_draw.hpp"
#include "ui_draw.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/frontend/audio.hpp"

namespace velkarn::frontend {
namespace {

#ifdef VELKARN_GLES
// Fixed when building: open() picks the context and shader version from this constant, and asking
// for GLES at run time in a desktop build only logs a warning.
constexpr bool kBuiltForGles = true;
#else
constexpr bool kBuiltForGles = false;
#endif

// The world's platform as the window sees it: the reference screen, a screen that stays awake, and
// lines kept for drawing. Everything else goes to the platform the game was given.
class WindowPlatform final : public vk::Platform {
  public:
    // Holds a reference only, so the wrapped platform must live at least as long as this object.
    explicit WindowPlatform(vk::Platform& inner) : inner_(inner) {}
    vk::Vec2 screen_size() const override { return {vk::kReferenceWidth, vk::kReferenceHeight}; }
    void set_keep_awake(bool on) override {
        if (on)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
        inner_.set_keep_awake(on);
    }
    bool network_reachable() const override { return inner_.network_reachable(); }
    int day_of_month() const override { return inner_.day_of_month(); }
    std::optional<std::vector<std::uint8_t>> load_secret(const std::string& name) override {
        return inner_.load_secret(name);
    }
    bool save_secret(const std::string& name, const std::vector<std::uint8_t>& bytes) override {
        return inner_.save_secret(name, bytes);
    }
    void draw_line(const std::string& id, vk::Vec3 from, vk::Vec3 to, vk::Color color) override {
        // Keyed by id, so drawing the same id again moves the existing line instead of adding
        // another; render() hands the whole map to the scene's overlays.
        lines[id] = Line3{from, to, color};
        inner_.draw_line(id, from, to, color);
    }
    std::map<std::string, Line3> lines;

  private:
    vk::Platform& inner_;
};

// Gives the name the game sees in keys_pressed: SDL's own key name in lower case with underscores
// for spaces, so "Left Shift" becomes "left_shift" and "A" becomes "a". The cast to unsigned char
// is needed because tolower is undefined for negative values, which bytes of non-ASCII names can
// be.
std::string key_name(SDL_Keycode k) {
    if (k == SDLK_AC_BACK) return "escape";  // a phone's back key means what escape means
    std::string n = SDL_GetKeyName(k);
    for (char& c : n) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: the GL driver keeps some allocations for the life of the process and is unloaded
// with the context, which leaves the leak checker unnamed frames. Kept loaded, its frames have names
// and the suppressions below leave the driver's own allocations out of our reports.
void pin_gl_driver() {
    // Walks the libraries loaded right now, so it has to run after the context exists, when the
    // driver has been brought in. RTLD_NOLOAD loads nothing new and RTLD_NODELETE marks the
    // library already there to stay until the process ends.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string::npos || name.find("libGLX_mesa") != std::string::npos ||
                name.find("libgallium") != std::string::npos)
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on to the next library; several of them may match.
            return 0;
        },
        nullptr);
}
#else
void pin_gl_driver() {}
#endif

// CPU time of the whole process, all threads together, so time spent asleep is not counted. 2 s
// and 500,000,000 ns give 2.5.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Holds all the state of one window. The flags and null pointers record how far open() got, and
// close() undoes just those parts, which lets open() call it halfway through a failure.
struct Window::Impl final : WindowDriver {
    vk::World* w = nullptr;
    WindowOptions opts;
    SDL_Window* win = nullptr;
    SDL_GLContext ctx = nullptr;
    bool imgui_ready = false;
    bool sdl_ready = false;
    UiDrawer ui;
    SceneDrawer scene;
    // Set by relayout() and used in both directions: drawing goes through to_window, incoming
    // pointer positions through to_reference. The two agree only while it matches the current
    // window size.
    Layout layout;
    // Framebuffer pixels per window unit: 2 on a high-DPI screen where a 1600 wide window has a
    // 3200 wide drawable. SDL reports the mouse in window units, while GL viewports need
    // framebuffer pixels.
    float fb_scale = 1;
    int win_w = 0, win_h = 0;
    std::unique_ptr<vk::Audio> own_audio;
    bool installed_audio = false;
    std::unique_ptr<WindowPlatform> platform;
    // The services pointer as open() found it, put back by close().
    vk::Platform* prev_platform = nullptr;
    long long frames = 0;
    // Paths waiting for a picture; render() writes them all from the next drawn frame and empties
    // the list.
    std::vector<std::string> shots;
    bool user_quit = false;
    bool shot_failed = false;
    // Starts true so that frame() returns false before a successful open().
    bool closed = true;
    bool fullscreen = false;
    // What SDL was last told about text input; frame() compares it with the UI and calls SDL only
    // on a change.
    bool typing_on = false;
    std::uint64_t last_tick = 0;
    double prepare_s = 0;
    bool gles = false;

    // Touches by finger id, in reference pixels, in the order they went down.
    std::vector<std::pair<SDL_FingerID, vk::Vec2>> fingers;
    // Finger distance at the last two-finger update; 0 means no pinch is under way, so the next
    // update only records a starting point.
    float pinch_dist = 0;
    vk::Vec2 pinch_mid;
    // Camera zoom and pan on top of where the game put the camera.
    std::weak_ptr<vk::GameObject> cam;
    // cam_base is where the game put the camera, cam_written is where apply_camera() last left it.
    // A camera found away from cam_written has been moved by someone else.
    vk::Vec3 cam_base, cam_written;
    float zoom = 0;
    vk::Vec3 pan;
    bool panning = false;
    vk::Vec2 pan_from;
    // A left press on the map that moves far enough pans it.
    static constexpr float kDragStart = 14.f;
    // map_down means a left press the UI did not take is still held; map_dragging means it has
    // also passed kDragStart and now pans.
    bool map_down = false, map_dragging = false;
    vk::Vec2 map_down_at;

    // ---- WindowDriver ----
    long long frame() const override { return frames; }
    vk::World& world() override { return *w; }
    vk::Vec2 to_window(vk::Vec2 at) const override {
        const ImVec2 p = layout.to_window(at);
        return {p.x, p.y};
    }
    vk::Vec2 window_size() const override { return {static_cast<float>(win_w), static_cast<float>(win_h)}; }
    // Only queues the event; it takes effect when the frame loop polls it. SDL positions are whole
    // window pixels, so a point can come back slightly moved: at scale 0.8333, reference 101 is
    // 84.17, sent as 84, and is read back as 100.8.
    void push_button(vk::Vec2 at, bool down) {
        const vk::Vec2 p = to_window(at);
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(win);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<int>(std::lround(p.x));
        e.button.y = static_cast<int>(std::lround(p.y));
        SDL_PushEvent(&e);
    }
    void mouse_move(vk::Vec2 at) override {
        const vk::Vec2 p = to_window(at);
        // The GUI backend reads the pointer from SDL itself, so the real pointer moves too.
        SDL_WarpMouseInWindow(win, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(win);
        e.motion.x = static_cast<int>(std::lround(p.x));
        e.motion.y = static_cast<int>(std::lround(p.y));
        SDL_PushEvent(&e);
    }
    void mouse_down(vk::Vec2 at) override {
        mouse_move(at);
        push_button(at, true);
    }
    void mouse_up(vk::Vec2 at) override {
        mouse_move(at);
        push_button(at, false);
    }
    // The release needs no move of its own because mouse_down() has already put the pointer there.
    // Press and release are both read in the same polling loop, in this order.
    void click(vk::Vec2 at) override {
        mouse_down(at);
        push_button(at, false);
    }
    void wheel(vk::Vec2 at, float clicks) override {
        mouse_move(at);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(win);
        e.wheel.y = static_cast<int>(clicks);
        e.wheel.preciseY = clicks;
        SDL_PushEvent(&e);
    }
    void key(const std::string& name) override {
        const SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
        if (k == SDLK_UNKNOWN) {
            spdlog::warn("window: no key named '{}'", name);
            return;
        }
        // The repeat field stays 0, so handle() treats this as a fresh press and passes it to the
        // game when no field has focus.
        for (Uint32 type : {Uint32{SDL_KEYDOWN}, Uint32{SDL_KEYUP}}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = SDL_GetWindowID(win);
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = k;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
            SDL_PushEvent(&e);
        }
    }
    void type_text(const std::string& utf8) override {
        // One event holds at most 31 bytes; split on character boundaries.
        std::size_t i = 0;
        while (i < utf8.size()) {
            // 28 bytes plus the closing zero fit the event's 32-byte buffer. If the cut falls
            // inside a character, the loop below steps back to its first byte: in a text of ten
            // 3-byte characters byte 28 is a continuation byte, so n becomes 27 and the last
            // character goes in a second event.
            std::size_t n = std::min<std::size_t>(utf8.size() - i, 28);
            while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) --n;
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = SDL_GetWindowID(win);
            std::copy_n(utf8.data() + i, n, e.text.text);
            e.text.text[n] = 0;
            SDL_PushEvent(&e);
            i += n;
        }
    }
    void screenshot(const std::string& png_path) override { shots.push_back(png_path); }
    bool drawn_rect(const std::string& name, vk::Rect& out) const override {
        const vk::GameObject* o = w->find(name);
        return o && ui.drawn_rect(o, out);
    }
    vk::GameObject* target_at(vk::Vec2 at) const override { return ui.target_at(at); }
    const vk::UiLayout& ui_layout() const override { return ui.layout(); }
    // Sets a flag only; frame() passes it to the world after the events have been read.
    void quit() override { user_quit = true; }

    // ---- the window ----
    void relayout() {
        // Must run after every size change, or presses land beside what is drawn. The smaller
        // ratio wins so that the whole reference screen fits, and the rest is split evenly: a
        // 1600x1000 window gives min(0.833, 0.926) = 0.833, a 1600x900 picture and a vertical
        // offset of 50.
        SDL_GetWindowSize(win, &win_w, &win_h);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        // The guard avoids dividing by a zero window width.
        fb_scale = win_w > 0 ? static_cast<float>(dw) / static_cast<float>(win_w) : 1.f;
        const float s = std::min(static_cast<float>(win_w) / vk::kReferenceWidth,
                                 static_cast<float>(win_h) / vk::kReferenceHeight);
        layout.scale = s;
        layout.offset = ImVec2((static_cast<float>(win_w) - vk::kReferenceWidth * s) / 2,
                               (static_cast<float>(win_h) - vk::kReferenceHeight * s) / 2);
    }

    vk::Vec2 ref(int x, int y) const {
        return layout.to_reference(static_cast<float>(x), static_cast<float>(y));
    }
    vk::Vec2 ref_finger(float nx, float ny) const {
        // SDL gives finger positions as fractions of the window from 0 to 1, so they are scaled to
        // window units first.
        return layout.to_reference(nx * static_cast<float>(win_w), ny * static_cast<float>(win_h));
    }

    // Both the name and a Camera component are required. Null means there is nothing to zoom or
    // pan, and the callers then do nothing.
    vk::GameObject* camera_object() {
        vk::GameObject* o = w->find("Main Camera");
        return o && o->get<vk::Camera>() ? o : nullptr;
    }

    // Zoom and pan move the camera object itself so a tap's ray always matches the picture.
    void apply_camera() {
        vk::GameObject* o = camera_object();
        if (!o) return;
        const vk::Vec3 now = o->position();
        auto locked = cam.lock();
        // Compares against a weak pointer, so a new camera object that happens to reuse a
        // destroyed one's address still counts as new. The small tolerance keeps rounding from
        // looking like a move by the game, which would throw the user's zoom and pan away.
        if (locked.get() != o || (now - cam_written).length() > 1e-3f) {
            cam = o->ref().weak();
            cam_base = now;  // the game placed it: start from there
            zoom = 0;
            pan = {};
        }
        // Limits grow with the camera's height, with at least 1 so they never collapse to nothing.
        // At height 20, zoom stays within -12 and 14 along the view direction and pan within 50
        // either way on x and z.
        const float height = std::max(1.f, cam_base.y);
        zoom = std::clamp(zoom, -0.6f * height, 0.7f * height);
        const float reach = 2.5f * height;
        pan.x = std::clamp(pan.x, -reach, reach);
        pan.z = std::clamp(pan.z, -reach, reach);
        // Always rebuilt from cam_base rather than added to the current position; otherwise the
        // same zoom and pan would be applied again every frame.
        cam_written = cam_base + o->forward() * zoom + pan;
        o->set_position(cam_written);
    }
    // One click moves 8% of the base height, 1.6 units at height 20. Only the wish is stored here;
    // apply_camera() clamps it and moves the camera.
    void zoom_by(float clicks) {
        if (!camera_object()) return;
        zoom += clicks * std::max(1.f, cam_base.y) * 0.08f;
    }
    void pan_by(vk::Vec2 delta_ref) {
        vk::GameObject* o = camera_object();
        if (!o) return;
        auto* c = o->get<vk::Camera>();
        const float height = std::max(1.f, o->position().y);
        // World units per reference pixel at a distance equal to the camera's height. With a 60
        // degree field of view and height 10 that is 2 * 10 * tan(30°) / 1080, about 0.0107, so a
        // drag of 100 pixels moves about 1.07 units.
        const float per_px =
            2.f * height * std::tan(c->fov_y_degrees * 3.14159265f / 360.f) / vk::kReferenceHeight;
        vk::Vec3 right = o->rotation().rotate({1, 0, 0});
        vk::Vec3 fwd = o->forward();
        // Dropping the vertical part keeps a pan level, so dragging does not change the camera's
        // height; normalising afterwards restores the full step length.
        right.y = 0;
        fwd.y = 0;
        right = right.normalized();
        fwd = fwd.normalized();
        // The camera moves against the drag so that the ground follows the pointer: dragging right
        // moves it left, and dragging down, where y grows, moves it forward.
        pan -= right * (delta_ref.x * per_px);
        pan += fwd * (delta_ref.y * per_px);
    }

    // Runs after every finger event. The first touch is the earliest finger still down, and it
    // keeps its last position once all fingers are up.
    void touch_update() {
        vk::Input& in = w->input();
        in.touch_count = static_cast<int>(fingers.size());
        if (!fingers.empty()) in.first_touch = fingers.front().second;
        if (fingers.size() == 2) {
            const vk::Vec2 a = fingers[0].second, b = fingers[1].second;
            const vk::Vec2 mid = (a + b) * 0.5f;
            const float d = std::hypot(a.x - b.x, a.y - b.y);
            if (pinch_dist > 0) {
                // A spread of 60 reference pixels counts as one wheel click, so fingers going from
                // 200 to 260 apart zoom in by one step. The movement of the midpoint pans at the
                // same time.
                zoom_by((d - pinch_dist) / 60.f);
                pan_by(mid - pinch_mid);
            }
            pinch_dist = d;
            pinch_mid = mid;
        } else {
            // With any count other than two the pinch ends. Without this, putting a second finger
            // down again would jump by the difference from the old pinch.
            pinch_dist = 0;
        }
    }

    // Sorts one event into the world's input, the UI or the camera. The UI gets the first say on
    // left presses, wheel and typing; the map gets what it leaves.
    void handle(const SDL_Event& e) {
        vk::Input& in = w->input();
        switch (e.type) {
            case SDL_QUIT:
                user_quit = true;
                break;
            // Phones: going to the background is losing focus (the store is flushed then); the system
            // may end the app without another word.
            case SDL_APP_WILLENTERBACKGROUND:
                w->set_focus(false);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                w->set_focus(true);
                break;
            case SDL_APP_TERMINATING:
                user_quit = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) w->set_focus(true);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) w->set_focus(false);
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_RESIZED)
                    relayout();
                break;
            case SDL_MOUSEMOTION: {
                const vk::Vec2 p = ref(e.motion.x, e.motion.y);
                if (map_down && !map_dragging &&
                    std::hypot(p.x - map_down_at.x, p.y - map_down_at.y) > kDragStart) {
                    map_dragging = camera_object() != nullptr;  // the press became a drag of the map
                    // Panning starts from the press, not from the last motion, so the distance
                    // used up by the threshold is not lost. A press at x 100 that moves to 110
                    // does nothing; at 116 it has gone 16, past the 14 limit, and pans by all 16.
                    pan_from = map_down_at;
                }
                if (panning || map_dragging) pan_by(p - pan_from);
                pan_from = p;
                in.mouse = p;
                ui.pointer_move(p);
                break;
            }
            case SDL_MOUSEBUTTONDOWN: {
                const vk::Vec2 p = ref(e.button.x, e.button.y);
                in.mouse = p;
                if (e.button.button == SDL_BUTTON_LEFT) {
                    // Every press is the game's press, as in a headless run, marked when the UI
                    // takes it; one the UI does not take may go on to drag the map.
                    in.primary_pressed = true;
                    in.press_on_ui = ui.pointer_down(p);
                    if (!in.press_on_ui) {
                        map_down = true;
                        map_dragging = false;
                        map_down_at = p;
                    }
                } else {
                    panning = true;
                    pan_from = p;
                }
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                const vk::Vec2 p = ref(e.button.x, e.button.y);
                in.mouse = p;
                if (e.button.button == SDL_BUTTON_LEFT) {
                    ui.pointer_up(p);
                    map_down = false;
                    map_dragging = false;
                } else {
                    panning = false;
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                const float clicks = e.wheel.preciseY != 0 ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
                // The wheel acts at the last known pointer position, so in.mouse must already be
                // up to date; the driver's wheel() moves the pointer first for this reason.
                if (!ui.wheel(in.mouse, clicks)) zoom_by(clicks);
                break;
            }
            case SDL_FINGERDOWN:
                fingers.push_back({e.tfinger.fingerId, ref_finger(e.tfinger.x, e.tfinger.y)});
                touch_update();
                break;
            case SDL_FINGERMOTION:
                for (auto& f : fingers)
                    if (f.first == e.tfinger.fingerId) f.second = ref_finger(e.tfinger.x, e.tfinger.y);
                touch_update();
                break;
            case SDL_FINGERUP:
                std::erase_if(fingers, [&](const auto& f) { return f.first == e.tfinger.fingerId; });
                touch_update();
                break;
            case SDL_TEXTINPUT:
                ui.text(e.text.text);
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode k = e.key.keysym.sym;
                // Tested before the typing check so it works while a field has focus. Repeats are
                // left out, or holding the key would flip the mode back and forth.
                if (k == SDLK_F11 && !e.key.repeat) {
                    fullscreen = !fullscreen;
                    SDL_SetWindowFullscreen(win, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                    relayout();
                    break;
                }
                if (ui.typing()) {
                    // Keys that edit the field; letters arrive as text.
                    if (k == SDLK_BACKSPACE) ui.key(UiDrawer::Key::Backspace);
                    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) ui.key(UiDrawer::Key::Enter);
                    if (k == SDLK_TAB) ui.key(UiDrawer::Key::Tab);
                    if (k == SDLK_ESCAPE) ui.key(UiDrawer::Key::Escape);
                    // Leaving here keeps keys away from the game while a field has focus, so
                    // typing a letter does not also fire its shortcut. Repeats do reach the field,
                    // so holding backspace goes on deleting.
                    break;
                }
                // The game gets one entry per physical press; the repeats of a held key are
                // dropped.
                if (!e.key.repeat) in.keys_pressed.push_back(key_name(k));
                break;
            }
            default:
                break;
        }
    }

    // Builds things in the order they depend on each other: SDL, window, context, ImGui, scene,
    // then the world's services. Those come last, so a failure before them leaves the world's
    // services untouched.
    bool open(vk::World& world, const WindowOptions& o) {
        w = &world;
        opts = o;
        gles = kBuiltForGles;
        if (o.gles && !kBuiltForGles)
            spdlog::warn(
                "window: this build draws with desktop OpenGL 3.3; rebuild with VELKARN_GLES=ON for GLES 3");
        // Lets the click that brings the window to the front also count as a click in the game.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
            spdlog::error("window: SDL could not start: {}", SDL_GetError());
            return false;
        }
        sdl_ready = true;
        // SDL reads the GL attributes when the window and context are created, so all of them have
        // to be set before that.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        if (gles) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        } else {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
        if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        fullscreen = o.fullscreen;
        win = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(320, o.width), std::max(180, o.height), flags);
        if (!win) {
            spdlog::error("window: no window: {}", SDL_GetError());
            close();
            return false;
        }
        SDL_SetWindowMinimumSize(win, 480, 270);
        ctx = SDL_GL_CreateContext(win);
        if (!ctx) {
            spdlog::error("window: no OpenGL {} context: {}", gles ? "ES 3.0" : "3.3 core", SDL_GetError());
            close();
            return false;
        }
        SDL_GL_MakeCurrent(win, ctx);
        pin_gl_driver();
        // A driver may refuse vsync; the game then runs without it, so this is logged and is not a
        // failure.
        if (SDL_GL_SetSwapInterval(o.vsync ? 1 : 0) != 0 && o.vsync)
            spdlog::info("window: no vsync here: {}", SDL_GetError());
        spdlog::info("window: {} on {}", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                     reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        SDL_DisableScreenSaver();  // a phone game keeps the screen on while it runs
        SDL_StopTextInput();       // typing starts when a field takes it

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Null file names stop ImGui from writing its settings and log files into the working
        // directory.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ui.load_fonts();
        ImGui_ImplSDL2_InitForOpenGL(win, ctx);
        ImGui_ImplOpenGL3_Init(gles ? "#version 300 es" : "#version 330 core");
        imgui_ready = true;
        if (!scene.init(gles)) {
            close();
            return false;
        }
        if (!world.services().audio) {
            own_audio = make_audio();
            // The world gets a bare pointer while own_audio keeps the object alive;
            // installed_audio tells close() that the pointer is ours to clear. Audio the world
            // already had is left alone.
            world.services().audio = own_audio.get();
            installed_audio = true;
        }
        prev_platform = world.services().platform;
        // world.platform() is asked before the wrapper goes into the services; the other way
        // round, the wrapper could end up forwarding to itself.
        platform = std::make_unique<WindowPlatform>(world.platform());
        world.services().platform = platform.get();
        relayout();
        // Set at the end so the time spent starting up does not count towards the first frame.
        last_tick = SDL_GetPerformanceCounter();
        closed = false;
        return true;
    }

    // Where the UI draws something (reference pixels): the scene's labels keep out of it.
    std::vector<vk::Rect> shown_ui() const {
        std::vector<vk::Rect> out;
        for (const auto& it : ui.layout().items()) {
            if (!it.live()) continue;
            const bool drawn = (it.image && (it.image->color.a > 0.05f || !it.image->sprite.empty())) ||
                               (it.label && !it.label->text.empty());
            // Cut to the clip so that a list row scrolled out of view gives an empty rectangle and
            // does not push labels away.
            const vk::Rect r = vk::intersect(it.r, it.clip);
            if (drawn && r.w > 0 && r.h > 0) out.push_back(r);
        }
        return out;
    }

    // The order matters: the camera is moved before the scene reads it, and the UI is collected
    // before shown_ui() looks at its layout. Overlays go into the draw list ahead of the UI, so
    // the UI covers them.
    void render() {
        const double t0 = cpu_seconds();
        apply_camera();
        const bool has_scene = scene.prepare(*w);
        ui.collect(*w);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        const float time = static_cast<float>(w->time().drawn_time);
        if (has_scene) scene.draw_overlays(dl, layout, platform->lines, shown_ui());
        ui.draw(dl, layout, time);
        ImGui::Render();
        // Measured before any of this function's GL drawing and the swap, so waiting for vsync is
        // not part of it.
        prepare_s = cpu_seconds() - t0;

        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        glViewport(0, 0, dw, dh);
        // A scissor left on would cut the clear below, which has to reach the bars around the
        // picture too.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.02f, 0.03f, 0.06f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The reference screen, letterboxed.
        const int vx = static_cast<int>(std::lround(layout.offset.x * fb_scale));
        const int vw = static_cast<int>(std::lround(vk::kReferenceWidth * layout.scale * fb_scale));
        const int vh = static_cast<int>(std::lround(vk::kReferenceHeight * layout.scale * fb_scale));
        // GL counts rows from the bottom and the layout from the top, so the offset is taken from
        // the other end. With a drawable 1000 high, a 900 high picture and an offset of 50, this
        // is 1000 - 900 - 50 = 50.
        const int vy = dh - vh - static_cast<int>(std::lround(layout.offset.y * fb_scale));
        glViewport(vx, vy, vw, vh);
        glEnable(GL_SCISSOR_TEST);
        // glClear ignores the viewport, so only the scissor keeps the second colour inside the
        // picture and off the bars.
        glScissor(vx, vy, vw, vh);
        glClearColor(0.07f, 0.11f, 0.19f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        if (has_scene) scene.draw();
        // The UI's draw lists are in coordinates of the whole window with the letterbox offset
        // already added, so the full viewport comes back before they are drawn.
        glViewport(0, 0, dw, dh);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Read before the swap, because the contents of the back buffer are undefined after it.
        for (const auto& path : shots) save_png(path, dw, dh);
        shots.clear();
        SDL_GL_SwapWindow(win);
    }

    void save_png(const std::string& path, int dw, int dh) {
        std::vector<unsigned char> px(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4);
        // Rows are read tightly packed, matching the row length used for the flip and the PNG
        // writer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        const std::size_t row = static_cast<std::size_t>(dw) * 4;
        // GL returns the bottom row first and PNG wants the top one first, so rows trade places
        // from the outside in. With an odd height the middle row stays where it is.
        for (int y = 0; y < dh / 2; ++y)
            std::swap_ranges(
                px.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row),
                px.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y + 1) * row),
                px.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(dh - 1 - y) * row));
        // Blending can leave any alpha in the framebuffer; making every pixel opaque keeps the PNG
        // from looking see-through.
        for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        if (!stbi_write_png(path.c_str(), dw, dh, 4, px.data(), static_cast<int>(row))) {
            spdlog::error("window: could not write the screenshot {}", path);
            shot_failed = true;
        }
    }

    double next_dt() {
        const std::uint64_t now = SDL_GetPerformanceCounter();
        const double real =
            static_cast<double>(now - last_tick) / static_cast<double>(SDL_GetPerformanceFrequency());
        // Updated even with a fixed step, so the clock reading always covers one frame.
        last_tick = now;
        if (opts.fixed_dt > 0) return opts.fixed_dt;
        return std::clamp(real, 0.0, 0.1);  // a stall does not become a jump in the game
    }

    bool frame() {
        if (closed) return false;
        // Called before polling so that events pushed by the callback are handled in this same
        // frame.
        if (opts.on_frame) opts.on_frame(*this);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // The ImGui backend sees each event as well, but what a press does is decided in
            // handle().
            ImGui_ImplSDL2_ProcessEvent(&e);
            handle(e);
        }
        if (ui.typing() != typing_on) {
            typing_on = ui.typing();
            if (typing_on)
                SDL_StartTextInput();
            else
                SDL_StopTextInput();
        }
        const double dt = next_dt();
        if (user_quit) w->request_quit();
        w->frame(dt);  // a quit requested before or during the frame runs the quit hooks at its end
        // The frame in which the game quits is neither drawn nor counted, so screenshots still
        // queued are not written.
        if (w->quit_requested()) return false;
        ++frames;
        const bool last = opts.frames > 0 && frames >= opts.frames;
        // Queued before render(), so it shows this very frame.
        if (last && !opts.screenshot_path.empty()) shots.push_back(opts.screenshot_path);
        render();
        if (last) {
            // The limit ends the run through a quit request like any other, followed by one more
            // world step that is not drawn.
            w->request_quit();
            w->step(dt);
            return false;
        }
        return true;
    }

    // Takes down whatever open() managed to build. Textures, the ImGui backend and the scene go
    // first because freeing GL objects needs the context, and the context goes before its window.
    void close() {
        if (imgui_ready) {
            art::release_textures();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
            imgui_ready = false;
        }
        scene.shutdown();
        if (ctx) SDL_GL_DeleteContext(ctx);
        ctx = nullptr;
        if (win) SDL_DestroyWindow(win);
        win = nullptr;
        if (w && platform) {
            // The world gets its old pointer back before the wrapper is destroyed, so it is not
            // left pointing at freed memory; the audio below follows the same order.
            w->services().platform = prev_platform;
            platform.reset();
        }
        if (w && installed_audio) {
            w->services().audio = nullptr;
            installed_audio = false;
        }
        own_audio.reset();
        if (sdl_ready) {
            SDL_EnableScreenSaver();
            // Releases the same subsystems open() started, once, since SDL counts each start and
            // stop.
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
            sdl_ready = false;
        }
        closed = true;
    }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}
Window::~Window() {
    // Also covers an owner that never called close(). After an earlier close() the cleared flags
    // and pointers keep the context, window and services from being released twice.
    impl_->close();
}
bool Window::open(vk::World& world, const WindowOptions& options) {
    return impl_->open(world, options);
}
bool Window::frame() {
    return impl_->frame();
}
void Window::close() {
    impl_->close();
}
double Window::last_prepare_seconds() const {
    return impl_->prepare_s;
}
bool Window::screenshot_failed() const {
    return impl_->shot_failed;
}
WindowDriver& Window::driver() {
    return *impl_;
}

// Returns 1 if the window could not open or any screenshot failed, so a calling script can tell
// from the exit code. The loop ends when frame() reports that the game has quit or the frame limit
// is reached.
int run_window(vk::World& world, const WindowOptions& options) {
    Window window;
    if (!window.open(world, options)) return 1;
    while (window.frame()) {
    }
    const bool shots_ok = !window.screenshot_failed();
    window.close();
    return shots_ok ? 0 : 1;
}

}  // namespace velkarn::frontend

#if defined(__SANITIZE_ADDRESS__)
// What the system's GL, X and sound libraries keep until exit is theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    // Each line is matched as a part of the names in an allocation's call stack, so one matching
    // frame is enough to leave that leak out of the report.
    return "leak:_dri.so\nleak:libGLX_mesa\nleak:libgallium\nleak:libLLVM\nleak:libX11\nleak:libxcb\n"
           "leak:libdbus\nleak:libSDL2\nleak:libfontconfig\nleak:libasound\nleak:libglapi\n";
}
#endif
