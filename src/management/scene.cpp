// Builds the main screen from its content: the UI tree under "Canvas", the chooser templates, the
// "UIManager" object with uimanager and its companions, and every index list resolved by name.
#include "velkarn/management/scene.hpp"
#include "velkarn/management/stat_tips.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/management/content.hpp"
#include "velkarn/management/extras_ui.hpp"
#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

using nlohmann::json;

namespace {

using Build = vk::UiTreeBuilder;

// A button's handler on the main screen: uimanager's, or the chooser's own.
bool known_handler(const std::string& handler) {
    // ChooseThisFlag belongs to flagscript and is wired in register_chooser_template, so it is not
    // in uimanager's table and has to be let through by name.
    return handler == "ChooseThisFlag" || uimanager::FindHandler(handler) != nullptr;
}

// Turns a layout name into a ref to the object itself or to its component of type T. A failure
// goes through b.fail, so the caller finds the reason in b.error().
template <class T>
bool resolve(Build& b, const std::string& name, vk::Ref<T>& out, const char* what) {
    // An empty name marks a slot the content leaves unused: the ref stays as it was and this
    // counts as success.
    if (name.empty()) return true;
    auto it = b.names().find(name);
    if (it == b.names().end())
        return b.fail(std::string(what) + " names \"" + name + "\", which is not in the layout");
    // A GameObject is the thing found, not a component on it, so it must not go through get<T>().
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
    // Sized before anything is resolved, so entry i of the content always lands at index i. Code
    // addresses these lists by fixed number, such as Text(41) in the queue, and an unnamed entry
    // must leave a null ref there rather than shift the later ones down.
    out.assign(names.size(), vk::Ref<T>());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!resolve(b, names[i], out[i], what)) return false;
    return true;
}

bool resolve_named_fields(Build& b, const ManagementContent& c, uimanager& ui) {
    // A field the content does not mention becomes an empty name, which resolve accepts, so the
    // field stays null and its users have to test it. A name that is given but not in the layout
    // fails the whole build.
    auto name = [&](const char* field) {
        auto it = c.named.find(field);
        return it == c.named.end() ? std::string() : it->second;
    };
    // The chain stops at the first failure, so b.error() tells about that field and the ones after
    // it stay unresolved.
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

// The node is captured by value because the factory runs later, each time the template is
// instantiated, and must not depend on the caller's json still being there.
void register_chooser_template(vk::World& world, const std::string& name, const json& node, bool is_icon) {
    world.register_template(name, [node, is_icon](vk::World& w) -> vk::GameObject* {
        Build b(w, known_handler);
        b.set_in_template(true);
        vk::GameObject* obj = b.build(node, nullptr);
        if (!obj) {
            // There is no error string to fill this late, so the reason is printed and the null
            // result tells the caller.
            std::fprintf(stderr, "velkarn: template: %s\n", b.error().c_str());
            return nullptr;
        }
        auto* fs = obj->add<flagscript>();
        fs->isIcon = is_icon;
        // First choice is whatever image the search through the children finds; the lookup below
        // replaces it when a "Picture" child carries an image of its own.
        fs->flagImage = obj->get_in_children<vk::UIImage>()
                            ? obj->get_in_children<vk::UIImage>()->ref<vk::UIImage>()
                            : vk::Ref<vk::UIImage>();
        // The picture sits on the child named "Picture" when there is one.
        if (auto* pic = obj->find_child("Picture"))
            if (auto* img = pic->get<vk::UIImage>()) fs->flagImage = img->ref<vk::UIImage>();
        for (auto& pb : b.buttons())
            if (pb.handler == "ChooseThisFlag") {
                // The click holds a ref, not the raw pointer, so a press that comes after the
                // button's script is gone does nothing.
                vk::Ref<flagscript> r = fs->ref<flagscript>();
                pb.button->on_click = [r] {
                    if (auto* f = r.get()) f->ChooseThisFlag();
                };
            }
        return obj;
    });
}

// Fills one world with the main screen. The order matters: the layout is built first, then the
// lists are resolved against its names, then clicks are wired, and the online port and extra parts
// come last, when uimanager is already filled. False means error holds the reason and the world is
// left half built.
bool build_scene(vk::World& world, const std::shared_ptr<const ManagementContent>& content,
                 const ManagementOptions& options, bool attach_parts, std::string& error) {
    const ManagementContent& c = *content;
    Build b(world, known_handler);

    vk::GameObject& manager = world.create("UIManager");
    auto* ui = manager.add<uimanager>();
    auto* heroes = manager.add<heroLists>();
    // at() throws on a missing key, so the content must carry all five roles by the time it gets
    // here.
    heroes->HeroListTop = c.heroes.at("Top");
    heroes->HeroListJung = c.heroes.at("Jung");
    heroes->HeroListMid = c.heroes.at("Mid");
    heroes->HeroListSupp = c.heroes.at("Supp");
    heroes->HeroListADC = c.heroes.at("ADC");

    // A copy, since the content is const and shared by every later load. The name is forced
    // because the extras below and the stat tips both look for "Canvas".
    json canvas = c.canvas;
    canvas["name"] = "Canvas";
    if (!canvas.contains("rect")) canvas["rect"] = json::array({0, 0, 1920, 1080});
    // Fills b.names() and b.buttons(), which the resolving and click wiring further down read.
    if (!b.build(canvas, nullptr)) {
        error = b.error();
        return false;
    }
    // The last argument becomes flagscript's isIcon: false for the flag buttons, true for the
    // portrait ones.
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
    // Ten lists, two for each of the five roles, with one timer for each of the seven stats. The
    // huge value means idle and equals kIdleTimer in the shop panel, so change both together.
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
        error = b.error();
        return false;
    }
    // Each click captures this ref, so a button that outlives uimanager does nothing.
    vk::Ref<uimanager> self = ui->ref<uimanager>();
    for (auto& pb : b.buttons()) {
        const uimanager::Handler* h = uimanager::FindHandler(pb.handler);
        // ChooseThisFlag passes known_handler but has no entry in uimanager's table, so such a
        // button gets no click here.
        if (!h) continue;
        pb.button->on_click = [self, fn = *h] {
            if (auto* u = self.get()) fn(*u);
        };
    }
    // The option is a factory, called with the manager so the port can find components on it.
    // Without one, online stays unset, which is why QueueStep and ToNextScene test it.
    if (options.online_port) ui->online = options.online_port(manager);
    // The trial build passes false, so the caller's parts are attached only in the real world.
    if (attach_parts && options.attach_parts) options.attach_parts(world, manager);
    // The market, history, achievements, settings and shop, tutorial and the daily bonus.
    if (std::string e; !build_extras_ui(world, *b.names().at("Canvas"), manager, &e))
        std::fprintf(stderr, "velkarn: %s\n", e.c_str());
    // Still a success when the extras failed: that is printed, and the main screen works without
    // them.
    return true;
}

}  // namespace

