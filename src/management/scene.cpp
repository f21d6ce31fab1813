// Builds the main screen from its content: the UI tree under "Canvas", the chooser templates, the
// "UIManager" object with uimanager and its companions, and every index list resolved by name.
#include "velkarn/management/scene.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/management/content.hpp"
#include "velkarn/management/extras_ui.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/online/attach.hpp"

namespace velkarn::management {

using nlohmann::json;

namespace {

struct PendingButton {
    vk::UIButton* button;
    std::string handler;
};

struct Build {
    vk::World& world;
    std::string error;
    std::unordered_map<std::string, vk::GameObject*> names;
    std::vector<PendingButton> buttons;
    bool in_template = false;
    const LayoutHandlers* handlers = nullptr;  // a library's own panel: its handlers, not uimanager's

    bool fail(const std::string& e) {
        if (error.empty()) error = "layout.json: " + e;
        return false;
    }
};

using Subst = std::vector<std::pair<std::string, std::string>>;

void substitute(json& j, const Subst& subst) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        for (auto& [pat, rep] : subst)
            for (std::size_t at = s.find(pat); at != std::string::npos; at = s.find(pat, at + rep.size()))
                s.replace(at, pat.size(), rep);
        j = s;
    } else if (j.is_array() || j.is_object()) {
        for (auto& e : j) substitute(e, subst);
    }
}

vk::Color color_or(const json& node, const char* key, vk::Color fallback, Build& b) {
    auto it = node.find(key);
    if (it == node.end()) return fallback;
    if (it->is_string())
        if (auto c = parse_color(it->get<std::string>())) return *c;
    b.fail(std::string("\"") + key + "\" of \"" + node.value("name", std::string("?")) +
           "\" is not a colour");
    return fallback;
}

vk::GameObject* build_node(Build& b, const json& node, vk::GameObject* parent);

bool build_children(Build& b, const json& node, vk::GameObject* parent) {
    auto it = node.find("children");
    if (it == node.end()) return true;
    if (!it->is_array()) return b.fail("\"children\" must be a list");
    for (auto& child : *it) {
        if (auto rep = child.find("repeat"); rep != child.end()) {
            // One node stamped out several times: "{n}" counts from "from"; "{v}" is the entry of
            // "values", or "{v0}", "{v1}"... its items when the entry is a list.
            const json values = rep->value("values", json::array());
            int count = rep->value("count", static_cast<int>(values.size()));
            int from = rep->value("from", 1);
            float dx = rep->value("dx", 0.f), dy = rep->value("dy", 0.f);
            for (int k = 0; k < count; ++k) {
                json copy = child;
                copy.erase("repeat");
                Subst subst{{"{n}", std::to_string(from + k)}};
                if (k < static_cast<int>(values.size())) {
                    const json& v = values[static_cast<std::size_t>(k)];
                    if (v.is_array())
                        for (std::size_t i = 0; i < v.size(); ++i)
                            subst.emplace_back("{v" + std::to_string(i) + "}",
                                               v[i].is_string() ? v[i].get<std::string>() : v[i].dump());
                    else
                        subst.emplace_back("{v}", v.is_string() ? v.get<std::string>() : v.dump());
                }
                substitute(copy, subst);
                if (auto r = copy.find("rect"); r != copy.end() && r->is_array() && r->size() == 4) {
                    (*r)[0] = (*r)[0].get<float>() + dx * static_cast<float>(k);
                    (*r)[1] = (*r)[1].get<float>() + dy * static_cast<float>(k);
                }
                if (!build_node(b, copy, parent)) return false;
            }
        } else if (!build_node(b, child, parent)) {
            return false;
        }
    }
    return true;
}

