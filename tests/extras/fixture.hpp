/*
 * Builds a small stand-alone main screen for the extras tests and gives them helpers to press
 * buttons and look up objects. A test constructs Screen, fills the store or sets the device day,
 * and then calls load, which builds the scene, wakes it and runs one frame. Values the extras read
 * while starting must be in the store before load.
 */
#pragma once
// A main screen with the extras built in, on a memory profile, recorded audio and a settable device.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "velkarn/engine/services.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/management/extras_ui.hpp"
#include "velkarn/management/uimanager.hpp"

namespace extras_test {

struct Screen {
    // The services come before world because members are destroyed in reverse order and the world
    // keeps pointers to them.
    vk::MemoryStore store;
    vk::RecordingAudio audio;
    vk::HeadlessPlatform platform;
    vk::OfflineHttpClient http;
    vk::World world;
    velkarn::management::uimanager* ui = nullptr;
    // Both are set while the scene is built. load does not assert anything, so a test that depends
    // on the build should check built and print error.
    std::string error;
    bool built = false;

    explicit Screen(std::uint64_t seed = 7) : world(seed) {
        // Stores addresses of members, so a Screen must not be copied or moved. A test may point
        // services().store elsewhere, as long as it does so before load.
        world.services() = vk::Services{&store, &audio, &http, &platform};
    }

    // Builds the scene and runs its first frame.
    void load() {
        world.add_scene(0, [this](vk::World& w) {
            auto& canvas = w.create("Canvas");
            canvas.add<vk::UIRect>(vk::Rect{0, 0, 1920, 1080});
            auto& m = w.create("UIManager");
            ui = m.add<velkarn::management::uimanager>();
            // The ten lists are filled by hand, seven entries each. At 1e9 neighbouring floats lie
            // 64 apart, so taking a frame's fraction of a second off would leave the value
            // unchanged.
            for (auto* l : {&ui->TopStatTimers, &ui->JungStatTimers, &ui->MidStatTimers, &ui->SuppStatTimers,
                            &ui->ADCStatTimers, &ui->TTopStatTimers, &ui->TJungStatTimers,
                            &ui->TMidStatTimers, &ui->TSuppStatTimers, &ui->TADCStatTimers})
                l->assign(7, 1e9f);
            for (const char* n : {"NoGems", "NoGold"}) {
                // Both panels are created active. A test that wants to see one being opened has to
                // hide it first.
                auto& p = w.create(n, &canvas);
                p.add<vk::UIRect>();
                (std::string(n) == "NoGems" ? ui->NoGems : ui->NoGold) = p.ref();
            }
            // The players panel and the status line the extras talk to.
            ui->UIList.resize(34);
            auto& players = w.create("PlayersPanel", &canvas);
            players.add<vk::UIRect>();
            // With 34 entries the highest index is 33, the panel the market tests open.
            ui->UIList[9] = players.ref();
            auto& status = w.create("DebuggerText", &canvas);
            status.add<vk::UIRect>();
            ui->DebuggerText = status.add<vk::UIText>()->ref<vk::UIText>();
            velkarn::management::ExtrasContent c;
            // The && skips building when the content did not load, so error keeps the loader's
            // reason.
            built = velkarn::management::load_extras_content(VELKARN_TEST_ASSETS_DIR, c, error) &&
                    velkarn::management::build_extras_ui(w, canvas, m, c, &error);
        });
        world.load_scene_now(0);
        world.run_frames(1);
    }

    // A user press on a shown, usable button; false when there is none to press.
    bool click(const std::string& name) {
        // find skips inactive objects, so a button on a hidden panel cannot be pressed here; show
        // the panel first.
        vk::GameObject* o = world.find(name);
        auto* b = o ? o->get<vk::UIButton>() : nullptr;
        bool ran = b && b->press();
        // Runs even when nothing was pressed, so that effects left for the end of a frame are
        // visible to the caller.
        world.run_frames(1);
        return ran;
    }
    // Null means hidden or not there at all; use world.find_any to tell the two apart.
    vk::GameObject* shown(const std::string& name) { return world.find(name); }
    // Looks on the manager object, active or not, and gives null if it lacks such a component.
    template <class T>
    T* comp() {
        vk::GameObject* m = world.find_any("UIManager");
        return m ? m->get<T>() : nullptr;
    }
    // Writes to the store member, not to services().store; a test that swapped the store has to
    // copy the values across. Gems, gold and the rest can be overwritten afterwards.
    void new_team() {
        store.set_string("MyTeamName", "Harbor Lights");
        const char* names[5] = {"Ama", "Bex", "Cor", "Dun", "Eli"};
        for (int i = 0; i < 5; ++i) {
            // Keys are "My", the role and the field: the first role's name is stored as MyTopName.
            std::string my = std::string("My") + velkarn::management::kRoles[i];
            store.set_string(my + "Name", names[i]);
            // Twenty-one zeros are seven stat fields of three digits.
            store.set_string(my + "Stats", "000000000000000000000");
            store.set_int(my + "Exp", 100);
            store.set_int(my + "Age", 18);
        }
        store.set_int("MyTeamRank", 100);
        store.set_int("MyGems", 5);
        store.set_float("MyGold", 2000.f);
        store.set_float("MyEnergy", 100.f);
        store.set_int("MyFans", 50);
    }
};

}  // namespace extras_test
