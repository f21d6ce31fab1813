#pragma once
// Routines: C++20 coroutines resumed by the frame loop on the main thread. A routine belongs to a
// component and dies with it. Inside one, co_await:
//   wait_seconds(s)       scaled seconds
//   next_frame()          the next frame's routine phase
//   wait_until(pred)      the first routine phase in which pred() holds
//   a Pending<T>          a value filled later (an HTTP reply); the await yields it
//   another Routine       runs it under the same owner and resumes when it has finished
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vk {

class Scheduler;
class Component;

class Routine {
  public:
    struct State {
        bool done = false;
    };

    struct promise_type {
        std::function<bool()> ready;  // empty: resume at the next check
        Scheduler* scheduler = nullptr;
        std::weak_ptr<Component> owner;
        bool owned = false;
        std::shared_ptr<State> state = std::make_shared<State>();

        Routine get_return_object() {
            return Routine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // Failures never travel as exceptions in the game; one escaping a routine is a bug.
        void unhandled_exception() noexcept { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    Handle release() { return std::exchange(handle_, {}); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

    struct ChildAwaiter;
    ChildAwaiter operator co_await() &&;

  private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// Awaiter that parks the routine until a predicate holds.
struct WaitUntil {
    std::function<bool()> pred;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) { h.promise().ready = std::move(pred); }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

inline WaitSeconds wait_seconds(double s) {
    return WaitSeconds{s};
}
inline WaitUntil next_frame() {
    return WaitUntil{};
}
inline WaitUntil wait_until(std::function<bool()> pred) {
    return WaitUntil{std::move(pred)};
}

// A value that arrives later. The producer keeps a copy and calls set(); awaiting yields the value.
template <class T>
class Pending {
  public:
    Pending() : slot_(std::make_shared<std::optional<T>>()) {}
    void set(T v) const { *slot_ = std::move(v); }
    bool ready() const { return slot_->has_value(); }
    const T& value() const { return **slot_; }

    bool await_ready() const noexcept { return ready(); }
    void await_suspend(Routine::Handle h) const {
        h.promise().ready = [slot = slot_] { return slot->has_value(); };
    }
    T await_resume() const { return **slot_; }

  private:
    std::shared_ptr<std::optional<T>> slot_;
};

// Runs routines; the world owns one and drives it once per frame.
class Scheduler {
  public:
    explicit Scheduler(const double* scaled_now) : now_(scaled_now) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the routine at once up to its first wait. Returns its state (done flag).
    std::shared_ptr<Routine::State> start(Routine r, std::weak_ptr<Component> owner, bool owned);
    // Resumes every routine whose wait is over; routines started during the pass wait for the next.
    void resume_ready();
    // Drops routines whose owner is gone, or all owned by one component.
    void drop_orphans();
    void stop_owned_by(const Component* owner);
    std::size_t size() const { return entries_.size(); }
    double now() const { return *now_; }

  private:
    struct Entry {
        Routine::Handle handle;
        std::weak_ptr<Component> owner;
        const Component* owner_raw = nullptr;
        bool owned = false;
        bool cancelled = false;
    };
    std::vector<Entry> entries_;
    const double* now_;

    friend struct Routine::ChildAwaiter;
};

struct Routine::ChildAwaiter {
    Routine child;
    std::shared_ptr<Routine::State> state;
    bool await_ready() const noexcept { return !child; }
    bool await_suspend(Routine::Handle parent);
    void await_resume() const noexcept {}
};

inline Routine::ChildAwaiter Routine::operator co_await() && {
    return ChildAwaiter{std::move(*this), nullptr};
}

}  // namespace vk
