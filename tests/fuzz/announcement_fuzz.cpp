// The news ticker on any reply: it shows the reply, made valid UTF-8 on one line, losing one
// character at a time (never broken UTF-8 or a control character, never anything that is not a
// tail of that line), runs out in at most one step a byte, then fetches again; it writes nothing
// to the profile.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_world.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/online/announcement_script.hpp"
#include "velkarn/wire/names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velkarn::online::AnnouncementScript;
    fuzz::Rig rig;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    rig.http.text = reply;
    rig.world->add_scene(0, [](vk::World& w) {
        auto* text = w.create("Ticker").add<vk::UIText>();
        auto* news = w.create("News").add<AnnouncementScript>();
        news->Url = "http://127.0.0.1:1/Velkarn/checknotification.php";
        news->AnnouncementUI = text->ref<vk::UIText>();
    });
    rig.world->load_scene_now(0);
    auto* shown = rig.world->find("Ticker")->get<vk::UIText>();
    const std::string line = velkarn::wire::one_line_text(reply);
    // A fifth of a second a frame: at least one character a frame.
    const std::size_t bound = size + 8;
    std::size_t frame = 0;
    for (; frame < bound && rig.http.requests < 2; ++frame) {
        rig.world->step(0.2);
        const std::string& t = shown->text;
        if (t.size() > line.size() || line.compare(line.size() - t.size(), t.size(), t) != 0) std::abort();
        if (velkarn::wire::has_control_chars(t)) std::abort();  // also false for broken UTF-8
    }
    if (!line.empty() && rig.http.requests < 2) std::abort();  // it hung on the text
    if (!rig.store.ints.empty() || !rig.store.floats.empty() || !rig.store.strings.empty()) std::abort();
    return 0;
}
