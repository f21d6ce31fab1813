/*
 * Steps the sound and music volumes held by the screen's uimanager and plays interface clips at
 * the sound volume. Handlers pairs names with methods; a volume handler changes the manager's
 * value, stores it under the same name and plays clip 1. The manager is looked up at each call,
 * and without one these steps are skipped.
 */
#include "velkarn/management/settings_sounds.hpp"

#include <algorithm>

#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

// Steps by 10 and wraps from 100 to 0: 95 gives 100, not 105.
int next_volume(int volume) {
    return volume < 100 ? std::min(volume + 10, 100) : 0;
}

const std::vector<std::pair<std::string, void (SettingsSounds::*)()>>& SettingsSounds::Handlers() {
    static const std::vector<std::pair<std::string, void (SettingsSounds::*)()>> h = {
        {"ChangeSoundsVolume", &SettingsSounds::ChangeSoundsVolume},
        {"ChangeMusicVolume", &SettingsSounds::ChangeMusicVolume},
        {"ASound1", &SettingsSounds::ASound1},
        {"ASound2", &SettingsSounds::ASound2},
        {"ASound3", &SettingsSounds::ASound3},
        {"ASound4", &SettingsSounds::ASound4},
        {"ASound5", &SettingsSounds::ASound5},
        {"ASound6", &SettingsSounds::ASound6},
        {"ASound7", &SettingsSounds::ASound7},
    };
    return h;
}

uimanager* SettingsSounds::ui() const {
    return get<uimanager>();
}

void SettingsSounds::start() {
    // The screen's list may name fewer clips than the seven; the rest are ours.
    if (auto* u = ui())
        for (std::size_t i = u->sounds.size(); i < kInterfaceSounds; ++i)
            u->sounds.push_back(kInterfaceClips[i]);
}

void SettingsSounds::ChangeSoundsVolume() {
    auto* u = ui();
    if (!u) return;
    u->soundsVolume = next_volume(u->soundsVolume);
    world().store().set_int("soundsVolume", u->soundsVolume);
    // Played after the change, so the click is heard at the new volume.
    PlaySound(1);
}

void SettingsSounds::ChangeMusicVolume() {
    auto* u = ui();
    if (!u) return;
    u->musicVolume = next_volume(u->musicVolume);
    world().store().set_int("musicVolume", u->musicVolume);
    PlaySound(1);
}

void SettingsSounds::PlaySound(int k) {
    auto* u = ui();
    if (!u || k < 1 || k > kInterfaceSounds) return;
    const auto i = static_cast<std::size_t>(k - 1);
    // k counts from 1, the list from 0. The built-in clip covers a list that start has not filled
    // yet.
    const std::string clip = i < u->sounds.size() ? u->sounds[i] : kInterfaceClips[i];
    world().audio().play_clip_at(clip, object().position(), static_cast<float>(u->soundsVolume) / 100.f);
}

}  // namespace velkarn::management