vk::GameObject* build_node(Build& b, const json& node, vk::GameObject* parent) {
    if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) {
        b.fail("every node needs a \"name\"");
        return nullptr;
    }
    const std::string name = node["name"].get<std::string>();
    if (!b.in_template) {
        if (b.names.count(name)) {
            b.fail("the name \"" + name + "\" is used twice; scripts and lists find objects by name");
            return nullptr;
        }
    }
    vk::GameObject& obj = b.world.create(name, parent);
    if (!b.in_template) b.names[name] = &obj;
    vk::Rect rect{};
    if (auto r = node.find("rect"); r != node.end()) {
        if (!r->is_array() || r->size() != 4 || !(*r)[0].is_number() || !(*r)[1].is_number() ||
            !(*r)[2].is_number() || !(*r)[3].is_number()) {
            b.fail("\"rect\" of \"" + name + "\" must be [x, y, w, h]");
            return nullptr;
        }
        rect = {(*r)[0].get<float>(), (*r)[1].get<float>(), (*r)[2].get<float>(), (*r)[3].get<float>()};
    }
    auto* ur = obj.add<vk::UIRect>(rect);
    ur->layer = node.value("layer", 0);
    ur->modal = node.value("modal", false);
    if (node.contains("tag") && node["tag"].is_string()) obj.set_tag(node["tag"].get<std::string>());
    if (node.contains("fill") || node.contains("sprite")) {
        auto* img = obj.add<vk::UIImage>(node.value("sprite", std::string()));
        img->color = color_or(node, "fill", vk::Color{1, 1, 1, 1}, b);
        img->corner_radius = node.value("radius", 0.f);
        img->fill_amount = node.value("fill_amount", 1.f);
    }
    if (auto t = node.find("text"); t != node.end()) {
        auto* txt = obj.add<vk::UIText>(t->is_string() ? t->get<std::string>() : std::string());
        txt->font_size = node.value("size", 36.f);
        txt->color = color_or(node, "color", vk::Color{1, 1, 1, 1}, b);
        std::string align = node.value("align", std::string("left"));
        txt->align = align == "center"  ? vk::Align::Center
                     : align == "right" ? vk::Align::Right
                                        : vk::Align::Left;
    }
    if (auto in = node.find("input"); in != node.end()) {
        auto* input = obj.add<vk::UIInput>();
        if (in->is_object()) {
            input->placeholder = in->value("placeholder", std::string());
            input->password = in->value("password", false);
            input->max_length = in->value("max", static_cast<std::size_t>(64));
        }
    }
    if (auto btn = node.find("button"); btn != node.end()) {
        std::string handler = btn->is_string() ? btn->get<std::string>() : name;
        auto* button = obj.add<vk::UIButton>();
        button->interactable = node.value("interactable", true);
        if (b.handlers) {
            if (!b.handlers->count(handler)) {
                b.fail("button \"" + name + "\" calls \"" + handler + "\", which its panel does not have");
                return nullptr;
            }
        } else if (handler != "ChooseThisFlag" && !uimanager::FindHandler(handler)) {
            b.fail("button \"" + name + "\" calls \"" + handler + "\", which uimanager does not have");
            return nullptr;
        }
        b.buttons.push_back({button, handler});
    }
    if (auto sc = node.find("scroll"); sc != node.end()) {
        auto* scroll = obj.add<vk::UIScroll>();
        if (sc->is_object()) scroll->spacing = sc->value("spacing", 8.f);
        auto& content = b.world.create("Content", &obj);
        content.add<vk::UIRect>(vk::Rect{0, 0, rect.w, rect.h});
    }
    if (!build_children(b, node, &obj)) return nullptr;
    if (node.value("hidden", false)) obj.set_active(false);
    return &obj;
}

template <class T>
bool resolve(Build& b, const std::string& name, vk::Ref<T>& out, const char* what) {
    if (name.empty()) return true;
    auto it = b.names.find(name);
    if (it == b.names.end())
        return b.fail(std::string(what) + " names \"" + name + "\", which is not in the layout");
    if constexpr (std::is_same_v<T, vk::GameObject>) {
        out = it->second->ref();
    } else {
        auto* c = it->second->template get<T>();
        if (!c) return b.fail(std::string(what) + " needs \"" + name + "\" to carry the right element");
        out = c->template ref<T>();
    }
    return true;
}

template <class T>
bool resolve_list(Build& b, const std::vector<std::string>& names, std::vector<vk::Ref<T>>& out,
                  const char* what) {
    out.assign(names.size(), vk::Ref<T>());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!resolve(b, names[i], out[i], what)) return false;
    return true;
}

