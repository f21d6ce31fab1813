#pragma once
// The settings panel's two volumes and the seven interface sounds.
#include <string>
#include <vector>

#include "velkarn/engine/world.hpp"

namespace velkarn::management {

class uimanager;

inline constexpr int kInterfaceSounds = 7;
// The clip names; the window synthesises them, nothing is read from files.
inline constexpr const char* kInterfaceClips[kInterfaceSounds] = {
    "ui_click", "ui_confirm", "ui_back", "ui_reward", "ui_denied", "ui_open", "ui_purchase"};

// 0 to 100 in steps of 10; from 100 (or above) back to 0.
int next_volume(int volume);

class SettingsSounds : public vk::Component {
  public:
    void start() override;

    void ChangeSoundsVolume();
    void ChangeMusicVolume();
    void ASound1() { PlaySound(1); }
    void ASound2() { PlaySound(2); }
    void ASound3() { PlaySound(3); }
    void ASound4() { PlaySound(4); }
    void ASound5() { PlaySound(5); }
    void ASound6() { PlaySound(6); }
    void ASound7() { PlaySound(7); }
    // Sound k (1 to 7) once, at the UIManager object, at the sounds volume.
    void PlaySound(int k);

    static const std::vector<std::pair<std::string, void (SettingsSounds::*)()>>& Handlers();

  private:
    uimanager* ui() const;
};

}  // namespace velkarn::management
