// The match computes the same matches whatever is done to make it faster: velkarn-sim's output for
// seeds 1 to 100, as hashes in golden/sim_seeds.txt. A change that means to change the match (its
// values or behaviour) writes the file again:
//   VELKARN_UPDATE_SIM_GOLDEN=1 ctest -R SimGolden
// and says so in its commit; a change that only means to make the match faster leaves it alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr int kSeeds = 100;

// FNV-1a, 64 bits: stable across machines and libraries, unlike std::hash.
std::string fnv1a(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Seed -> hash of its output line without the CPU time it took, the one field that is not the match.
std::map<int, std::string> run_sim(std::string& error) {
    std::map<int, std::string> out;
    const std::string cmd = std::string("'") + VELKARN_SIM_BIN + "' --seed 1 --matches " +
                            std::to_string(kSeeds) + " --jobs 3 --events --output matches";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        error = "cannot run " + cmd;
        return out;
    }
    std::string line;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.empty() || line.back() != '\n') continue;
        line.pop_back();
        auto j = nlohmann::json::parse(line, nullptr, false);
        line.clear();
        if (j.is_discarded() || !j.contains("seed")) {
            error = "velkarn-sim printed a line that is not a match";
            continue;
        }
        j.erase("cpu_ms");
        out[j.at("seed").get<int>()] = fnv1a(j.dump());
    }
    if (const int rc = pclose(p); rc != 0) error = "velkarn-sim exited with status " + std::to_string(rc);
    return out;
}

std::map<int, std::string> read_golden(const std::string& path) {
    std::map<int, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        int seed = 0;
        std::string hash;
        if (ls >> seed >> hash) out[seed] = hash;
    }
    return out;
}

}  // namespace

TEST(SimGolden, HundredSeedsGiveTheRecordedMatches) {
    std::string error;
    const auto now = run_sim(error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(now.size(), static_cast<std::size_t>(kSeeds));

    const std::string path = VELKARN_SIM_GOLDEN;
    if (const char* u = std::getenv("VELKARN_UPDATE_SIM_GOLDEN"); u && std::string(u) == "1") {
        std::ofstream f(path, std::ios::trunc);
        f << "# velkarn-sim --seed 1 --matches " << kSeeds
          << " --events --output matches: seed, FNV-1a of the line without cpu_ms.\n"
          << "# Written by VELKARN_UPDATE_SIM_GOLDEN=1 ctest -R SimGolden (see sim_golden_test.cpp).\n";
        for (const auto& [seed, hash] : now) f << seed << ' ' << hash << '\n';
        ASSERT_TRUE(f.good()) << "cannot write " << path;
        GTEST_SKIP() << "wrote " << path;
    }

    const auto golden = read_golden(path);
    ASSERT_EQ(golden.size(), static_cast<std::size_t>(kSeeds)) << "no complete golden file at " << path;
    std::string differing;
    for (const auto& [seed, hash] : golden) {
        auto it = now.find(seed);
        if (it == now.end() || it->second != hash) differing += " " + std::to_string(seed);
    }
    EXPECT_TRUE(differing.empty()) << "seeds whose match changed:" << differing
                                   << "\nIf the change is meant to change the match, rewrite the file with"
                                      " VELKARN_UPDATE_SIM_GOLDEN=1 ctest -R SimGolden";
}
