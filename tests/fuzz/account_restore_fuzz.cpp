// The log-in reply through the log-in itself, into a memory profile: whatever the server sends
// after a matching password, the profile afterwards holds either nothing of it or values the game
// can use (numbers in the server's ranges, finite floats, acceptable names, 21-digit stat strings),
// and the account upload that follows sends them without overflow.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_world.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/server_sync.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Rig rig;
    // The password matches: the reply's own fields are what is on trial.
    rig.http.text = "pw;" + text;
    rig.store.set_int("AutoLogIn", 1);
    rig.store.set_string("AutoEmail", "fox@example.org");
    rig.store.set_string("AutoPassword", "pw");
    rig.world->add_scene(0, [](vk::World& w) {
        auto& ui = w.create("UIManager");
        ui.add<velkarn::online::AccountManager>();
        ui.add<velkarn::online::ServerDataUpdate>();
    });
    rig.world->load_scene_now(0);
    rig.frames(3);
    if (rig.store.get_int("IsLoggedIn") != 1) {
        for (const char* k :
             {"MyTeamName", "MyFlag", "MyTopName", "MyGems", "MyGold", "MyTeamRank", "TournamentLevel"})
            if (rig.store.ints.count(k) || rig.store.floats.count(k) || rig.store.strings.count(k))
                std::abort();
    }
    fuzz::require_clean(rig.store);
    // What was restored goes back up as it is (with the session token of field 13, when there is one).
    auto* sync = rig.world->find("UIManager")->get<velkarn::online::ServerDataUpdate>();
    sync->start_routine(sync->UpdateAccount());
    rig.frames(2);
    fuzz::require_clean(rig.store);
    return 0;
}
