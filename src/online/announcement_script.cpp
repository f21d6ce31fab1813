#include "velkarn/online/announcement_script.hpp"

#include "velkarn/wire/names.hpp"

namespace velkarn::online {

void AnnouncementScript::start() {
    needsNotifications = true;
    Announcements.clear();
}

void AnnouncementScript::fixed_update() {
    // Summed in double with a microsecond of slack: five float steps of 0.02 s add to less than
    // 0.1, which would hold every character for a sixth step.
    Timer += world().time().delta;
    if (Timer < kStepSeconds - 1e-6) return;
    if (!Announcements.empty()) {
        // One UTF-8 character, not one byte: a name with an accent must not show broken bytes.
        std::size_t n = 1;
        while (n < Announcements.size() && (static_cast<unsigned char>(Announcements[n]) & 0xC0) == 0x80) ++n;
        Announcements.erase(0, n);
        if (auto* t = AnnouncementUI.get()) t->text = Announcements;
        Timer = 0;
        needsNotifications = true;
    } else if (needsNotifications) {
        needsNotifications = false;
        start_routine(GetNotifications());
    }
}

vk::Routine AnnouncementScript::GetNotifications() {
    auto pending = world().http().get(Url);
    const vk::HttpReply reply = co_await pending;
    // One line under the main screen: whatever arrived is shown as valid text on one line.
    Announcements = wire::one_line_text(reply.text);
}

}  // namespace velkarn::online
