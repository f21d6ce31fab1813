/*
 * Turns the match records kept in the key-value store into rows of a scrolling list and starts a
 * replay from a row. Entries are numbered from 1 up to HEntries, and each one's fields share the
 * key prefix "H" plus its number. On start the list builds its rows from a registered template,
 * fills their texts and shows a replay button only where the stored record parses. Pressing that
 * button hands the record to the match scene through the world; a second hand-over brings the
 * player back to the open list.
 */
#include "velkarn/management/history_list.hpp"

#include <spdlog/spdlog.h>

#include "velkarn/engine/scene_tape.hpp"
#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

namespace {
// Kept beside entry k by the match scene when its nexus fell: "H" + k + one of these.
constexpr const char* kReplaySuffix = "Replay";
constexpr const char* kScoreSuffix = "Score";
constexpr const char* kDurationSuffix = "Time";
constexpr const char* kDateSuffix = "Date";
// The match scene's in-memory hand-over: the record to play, and the way back to this list.
constexpr const char* kReplayHandover = "replay";
constexpr const char* kAfterReplayHandover = "after_replay";
constexpr int kMatchScene = 1;
}  // namespace

// The stored points decide both result and mode: -12 gives "Loss" and "Ranked   -12 pts", 15 gives
// "Win" and "Ranked   +15 pts".
HistoryTexts history_texts(vk::KeyValueStore& store, int k) {
    const std::string key = "H" + std::to_string(k);
    const int h = store.get_int(key);
    HistoryTexts t;
    t.enemy = "VS. " + store.get_string(key + "Enemy");
    // Tested before the sign checks, since the marker is itself an int and would otherwise be
    // shown as points. The points can't tell who won here, so the result comes from the Won key.
    if (h == kNotRanked) {
        t.mode = "Event";
        t.win_or_loss = store.get_int(key + "Won") == 1 ? "Win" : "Loss";
    } else if (h < 0) {
        t.win_or_loss = "Loss";
        t.mode = "Ranked   " + std::to_string(h) + " pts";
    } else if (h == 0) {
        // Zero points count as a loss, and the minus is written by hand because to_string(0) has
        // no sign.
        t.win_or_loss = "Loss";
        t.mode = "Ranked   -0 pts";
    } else {
        t.win_or_loss = "Win";
        t.mode = "Ranked   +" + std::to_string(h) + " pts";
    }
    // Joined with wide gaps: the row's font has no tab stops.
    for (const char* suffix : {kScoreSuffix, kDurationSuffix, kDateSuffix}) {
        const std::string v = store.get_string(key + suffix);
        // A missing part is skipped together with its gap, so an entry with only a date shows just
        // the date.
        if (v.empty()) continue;
        if (!t.details.empty()) t.details += "     ";
        // Compares pointers, not characters. This works because the loop takes its values from
        // these same constants; a suffix spelled out as a new literal might not match.
        t.details += suffix == kScoreSuffix ? "Kills " + v : suffix == kDurationSuffix ? "Time " + v : v;
    }
    return t;
}

// Parsing serves only as a check: the parsed tape is dropped and the stored text returned.
// LoadHistory uses the result to show or hide the button, Replay to get the record itself.
std::optional<std::string> history_replay(vk::KeyValueStore& store, int k) {
    std::string text = store.get_string("H" + std::to_string(k) + kReplaySuffix);
    if (text.empty()) return std::nullopt;
    std::string why;
    if (!vk::SceneTape::parse(text, &why)) {
        spdlog::warn("history: entry {} has a replay record that cannot be played ({}); no replay offered", k,
                     why);
        return std::nullopt;
    }
    return text;
}

void HistoryList::start() {
    // Rows are built before the panel may be opened below.
    LoadHistory();
    // Back from a replay: the list it was started from.
    if (world().take_handover(kAfterReplayHandover))
        if (auto* ui = get<uimanager>()) ui->OpenHistory();
}

void HistoryList::Replay(int k) {
    // Read and checked again on the click, so a record that no longer parses leaves the player on
    // this scene.
    auto text = history_replay(world().store(), k);
    if (!text) return;
    // Handed over before the scene change is requested, so that the record is waiting for the
    // match scene.
    world().hand_over(kReplayHandover, *text);
    world().load_scene(kMatchScene);
}

