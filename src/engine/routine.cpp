/*
 * Runs coroutines on the main loop's beat. start() runs a routine up to its first suspension and
 * stores it if unfinished; awaiters leave a ready test in its promise, and resume_ready()
 * continues those whose test passes. Cancelled, finished and orphaned routines are marked or
 * detected first and destroyed in drop_orphans().
 */
#include "velkarn/engine/routine.hpp"

#include <algorithm>

namespace vk {

void WaitSeconds::await_suspend(Routine::Handle h) {
    Scheduler* s = h.promise().scheduler;
    // A small tolerance so that 60 frames of 1/60 s count as one second.
    double until = s->now() + seconds - 1e-9;
    h.promise().ready = [s, until] { return s->now() >= until; };
}

bool Routine::ChildAwaiter::await_suspend(Routine::Handle parent) {
    auto& p = parent.promise();
    // The child inherits the parent's owner, so both stop with it. It runs at once, and if it
    // finishes without suspending, returning false lets the parent go straight on.
    state = p.scheduler->start(std::move(child), p.owner, p.owned);
    if (state->done) return false;
    // The shared state outlives the child's frame, so the test stays valid after the child is
    // destroyed.
    p.ready = [st = state] { return st->done; };
    return true;
}

Scheduler::~Scheduler() {
    for (auto& e : entries_)
        if (e.handle) e.handle.destroy();
}

std::shared_ptr<Routine::State> Scheduler::start(Routine r, std::weak_ptr<Component> owner, bool owned) {
    Routine::Handle h = r.release();
    if (!h) {
        auto st = std::make_shared<Routine::State>();
        st->done = true;
        return st;
    }
    auto& pr = h.promise();
    pr.scheduler = this;
    pr.owner = owner;
    pr.owned = owned;
    // Taken before resuming, because destroy() takes the promise with it.
    auto state = pr.state;
    const Component* raw = owned ? owner.lock().get() : nullptr;
    h.resume();
    if (h.done()) {
        state->done = true;
        h.destroy();
        return state;
    }
    entries_.push_back(Entry{h, std::move(owner), raw, owned, false});
    return state;
}

void Scheduler::resume_ready() {
    // Routines started during this pass lie beyond n and wait for the next one.
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Copy what we need: resuming may start routines and grow the vector.
        Routine::Handle h = entries_[i].handle;
        if (!h || entries_[i].cancelled) continue;
        if (entries_[i].owned && entries_[i].owner.expired()) continue;
        auto& pr = h.promise();
        if (pr.ready && !pr.ready()) continue;
        // Cleared first, so the routine can set its next test; one that sets none resumes on the
        // next pass.
        pr.ready = nullptr;
        h.resume();
        if (h.done()) {
            pr.state->done = true;
            entries_[i].cancelled = true;
        }
    }
    drop_orphans();
}

void Scheduler::drop_orphans() {
    for (auto& e : entries_) {
        if (e.handle && (e.cancelled || (e.owned && e.owner.expired()))) {
            // Marking it done releases a parent waiting for a cancelled child.
            e.handle.promise().state->done = true;
            // Frames must be suspended here: destroying a running coroutine is undefined.
            e.handle.destroy();
            e.handle = {};
        }
    }
    std::erase_if(entries_, [](const Entry& e) { return !e.handle; });
}

void Scheduler::stop_owned_by(const Component* owner) {
    // Only marked here: the routine asking may be one of them and is still running.
    for (auto& e : entries_)
        if (e.owned && e.owner_raw == owner) e.cancelled = true;
}

}  // namespace vk
