#pragma once
// A child program driven through pipes: lines to its standard input, lines read back from its
// standard output with a deadline, standard error kept in a file for the checks that read logs.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkarn::explore {

class Process {
  public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const std::filesystem::path& err_file);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // False when the child no longer reads (it ended).
    bool send(const std::string& line);
    void close_input();
    // The next line of standard output; nothing at the end of output or when the deadline passes
    // (timed_out() tells which).
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    bool timed_out() const { return timed_out_; }
    void signal(int sig) const;
    // Waits for the end: the exit status, or 128 + the signal that ended it.
    int wait();
    // Waits at most until the deadline; nothing if it is still running.
    std::optional<int> wait_until(std::chrono::steady_clock::time_point deadline);
    bool running();
    std::string err() const;

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    bool timed_out_ = false;
    std::filesystem::path err_file_;
};

}  // namespace velkarn::explore
