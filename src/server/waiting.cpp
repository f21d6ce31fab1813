/*
 * Holds each thread's hooks, nesting depth and put-off work in thread_local variables, so no locks
 * are needed; only the outermost Waiting on a thread reaches the hooks, and without hooks it does
 * nothing.
 */
#include "waiting.hpp"

namespace velkarn::server {

namespace {
thread_local WaitHooks* t_hooks = nullptr;
thread_local int t_depth = 0;
thread_local const PutOffWork* t_put_off = nullptr;
}  // namespace

void set_thread_wait_hooks(WaitHooks* hooks) {
    t_hooks = hooks;
    t_depth = 0;
}

void set_thread_put_off_work(PutOffWork* work) {
    t_put_off = work;
}

bool thread_starts(const PutOffWork* work) {
    return work != nullptr && t_put_off == work;
}

Waiting::Waiting() {
    if (t_hooks != nullptr && t_depth++ == 0) t_hooks->begin_wait();
}

Waiting::~Waiting() {
    if (t_hooks != nullptr && --t_depth == 0) t_hooks->end_wait();
}

}  // namespace velkarn::server
