/*
 * Starts a child program behind two pipes, passes lines to and from it, and reaps it. The
 * constructor fills pid_ and the parent's two pipe ends once fork has succeeded, so a negative
 * pid_ means there is no child. read_line() collects output in buffer_ and hands it out one line
 * at a time. wait() and running() both reap the child and keep the result in status_; once that is
 * 0 or more, the pid is given up and must not be signalled again.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velkarn::explore {

Process::Process(const std::vector<std::string>& argv, const std::filesystem::path& err_file)
    : err_file_(err_file) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that died is seen in its exit status, not by killing us
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string err_path = err_file.string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls here. Our children die with us, whatever ends us.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come;
        // a changed parent pid shows that case.
        if (::getppid() != parent) ::_exit(127);
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // dup2 clears close-on-exec on the copies, so descriptors 0, 1 and 2 survive execve while
        // the original pipe ends close.
        if (e < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    in_ = in[1];
    out_ = out[0];
}

Process::~Process() {
    close_input();
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (out_ >= 0) ::close(out_);
}

bool Process::send(const std::string& line) {
    if (in_ < 0) return false;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Process::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

std::optional<std::string> Process::read_line(std::chrono::steady_clock::time_point deadline) {
    timed_out_ = false;
    for (;;) {
        // The buffer is looked at before the clock, so a line that has already arrived is returned
        // even after the deadline.
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out_ = true;
            return std::nullopt;
        }
        pollfd p{out_, POLLIN, 0};
        // Waits at most a second at a time, which keeps the value within int for far deadlines; a
        // wait that runs out goes round to check the clock again.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;  // what is left in the buffer without a newline is dropped with the pipe
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

void Process::signal(int sig) const {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

namespace {
int decode(int st) {
    // An exit code of 3 stays 3; death by SIGKILL (9) gives 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
}  // namespace

int Process::wait() {
    if (pid_ <= 0) return -1;
    if (status_ < 0) {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status_ = decode(st);
    }
    return status_;
}

std::optional<int> Process::wait_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Checked before the clock, so a child that has ended gives its status even when the
        // deadline is past. With no child this is -1.
        if (!running()) return status_;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Process::running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = decode(st);
        return false;
    }
    return true;
}

std::string Process::err() const {
    std::ifstream in(err_file_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace velkarn::explore