bool resolve_named_fields(Build& b, const ManagementContent& c, uimanager& ui) {
    auto name = [&](const char* field) {
        auto it = c.named.find(field);
        return it == c.named.end() ? std::string() : it->second;
    };
    return resolve(b, name("positionImage"), ui.positionImage, "positionImage") &&
           resolve(b, name("MoneyTxt"), ui.MoneyTxt, "MoneyTxt") &&
           resolve(b, name("EnergyTxt"), ui.EnergyTxt, "EnergyTxt") &&
           resolve(b, name("FansTxt"), ui.FansTxt, "FansTxt") &&
           resolve(b, name("NormalFrame"), ui.NormalFrame, "NormalFrame") &&
           resolve(b, name("RankedFrame"), ui.RankedFrame, "RankedFrame") &&
           resolve(b, name("TourneyFrame"), ui.TourneyFrame, "TourneyFrame") &&
           resolve(b, name("flagUI"), ui.flagUI, "flagUI") &&
           resolve(b, name("curLadderImage"), ui.curLadderImage, "curLadderImage") &&
           resolve(b, name("curLadderTxt"), ui.curLadderTxt, "curLadderTxt") &&
           resolve(b, name("DebuggerText"), ui.DebuggerText, "DebuggerText") &&
           resolve(b, name("TeamNotOk"), ui.TeamNotOk, "TeamNotOk") &&
           resolve(b, name("SureExit"), ui.SureExit, "SureExit") &&
           resolve(b, name("NoGems"), ui.NoGems, "NoGems") &&
           resolve(b, name("NoGold"), ui.NoGold, "NoGold") &&
           resolve(b, name("NoEnergy"), ui.NoEnergy, "NoEnergy") &&
           resolve(b, name("NoInternet"), ui.NoInternet, "NoInternet") &&
           resolve(b, name("ProfileNotice"), ui.ProfileNotice, "ProfileNotice") &&
           resolve(b, name("ProfileNoticeTxt"), ui.ProfileNoticeTxt, "ProfileNoticeTxt") &&
           resolve(b, name("instaGemDiag"), ui.instaGemDiag, "instaGemDiag") &&
           resolve(b, name("instaTrainTxt"), ui.instaTrainTxt, "instaTrainTxt") &&
           resolve(b, name("PlayerIconUI"), ui.PlayerIconUI, "PlayerIconUI") &&
           resolve(b, name("IconHolder"), ui.IconHolder, "IconHolder") &&
           resolve(b, name("FlagHolder"), ui.FlagHolder, "FlagHolder") &&
           resolve(b, name("CreateTeam"), ui.CreateTeamPanel, "CreateTeam");
}

void register_chooser_template(vk::World& world, const std::string& name, const json& node, bool is_icon) {
    world.register_template(name, [node, is_icon](vk::World& w) -> vk::GameObject* {
        Build b{w, {}, {}, {}, true};
        vk::GameObject* obj = build_node(b, node, nullptr);
        if (!obj) {
            std::fprintf(stderr, "velkarn: template: %s\n", b.error.c_str());
            return nullptr;
        }
        auto* fs = obj->add<flagscript>();
        fs->isIcon = is_icon;
        fs->flagImage = obj->get_in_children<vk::UIImage>()
                            ? obj->get_in_children<vk::UIImage>()->ref<vk::UIImage>()
                            : vk::Ref<vk::UIImage>();
        // The picture sits on the child named "Picture" when there is one.
        if (auto* pic = obj->find_child("Picture"))
            if (auto* img = pic->get<vk::UIImage>()) fs->flagImage = img->ref<vk::UIImage>();
        for (auto& pb : b.buttons)
            if (pb.handler == "ChooseThisFlag") {
                vk::Ref<flagscript> r = fs->ref<flagscript>();
                pb.button->on_click = [r] {
                    if (auto* f = r.get()) f->ChooseThisFlag();
                };
            }
        return obj;
    });
}

