#pragma once
// Scene graph and frame loop. Objects own components; the world owns objects. Anything destroyed is
// removed at the end of the frame, after which every Ref to it reads as empty.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velkarn/engine/input.hpp"
#include "velkarn/engine/math.hpp"
#include "velkarn/engine/random.hpp"
#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/services.hpp"
#include "velkarn/engine/time.hpp"

namespace vk {

class World;
class GameObject;

// Weak reference to an object or component: empty once the target has been destroyed.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const std::shared_ptr<T>& p) : p_(p), raw_(p.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : p_(o.weak()), raw_(o.get()) {}

    // The world destroys only at the end of a frame, so a pointer taken now is good for this frame.
    // The frame loop is single-threaded: reading the count is enough, no lock's atomic round trip.
    T* get() const { return p_.expired() ? nullptr : raw_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return !p_.expired(); }
    bool expired() const { return p_.expired(); }
    void reset() {
        p_.reset();
        raw_ = nullptr;
    }
    const std::weak_ptr<T>& weak() const { return p_; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.expired(); }

  private:
    template <class>
    friend class Ref;
    friend class GameObject;
    friend class Component;
    // From a live target's own weak pointer: no shared pointer made and dropped on the way.
    Ref(std::weak_ptr<T> w, T* raw) : p_(std::move(w)), raw_(raw) {}
    std::weak_ptr<T> p_;
    T* raw_ = nullptr;  // what p_ points to; read only while p_ has not expired
};

class Component : public std::enable_shared_from_this<Component> {
  public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& object() const { return *object_; }
    World& world() const;

    bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    // Enabled and on an object active in the hierarchy.
    bool active_and_enabled() const;

    template <class T>
    T* get() const;

    // This component's per-frame work is done: update() is not called again, and the frame loop no
    // longer visits it for it. For components that wait for one moment and then only answer calls.
    void stop_updates();

    // Runs the routine up to its first wait; it then belongs to this component.
    std::shared_ptr<Routine::State> start_routine(Routine r);
    void stop_routines();

    template <class T>
    Ref<T> ref() {
        return Ref<T>(std::static_pointer_cast<T>(shared_from_this()));
    }
    std::uint64_t serial() const { return serial_; }

    // Hooks, in the order the frame loop calls them.
    virtual void awake() {}
    virtual void start() {}
    virtual void fixed_update() {}
    virtual void update() {}
    virtual void on_focus(bool /*has_focus*/) {}
    virtual void on_quit() {}
    virtual void on_destroy() {}

  private:
    friend class World;
    friend class GameObject;
    GameObject* object_ = nullptr;
    // Which per-frame hooks the concrete class overrides; the frame loop visits only those.
    bool has_update_ = true;
    bool has_fixed_update_ = true;
    std::uint64_t serial_ = 0;  // add order, for the frame loop's visiting order
    // The world's hooks version at which this component was last found due for its hooks (started,
    // enabled, not destroyed, on a live object active in the hierarchy). While the version stays
    // there and nothing here is disabled or destroyed (which clears it), it still is: the frame
    // loop calls its hooks without looking at the flags or the object again. Starting, enabling
    // and showing can only make a component due, and a component not found due is looked at.
    std::uint64_t due_at_ = ~std::uint64_t{0};
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroying_ = false;
};

