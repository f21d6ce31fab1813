// The merge of the device's unsent changes onto the server's copy at a log-in.
#include <gtest/gtest.h>

#include <functional>

#include "velkarn/engine/services.hpp"
#include "velkarn/online/account_copy.hpp"

namespace {

using velkarn::wire::AccountReply;

// The confirmed copy that each side starts from. Device, server and expected result are edits of
// fresh copies of it, so a field that no edit touches is equal on all sides and must come through
// the merge unchanged.
AccountReply base() {
    AccountReply a;
    a.team_name = "Blue Kites";
    a.flag = 3;
    a.names = {"Ari", "Bo", "Cy", "Di", "Ed"};
    a.icons = {1, 2, 3, 4, 5};
    a.stats.fill("000000000000000000000");
    a.exp = {100, 100, 100, 100, 100};
    a.gems = 5;
    a.energy = 90;
    a.gold = 2000;
    a.fans = 50;
    a.rank = 100;
    a.tournament_level = 0;
    return a;
}

using Edit = std::function<void(AccountReply&)>;
AccountReply with(const Edit& e) {
    AccountReply a = base();
    e(a);
    return a;
}

// Amounts merge as server plus (device minus base). Gold: 1800 + (2012.5 - 2000) = 1812.5; rank:
// 130 + (108 - 100) = 138. Sums out of range are held at the limit: energy 100 + (100 - 90) would
// be 110 and stays 100, fans 20 + (0 - 50) would be -30 and become 0. In the stat strings, points
// at different positions both stay; the claimed lists join into one, in ascending order.
TEST(AccountCopy, TheDevicesUnsentChangesGoOnTopOfTheServersCopy) {
    struct Case {
        const char* what;
        Edit device;  // what the device did since the confirmed copy
        Edit server;  // what another device did meanwhile
        Edit want;
    };
    // A side with this edit still equals base(), so it adds no difference to the merge.
    const Edit none = [](AccountReply&) {};
    const std::vector<Case> cases = {
        {"nothing unsent: the server's match stands", none,
         [](AccountReply& a) {
             a.rank = 115, a.fans = 260, a.exp = {180, 180, 180, 180, 180};
         },
         [](AccountReply& a) {
             a.rank = 115, a.fans = 260, a.exp = {180, 180, 180, 180, 180};
         }},
        {"both spent and earned: amounts add", [](AccountReply& a) { a.gems = 2, a.gold = 2012.5; },
         [](AccountReply& a) { a.gems = 9, a.gold = 1800; },
         [](AccountReply& a) { a.gems = 6, a.gold = 1812.5; }},
        {"a point trained here and one there: both stay",
         [](AccountReply& a) { a.stats[1] = "001000000000000000000"; },
         [](AccountReply& a) { a.stats[1] = "000000000000000000002"; },
         [](AccountReply& a) { a.stats[1] = "001000000000000000002"; }},
        {"a stats reset here lowers what there is",
         [](AccountReply& a) { a.stats[0] = "000000000000000000000"; },
         [](AccountReply& a) { a.stats[0] = "000000000000000000001"; },
         [](AccountReply& a) { a.stats[0] = "000000000000000000001"; }},
        {"a renamed player here, a new portrait there", [](AccountReply& a) { a.names[2] = "Cyra"; },
         [](AccountReply& a) { a.icons[2] = 9; },
         [](AccountReply& a) { a.names[2] = "Cyra", a.icons[2] = 9; }},
        {"energy never past what either had above the cap", [](AccountReply& a) { a.energy = 100; },
         [](AccountReply& a) { a.energy = 100; }, [](AccountReply& a) { a.energy = 100; }},
        {"a match won here, one there: both count", [](AccountReply& a) { a.rank = 108; },
         [](AccountReply& a) { a.rank = 130; }, [](AccountReply& a) { a.rank = 138; }},
        {"fans lost here beyond what there is: none, not fewer", [](AccountReply& a) { a.fans = 0; },
         [](AccountReply& a) { a.fans = 20; }, [](AccountReply& a) { a.fans = 0; }},
        {"a tournament level won here", [](AccountReply& a) { a.tournament_level = 1; }, none,
         [](AccountReply& a) { a.tournament_level = 1; }},
        {"an achievement paid here, others there: all stay paid", [](AccountReply& a) { a.claimed = "4"; },
         [](AccountReply& a) { a.claimed = "1,9"; }, [](AccountReply& a) { a.claimed = "1,4,9"; }},
    };
    // merge_account takes the device, the base and the server in that order. The whole reply is
    // compared, not just the field the case is about.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(velkarn::online::merge_account(with(c.device), base(), with(c.server)), with(c.want));
    }
}

// merge_base chooses the copy that the device's changes are measured from: the sent copy when the
// server's equals it, otherwise the confirmed one.
TEST(AccountCopy, ASentCopyTheServerHoldsIsTheBaseEvenWithoutItsConfirmation) {
    vk::MemoryStore store;
    velkarn::online::keep_confirmed(store, base());
    const AccountReply sent = with([](AccountReply& a) { a.energy = 80; });  // the queue took 10
    velkarn::online::note_sent(store, sent);
    // The reply was lost with the scene change; the server took it all the same.
    const auto from_server = velkarn::online::merge_base(store, sent);
    // Fatal on purpose: the result is dereferenced next.
    ASSERT_TRUE(from_server);
    EXPECT_EQ(*from_server, sent);
    // Measured from the sent copy: 80 + (80.5 - 80) = 80.5. Measured from the confirmed 90 it
    // would be 80 + (80.5 - 90) = 70.5, with the ten spent twice.
    const AccountReply device = with([](AccountReply& a) { a.energy = 80.5; });
    EXPECT_EQ(velkarn::online::merge_account(device, *from_server, sent).energy, 80.5)
        << "taken once, not twice";
    // A server copy that is none of them: the confirmed copy is the base.
    const auto other = velkarn::online::merge_base(store, with([](AccountReply& a) { a.rank = 140; }));
    // Rank 140 is in neither the confirmed copy nor the sent one, so nothing matches and the
    // confirmed copy is used.
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, base());
}

}  // namespace
