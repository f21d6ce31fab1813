#pragma once
// The one-line news ticker: fetches a text and shows it losing one character every tenth of a second.
#include <string>

#include "velkarn/engine/routine.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::online {

class AnnouncementScript : public vk::Component {
  public:
    std::string Announcements;
    vk::Ref<vk::UIText> AnnouncementUI;
    double Timer = 0;  // seconds since the last character step
    static constexpr double kStepSeconds = 0.1;
    bool needsNotifications = false;
    std::string Url;  // base URL + the announcement path

    void start() override;
    void fixed_update() override;
    vk::Routine GetNotifications();
};

}  // namespace velkarn::online
