#pragma once
// The history panel: the last ten results, newest at the top, from the entries the match result
// writes ("HEntries", "H" + k, "H" + k + "Enemy", "H" + k + "Won").
#include <optional>
#include <string>

#include "velkarn/engine/services.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::management {

inline constexpr int kHistoryRows = 10;
inline constexpr int kNotRanked = 999;

// One row of the list.
class history : public vk::Component {
  public:
    vk::Ref<vk::UIText> WinOrLoss, EnemyTeamName, ModeAndPoints;
    vk::Ref<vk::UIText> Details;  // score, duration and date, when the entry has them
    vk::Ref<vk::GameObject> ReplayButton;
};

struct HistoryTexts {
    std::string win_or_loss, enemy, mode;
    std::string details;  // empty for an entry written before they were kept
};
// The three texts of entry k as the row shows them.
HistoryTexts history_texts(vk::KeyValueStore& store, int k);

// Entry k's replay record when it has one that can be played; a corrupt one is logged and
// yields nothing.
std::optional<std::string> history_replay(vk::KeyValueStore& store, int k);

// Builds the list once at start-up; sits on the UIManager object.
class HistoryList : public vk::Component {
  public:
    vk::Ref<vk::GameObject> HistoryContentHolder;  // the list's "Content"
    std::string HistoryRowTemplate = "HistoryRow";
    float RowHeight = 90;
    int curNumber = 0;

    void start() override;
    void LoadHistory();
    // Plays entry k's match again in the arena; back here at its end.
    void Replay(int k);
};

// The row template: a framed row with the three texts and its `history` component.
void register_history_row_template(vk::World& world, const std::string& name, float width, float height);

}  // namespace velkarn::management
