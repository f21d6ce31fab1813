#pragma once
// The game window: an SDL2 window with an OpenGL 3.3 core context (or GLES 3), the frame loop, input
// from SDL into the world, the 3D scene seen from "Main Camera" and the UI model drawn on top.
//
// The game sees one screen: the 1920x1080 reference. The window shows it scaled and letterboxed, and
// every pointer position reaches the world in reference pixels.
#include <functional>
#include <memory>
#include <string>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_layout.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::frontend {

class WindowDriver;

struct WindowOptions {
    int width = 1600;
    int height = 900;
    bool fullscreen = false;
    bool vsync = true;
    bool gles = false;    // ask for an OpenGL ES 3 context (a build with VELKARN_GLES draws with it)
    bool hidden = false;  // no window on screen (benchmarks)
    std::string title = "Velkarn";
    // Run this many frames, then quit through the game's quit path; 0 runs until the user quits.
    long long frames = 0;
    // Written after the last frame when not empty (PNG).
    std::string screenshot_path;
    // Seconds per frame of virtual time; 0 uses the real clock (capped per frame).
    double fixed_dt = 0;
    // Called at the start of every frame, before events are read: tests and scripts drive the window here.
    std::function<void(WindowDriver&)> on_frame;
};

// What a test or a script may do to a running window. Positions are reference pixels.
class WindowDriver {
  public:
    virtual ~WindowDriver() = default;
    virtual long long frame() const = 0;
    virtual vk::World& world() = 0;
    // A left click as the user makes it: the pointer moves there, goes down and up (real SDL events).
    virtual void click(vk::Vec2 at) = 0;
    // Just the press or the release, for drags.
    virtual void mouse_down(vk::Vec2 at) = 0;
    virtual void mouse_up(vk::Vec2 at) = 0;
    virtual void mouse_move(vk::Vec2 at) = 0;
    virtual void wheel(vk::Vec2 at, float clicks) = 0;
    // A key by its game name ("space", "escape", "a", "return", "backspace").
    virtual void key(const std::string& name) = 0;
    virtual void type_text(const std::string& utf8) = 0;
    // Saves what the window shows after this frame is drawn. Returns false when it could not be queued.
    virtual void screenshot(const std::string& png_path) = 0;
    virtual void quit() = 0;
    // Window pixels of a reference point, after letterboxing.
    virtual vk::Vec2 to_window(vk::Vec2 at) const = 0;
    virtual vk::Vec2 window_size() const = 0;
    // Where the named shown object was drawn in the last frame, clipped to its list; false if it was not.
    virtual bool drawn_rect(const std::string& name, vk::Rect& out) const = 0;
    // The object a press at this point would reach (a button or a field), or null.
    virtual vk::GameObject* target_at(vk::Vec2 at) const = 0;
    // The last frame's layout: what was drawn where and what a press reaches, as headless runs see it.
    virtual const vk::UiLayout& ui_layout() const = 0;
};

// Opens the window, runs the frame loop until the game or the user quits (the world's quit hooks run
// and the store is flushed), closes it. Returns 0, or 1 when no window could be opened or a
// screenshot could not be written (both logged).
// While it runs, the world gets a real SDL_mixer audio when it has none, and a platform that draws
// its lines and reports the reference screen size.
int run_window(vk::World& world, const WindowOptions& options);

// A small scene with panels, buttons, a text input, a list and some shapes; for trying the window
// before the game's scenes exist. Loads nothing: builds into the world as it stands.
void demo_world(vk::World& world);

// The open window as an object, for benchmarks that need to time single frames.
class Window {
  public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // False (with a logged reason) when SDL or the GL context cannot start.
    bool open(vk::World& world, const WindowOptions& options);
    // One frame: events, the world's step, drawing, the swap. False once the game has quit.
    bool frame();
    void close();
    // CPU seconds of the last frame spent preparing our own drawing (3D instances and UI lists).
    double last_prepare_seconds() const;
    // Whether a screenshot asked for could not be written.
    bool screenshot_failed() const;
    WindowDriver& driver();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkarn::frontend
