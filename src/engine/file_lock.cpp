/*
 * Takes an exclusive flock on a file without waiting, keeps it for the life of the object, and
 * records whether it is held here, held elsewhere or unavailable.
 */
#include "velkarn/engine/file_lock.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vk {

FileLock::FileLock(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    // Copied at once, since later calls may overwrite errno.
    const int e = errno;
    state_ = e == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    error_ = e == EWOULDBLOCK ? "in use" : std::strerror(e);
    ::close(fd_);
    fd_ = -1;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace vk
