#pragma once
// Request counters and latency histograms by path, in Prometheus text format. Lock-free on the
// request path: the label set is fixed at start.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkarn::server {

class Metrics {
  public:
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

    explicit Metrics(const std::vector<std::string>& paths) {
        for (const auto& p : paths) series_.emplace(p, std::make_unique<Series>());
        series_.emplace("other", std::make_unique<Series>());
    }

    void observe(const std::string& path, int status, double seconds) {
        auto it = series_.find(path);
        if (it == series_.end()) it = series_.find("other");
        auto& s = *it->second;
        s.count.fetch_add(1, std::memory_order_relaxed);
        if (status >= 400) s.errors.fetch_add(1, std::memory_order_relaxed);
        s.micros.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            if (seconds <= kBuckets[i]) {
                s.buckets[i].fetch_add(1, std::memory_order_relaxed);
                break;
            }
        }
    }

    void count_store_error() { store_errors_.fetch_add(1, std::memory_order_relaxed); }

    std::string render() const {
        std::string out;
        out +=
            "# HELP velkarn_requests_total Requests answered, by path.\n# TYPE velkarn_requests_total "
            "counter\n";
        for (const auto& [p, s] : series_) {
            out += "velkarn_requests_total{path=\"" + p + "\"} " + std::to_string(s->count.load()) + "\n";
        }
        out +=
            "# HELP velkarn_request_errors_total Requests answered with a 4xx or 5xx status, by path.\n"
            "# TYPE velkarn_request_errors_total counter\n";
        for (const auto& [p, s] : series_) {
            out +=
                "velkarn_request_errors_total{path=\"" + p + "\"} " + std::to_string(s->errors.load()) + "\n";
        }
        out +=
            "# HELP velkarn_store_errors_total Storage failures.\n# TYPE velkarn_store_errors_total "
            "counter\n";
        out += "velkarn_store_errors_total " + std::to_string(store_errors_.load()) + "\n";
        out +=
            "# HELP velkarn_request_duration_seconds Time to answer a request, by path.\n"
            "# TYPE velkarn_request_duration_seconds histogram\n";
        for (const auto& [p, s] : series_) {
            std::uint64_t cumulative = 0;
            for (std::size_t i = 0; i < kBuckets.size(); ++i) {
                cumulative += s->buckets[i].load();
                out += "velkarn_request_duration_seconds_bucket{path=\"" + p + "\",le=\"" + fmt(kBuckets[i]) +
                       "\"} " + std::to_string(cumulative) + "\n";
            }
            out += "velkarn_request_duration_seconds_bucket{path=\"" + p + "\",le=\"+Inf\"} " +
                   std::to_string(s->count.load()) + "\n";
            out += "velkarn_request_duration_seconds_sum{path=\"" + p + "\"} " +
                   fmt(static_cast<double>(s->micros.load()) / 1e6) + "\n";
            out += "velkarn_request_duration_seconds_count{path=\"" + p + "\"} " +
                   std::to_string(s->count.load()) + "\n";
        }
        return out;
    }

  private:
    struct Series {
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> errors{0};
        std::atomic<std::uint64_t> micros{0};
        std::array<std::atomic<std::uint64_t>, kBuckets.size()> buckets{};
    };

    static std::string fmt(double v) {
        std::string s = std::to_string(v);
        while (s.size() > 1 && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }

    std::unordered_map<std::string, std::unique_ptr<Series>> series_;
    std::atomic<std::uint64_t> store_errors_{0};
};

}  // namespace velkarn::server
