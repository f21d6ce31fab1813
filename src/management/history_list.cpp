/*
 * Turns stored match results into label texts and lays them out as a list of rows. LoadHistory
 * reads the entry count, instantiates the row template for each shown entry and fills the labels
 * from history_texts, which reads the store keys of one entry number. The template built by
 * register_history_row_template supplies the history component and its label references, so it
 * must be registered under the name held in HistoryRowTemplate before LoadHistory runs.
 */
#include "velkarn/management/history_list.hpp"

namespace velkarn::management {

HistoryTexts history_texts(vk::KeyValueStore& store, int k) {
    const std::string key = "H" + std::to_string(k);
    const int h = store.get_int(key);
    HistoryTexts t;
    t.enemy = "VS. " + store.get_string(key + "Enemy");
    // The marker is compared before the sign tests so that it is not read as a points figure.
    if (h == kNotRanked) {
        t.mode = "Event";
        t.win_or_loss = store.get_int(key + "Won") == 1 ? "Win" : "Loss";
    } else if (h < 0) {
        t.win_or_loss = "Loss";
        t.mode = "Ranked   " + std::to_string(h) + " pts";
    } else if (h == 0) {
        // Zero counts as a loss, and the minus is written by hand since to_string(0) carries no
        // sign.
        t.win_or_loss = "Loss";
        t.mode = "Ranked   -0 pts";
    } else {
        t.win_or_loss = "Win";
        t.mode = "Ranked   +" + std::to_string(h) + " pts";
    }
    return t;
}

void HistoryList::LoadHistory() {
    auto& store = world().store();
    const int entries = store.get_int("HEntries");
    if (entries <= 0) return;
    vk::GameObject* holder = HistoryContentHolder.get();
    for (int j = 0; j < kHistoryRows; ++j) {
        // Highest number first: with 3 entries the rows show 3, 2 and 1, then k reaches 0 and the
        // loop ends.
        const int k = entries - j;
        if (k <= 0) break;
        vk::GameObject* row = world().instantiate(HistoryRowTemplate, object().position(), holder);
        if (!row) return;
        const std::string name = "HistoryRow" + std::to_string(j + 1);
        row->set_name(name);
        // Children named after their row, so scripts and dumps can tell the rows apart.
        for (auto* c : row->children()) c->set_name(name + c->name());
        if (auto* r = row->get<vk::UIRect>()) r->rect.y = static_cast<float>(j) * RowHeight;
        curNumber = k;
        auto* h = row->get<history>();
        if (!h) continue;
        const HistoryTexts t = history_texts(store, k);
        if (h->WinOrLoss) h->WinOrLoss->text = t.win_or_loss;
        if (h->EnemyTeamName) h->EnemyTeamName->text = t.enemy;
        if (h->ModeAndPoints) h->ModeAndPoints->text = t.mode;
    }
}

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
        // With width 1000 the name spans 200 to 580 and the points 600 to 976, leaving 24 at the
        // right edge as at the left.
        h->EnemyTeamName = text("EnemyTeamName", 200, width - 620, vk::Align::Left);
        h->ModeAndPoints = text("ModeAndPoints", width - 400, 376, vk::Align::Right);
        return &row;
    });
}

}  // namespace velkarn::management
