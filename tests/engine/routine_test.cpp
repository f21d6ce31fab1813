/*
 * Checks in which frame a component's coroutines resume. Owner's routines note the frame number in
 * marks at their steps, and the tests run a known number of frames and compare. At normal speed 60
 * frames make one second. A routine runs at once up to its first wait and stays in the scheduler
 * until it ends, is stopped or loses its component.
 */
#include <gtest/gtest.h>

#include "velkarn/engine/world.hpp"

namespace {

struct Owner : vk::Component {
    std::vector<long long> marks;
    vk::Pending<vk::HttpReply> reply;
    std::string got;

    vk::Routine waits() {
        marks.push_back(world().time().frame);
        co_await vk::next_frame();
        marks.push_back(world().time().frame);
        co_await vk::wait_seconds(1.0);
        marks.push_back(world().time().frame);
        co_await vk::wait_until([this] { return world().time().frame >= 100; });
        marks.push_back(world().time().frame);
    }
    vk::Routine child() {
        co_await vk::wait_seconds(0.5);
        // Negative, to tell the child's mark from the parent's.
        marks.push_back(-world().time().frame);
    }
    vk::Routine parent() {
        co_await child();
        marks.push_back(world().time().frame);
    }
    vk::Routine awaits_reply() {
        // Suspends until a test calls reply.set() from outside, then resumes in a later frame.
        vk::HttpReply r = co_await reply;
        got = r.text;
    }
};

TEST(Routines, ResumeInTheRightFrame) {
    vk::World w;
    auto* o = w.create("O").add<Owner>();
    w.run_frames(1);  // frame 1
    auto st = o->start_routine(o->waits());
    EXPECT_EQ(o->marks, (std::vector<long long>{1}));  // runs at once up to the first wait
    w.run_frames(1);
    EXPECT_EQ(o->marks.back(), 2);
    // The second mark was made in frame 2, so a one-second wait ends in frame 62. This stops at
    // 61, one short.
    w.run_frames(59);
    EXPECT_EQ(o->marks.size(), 2u);  // 59 frames: not yet one second
    w.run_frames(1);
    EXPECT_EQ(o->marks.back(), 62);
    // Runs to frame 112, but the condition already holds at 100 and the routine ends there.
    w.run_frames(50);
    EXPECT_EQ(o->marks.back(), 100);
    EXPECT_TRUE(st->done);
    EXPECT_EQ(w.scheduler().size(), 0u);
}

TEST(Routines, WaitSecondsFollowsGameSpeed) {
    vk::World w;
    auto* o = w.create("O").add<Owner>();
    // At half speed the child's 0.5 s of game time takes 60 frames instead of 30.
    w.set_time_scale(0.5);
    o->start_routine(o->child());
    w.run_frames(59);
    EXPECT_TRUE(o->marks.empty());
    w.run_frames(1);
    EXPECT_EQ(o->marks, (std::vector<long long>{-60}));
}

TEST(Routines, AwaitedChildResumesParent) {
    vk::World w;
    auto* o = w.create("O").add<Owner>();
    auto st = o->start_routine(o->parent());
    w.run_frames(40);
    ASSERT_EQ(o->marks.size(), 2u);
    EXPECT_EQ(o->marks[0], -30);
    // The parent may go on in the child's last frame or a later one, never before it.
    EXPECT_GE(o->marks[1], 30);
    EXPECT_TRUE(st->done);
}

TEST(Routines, PendingValueArrivesLater) {
    vk::World w;
    auto* o = w.create("O").add<Owner>();
    o->start_routine(o->awaits_reply());
    w.run_frames(5);
    EXPECT_EQ(o->got, "");
    o->reply.set(vk::HttpReply{"Success", 7, 200, true});
    w.run_frames(1);
    EXPECT_EQ(o->got, "Success");
}

TEST(Routines, DieWithTheirComponent) {
    vk::World w;
    auto& obj = w.create("O");
    auto* o = obj.add<Owner>();
    o->start_routine(o->waits());
    EXPECT_EQ(w.scheduler().size(), 1u);
    w.destroy(&obj);
    w.run_frames(1);
    EXPECT_EQ(w.scheduler().size(), 0u);
    w.run_frames(200);  // nothing resumes into freed memory (the sanitizers watch)
}

TEST(Routines, StopRoutinesFromInsideOne) {
    struct SelfStop : vk::Component {
        int after = 0;
        vk::Routine r() {
            co_await vk::next_frame();
            // The routine stops itself while running: it still reaches its next wait but is not
            // resumed from there, so after stays 0.
            stop_routines();
            co_await vk::next_frame();
            ++after;
        }
    };
    vk::World w;
    auto* s = w.create("S").add<SelfStop>();
    s->start_routine(s->r());
    w.run_frames(5);
    EXPECT_EQ(s->after, 0);
    EXPECT_EQ(w.scheduler().size(), 0u);
}

}  // namespace
