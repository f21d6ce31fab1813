#include "velkarn/engine/world.hpp"

#include "velkarn/engine/jobs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vk {

// ---------------------------------------------------------------- Component

bool Component::active_and_enabled() const {
    return enabled_ && !destroying_ && object_->active_in_hierarchy() && !object_->destroying_;
}

// The owner is passed as a weak reference, so that argument does not keep a destroyed component
// alive.
std::shared_ptr<Routine::State> Component::start_routine(Routine r) {
    return world().scheduler().start(std::move(r), weak_from_this(), true);
}

void Component::stop_routines() {
    world().scheduler().stop_owned_by(this);
}

void Component::stop_updates() {
    if (!has_update_) return;
    has_update_ = false;
    World& w = world();
    w.update_hooks_.dropped = true;
    if (!w.update_hooks_.walking) w.update_hooks_.merge();
}

void Component::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) due_at_ = ~std::uint64_t{0};
    if (on && awoken_ && !started_) world().queue_start(*this);
}

// ---------------------------------------------------------------- GameObject

void GameObject::set_tag(std::string t) {
    tag_ = std::move(t);
}

bool GameObject::active_in_hierarchy() const {
    // The frame loop asks for every component it visits; the answer holds until an object is shown,
    // hidden, moved to another parent or freed anywhere in the world.
    if (active_seen_at_ == world_->activity_version_) return active_seen_;
    bool on = true;
    for (const GameObject* o = this; o; o = o->parent())
        if (!o->active_) {
            on = false;
            break;
        }
    active_seen_at_ = world_->activity_version_;
    active_seen_ = on;
    return on;
}

void GameObject::set_active(bool on) {
    if (active_ == on) return;
    active_ = on;
    ++world_->activity_version_;
    if (!on) {
        ++world_->hooks_version_;
        return;
    }
    ++world_->hierarchy_changes_;
    world_->starts_due_ = true;  // a waiting component below may now start
    if (world_->build_depth_ == 0) world_->wake_pending();
}

Vec3 GameObject::position_under_parent() const {
    auto* p = parent();
    if (!p) return local_position;
    // Most objects sit in an unturned folder at the top (heroes, structures): the rotation by the
    // identity that the general form would apply changes no value.
    if (p->unturned_root()) return p->local_position + scale(p->local_scale, local_position);
    return p->position() + p->rotation().rotate(scale(p->local_scale, local_position));
}

void GameObject::set_position_under_parent(Vec3 world_pos) {
    auto* p = parent();
    if (!p) {
        local_position = world_pos;
        return;
    }
    auto div = [](float a, float b) { return b == 0 ? 0.f : a / b; };
    if (p->unturned_root()) {
        const Vec3 v = world_pos - p->local_position;
        local_position = {div(v.x, p->local_scale.x), div(v.y, p->local_scale.y), div(v.z, p->local_scale.z)};
        return;
    }
    Quat r = p->rotation();
    Quat inv{r.w, -r.x, -r.y, -r.z};
    Vec3 v = inv.rotate(world_pos - p->position());
    local_position = {div(v.x, p->local_scale.x), div(v.y, p->local_scale.y), div(v.z, p->local_scale.z)};
}

Quat GameObject::rotation_under_parent() const {
    const Quat local = local_rotation();
    if (auto* p = parent()) return p->rotation() * local;
    return local;
}

Vec3 GameObject::euler() const {
    settle_facing();
    if (auto* p = parent()) return p->euler() + local_euler;
    return local_euler;
}

void GameObject::set_euler(Vec3 world_deg) {
    if (auto* p = parent()) world_deg -= p->euler();
    facing_due_ = false;
    local_euler = world_deg;
}

void GameObject::set_parent(GameObject* p, bool keep_world_position) {
    Vec3 world_pos = position();
    if (auto* old = parent()) {
        std::erase_if(old->children_, [this](const std::weak_ptr<GameObject>& w) {
            auto s = w.lock();
            return !s || s.get() == this;
        });
    }
    parent_.reset();
    parent_raw_ = nullptr;
    ++world_->activity_version_;
    ++world_->hooks_version_;
    ++world_->hierarchy_changes_;  // may wake components waiting for an active parent
    if (p) {
        parent_ = p->weak_from_this();
        parent_raw_ = p;
        p->children_.push_back(weak_from_this());
    }
    if (keep_world_position) set_position(world_pos);
}