bool build_scene(vk::World& world, const std::shared_ptr<const ManagementContent>& content,
                 const ManagementOptions& options, bool attach_online, std::string& error) {
    const ManagementContent& c = *content;
    Build b{world, {}, {}, {}, false};

    vk::GameObject& manager = world.create("UIManager");
    auto* ui = manager.add<uimanager>();
    auto* heroes = manager.add<heroLists>();
    heroes->HeroListTop = c.heroes.at("Top");
    heroes->HeroListJung = c.heroes.at("Jung");
    heroes->HeroListMid = c.heroes.at("Mid");
    heroes->HeroListSupp = c.heroes.at("Supp");
    heroes->HeroListADC = c.heroes.at("ADC");

    json canvas = c.canvas;
    canvas["name"] = "Canvas";
    if (!canvas.contains("rect")) canvas["rect"] = json::array({0, 0, 1920, 1080});
    if (!build_node(b, canvas, nullptr)) {
        error = b.error;
        return false;
    }
    register_chooser_template(world, c.flag_button_template, c.templates.at(c.flag_button_template), false);
    register_chooser_template(world, c.icon_button_template, c.templates.at(c.icon_button_template), true);

    ui->content = content;
    ui->ServerURL = options.server_url;
    ui->isAndroid = c.is_android;
    ui->EnergyGain = c.tuning.energy_gain;
    ui->CountryFlags = c.flags;
    ui->AllPlayerIcons = c.portraits;
    ui->RankIcons = c.rank_icons;
    ui->RankFrames = c.rank_frames;
    ui->RankNames = c.rank_names;
    ui->RankColors = c.rank_colors;
    ui->positionSprites = c.position_sprites;
    ui->TMAStrategies = c.tma_strategies;
    ui->J1Strategy = c.j1_strategy;
    ui->J2Strategy = c.j2_strategy;
    ui->SStrategy = c.s_strategy;
    ui->TeamStrategy = c.team_strategy;
    ui->sounds = c.sounds;
    ui->music = c.music;
    ui->FlagButtonTemplate = c.flag_button_template;
    ui->IconButtonTemplate = c.icon_button_template;
    for (auto* list : {&ui->TopStatTimers, &ui->JungStatTimers, &ui->MidStatTimers, &ui->SuppStatTimers,
                       &ui->ADCStatTimers, &ui->TTopStatTimers, &ui->TJungStatTimers, &ui->TMidStatTimers,
                       &ui->TSuppStatTimers, &ui->TADCStatTimers})
        list->assign(7, 1'000'000'000.f);

    bool ok = resolve_list(b, c.panels, ui->UIList, "panels") &&
              resolve_list(b, c.texts, ui->UITexts, "texts") &&
              resolve_list(b, c.sprites, ui->UISprites, "sprites") &&
              resolve_list(b, c.inputs, ui->UIInputFields, "inputs") &&
              resolve_list(b, c.player_icons, ui->PlayerIcons, "player_icons") &&
              resolve_list(b, c.player_icon_holders, ui->PlayerIconsHolders, "player_icon_holders") &&
              resolve_list(b, c.stat_loading, ui->statLoadingUI, "stat_loading") &&
              resolve_list(b, c.stat_load_images, ui->statLoadImages, "stat_load_images") &&
              resolve_list(b, c.stat_load_texts, ui->statLoadTxt, "stat_load_texts") &&
              resolve_list(b, c.tourney_ui, ui->TourneyUI, "tourney_ui") && resolve_named_fields(b, c, *ui);
    if (!ok) {
        error = b.error;
        return false;
    }
    vk::Ref<uimanager> self = ui->ref<uimanager>();
    for (auto& pb : b.buttons) {
        const uimanager::Handler* h = uimanager::FindHandler(pb.handler);
        if (!h) continue;
        pb.button->on_click = [self, fn = *h] {
            if (auto* u = self.get()) fn(*u);
        };
    }
    ui->online = options.online_port ? options.online_port(manager) : make_component_online_port(manager);
    if (attach_online) {
        std::string online_error;
        if (!velkarn::online::attach_online_components(world, manager, &online_error))
            std::fprintf(stderr, "velkarn: online panels: %s\n", online_error.c_str());
    }
    // The market, history, achievements, settings and shop, tutorial and the daily bonus.
    if (std::string e; !build_extras_ui(world, *b.names.at("Canvas"), manager, &e))
        std::fprintf(stderr, "velkarn: %s\n", e.c_str());
    return true;
}

}  // namespace

vk::GameObject* build_layout(vk::World& world, const json& node, vk::GameObject* parent,
                             const LayoutHandlers& handlers, std::string& error) {
    Build b{world, {}, {}, {}, false, &handlers};
    vk::GameObject* root = build_node(b, node, parent);
    if (!root) {
        error = b.error;
        return nullptr;
    }
    for (auto& pb : b.buttons) pb.button->on_click = handlers.at(pb.handler);
    return root;
}

bool register_management_scene(vk::World& world, const ManagementOptions& options, std::string* error) {
    std::string err;
    const std::string dir =
        (options.assets_dir.empty() ? vk::assets_dir() : options.assets_dir) + "/management";
    auto loaded = load_management_content(dir, err);
    if (loaded) {
        // Build once into a scratch world so a broken layout is reported now, not at the first load.
        auto content = std::make_shared<const ManagementContent>(std::move(*loaded));
        vk::World scratch;
        bool built = false;
        scratch.add_scene(kManagementScene,
                          [&](vk::World& w) { built = build_scene(w, content, options, false, err); });
        scratch.load_scene_now(kManagementScene);
        if (built) {
            world.add_scene(kManagementScene, [content, options](vk::World& w) {
                std::string e;
                if (!build_scene(w, content, options, options.attach_online, e))
                    std::fprintf(stderr, "velkarn: %s\n", e.c_str());
            });
            return true;
        }
    }
    if (error) *error = err;
    std::fprintf(stderr, "velkarn: management scene not available: %s\n", err.c_str());
    return false;
}

bool register_management_scene(vk::World& world) {
    return register_management_scene(world, ManagementOptions{});
}

}  // namespace velkarn::management