class GameObject : public std::enable_shared_from_this<GameObject> {
  public:
    GameObject(World& w, std::string name) : world_(&w), name_(std::move(name)) {}
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    World& world() const { return *world_; }
    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t);
    bool compare_tag(std::string_view t) const { return tag_ == t; }

    bool active_self() const { return active_; }
    bool active_in_hierarchy() const;
    void set_active(bool on);
    bool destroyed() const { return destroying_; }

    // Transform. Local values are relative to the parent.
    Vec3 local_position{};
    Vec3 local_euler{};  // degrees; after face_along, read it through euler() or rotation()
    Vec3 local_scale{1, 1, 1};
    Vec3 position() const {
        if (!parent_raw_) return local_position;
        // The usual child, inline: right under an unturned folder at the top (heroes, structures).
        if (!parent_.expired() && parent_raw_->unturned_root())
            return parent_raw_->local_position + scale(parent_raw_->local_scale, local_position);
        return position_under_parent();
    }
    void set_position(Vec3 world_pos) {
        if (!parent_raw_) {
            local_position = world_pos;  // a root, as every lane minion is
            return;
        }
        set_position_under_parent(world_pos);
    }
    Quat rotation() const { return parent_raw_ ? rotation_under_parent() : local_rotation(); }
    Vec3 euler() const;  // world yaw/pitch/roll, valid for the usual single-axis parents
    void set_euler(Vec3 world_deg);
    Vec3 forward() const { return rotation().rotate({0, 0, 1}); }
    // Turns the object about the vertical axis to look along dir (its x and z). The angle is worked
    // out when the rotation or the angles are next read through euler(), rotation() or forward():
    // units turn at every step but are read only when drawn, and headless runs never draw. A write
    // to local_euler or a set_euler after it wins.
    void face_along(Vec3 dir) {
        // A write to the angles since the last face_along not worked out yet is kept as the base.
        if (!facing_due_ || !same_bits(facing_base_, local_euler)) facing_base_ = local_euler;
        facing_due_ = true;
        facing_x_ = dir.x;
        facing_z_ = dir.z;
    }

    GameObject* parent() const { return parent_.expired() ? nullptr : parent_raw_; }
    void set_parent(GameObject* p, bool keep_world_position = false);
    const std::vector<std::weak_ptr<GameObject>>& children_weak() const { return children_; }
    std::vector<GameObject*> children() const;
    GameObject* child(std::size_t i) const;
    std::size_t child_count() const;
    // A direct child by name, active or not; "a/b" walks down.
    GameObject* find_child(std::string_view path) const;

    template <class T, class... Args>
    T* add(Args&&... args);
    // The first component that is a T. Answers are remembered by type until the component list
    // changes: target searches ask the same few objects for the same few types many times a frame.
    template <class T>
    T* get() const {
        const void* key = type_key<T>();
        for (const auto& e : found_)
            if (e.key == key) return static_cast<T*>(e.found);
        T* t = nullptr;
        for (auto& c : components_)
            if ((t = dynamic_cast<T*>(c.get()))) break;
        found_.push_back({key, const_cast<void*>(static_cast<const void*>(t))});
        return t;
    }
    template <class T>
    T* get_in_children() const;
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    Ref<GameObject> ref() { return Ref<GameObject>(weak_from_this(), this); }
    std::uint64_t serial() const { return serial_; }

  private:
    friend class World;
    friend class Component;
    Vec3 position_under_parent() const;
    void set_position_under_parent(Vec3 world_pos);
    Quat rotation_under_parent() const;
    static bool same_bits(const Vec3& a, const Vec3& b) {
        return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
               std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
               std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
    }
    // Applies a face_along not yet worked out. Every read of local_euler inside the object goes
    // through it; the object is never const itself, so writing the field here is sound.
    void settle_facing() const {
        if (!facing_due_) return;
        facing_due_ = false;
        if (same_bits(facing_base_, local_euler))
            const_cast<GameObject*>(this)->local_euler.y = std::atan2(facing_x_, facing_z_) * 57.29578f;
    }
    // A parent with no parent of its own and no turn: its children's world transform is its
    // position plus theirs, with no rotation to apply.
    bool unturned_root() const {
        settle_facing();
        return !parent_raw_ && local_euler.x == 0 && local_euler.y == 0 && local_euler.z == 0;
    }
    Quat local_rotation() const {
        settle_facing();
        // Bitwise, so that -0 and NaN angles are remade as before rather than matched by value.
        if (!same_bits(rotation_euler_, local_euler)) {
            rotation_local_ = Quat::from_euler(local_euler);
            rotation_euler_ = local_euler;
        }
        return rotation_local_;
    }
    World* world_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool active_ = true;
    // active_in_hierarchy's last answer, and the world's activity version it was found at.
    mutable bool active_seen_ = true;
    mutable std::uint64_t active_seen_at_ = ~std::uint64_t{0};
    bool destroying_ = false;
    bool persistent_ = false;
    std::uint64_t serial_ = 0;  // creation order
    std::weak_ptr<GameObject> parent_;
    GameObject* parent_raw_ = nullptr;  // what parent_ points to, read only while it has not expired
    // The local rotation for the local_euler it was made from: transforms ask for it far more
    // often than the angles change.
    mutable Vec3 rotation_euler_{};
    mutable Quat rotation_local_{};
    // A face_along waiting to be worked out: its direction, and local_euler as it stood then.
    mutable bool facing_due_ = false;
    float facing_x_ = 0, facing_z_ = 0;
    Vec3 facing_base_{};
    std::vector<std::weak_ptr<GameObject>> children_;
    std::vector<std::shared_ptr<Component>> components_;
    template <class T>
    static const void* type_key() {
        static const char key = 0;
        return &key;
    }
    struct Found {
        const void* key;
        void* found;
    };
    mutable std::vector<Found> found_;  // get<T>() answers; cleared whenever components_ changes
};

// Services the world hands to components. Pointers are owned by whoever builds the world.
class JobRunner;  // jobs.hpp
struct Services {
    KeyValueStore* store = nullptr;
    Audio* audio = nullptr;
    HttpClient* http = nullptr;
    Platform* platform = nullptr;
    JobRunner* jobs = nullptr;  // work off the main thread; none: game code runs no such work
};