std::vector<GameObject*> GameObject::children() const {
    std::vector<GameObject*> out;
    out.reserve(children_.size());
    for (auto& w : children_)
        if (auto c = w.lock()) out.push_back(c.get());
    return out;
}

// The index counts living children, so it can shift when an earlier sibling is freed.
GameObject* GameObject::child(std::size_t i) const {
    auto all = children();
    return i < all.size() ? all[i] : nullptr;
}

std::size_t GameObject::child_count() const {
    return children().size();
}

// Each path part picks the first direct child of that name, with no return to a later namesake if
// the next part fails. "Arm/Hand" finds Arm below this object, then Hand below Arm. Inactive
// children count too, and an empty path gives null.
GameObject* GameObject::find_child(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty() && at) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& w : at->children_)
            if (auto c = w.lock(); c && c->name_ == part) {
                next = c.get();
                break;
            }
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at == this ? nullptr : at);
}

// ---------------------------------------------------------------- World

World::World(std::uint64_t seed) : random_(seed), scheduler_(&time_.time) {
    fallback_store_ = std::make_unique<MemoryStore>();
    fallback_audio_ = std::make_unique<RecordingAudio>();
    fallback_http_ = std::make_unique<OfflineHttpClient>();
    fallback_platform_ = std::make_unique<HeadlessPlatform>();
}

World::~World() {
    // Routines reference components; drop them before the objects go.
    for (auto& o : objects_)
        for (auto& c : o->components_) scheduler_.stop_owned_by(c.get());
    scheduler_.drop_orphans();
    objects_.clear();
}

KeyValueStore& World::store() const {
    return services_.store ? *services_.store : *fallback_store_;
}
Audio& World::audio() const {
    return services_.audio ? *services_.audio : *fallback_audio_;
}
HttpClient& World::http() const {
    return services_.http ? *services_.http : *fallback_http_;
}
Platform& World::platform() const {
    return services_.platform ? *services_.platform : *fallback_platform_;
}

// Serials grow and new objects go to the back, so objects_ stays sorted by serial, the same order
// the hook lists use.
GameObject& World::create(std::string name, GameObject* parent) {
    auto obj = std::make_shared<GameObject>(*this, std::move(name));
    obj->serial_ = ++next_serial_;
    GameObject& ref = *obj;
    objects_.push_back(std::move(obj));
    if (parent) ref.set_parent(parent);
    return ref;
}

void World::register_template(const std::string& name, TemplateBuilder build) {
    templates_[name] = std::move(build);
}

GameObject* World::instantiate(const std::string& name, Vec3 position, GameObject* parent) {
    auto it = templates_.find(name);
    if (it == templates_.end()) {
        std::fprintf(stderr, "velkarn: no template named '%s'\n", name.c_str());
        return nullptr;
    }
    // Holding the depth up lets awake() see the object already parented and placed. A nested
    // instantiate leaves the depth above 0, so the outermost call does the waking.
    ++build_depth_;
    GameObject* obj = it->second(*this);
    if (obj) {
        // The parent comes first, as set_position() works out the local position from it.
        if (parent) obj->set_parent(parent);
        obj->set_position(position);
    }
    --build_depth_;
    if (build_depth_ == 0) wake_pending();
    return obj;
}

namespace {
// Sorts by object age, then by component age. If object 1 has component 2 and object 3 has
// component 4, a component 5 added later to object 1 runs between them.
bool visits_before(const Component* a, const Component* b) {
    const auto oa = a->object().serial(), ob = b->object().serial();
    return oa != ob ? oa < ob : a->serial() < b->serial();
}
}  // namespace

void World::HookList::add(Component* c) {
    // Inserting into items now would invalidate the iterator that walk() is using.
    if (walking) {
        added.push_back(c);
        return;
    }
    items.insert(std::upper_bound(items.begin(), items.end(), c, visits_before), c);
}

