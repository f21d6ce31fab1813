#include "velkarn/match/match_tape.hpp"

#include <spdlog/spdlog.h>

#include "velkarn/engine/ui.hpp"
#include "velkarn/match/building_control.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/match_controls.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

using nlohmann::json;

namespace {

constexpr double kFrameLength = 1.0 / 60.0;

// An object of the scene by its name and its place among the live objects of that name, so a
// replay finds the same one in a scene built the same way.
int ordinal_of(vk::World& w, const vk::GameObject& o) {
    int n = 0;
    for (const auto& sp : w.all_objects()) {
        if (sp.get() == &o) return n;
        if (!sp->destroyed() && sp->name() == o.name()) ++n;
    }
    return -1;
}

vk::GameObject* find_nth(vk::World& w, const std::string& name, int nth) {
    int n = 0;
    for (const auto& sp : w.all_objects())
        if (!sp->destroyed() && sp->name() == name && n++ == nth) return sp.get();
    return nullptr;
}

bool is_watching_control(const std::string& name) {
    return name == "WatchPause" || name == "WatchSpeed1" || name == "WatchSpeed2" || name == "WatchSpeed4";
}

}  // namespace

MatchTapeDeck* match_tape(vk::World& world) {
    vk::GameObject* o = world.find_any("MatchTape");
    return o ? o->get<MatchTapeDeck>() : nullptr;
}

void install_match_tape(vk::World& world) {
    auto& o = world.create("MatchTape");
    o.add<MatchTapeDeck>()->begin(world.take_handover(kReplayHandover));
}

void MatchTapeDeck::begin(std::optional<std::string> replay_text) {
    vk::World& w = world();
    saved_services_store_ = w.services().store;
    real_ = &w.store();
    if (replay_text) {
        std::string why;
        if (auto t = vk::SceneTape::parse(*replay_text, &why)) {
            tape_ = std::move(*t);
            replaying_ = true;
        } else {
            spdlog::warn("replay: the record cannot be played ({}); recording a new match instead", why);
        }
    }
    if (replaying_) {
        real_->flush();  // whatever happens during the replay, the profile is safe on disk
        store_ = std::make_unique<vk::TapeStore>(tape_, *real_);
        w.set_time_scale(tape_.time_scale);
    } else {
        tape_.random = w.random().state();
        tape_.time_scale = w.time().time_scale;
        store_ = std::make_unique<vk::ReadRecorder>(*real_, tape_);
    }
    w.services().store = store_.get();
    w.random().restore(tape_.random);
    w.set_frame_length(kFrameLength);
    frame0_ = w.time().frame;
    w.set_step_hook([this] { before_step(); });
    w.set_press_gate([this](const vk::Component& b) { return takes_press(b); });
    w.set_press_hook([this](vk::Component& b) { record_press(b); });
}

long long MatchTapeDeck::frame() const {
    return world().time().frame - frame0_;
}

void MatchTapeDeck::on_destroy() {
    vk::World& w = world();
    if (w.services().store == store_.get()) w.services().store = saved_services_store_;
    if (replaying_) {
        // Back to the history, logged in again as the player was; that log-in ends no match.
        w.hand_over(kAfterReplayHandover, "history");
        w.hand_over(kAfterReplayLogInHandover, "resume");
    }
}

void MatchTapeDeck::start() {
    if (!replaying_) return;
    // The replay is watched from the start, and can be left at any time, a tournament's too.
    if (vk::GameObject* cover = world().find_any("WatchCover")) cover->set_active(false);
    if (vk::GameObject* leave = world().find_any("BackToMain")) {
        leave->set_active(true);
        // Nothing is lost by leaving a replay: no question asked. A leave the player pressed (and
        // then cancelled) still plays from the tape with the match's own handler.
        if (auto* b = leave->get<vk::UIButton>()) {
            recorded_leave_ = b->on_click;
            b->on_click = [this] { leave_replay(); };
        }
    }
    // A skip the player made plays from the tape; the watcher has nothing to skip.
    if (vk::GameObject* skip = world().find_any("SkipMatch")) skip->set_active(false);
    if (vk::GameObject* canvas = world().find_any("Canvas")) {
        auto& badge = world().create("ReplayBadge", canvas);
        badge.add<vk::UIRect>(vk::Rect{20, 20, 260, 64});
        badge.add<vk::UIImage>()->color = vk::Color{0.45f, 0.2f, 0.5f, 0.9f};
        auto* t = badge.add<vk::UIText>("REPLAY");
        t->align = vk::Align::Center;
        t->font_size = 34;
    }
}

bool MatchTapeDeck::takes_press(const vk::Component& button) const {
    if (!replaying_) return true;
    const std::string& name = button.object().name();
    return playing_press_ || is_watching_control(name) || name == "AnEventLog" || name == "ToMainMenu" ||
           name == "BackToMain";  // the rest would change the match being replayed
}

