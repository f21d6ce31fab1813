/*
 * Checks that a file lock has one holder at a time, refuses others at once in the same process or
 * a forked one, is freed when its holder is destroyed, and reports Unavailable with an error text
 * when the folder is missing.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "velkarn/engine/file_lock.hpp"

namespace fs = std::filesystem;

namespace {

// The process id keeps parallel runs apart, and each call empties the folder first.
fs::path fresh_dir() {
    fs::path d = fs::temp_directory_path() / ("velkarn-lock-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(FileLock, OneHolderAtATimeAndFreedWhenItGoes) {
    const fs::path file = fresh_dir() / "profile.db.lock";
    // Held in an optional so that reset() can destroy it halfway through the test.
    std::optional<vk::FileLock> first(std::in_place, file);
    ASSERT_EQ(first->state(), vk::FileLock::State::Held) << first->error();
    EXPECT_EQ(vk::FileLock(file).state(), vk::FileLock::State::HeldElsewhere);

    // Another process is refused too, and does not wait for it.
    const pid_t child = ::fork();
    // _exit ends the child here, without running the inherited destructors or the remaining tests.
    if (child == 0) ::_exit(vk::FileLock(file).state() == vk::FileLock::State::HeldElsewhere ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.reset();
    EXPECT_EQ(vk::FileLock(file).state(), vk::FileLock::State::Held);
}

TEST(FileLock, AFolderThatIsNotThereGivesUnavailable) {
    const vk::FileLock lock(fresh_dir() / "no" / "such" / "folder.lock");
    EXPECT_EQ(lock.state(), vk::FileLock::State::Unavailable);
    EXPECT_FALSE(lock.error().empty());
}

}  // namespace
