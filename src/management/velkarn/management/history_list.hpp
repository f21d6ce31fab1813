#pragma once
// The history panel: the last ten results, newest at the top, from the entries the match result
// writes ("HEntries", "H" + k, "H" + k + "Enemy", "H" + k + "Won").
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
};

struct HistoryTexts {
    std::string win_or_loss, enemy, mode;
};
// The three texts of entry k as the row shows them.
HistoryTexts history_texts(vk::KeyValueStore& store, int k);

// Builds the list once at start-up; sits on the UIManager object.
class HistoryList : public vk::Component {
  public:
    vk::Ref<vk::GameObject> HistoryContentHolder;  // the list's "Content"
    std::string HistoryRowTemplate = "HistoryRow";
    float RowHeight = 90;
    int curNumber = 0;

    void start() override { LoadHistory(); }
    void LoadHistory();
};

// The row template: a framed row with the three texts and its `history` component.
void register_history_row_template(vk::World& world, const std::string& name, float width, float height);

}  // namespace velkarn::management