void MatchTapeDeck::record_press(vk::Component& button) {
    const std::string& name = button.object().name();
    // Watching speed changes nothing in the match.
    if (!replaying_ && !is_watching_control(name))
        tape_.actions.push_back(
            {{"at", frame()}, {"press", name}, {"n", ordinal_of(world(), button.object())}});
}

void MatchTapeDeck::leave_replay() {
    world().set_time_scale(1);
    world().load_scene(0);
}

void MatchTapeDeck::before_step() {
    vk::Input& in = world().input();
    const long long now = frame();
    if (!replaying_) {
        if (in.key_pressed("space")) tape_.actions.push_back({{"at", now}, {"key", "space"}});
        return;
    }
    // The watcher's keys do not reach the match; the recorded ones do.
    std::erase(in.keys_pressed, std::string("space"));
    const json& acts = tape_.actions;
    while (next_ < acts.size() && acts[next_]["at"].get<long long>() <= now) {
        const json& a = acts[next_];
        if (a.contains("tap")) break;  // taps play in the tap pass of their frame
        ++next_;
        if (a.contains("key")) {
            in.keys_pressed.push_back(a["key"].get<std::string>());
        } else if (a.contains("press")) {
            vk::GameObject* o = find_nth(world(), a["press"].get<std::string>(), a.value("n", 0));
            auto* b = o ? o->get<vk::UIButton>() : nullptr;
            if (!b || !b->on_click) {
                spdlog::warn("replay: the button {} of frame {} is not there", a["press"].dump(), now);
                continue;
            }
            // The press passed the button's checks when it was recorded; run it as it ran then.
            playing_press_ = true;
            auto handler = o->name() == "BackToMain" && recorded_leave_ ? recorded_leave_ : b->on_click;
            handler();
            playing_press_ = false;
        }
    }
}

void MatchTapeDeck::record_tap(vk::Vec2 screen_point, const vk::RaycastHit& hit) {
    if (replaying_ || !hit.object) return;
    tape_.actions.push_back({{"at", frame()},
                             {"tap", hit.object->name()},
                             {"n", ordinal_of(world(), *hit.object)},
                             {"collider", hit.name},
                             {"point", {hit.point.x, hit.point.y, hit.point.z}},
                             {"screen", {screen_point.x, screen_point.y}},
                             {"distance", hit.distance}});
}

void MatchTapeDeck::play_taps(tapInput& taps) {
    const json& acts = tape_.actions;
    const long long now = frame();
    while (next_ < acts.size() && acts[next_].contains("tap") && acts[next_]["at"].get<long long>() <= now) {
        const json& a = acts[next_++];
        vk::RaycastHit hit;
        hit.object = find_nth(world(), a["tap"].get<std::string>(), a.value("n", 0));
        if (!hit.object) {
            spdlog::warn("replay: the tapped object {} of frame {} is not there", a["tap"].dump(), now);
            continue;
        }
        hit.name = a.value("collider", std::string());
        const json& p = a["point"];
        hit.point = {p[0].get<float>(), p[1].get<float>(), p[2].get<float>()};
        hit.distance = a.value("distance", 0.f);
        const json& s = a["screen"];
        taps.deliver({s[0].get<float>(), s[1].get<float>()}, hit);
    }
}

void MatchTapeDeck::update() {
    if (replaying_ || saved_) return;
    vk::GameObject* g = world().find_any("GameManager");
    gamemanager* gm = g ? g->get<gamemanager>() : nullptr;
    if (!gm) return;
    bool ended = false;
    for (vk::GameObject* n : {gm->BNexus, gm->RNexus})
        if (n)
            if (auto* b = n->get<buildingControl>(); b && b->ended()) ended = true;
    if (ended) save_replay();
}

void MatchTapeDeck::save_replay() {
    saved_ = true;
    vk::KeyValueStore& s = *real_;
    const int n = s.get_int("HEntries");
    if (n <= 0) return;
    const std::string key = "H" + std::to_string(n);
    s.set_string(key + kReplaySuffix, tape_.to_text());
    vk::GameObject* g = world().find_any("GameManager");
    gamemanager* gm = g ? g->get<gamemanager>() : nullptr;
    vk::GameObject* so = world().find_any("Score");
    ScoreScript* score = so ? so->get<ScoreScript>() : nullptr;
    if (gm && score) {
        const bool blue = gm->UsersTeam == 1;
        s.set_string(key + kScoreSuffix, std::to_string(blue ? score->BKills : score->RKills) + " - " +
                                             std::to_string(blue ? score->RKills : score->BKills));
    }
    if (gm) s.set_string(key + kDurationSuffix, gm->clock_text());
    // The server clock's last reading, taken when the match began.
    s.set_string(key + kDateSuffix, s.get_string("_currentDate"));
    // Only the rows the history shows can be replayed: older tapes would only fill the profile.
    if (n > 10) s.set_string("H" + std::to_string(n - 10) + kReplaySuffix, "");
}

}  // namespace velkarn::match
