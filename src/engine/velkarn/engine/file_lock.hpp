#pragma once
// An advisory lock on a file, held for as long as the FileLock lives. A second holder, in this
// process or another, is refused at once; the system drops the lock when the process ends however it
// ends, so a crash never leaves a stale lock behind.
#include <filesystem>
#include <string>

namespace vk {

class FileLock {
  public:
    enum class State {
        Held,           // this object holds the lock
        HeldElsewhere,  // another holder has it
        Unavailable,    // the lock file cannot be made or locked here (read-only folder, no such folder)
    };

    // Creates the file if need be (mode 0600) and tries to lock it without waiting.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return state_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& error() const { return error_; }  // why, when not Held

  private:
    std::filesystem::path path_;
    State state_ = State::Unavailable;
    std::string error_;
    int fd_ = -1;
};

}  // namespace vk