void World::HookList::merge() {
    for (Component* c : added)
        items.insert(std::upper_bound(items.begin(), items.end(), c, visits_before), c);
    added.clear();
    if (dropped) {
        dropped = false;
        std::erase_if(items, [](const Component* c) { return !c->has_update_; });
    }
}

template <class F>
void World::HookList::walk(const std::uint64_t& version, F&& f) {
    // Components added during the walk join after it; none is freed before the frame ends.
    walking = true;
    const std::size_t n = items.size();
    for (std::size_t k = 0; k < n; ++k) {
        Component* c = items[k];
        // Components and objects lie wherever they were made, and the walk mostly waits for them
        // to arrive from memory: ask for the next ones a little ahead.
        if (k + 2 < n) __builtin_prefetch(items[k + 2]);
        if (k + 1 < n) __builtin_prefetch(items[k + 1]->object_);
        if (c->due_at_ != version) {
            if (!c->started_ || !c->enabled_ || c->destroying_ || c->object_->destroying_ ||
                !c->object_->active_in_hierarchy())
                continue;
            c->due_at_ = version;
        }
        f(*c);
    }
    walking = false;
    merge();
}

void World::on_component_added(Component& c) {
    c.serial_ = ++next_serial_;
    if (c.has_update_) update_hooks_.add(&c);
    if (c.has_fixed_update_) fixed_hooks_.add(&c);
    if (build_depth_ == 0 && c.object().active_in_hierarchy())
        wake(c);
    else
        pending_wake_.push_back({c.weak_from_this(), &c});
}