// Returns true only once the content has loaded and a trial build has succeeded; otherwise the
// scene is not added to the world at all.
bool register_management_scene(vk::World& world, const ManagementOptions& options, std::string* error) {
    std::string err;
    const std::string dir =
        (options.assets_dir.empty() ? vk::assets_dir() : options.assets_dir) + "/management";
    auto loaded = load_management_content(dir, err);
    if (loaded) {
        // Build once into a scratch world so a broken layout is reported now, not at the first load.
        auto content = std::make_shared<const ManagementContent>(std::move(*loaded));
        vk::World scratch;
        // Stays false unless the scene function runs and succeeds. Capturing locals by reference
        // is fine here because the scratch scene is loaded before they go out of scope.
        bool built = false;
        scratch.add_scene(kManagementScene,
                          [&](vk::World& w) { built = build_scene(w, content, options, false, err); });
        scratch.load_scene_now(kManagementScene);
        if (built) {
            // This one runs long after the function has returned, so content and options are
            // captured by value. Each load rebuilds the screen from the same parsed content
            // without reading the disk again.
            world.add_scene(kManagementScene, [content, options](vk::World& w) {
                std::string e;
                if (!build_scene(w, content, options, true, e))
                    std::fprintf(stderr, "velkarn: %s\n", e.c_str());
            });
            // Comes after add_scene and does not change the result: without its tips the screen is
            // still usable.
            if (std::string e; !register_stat_tips(world, dir, &e))
                std::fprintf(stderr, "velkarn: no stat tips: %s\n", e.c_str());
            return true;
        }
    }
    // Reached by both a failed load and a failed trial build, each of which has filled err.
    if (error) *error = err;
    std::fprintf(stderr, "velkarn: management scene not available: %s\n", err.c_str());
    return false;
}

bool register_management_scene(vk::World& world) {
    return register_management_scene(world, ManagementOptions{});
}

}  // namespace velkarn::management