void HistoryList::LoadHistory() {
    auto& store = world().store();
    const int entries = store.get_int("HEntries");
    if (entries <= 0) return;
    vk::GameObject* holder = HistoryContentHolder.get();
    for (int j = 0; j < kHistoryRows; ++j) {
        // Highest number first: with 5 entries, row 0 shows entry 5 and row 4 entry 1. With fewer
        // entries than rows, the loop stops at k = 0.
        const int k = entries - j;
        if (k <= 0) break;
        vk::GameObject* row = world().instantiate(HistoryRowTemplate, object().position(), holder);
        if (!row) return;
        const std::string name = "HistoryRow" + std::to_string(j + 1);
        row->set_name(name);
        // Children named after their row, so scripts and dumps can tell the rows apart.
        for (auto* c : row->children()) c->set_name(name + c->name());
        if (auto* r = row->get<vk::UIRect>()) r->rect.y = static_cast<float>(j) * RowHeight;
        // Changes with every row and ends on the last one built, which is why the click handler
        // below captures k by value instead.
        curNumber = k;
        auto* h = row->get<history>();
        if (!h) continue;
        const HistoryTexts t = history_texts(store, k);
        if (h->WinOrLoss) h->WinOrLoss->text = t.win_or_loss;
        if (h->EnemyTeamName) h->EnemyTeamName->text = t.enemy;
        if (h->ModeAndPoints) h->ModeAndPoints->text = t.mode;
        if (h->Details) h->Details->text = t.details;
        if (vk::GameObject* b = h->ReplayButton.get()) {
            b->set_active(history_replay(store, k).has_value());
            if (auto* button = b->get<vk::UIButton>()) button->on_click = [this, k] { Replay(k); };
        }
    }
}

// Width and height are captured by value because the builder runs later, on each instantiate. The
// name must be registered before a HistoryList that uses it starts.
void register_history_row_template(vk::World& world, const std::string& name, float width, float height) {
    world.register_template(name, [width, height](vk::World& w) -> vk::GameObject* {
        auto& row = w.create("HistoryRow");
        row.add<vk::UIRect>(vk::Rect{0, 0, width, height - 8});
        auto* bg = row.add<vk::UIImage>();
        bg->color = vk::Color{0.13f, 0.16f, 0.22f, 1};
        bg->corner_radius = 8;
        auto* h = row.add<history>();
        auto text = [&](const char* n, float x, float wdt, vk::Align a) {
            auto& o = w.create(n, &row);
            o.add<vk::UIRect>(vk::Rect{x, 14, wdt, height - 36});
            auto* t = o.add<vk::UIText>();
            t->font_size = 34;
            t->align = a;
            return t->ref<vk::UIText>();
        };
        h->WinOrLoss = text("WinOrLoss", 24, 160, vk::Align::Left);
        h->EnemyTeamName = text("EnemyTeamName", 200, width - 800, vk::Align::Left);
        h->ModeAndPoints = text("ModeAndPoints", width - 580, 376, vk::Align::Right);
        // The score, duration and date under the opponent's name, smaller.
        const float line = height - 36;
        // Moves the name into the upper 60% of the text area to make room for the details. With
        // height 100, line is 64: the name spans y 4 to 42.4 and the details 42.4 to 88.
        if (auto* enemy = h->EnemyTeamName.get()) {
            if (auto* r = enemy->object().get<vk::UIRect>()) r->rect = {200, 4, width - 800, line * 0.6f};
            enemy->font_size = 30;
        }
        {
            auto& o = w.create("Details", &row);
            o.add<vk::UIRect>(vk::Rect{200, 4 + line * 0.6f, width - 800, height - 16 - line * 0.6f});
            auto* t = o.add<vk::UIText>();
            t->font_size = 22;
            t->color = vk::Color{0.7f, 0.74f, 0.82f, 1};
            h->Details = t->ref<vk::UIText>();
        }
        auto& replay = w.create("Replay", &row);
        replay.add<vk::UIRect>(vk::Rect{width - 184, 10, 170, height - 28});
        replay.add<vk::UIImage>()->color = vk::Color{0.2f, 0.45f, 0.3f, 1};
        replay.add<vk::UIText>("Replay")->align = vk::Align::Center;
        replay.add<vk::UIButton>();
        // Hidden until LoadHistory finds a playable record for the row.
        replay.set_active(false);
        h->ReplayButton = replay.ref();
        return &row;
    });
}

}  // namespace velkarn::management