class World {
  public:
    using SceneBuilder = std::function<void(World&)>;
    using TemplateBuilder = std::function<GameObject*(World&)>;

    explicit World(std::uint64_t seed = 0x5eed);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- objects ---
    GameObject& create(std::string name, GameObject* parent = nullptr);
    void register_template(const std::string& name, TemplateBuilder build);
    bool has_template(const std::string& name) const { return templates_.count(name) != 0; }
    // Builds the template, places it and wakes its components. Null if no such template.
    GameObject* instantiate(const std::string& name, Vec3 position = {}, GameObject* parent = nullptr);
    void destroy(GameObject* obj);
    void destroy(Component* c);
    void set_persistent(GameObject* obj);

    // Active objects only, as a scene search sees them.
    GameObject* find(std::string_view name) const;
    std::vector<GameObject*> find_all_with_tag(std::string_view tag) const;
    GameObject* find_with_tag(std::string_view tag) const;
    // Any object, active or not.
    GameObject* find_any(std::string_view name) const;
    template <class T>
    T* find_component() const;
    std::size_t object_count() const { return objects_.size(); }
    // Every object, in creation order, destroyed-this-frame ones included (check destroyed()); for
    // passes that must see the whole scene, such as drawing.
    const std::vector<std::shared_ptr<GameObject>>& all_objects() const { return objects_; }

    // --- scenes ---
    void add_scene(int index, SceneBuilder build);
    // Another builder for the same scene, run after the scene's own ones in the order added: lets a
    // library add its panels to a scene it does not own.
    void add_scene_extension(int index, SceneBuilder build);
    // Takes effect at the end of the frame: non-persistent objects go, the scene is built, woken.
    void load_scene(int index);
    // Loads at once; for start-up and tests, not from inside a frame.
    void load_scene_now(int index);
    int scene_index() const { return scene_index_; }
    long long scene_loads() const { return scene_loads_; }

    // --- frame loop ---
    void step(double unscaled_dt);
    // One drawn frame: as many steps as the speed asks for (a fraction carries over to the next
    // frame); paused, only replies are polled and a requested scene load or quit happens.
    void frame(double unscaled_dt);
    void run_frames(int n, double dt = 1.0 / 60.0);
    void run_seconds(double unscaled_seconds, double dt = 1.0 / 60.0);
    // Runs frames until pred holds or max_frames pass; returns whether it held.
    bool run_until(const std::function<bool()>& pred, long long max_frames, double dt = 1.0 / 60.0);

    void set_focus(bool has_focus);
    void request_quit();
    bool quit_requested() const { return quit_requested_; }
    // The quit hooks have run (at the end of the frame in which the quit was asked for).
    bool quit_hooks_ran() const { return quit_hooks_ran_; }

    // --- state ---
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    void set_time_scale(double s) { time_.time_scale = s; }
    void set_speed(double steps_per_frame);
    // Frames of one fixed length, whatever the drawn frame took: the real time is paid in whole
    // frames of `seconds` (0: every drawn frame is one frame of its own length). A scene whose run
    // must repeat exactly asks for it; every scene load puts it back to 0.
    void set_frame_length(double seconds) { frame_length_ = seconds > 0 ? seconds : 0; }
    double frame_length() const { return frame_length_; }
    // Called at the start of every frame step, before anything of the step runs: what a recorded
    // run feeds in between frames goes in here. Cleared by every scene load.
    void set_step_hook(std::function<void()> hook) { step_hook_ = std::move(hook); }
    // Which user presses of buttons are taken (false refuses one; asking changes nothing, so the
    // screen's dump asks it too), and a hook that sees every press taken before its handler runs.
    // Both cleared by every scene load.
    void set_press_gate(std::function<bool(const Component& button)> gate) { press_gate_ = std::move(gate); }
    void set_press_hook(std::function<void(Component& button)> hook) { press_hook_ = std::move(hook); }
    bool press_allowed(const Component& button) const { return !press_gate_ || press_gate_(button); }
    void note_press(Component& button) {
        if (press_hook_) press_hook_(button);
    }
    // What one scene leaves for the next in memory only (never written to the profile): the next
    // scene takes it, and it is gone.
    void hand_over(const std::string& key, std::string value) { handover_[key] = std::move(value); }
    std::optional<std::string> take_handover(const std::string& key);
    Input& input() { return input_; }
    Random& random() { return random_; }
    Scheduler& scheduler() { return scheduler_; }
    Services& services() { return services_; }
    KeyValueStore& store() const;
    Audio& audio() const;
    HttpClient& http() const;
    Platform& platform() const;

