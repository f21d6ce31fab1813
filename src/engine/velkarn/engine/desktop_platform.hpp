#pragma once
// The platform on a desktop: the device clock, network reachability, secrets in files only the user
// can read, and the screen size and keep-awake flag that the window fills in and reads back.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "velkarn/engine/services.hpp"

namespace vk {

struct DesktopPlatformOptions {
    // Where secrets live: <data_dir>/secrets/<name>, the folder 0700, each file 0600.
    std::filesystem::path data_dir;
    // The game server is on this machine (the embedded one): reachable without a network.
    bool server_is_local = false;
};

class DesktopPlatform final : public Platform {
  public:
    explicit DesktopPlatform(DesktopPlatformOptions options);

    // $XDG_DATA_HOME/velkarn (absolute only), else ~/.local/share/velkarn, else ./velkarn-data.
    static std::filesystem::path default_data_dir();

    Vec2 screen_size() const override { return screen_; }
    void set_screen_size(Vec2 size) { screen_ = size; }
    void set_keep_awake(bool on) override { keep_awake_ = on; }
    bool keep_awake() const { return keep_awake_; }

    // A non-loopback interface is up, or the server is local. A forced value wins (tests, a setting).
    bool network_reachable() const override;
    void force_reachable(std::optional<bool> value) { forced_reachable_ = value; }

    // Day of the month, 1 to 31, from the device clock in local time.
    int day_of_month() const override;

    // Names are plain ([A-Za-z0-9_.-], no leading dot); anything else is refused. A file another
    // user could read is not trusted and reads as absent.
    std::optional<std::vector<std::uint8_t>> load_secret(const std::string& name) override;
    bool save_secret(const std::string& name, const std::vector<std::uint8_t>& bytes) override;
    std::filesystem::path secret_path(const std::string& name) const;

    struct Line {
        Vec3 from, to;
        Color color;
    };
    void draw_line(const std::string& id, Vec3 from, Vec3 to, Color color) override {
        lines_[id] = Line{from, to, color};
    }
    const std::map<std::string, Line>& lines() const { return lines_; }

  private:
    DesktopPlatformOptions options_;
    Vec2 screen_{1920, 1080};
    bool keep_awake_ = false;
    std::optional<bool> forced_reachable_;
    std::map<std::string, Line> lines_;
};

}  // namespace vk
