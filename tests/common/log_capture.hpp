// Capturing what the game and the server log, while their threads keep logging.
//
// A logger's sink list is a plain vector: adding to it while another thread logs is a data race
// (seen as a crash in the sink loop). So the default logger's sinks are moved once, before main
// and before any thread, behind one distributing sink whose list is guarded by its own mutex, and
// a capture adds and removes its sink there.
#pragma once

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace velkarn::testing {

inline std::shared_ptr<spdlog::sinks::dist_sink_mt> log_fan_out() {
    static const auto fan = [] {
        auto old = spdlog::default_logger();
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>(old->sinks());
        auto logger = std::make_shared<spdlog::logger>(old->name(), dist);
        logger->set_level(old->level());
        spdlog::set_default_logger(logger);
        return dist;
    }();
    return fan;
}

// Installed during static initialisation of every test that includes this header.
inline const bool kLogFanOutInstalled = (log_fan_out(), true);

// Keeps every line logged (at any level) while it lives.
class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
        level_ = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::trace);
        log_fan_out()->add_sink(sink_);
    }
    ~LogCapture() { stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void stop() {
        if (stopped_) return;
        stopped_ = true;
        log_fan_out()->remove_sink(sink_);
        spdlog::default_logger()->set_level(level_);
    }

    std::string text() const {
        std::string all;
        for (const auto& line : sink_->last_formatted()) all += line;
        return all;
    }

  private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum level_{};
    bool stopped_ = false;
};

}  // namespace velkarn::testing