  private:
    friend class GameObject;
    friend class Component;
    void wake(Component& c);
    void wake_pending();
    void run_starts();
    double steps_owed_ = 0;
    double frame_length_ = 0;
    double real_owed_ = 0;  // real seconds not yet paid in frames of frame_length_
    // The fixed steps are paced from the scene's own start, so a scene's run does not depend on how
    // long the world ran before it.
    double scene_time_ = 0;
    long long scene_fixed_steps_ = 0;
    std::function<void()> step_hook_;
    std::function<bool(const Component&)> press_gate_;
    std::function<void(Component&)> press_hook_;
    std::map<std::string, std::string> handover_;
    void end_of_frame();
    void destroy_now(GameObject* obj);
    void destroy_marked();
    void build_scene(int index);
    template <class F>
    void for_each_live_component(F&& f);
    void on_component_added(Component& c);
    void queue_start(Component&) { starts_due_ = true; }
    // Components with an update or fixed_update of their own, in the order a walk over the objects
    // (creation order) and their components (add order) meets them.
    struct HookList {
        std::vector<Component*> items;
        std::vector<Component*> added;  // held back while a pass walks the list
        bool walking = false;
        bool dropped = false;  // some item stopped its updates: taken out at the next merge
        void add(Component* c);
        void merge();
        // `version` is the world's hooks version, read as it stands: a hook may change it.
        template <class F>
        void walk(const std::uint64_t& version, F&& f);
    };
    HookList update_hooks_, fixed_hooks_;
    std::uint64_t next_serial_ = 0;

    std::vector<std::shared_ptr<GameObject>> objects_;
    std::map<std::string, TemplateBuilder> templates_;
    std::map<int, SceneBuilder> scenes_;
    std::map<int, std::vector<SceneBuilder>> scene_extensions_;
    // Added while asleep, waiting to be woken. The plain pointer is read only while the weak one
    // holds: a look at every waiting entry then takes no reference count's atomic round trip.
    struct Waiting {
        std::weak_ptr<Component> alive;
        Component* c;
        Component* get() const { return alive.expired() ? nullptr : c; }
    };
    std::vector<Waiting> pending_wake_;
    // Awake and not started yet, in visiting order: what a start pass looks at.
    std::vector<Component*> unstarted_;
    // Objects shown or moved to another parent so far: until one is, a component found asleep stays
    // asleep. The first pending_asleep_ entries were found so at pending_asleep_at_ changes.
    std::uint64_t hierarchy_changes_ = 0;
    // Counts every show, hide, change of parent and freeing of objects: until it moves, an object's
    // place in the hierarchy and so its active_in_hierarchy answer stay as they were.
    std::uint64_t activity_version_ = 0;
    // Counts the changes that can stop the hooks of many components at once: an object hidden or
    // moved to another parent. See Component::due_at_.
    std::uint64_t hooks_version_ = 0;
    std::uint64_t pending_asleep_at_ = 0;
    std::size_t pending_asleep_ = 0;
    // Something was woken, enabled or shown since the last start pass: only then is one due.
    bool starts_due_ = false;
    int build_depth_ = 0;
    // Marked by destroy() since the last end of frame, for destroy_marked to visit.
    std::vector<GameObject*> dying_objects_;
    std::vector<Component*> dying_components_;
    int scene_index_ = -1;
    int requested_scene_ = -1;
    long long scene_loads_ = 0;
    bool quit_requested_ = false;
    bool quit_hooks_ran_ = false;
    Time time_;
    Input input_;
    Random random_;
    Scheduler scheduler_;
    Services services_;
    std::unique_ptr<KeyValueStore> fallback_store_;
    std::unique_ptr<Audio> fallback_audio_;
    std::unique_ptr<HttpClient> fallback_http_;
    std::unique_ptr<Platform> fallback_platform_;
};

// ---- templates and inline members ----

inline World& Component::world() const {
    return object_->world();
}

template <class T>
T* Component::get() const {
    return object_->get<T>();
}

template <class T, class... Args>
T* GameObject::add(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    raw->object_ = this;
    // A hook not overridden still has Component's type: such components are never visited for it.
    raw->has_update_ = !std::is_same_v<decltype(&T::update), void (Component::*)()>;
    raw->has_fixed_update_ = !std::is_same_v<decltype(&T::fixed_update), void (Component::*)()>;
    components_.push_back(std::move(c));
    found_.clear();
    world_->on_component_added(*raw);
    return raw;
}

template <class T>
T* GameObject::get_in_children() const {
    if (auto* t = get<T>()) return t;
    for (auto& w : children_)
        if (auto c = w.lock())
            if (auto* t = c->get_in_children<T>()) return t;
    return nullptr;
}

template <class T>
T* World::find_component() const {
    for (auto& o : objects_)
        if (!o->destroying_ && o->active_in_hierarchy())
            if (auto* t = o->get<T>()) return t;
    return nullptr;
}

}  // namespace vk
