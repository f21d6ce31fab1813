// Team creation: the flag and portrait choosers, the check and the new team's starting keys.
#include <algorithm>
#include <cmath>
#include <string>

#include "velkarn/management/content.hpp"
#include "velkarn/management/text_format.hpp"
#include "velkarn/management/uimanager.hpp"
#include "velkarn/vocab/keys.hpp"
#include "velkarn/wire/endpoints.hpp"

namespace velkarn::management {

namespace {
// One billion has an exact float value (512 times 1,953,125), so a reader can compare a stored
// timer with it directly.
constexpr float kIdle = 1'000'000'000.f;
constexpr const char* kNewStats = "000000000000000000000";

void build_chooser(uimanager& ui, const std::string& templ, const std::vector<std::string>& pictures,
                   vk::GameObject* holder) {
    if (!holder) return;
    // A rebuild replaces the rows rather than adding a second set.
    for (auto* old : holder->children()) ui.world().destroy(old);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        vk::GameObject* row = ui.world().instantiate(templ, ui.object().position(), holder);
        if (!row) return;
        row->local_euler = ui.object().local_euler;
        row->local_scale = {1, 1, 1};
        row->set_name(row->name() + std::to_string(i));
        // Rows fill the holder as a grid, left to right, then down.
        if (auto* rr = row->get<vk::UIRect>(); rr && rr->rect.w > 0) {
            const float gap = 12;
            const auto* hr = holder->get<vk::UIRect>();
            const float width = hr ? hr->rect.w : vk::kReferenceWidth;
            const auto cols =
                static_cast<std::size_t>(std::max(1.f, std::floor((width + gap) / (rr->rect.w + gap))));
            rr->rect.x = static_cast<float>(i % cols) * (rr->rect.w + gap);
            rr->rect.y = static_cast<float>(i / cols) * (rr->rect.h + gap);
        }
        if (auto* fs = row->get<flagscript>()) {
            fs->uiscript = ui.ref<uimanager>();
            fs->FlagNumber = static_cast<int>(i);
            if (auto* img = fs->flagImage.get()) img->sprite = pictures[i];
        }
    }
}
}  // namespace

void uimanager::LoadFlags() {
    build_chooser(*this, FlagButtonTemplate, CountryFlags, FlagHolder.get());
}

void uimanager::GetPlayerIconsReady() {
    build_chooser(*this, IconButtonTemplate, AllPlayerIcons, IconHolder.get());
}

// Both choosers share this handler and isIcon decides where the number goes. build_chooser does
// not set isIcon, so it has to come with the template.
void flagscript::ChooseThisFlag() {
    auto* ui = uiscript.get();
    if (!ui) return;
    if (isIcon)
        ui->ChooseIcon(FlagNumber);
    else
        ui->ChosenFlagNumb = FlagNumber;
}

// Has to run before ChooseIcon, which reads the slot kept here to know whose picture is being
// picked. Slots count from 1 to 5.
void uimanager::PlayerNIcon(int slot) {
    if (auto* p = PlayerIconUI.get()) p->set_active(true);
    CurPlayerIconChoice = slot;
}

void uimanager::ChooseIcon(int iconNumber) {
    if (auto* p = PlayerIconUI.get()) p->set_active(false);
    if (CurPlayerIconChoice < 1 || CurPlayerIconChoice > 5) return;
    const auto slot = static_cast<std::size_t>(CurPlayerIconChoice - 1);
    if (slot < PlayerIconsHolders.size())
        if (auto* img = PlayerIconsHolders[slot].get();
            img && iconNumber >= 0 && static_cast<std::size_t>(iconNumber) < AllPlayerIcons.size())
            img->sprite = AllPlayerIcons[static_cast<std::size_t>(iconNumber)];
    // slot can be as high as 4, so the list must hold five entries before it is indexed.
    if (ChosenIconNumb.size() < 5) ChosenIconNumb.resize(5);
    ChosenIconNumb[slot] = std::to_string(iconNumber);
    TempIconString.clear();
    // Rebuilt from the whole list on each pick, so changing one slot cannot leave an old number
    // behind. Five filled slots give a text such as "3,7,1,0,12", which CreateTeam passes on.
    for (auto& entry : ChosenIconNumb) {
        if (TempIconString.empty())
            TempIconString = entry;
        else
            TempIconString += "," + entry;
    }
}

void uimanager::CheckCreateIsOk() {
    start_routine(CheckEverythingOk());
}

