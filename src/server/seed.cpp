#include "seed.hpp"

#include <random>
#include <unordered_set>

namespace velkarn::server {
namespace {

const char* const kFirst[] = {"Crimson", "Silent", "Iron",   "Golden", "Frost", "Shadow", "Storm",
                              "Ember",   "Azure",  "Wild",   "Lunar",  "Solar", "Rapid",  "Grim",
                              "Noble",   "Rogue",  "Ashen",  "Bright", "Dire",  "Feral",  "Hollow",
                              "Jade",    "Night",  "Onyx",   "Primal", "Quiet", "Royal",  "Scarlet",
                              "Thunder", "Velvet", "Wicked", "Zenith"};
const char* const kSecond[] = {"Wolves",    "Ravens",    "Titans",   "Vipers", "Lions",  "Falcons", "Drakes",
                               "Knights",   "Hunters",   "Phantoms", "Golems", "Sirens", "Wardens", "Reapers",
                               "Sentinels", "Jackals",   "Owls",     "Bears",  "Comets", "Tempest", "Legion",
                               "Order",     "Syndicate", "Pack",     "Crew",   "Clan",   "Squad",   "Five"};
const char* const kSuffix[] = {"", " Gaming", " Esports", " Academy", " Club", " Collective"};

}  // namespace

std::vector<Team> make_seed_teams(int count) {
    std::vector<Team> out;
    if (count <= 0) return out;
    out.reserve(static_cast<std::size_t>(count));
    std::mt19937_64 rng(0x5eed1addeeULL);
    std::uniform_int_distribution<int> points(0, 99);
    std::uniform_int_distribution<int> flag(0, 38);
    std::uniform_int_distribution<int> games(0, 400);
    std::unordered_set<std::string> used;
    const int per_league = count / 6;
    const int extra = count % 6;
    long long serial = 0;
    for (int league = 1; league <= 6; ++league) {
        const int n = per_league + (league <= extra ? 1 : 0);
        for (int i = 0; i < n; ++i) {
            std::string name;
            // Word pairs first; once they run out, a number keeps names unique.
            for (;;) {
                const auto a = static_cast<std::size_t>(serial % std::size(kFirst));
                const auto b = static_cast<std::size_t>((serial / static_cast<long long>(std::size(kFirst))) %
                                                        static_cast<long long>(std::size(kSecond)));
                const auto round = serial / static_cast<long long>(std::size(kFirst) * std::size(kSecond));
                ++serial;
                name = std::string(kFirst[a]) + " " + kSecond[b];
                if (round > 0) {
                    const auto s =
                        static_cast<std::size_t>(round % static_cast<long long>(std::size(kSuffix)));
                    name += kSuffix[s];
                    const auto number = round / static_cast<long long>(std::size(kSuffix));
                    if (number > 0) name += " " + std::to_string(number);
                }
                if (name.size() <= 32 && used.insert(name).second) break;
            }
            Team t;
            t.name = std::move(name);
            t.flag = flag(rng);
            t.is_ai = true;
            t.rank = league * 100 + points(rng);
            t.games = games(rng);
            t.players = {"AI", "AI", "AI", "AI", "AI"};
            t.others = "AI";
            out.push_back(std::move(t));
        }
    }
    return out;
}

}  // namespace velkarn::server