void World::wake(Component& c) {
    if (c.awoken_) return;
    c.awoken_ = true;
    unstarted_.insert(std::upper_bound(unstarted_.begin(), unstarted_.end(), &c, visits_before), &c);
    queue_start(c);
    c.awake();
}
void World::wake_pending() {
    // Entries found asleep when nothing has been shown or moved since need no second look.
    const std::uint64_t changes = hierarchy_changes_;
    const std::size_t asleep =
        pending_asleep_at_ == changes ? std::min(pending_asleep_, pending_wake_.size()) : 0;
    if (asleep == pending_wake_.size()) return;
    // Awake hooks may add components or activate objects; take the list as it stands. Entries
    // still asleep keep their order and are moved, never copied: a spawn during a match comes here
    // with hundreds of hidden interface parts asleep ahead of it.
    auto list = std::move(pending_wake_);
    pending_wake_.clear();
    pending_asleep_ = 0;
    // list[0, kept) holds the entries that stay, in order. Those found asleep last time stay
    // unlooked at; one among them that has gone since is dropped by the next full pass.
    std::size_t kept = asleep;
    for (std::size_t i = asleep; i < list.size(); ++i) {
        Component* c = list[i].get();
        if (!c || c->awoken_) continue;
        if (c->object().active_in_hierarchy()) {
            wake(*c);
        } else {
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
    }
    list.resize(kept);
    // Only a pass that nothing disturbed leaves a list of entries all found asleep.
    const bool settled = pending_wake_.empty() && hierarchy_changes_ == changes;
    // Entries added by the awake hooks come first, as they were put in while the list was out.
    if (pending_wake_.empty())
        pending_wake_ = std::move(list);
    else
        pending_wake_.insert(pending_wake_.end(), std::make_move_iterator(list.begin()),
                             std::make_move_iterator(list.end()));
    if (settled) {
        pending_asleep_at_ = changes;
        pending_asleep_ = pending_wake_.size();
    }
}

void World::destroy(GameObject* obj) {
    if (!obj || obj->destroying_) return;
    obj->destroying_ = true;
    dying_objects_.push_back(obj);
    for (auto& c : obj->components_) {
        c->destroying_ = true;
        c->due_at_ = ~std::uint64_t{0};
    }
    for (auto* ch : obj->children()) destroy(ch);
}

void World::destroy(Component* c) {
    if (!c || c->destroying_) return;
    c->destroying_ = true;
    c->due_at_ = ~std::uint64_t{0};
    dying_components_.push_back(c);
}

void World::set_persistent(GameObject* obj) {
    if (obj) obj->persistent_ = true;
}

void World::destroy_marked() {
    // Only what was marked is visited: a frame in which a minion dies does not walk every object.
    while (!dying_objects_.empty() || !dying_components_.empty()) {
        std::vector<GameObject*> objs = std::move(dying_objects_);
        std::vector<Component*> singles = std::move(dying_components_);
        dying_objects_.clear();
        dying_components_.clear();
        // Hooks first, while everything is still reachable, in the order the objects were made
        // and their components added; hooks may mark more, for the next round.
        auto made_before = [](const GameObject* a, const GameObject* b) { return a->serial_ < b->serial_; };
        std::sort(objs.begin(), objs.end(), made_before);
        std::vector<std::shared_ptr<Component>> dying;
        for (GameObject* o : objs)
            for (auto& c : o->components_) dying.push_back(c);
        for (Component* c : singles)
            if (!c->object_->destroying_) dying.push_back(c->shared_from_this());
        std::sort(dying.begin(), dying.end(),
                  [](const auto& a, const auto& b) { return visits_before(a.get(), b.get()); });
        for (auto& c : dying) {
            scheduler_.stop_owned_by(c.get());
            if (c->awoken_) c->on_destroy();
        }
        auto gone = [](const Component* c) { return c->destroying_; };
        for (HookList* list : {&update_hooks_, &fixed_hooks_}) {
            list->merge();
            std::erase_if(list->items, gone);
        }
        std::erase_if(unstarted_, gone);

        // Components destroyed on their own leave their object.
        for (Component* c : singles) {
            GameObject* o = c->object_;
            if (std::erase_if(o->components_,
                              [](const std::shared_ptr<Component>& k) { return k->destroying_; }))
                o->found_.clear();
        }
        for (GameObject* obj : objs) {
            if (auto* p = obj->parent(); p && !p->destroying_) obj->set_parent(nullptr);
            // A child left behind loses its parent and may so become active.
            for (auto& w : obj->children_)
                if (auto ch = w.lock(); ch && !ch->destroying_) ++hierarchy_changes_;
        }
        // objects_ is in creation order, as objs now is: one pass from the first of them takes
        // out exactly these (not the ones the hooks marked, whose turn is the next round).
        if (!objs.empty()) {
            auto at = std::lower_bound(
                objects_.begin(), objects_.end(), objs.front()->serial_,
                [](const std::shared_ptr<GameObject>& o, std::uint64_t s) { return o->serial_ < s; });
            std::size_t next = 0;
            auto out = at;
            for (auto it = at; it != objects_.end(); ++it) {
                if (next < objs.size() && it->get() == objs[next]) {
                    ++next;
                    continue;
                }
                if (out != it) *out = std::move(*it);
                ++out;
            }
            objects_.erase(out, objects_.end());
            ++activity_version_;  // a child whose parent was freed has no parent now
        }
    }
    scheduler_.drop_orphans();
}

GameObject* World::find(std::string_view name) const {
    for (auto& o : objects_)
        if (!o->destroying_ && o->name_ == name && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

GameObject* World::find_any(std::string_view name) const {
    for (auto& o : objects_)
        if (!o->destroying_ && o->name_ == name) return o.get();
    return nullptr;
}

std::vector<GameObject*> World::find_all_with_tag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (!o->destroying_ && o->tag_ == tag && o->active_in_hierarchy()) out.push_back(o.get());
    return out;
}

GameObject* World::find_with_tag(std::string_view tag) const {
    for (auto& o : objects_)
        if (!o->destroying_ && o->tag_ == tag && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

void World::add_scene(int index, SceneBuilder build) {
    scenes_[index] = std::move(build);
}

void World::add_scene_extension(int index, SceneBuilder build) {
    scene_extensions_[index].push_back(std::move(build));
}

void World::load_scene(int index) {
    requested_scene_ = index;
}

// Frees the old scene at once and drops any waiting request. Call it outside step(), because the
// walks rely on nothing being freed under them.
void World::load_scene_now(int index) {
    requested_scene_ = -1;
    build_scene(index);
}

void World::build_scene(int index) {
    auto it = scenes_.find(index);
    if (it == scenes_.end()) {
        std::fprintf(stderr, "velkarn: no scene with index %d\n", index);
        return;
    }
    for (auto& o : objects_) {
        bool keep = false;
        for (const GameObject* a = o.get(); a; a = a->parent())
            if (a->persistent_) keep = true;
        if (!keep) destroy(o.get());
    }
    destroy_marked();
    scene_index_ = index;
    frame_length_ = 0;
    real_owed_ = 0;
    scene_time_ = 0;
    scene_fixed_steps_ = 0;
    step_hook_ = nullptr;
    press_gate_ = nullptr;
    press_hook_ = nullptr;
    ++scene_loads_;
    ++build_depth_;
    it->second(*this);
    if (auto ext = scene_extensions_.find(index); ext != scene_extensions_.end())
        for (auto& build : ext->second) build(*this);
    --build_depth_;
    wake_pending();
}

template <class F>
void World::for_each_live_component(F&& f) {
    // Objects and components added during the pass wait for the next one. Nothing is freed before
    // the frame ends, so plain pointers taken by index stay good while the vectors grow.
    const std::size_t n = objects_.size();
    for (std::size_t i = 0; i < n; ++i) {
        GameObject* obj = objects_[i].get();
        if (obj->destroying_ || !obj->active_in_hierarchy()) continue;
        const std::size_t m = obj->components_.size();
        for (std::size_t j = 0; j < m; ++j) {
            Component* c = obj->components_[j].get();
            if (!c->enabled_ || c->destroying_ || !c->awoken_) continue;
            // An earlier component's hook may have destroyed or hidden the object, so this is
            // tested again from the second component on.
            if (j > 0 && (obj->destroying_ || !obj->active_in_hierarchy())) break;
            f(*c);
        }
    }
}

void World::run_starts() {
    if (!starts_due_) return;
    starts_due_ = false;
    // Only components awake and not started yet are visited, in the order a walk over every
    // object and its components would meet them, and by that walk's rules: an object made during
    // the pass waits for the next one, and so does a component that joins an object the pass has
    // already reached. Starts may wake more, which join the sorted list as they come.
    const std::uint64_t last_before = next_serial_;  // the serial of the last thing made before it
    const GameObject* at = nullptr;                  // the object the pass has reached
    std::uint64_t reached_at = 0;                    // the last serial given out when it got there
    const Component* last = nullptr;                 // the last entry visited: the pass goes on after it
    for (;;) {
        auto it = last ? std::upper_bound(unstarted_.begin(), unstarted_.end(), last, visits_before)
                       : unstarted_.begin();
        if (it == unstarted_.end()) break;
        Component* c = *it;
        last = c;
        GameObject* obj = c->object_;
        if (obj->serial_ > last_before) break;  // the rest were all made during the pass
        if (obj != at) {
            at = obj;
            reached_at = next_serial_;
        }
        if (c->serial_ > reached_at || c->started_ || !c->enabled_ || c->destroying_ || obj->destroying_ ||
            !obj->active_in_hierarchy())
            continue;
        c->started_ = true;
        c->start();
    }
    std::erase_if(unstarted_, [](const Component* c) { return c->started_; });
}

void World::step(double unscaled_dt) {
    if (step_hook_) {
        auto hook = step_hook_;  // the hook may replace itself
        hook();
    }
    time_.unscaled_delta = unscaled_dt;
    time_.unscaled_time += unscaled_dt;
    const double scaled = unscaled_dt * time_.time_scale;
    time_.time += scaled;
    scene_time_ += scaled;
    ++time_.frame;

    run_starts();

    // Fixed steps by whole multiples of the step in scaled time: no drift over long runs.
    const auto due = static_cast<long long>(std::floor(scene_time_ / time_.fixed_delta + 1e-6));
    if (due > scene_fixed_steps_) {
        time_.in_fixed_step = true;
        time_.delta = time_.fixed_delta;
        while (scene_fixed_steps_ < due) {
            ++scene_fixed_steps_;
            ++time_.fixed_steps;
            run_starts();
            fixed_hooks_.walk(hooks_version_, [](Component& c) { c.fixed_update(); });
        }
        time_.in_fixed_step = false;
    }
    time_.delta = scaled;

    run_starts();
    update_hooks_.walk(hooks_version_, [](Component& c) {
        if (c.has_update_) c.update();  // not one that stopped its updates earlier in this pass
    });

    http().poll();
    if (services_.jobs) services_.jobs->poll();
    scheduler_.resume_ready();
    end_of_frame();
    input_.end_frame();
}

void World::set_speed(double steps_per_frame) {
    if (!(steps_per_frame >= 0)) steps_per_frame = 0;  // NaN and below zero pause
    time_.speed = steps_per_frame;
    steps_owed_ = 0;
}

void World::frame(double unscaled_dt) {
    time_.drawn_time += unscaled_dt;
    double frames = 1;
    if (frame_length_ > 0) {
        real_owed_ += unscaled_dt;
        // Up to a quarter frame early or late still counts as one, so a display's jitter around
        // the frame length does not alternate frames of none and two.
        frames = std::floor(real_owed_ / frame_length_ + 0.25);
        real_owed_ = std::clamp(real_owed_ - frames * frame_length_, -frame_length_, 4 * frame_length_);
    }
    steps_owed_ += time_.speed * frames;
    const auto steps = static_cast<long long>(std::floor(steps_owed_ + 1e-9));
    steps_owed_ = std::max(0.0, steps_owed_ - static_cast<double>(steps));
    if (steps == 0) {
        http().poll();
        if (services_.jobs) services_.jobs->poll();
        end_of_frame();
        // Running but owed no frame yet: the press waits for the next one rather than being lost.
        if (time_.speed == 0) input_.end_frame();
        return;
    }
    const double length = frame_length_ > 0 ? frame_length_ : unscaled_dt;
    // The first step reads this frame's input; the others see none, as frames without a press.
    for (long long i = 0; i < steps; ++i) {
        step(length);
        if (quit_requested_) break;
    }
}

std::optional<std::string> World::take_handover(const std::string& key) {
    auto it = handover_.find(key);
    if (it == handover_.end()) return std::nullopt;
    std::string v = std::move(it->second);
    handover_.erase(it);
    return v;
}

void World::end_of_frame() {
    destroy_marked();
    if (requested_scene_ >= 0) {
        int idx = requested_scene_;
        // Cleared before building, so a load requested by the builder itself survives until the
        // next frame.
        requested_scene_ = -1;
        build_scene(idx);
    }
    if (quit_requested_ && !quit_hooks_ran_) {
        quit_hooks_ran_ = true;
        for_each_live_component([](Component& c) { c.on_quit(); });
        // Flushed after the hooks, so values they store are included.
        store().flush();
    }
}

void World::run_frames(int n, double dt) {
    for (int i = 0; i < n && !quit_requested_; ++i) step(dt);
}

// Rounds up to whole frames: 0.25 seconds at 0.1 each takes 3. The small subtraction keeps a
// quotient a hair above a whole number from adding a frame.
void World::run_seconds(double unscaled_seconds, double dt) {
    auto frames = static_cast<long long>(std::ceil(unscaled_seconds / dt - 1e-9));
    for (long long i = 0; i < frames && !quit_requested_; ++i) step(dt);
}

// The predicate is tested before each step and once more after the last, so max_frames of 0 still
// tests it once.
bool World::run_until(const std::function<bool()>& pred, long long max_frames, double dt) {
    for (long long i = 0; i < max_frames; ++i) {
        if (pred()) return true;
        if (quit_requested_) return false;
        step(dt);
    }
    return pred();
}

void World::set_focus(bool has_focus) {
    for_each_live_component([has_focus](Component& c) { c.on_focus(has_focus); });
    if (!has_focus) store().flush();
}

void World::request_quit() {
    quit_requested_ = true;
}

}  // namespace vk
