#pragma once
// Where a request's thread waits rather than computes: a database round trip, a lock another
// writer holds, a password hash on the hashing pool. The front keeps about one computing worker
// per core the process may use, so that computing never piles runnable threads onto the cores;
// a worker inside a marked wait hands its turn to another, so waits never leave a core idle while
// requests queue. Off the front's workers (tests, the store's own threads) the marks cost nothing.
#include <mutex>

namespace velkarn::server {

// What the front does when one of its workers starts and ends a wait.
class WaitHooks {
  public:
    virtual void begin_wait() = 0;
    virtual void end_wait() = 0;

  protected:
    ~WaitHooks() = default;
};

// Installed by the front on each of its worker threads (nullptr takes it off).
void set_thread_wait_hooks(WaitHooks* hooks);

// Marks the scope as a wait; nested marks count once.
class Waiting {
  public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
};

// Work a store puts off while the front's workers have requests ready: the SQLite uploads' next
// group, so that the uploads that arrive while the server is busy share one commit. A worker of a
// front given this work runs start() itself, on its turn, when it finds no connection ready (and
// after a run of requests, so that a steady load cannot hold it off); nothing waits on a timer.
// A store puts work off only on such a worker, and does it at once on any other thread.
class PutOffWork {
  public:
    // Cheap: asked before each poll for connections.
    virtual bool pending() const = 0;
    // Does what is pending (returns at once if another worker is doing it).
    virtual void start() = 0;

  protected:
    ~PutOffWork() = default;
};

// Installed by the front on each of its worker threads with the work it starts (nullptr for none).
void set_thread_put_off_work(PutOffWork* work);
// Whether this thread's front starts `work`, so that it may be put off.
bool thread_starts(const PutOffWork* work);

// Locks m, marking the time spent waiting for it when another thread holds it.
template <typename Mutex>
std::unique_lock<Mutex> lock_waiting(Mutex& m) {
    std::unique_lock lk(m, std::try_to_lock);
    if (!lk.owns_lock()) {
        const Waiting w;
        lk.lock();
    }
    return lk;
}

}  // namespace velkarn::server
