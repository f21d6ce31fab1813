#include "velkarn/management/stat_tips.hpp"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui_layout.hpp"
#include "velkarn/management/scene.hpp"

namespace velkarn::management {
namespace {

constexpr int kStats = 7;
constexpr float kTipWidth = 640, kTipHeight = 150, kGap = 16;

// Where the player reads stats: the players panel's seven names and the market card's.
std::vector<std::pair<std::string, int>> stat_labels() {
    std::vector<std::pair<std::string, int>> out;
    for (int s = 1; s <= kStats; ++s) {
        out.emplace_back("StatLabel" + std::to_string(s), s);
        out.emplace_back("ChosenText" + std::to_string(s + 5) + "Label", s);
    }
    return out;
}

bool inside(const vk::GameObject* o, const vk::GameObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

}  // namespace

int StatTips::stat_at(vk::Vec2 p, vk::Rect& where) {
    if (found.size() != labels.size()) found.assign(labels.size(), {});
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto& [name, stat] = labels[i];
        // Looked up once: a name search over the whole screen every frame is not free.
        if (!found[i]) {
            if (vk::GameObject* o = world().find_any(name)) found[i] = o->ref();
        }
        vk::GameObject* label = found[i].get();
        if (!label || !label->active_in_hierarchy()) continue;
        auto* rect = label->get<vk::UIRect>();
        if (!rect || !rect->screen_rect().contains(p)) continue;
        // Only now the whole screen's layout: is anything (a dialog, a button) over the name?
        vk::UiLayout layout;
        layout.build(world());
        vk::Rect drawn;
        if (!layout.drawn_rect(label, drawn) || !drawn.contains(p)) continue;
        const vk::UiLayout::Hit hit = layout.hit(p);
        if (hit.button >= 0 || hit.input >= 0) continue;
        if (hit.top >= 0 && !inside(label, layout.items()[static_cast<std::size_t>(hit.top)].obj)) continue;
        where = drawn;
        return stat;
    }
    return 0;
}

void StatTips::show(int stat, const vk::Rect& where) {
    shown = stat;
    vk::GameObject* tip = Tip.get();
    if (!tip) return;
    const bool on = stat > 0 && static_cast<std::size_t>(stat) <= tips.size();
    tip->set_active(on);
    if (!on) return;
    if (auto* t = TipText.get()) t->text = tips[static_cast<std::size_t>(stat - 1)];
    // Beside the name, on whichever side has room, and never off the screen.
    auto* r = tip->get<vk::UIRect>();
    if (!r) return;
    float x = where.x + where.w + kGap;
    if (x + kTipWidth > vk::kReferenceWidth) x = std::max(0.f, where.x - kGap - kTipWidth);
    const float y =
        std::clamp(where.y + where.h / 2 - kTipHeight / 2, 0.f, vk::kReferenceHeight - kTipHeight);
    r->rect = {x, y, kTipWidth, kTipHeight};
}

void StatTips::update() {
    const vk::Input& in = world().input();
    vk::Rect where;
    const int under = stat_at(in.mouse, where);
    if (in.primary_pressed) {
        // A tap (or click) on a name keeps its tip up; any other press puts it away.
        pinned = under > 0;
        show(under, where);
    } else if (!pinned && under != shown) {
        show(under, where);  // hovering in the window
    }
}

bool register_stat_tips(vk::World& world, const std::string& dir, std::string* error) {
    const std::string path = dir + "/stat_effects.json";
    std::ifstream in(path);
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> tips;
    if (doc.is_object() && doc.contains("stats") && doc["stats"].is_array())
        for (const auto& s : doc["stats"])
            if (s.is_object() && s.contains("tip") && s["tip"].is_string()) tips.push_back(s["tip"]);
    if (tips.size() != static_cast<std::size_t>(kStats)) {
        if (error)
            *error = path + ": expected seven stats with a \"tip\" each (velkarn-sim --stat-effects " + path +
                     " makes them)";
        return false;
    }
    world.add_scene_extension(kManagementScene, [tips](vk::World& w) {
        vk::GameObject* canvas = w.find_any("Canvas");
        if (!canvas) return;
        auto& holder = w.create("StatTips");
        auto* tipper = holder.add<StatTips>();
        tipper->tips = tips;
        tipper->labels = stat_labels();
        // Above every panel and dialog, and never in the way of a press.
        auto& tip = w.create("StatTip", canvas);
        auto* r = tip.add<vk::UIRect>(vk::Rect{0, 0, kTipWidth, kTipHeight});
        r->layer = 100;
        r->click_through = true;
        auto* bg = tip.add<vk::UIImage>();
        bg->color = {0.05f, 0.07f, 0.13f, 0.96f};
        bg->corner_radius = 14;
        auto& text = w.create("StatTipText", &tip);
        text.add<vk::UIRect>(vk::Rect{18, 12, kTipWidth - 36, kTipHeight - 24});
        auto* t = text.add<vk::UIText>();
        t->font_size = 24;
        t->color = {0.95f, 0.93f, 0.85f, 1};
        tip.set_active(false);
        tipper->Tip = tip.ref();
        tipper->TipText = t->ref<vk::UIText>();
    });
    return true;
}

}  // namespace velkarn::management