vk::Routine uimanager::CheckEverythingOk() {
    PlayClick();
    EverythingOK = true;
    SetStatus("");  // what the last try found may be fixed: only this try's problems show
    auto input_text = [this](std::size_t i) {
        auto* in = i < UIInputFields.size() ? UIInputFields[i].get() : nullptr;
        return in ? in->text : std::string();
    };
    auto not_ok = [this] {
        EverythingOK = false;
        if (auto* p = TeamNotOk.get()) p->set_active(true);
    };

    // Names that would break the server's lists or records are refused before anything is sent.
    std::string name_problem = team_name_problem(input_text(0));
    for (std::size_t i = 1; i <= 5 && name_problem.empty(); ++i)
        name_problem = player_name_problem(input_text(i));

    // The name check is also the connection check: the game server itself must answer.
    bool answered = false;
    if (name_problem.empty()) {
        vk::Pending<vk::HttpReply> pending = world().http().post_form(
            ServerURL + wire::endpoints::kCheckNameTaken.path, {{"teamnamePost", input_text(0)}});
        vk::HttpReply reply = co_await pending;
        answered = reply.ok || reply.bytes_received > 0;
        if (reply.text.find("name taken") != std::string::npos) {
            not_ok();
            SetStatus("This team name has been taken");
        }
    }
    for (std::size_t i = ChosenIconNumb.size(); i-- > 0;)
        if (ChosenIconNumb[i].empty()) {
            not_ok();
            SetStatus(missing_portrait_message(i));  // the first one without, after this loop
        }
    for (std::size_t i = 0; i <= 5; ++i) {
        if (input_text(i).empty()) {
            not_ok();
            SetStatus(missing_name_message(i));
            break;
        }
    }
    if (!name_problem.empty()) {
        not_ok();
        SetStatus(name_problem);
    }
    if (name_problem.empty() && !answered) {
        EverythingOK = false;
        SetStatus("not connected to internet");
    }
    if (!EverythingOK) co_return;
    // The team as checked; the inputs may change while the account upload is out.
    NewTeam = {input_text(0), ChosenFlagNumb, {}, TempIconString};
    for (std::size_t i = 1; i <= 5; ++i) NewTeam.players[i - 1] = input_text(i);
    std::string names;
    for (std::size_t i = 0; i < 5; ++i) names += (i ? "," : "") + NewTeam.players[i];
    std::string stats;
    for (int i = 0; i < 5; ++i) stats += std::string(i ? "," : "") + kNewStats;
    if (online && online->has_account_flow()) {
        // Nothing is written on the device until the server has taken the account: a team without
        // one would sit under the log-in form with nothing behind it. The account flow calls
        // CreateTeam once the account is there.
        online->create_account(NewTeam.name, NewTeam.flag, names, NewTeam.icons, stats,
                               "100,100,100,100,100");
    } else {
        // Nobody uploads the account and reloads: write and reload here so the screen starts with the team.
        CreateTeam();
        world().load_scene(0);
    }
}

void uimanager::CreateTeam() {
    auto& store = world().store();
    store.set_int("Relogged", 0);
    store.set_int("SeenTutorial", 0);
    store.set_int("isNewScene", 0);
    store.set_int("isCreating", 1);
    store.set_string("Creation1", NewTeam.name);
    store.set_string("Creation2", std::to_string(NewTeam.flag));
    store.set_string("Creation3", "0");
    store.set_string("Creation4", "100");
    for (std::size_t i = 0; i < 5; ++i)
        store.set_string("Creation" + std::to_string(5 + i), NewTeam.players[i]);
    store.set_string("Creation10", isAndroid ? "Android Orvy v1.0" : "iOS v3.1");

    store.set_int("HasTeam", 1);
    store.set_string("MyTeamName", NewTeam.name);
    store.set_int("MyFlag", NewTeam.flag);
    for (std::size_t r = 0; r < 5; ++r)
        store.set_string(std::string("My") + kRoles[r] + "Name", NewTeam.players[r]);

    store.set_int("MyTeamRank", 100);
    store.set_int("MyGems", 5);
    store.set_float("MyGold", 2000.f);
    store.set_float("MyEnergy", 100.f);
    store.set_int("MyFans", 50);

    WriteTeamDefaults(true);
    // The ticker keeps writing the screen's amounts until the reload; let them be the new team's.
    Gems = 5;
    Money = 2000.f;
    Energy = 100.f;
    Fans = 50;
}

void uimanager::WriteTeamDefaults(bool newTeam) {
    auto& store = world().store();
    const heroLists* heroes = get<heroLists>();
    for (const char* role : kRoles) store.set_string(std::string("My") + role + "Rank", "1000");
    if (newTeam) {
        for (const char* role : kRoles) store.set_int(std::string("My") + role + "Exp", 100);
        for (const char* role : kRoles) store.set_string(std::string("My") + role + "Stats", kNewStats);
    }
    for (const char* role : kRoles) {
        std::string hero;
        if (heroes && !heroes->ForRole(role).empty()) {
            const auto& list = heroes->ForRole(role);
            hero =
                list[static_cast<std::size_t>(world().random().range(0, static_cast<int>(list.size()) - 1))];
        }
        store.set_string(std::string("My") + role + "Others", hero + ", 18");
    }
    for (const char* role : kRoles) store.set_int(std::string("My") + role + "Salary", 0);
    for (const char* role : kRoles) store.set_int(std::string("My") + role + "Age", 18);

    for (const char* key : {"MyTLaning", "MyJ1Laning", "MyJ2Laning", "MyMLaning", "MySLaning", "MyALaning"})
        store.set_int(key, 0);
    store.set_int("MyGrouping", 16);
    store.set_int("MyFocus", 0);
    store.set_int("MySwap", 0);
    // The tour is for a team just made; a team brought to another device has been played already.
    store.set_int("SeenTutorial", newTeam ? 0 : 1);

    for (int n = 1; n <= TimerCount(); ++n)
        for (const char* role : kRoles) {
            store.set_float(stat_timer_key(role, n), kIdle);
            store.set_float(total_stat_timer_key(role, n), kIdle);
        }
    if (newTeam) store.set_int("Games", 0);
}

}  // namespace velkarn::management
