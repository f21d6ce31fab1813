// The server clock's reply through the clock itself, after a saved reading: whatever the server
// sends, the gains written to the profile are finite, energy stays at most 100, and a reply the
// clock cannot read changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_world.hpp"
#include "velkarn/economy/time_manager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velkarn::economy::TimeManager;
    fuzz::Rig rig;
    rig.http.text.assign(reinterpret_cast<const char*>(data), size);
    rig.store.set_float("MyGold", 2000.f);
    rig.store.set_float("MyEnergy", 40.f);
    rig.store.set_int("MyFans", 390);
    rig.store.set_string("_currentDate", "06-15-2026");
    rig.store.set_string("_currentTime", "12:00:00");
    rig.world->add_scene(0, [](vk::World& w) { w.create("TimeManager").add<TimeManager>(); });
    rig.world->load_scene_now(0);
    auto* tm = rig.world->find("TimeManager")->get<TimeManager>();
    tm->_url = "http://127.0.0.1:1/Velkarn/time.php";
    tm->LoggedIn = true;
    tm->StartItUp();
    tm->DoStartup();
    rig.frames(3);
    fuzz::require_clean(rig.store);
    if (rig.store.get_float("MyEnergy") > 100.f) std::abort();
    const bool read = velkarn::economy::parse_server_time(tm->_currentDate, tm->_currentTime).has_value();
    if (!read && (rig.store.get_float("MyGold") != 2000.f || rig.store.get_float("MyEnergy") != 40.f))
        std::abort();
    return 0;
}
