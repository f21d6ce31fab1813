#include "velkarn/online/attach.hpp"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "velkarn/economy/time_manager.hpp"
#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/announcement_script.hpp"
#include "velkarn/online/main_screen.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/online/server_sync.hpp"

namespace velkarn::online {

namespace {

using nlohmann::json;

struct Layout {
    json data = json::object();
    vk::Rect rect(const std::string& key) const {
        const auto& r = data.value("rects", json::object());
        if (r.contains(key) && r[key].is_array() && r[key].size() == 4 && r[key][0].is_number())
            return {r[key][0].get<float>(), r[key][1].get<float>(), r[key][2].get<float>(),
                    r[key][3].get<float>()};
        return {0, 0, 400, 80};
    }
    std::string text(const std::string& key) const {
        const auto& t = data.value("texts", json::object());
        return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : key;
    }
    int layer(const std::string& key, int fallback) const {
        const auto& l = data.value("layers", json::object());
        return l.contains(key) && l[key].is_number_integer() ? l[key].get<int>() : fallback;
    }
};

vk::GameObject& element(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r,
                        int layer = 0) {
    auto& o = w.create(name, parent);
    auto* rect = o.add<vk::UIRect>(r);
    rect->layer = layer;
    return o;
}

vk::GameObject& panel(vk::World& w, const Layout& l, const std::string& name, const std::string& rectKey,
                      vk::GameObject* parent, int layer, bool modal) {
    auto& o = element(w, name, parent, l.rect(rectKey), layer);
    o.get<vk::UIRect>()->modal = modal;
    auto* bg = o.add<vk::UIImage>();
    bg->color = {0.08f, 0.1f, 0.16f, 0.95f};
    bg->corner_radius = 12;
    return o;
}

vk::UIText& label(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r,
                  std::string text) {
    auto& o = element(w, name, parent, r);
    return *o.add<vk::UIText>(std::move(text));
}

vk::UIInput& input(vk::World& w, const Layout& l, const std::string& name, vk::GameObject* parent,
                   bool password, const std::string& placeholder) {
    auto& o = element(w, name, parent, l.rect(name));
    auto* in = o.add<vk::UIInput>();
    in->password = password;
    in->placeholder = placeholder;
    in->max_length = password ? 128 : 254;
    return *in;
}

vk::UIButton& button(vk::World& w, const Layout& l, const std::string& name, const std::string& rectKey,
                     vk::GameObject* parent, std::function<void()> handler, const std::string& caption) {
    auto& o = element(w, name, parent, l.rect(rectKey));
    auto* img = o.add<vk::UIImage>();
    img->color = {0.2f, 0.45f, 0.85f, 1};
    img->corner_radius = 8;
    auto* t = o.add<vk::UIText>(caption);
    t->align = vk::Align::Center;
    return *o.add<vk::UIButton>(std::move(handler));
}

std::function<void()> bind(AccountManager* am, void (AccountManager::*fn)()) {
    return [ref = am->ref<AccountManager>(), fn] {
        if (auto* a = ref.get()) (a->*fn)();
    };
}

void register_row_templates(vk::World& world, const Layout& l) {
    const vk::Rect rowRect = l.rect("RankRow");
    if (!world.has_template("RankRow"))
        world.register_template("RankRow", [rowRect](vk::World& w) {
            auto& row = w.create("RankRow");
            row.add<vk::UIRect>(rowRect);
            row.add<vk::UIImage>()->color = {1, 1, 1, 0.06f};
            auto* items = row.add<InstItems>();
            auto& flag = w.create("Flag", &row);
            flag.add<vk::UIRect>(vk::Rect{8, 6, 64, 44});
            flag.add<vk::UIImage>();
            const char* names[3] = {"Position", "Name", "Points"};
            const vk::Rect rects[3] = {{90, 6, 90, 44}, {200, 6, 600, 44}, {820, 6, 160, 44}};
            items->items.push_back(flag.ref());
            for (int i = 0; i < 3; ++i) {
                auto& t = w.create(names[i], &row);
                t.add<vk::UIRect>(rects[i]);
                t.add<vk::UIText>()->font_size = 30;
                items->items.push_back(t.ref());
            }
            return &row;
        });
    if (!world.has_template("RankSeparator"))
        world.register_template("RankSeparator", [rowRect](vk::World& w) {
            auto& sep = w.create("RankSeparator");
            sep.add<vk::UIRect>(rowRect);
            auto* t = sep.add<vk::UIText>("...");
            t->align = vk::Align::Center;
            return &sep;
        });
}

}  // namespace

std::string online_assets_dir() {
    return vk::assets_dir() + "/online";
}

bool attach_online_components(vk::World& world, vk::GameObject& ui_manager, std::string* error) {
    Layout l;
    bool ok = true;
    {
        const std::string path = online_assets_dir() + "/layout.json";
        std::ifstream in(path);
        json parsed = json::parse(in, nullptr, false);
        if (!in || parsed.is_discarded() || !parsed.is_object()) {
            ok = false;
            const std::string why = path + ": missing or not a JSON object; built-in layout used";
            spdlog::warn("online: {}", why);
            if (error) *error = why;
        } else {
            l.data = std::move(parsed);
        }
    }
    auto screen = make_main_screen(ui_manager);
    const std::string base = screen->ServerURL();
    const int panelLayer = l.layer("panel", 50);
    const int dialogLayer = l.layer("dialog", 80);

    // Components, in the order their start-up runs.
    auto* am = ui_manager.add<AccountManager>();
    auto* loader = ui_manager.add<ServerDataLoader>();
    auto* update = ui_manager.add<ServerDataUpdate>();
    ui_manager.add<ServerDataInsert>();
    ui_manager.add<ServerRankUpdate>();
    ui_manager.add<UploadAI>();
    auto* news = ui_manager.add<AnnouncementScript>();
    am->managerscript = loader->managerscript = update->managerscript = screen;
    news->Url = base + paths::kCheckNotification;
    loader->RowHeight = l.data.value("row_height", 60.f);

    if (!world.find_any("TimeManager")) {
        auto& tmObj = world.create("TimeManager");
        world.set_persistent(&tmObj);
        tmObj.add<economy::TimeManager>()->_url = base + paths::kTime;
    }

    vk::GameObject* canvas = world.find_any("Canvas");
    if (!canvas) {
        canvas = &world.create("Canvas");
        canvas->add<vk::UIRect>(vk::Rect{0, 0, vk::kReferenceWidth, vk::kReferenceHeight});
    }

    // Log-in form.
    auto& login = panel(world, l, "AccountLogin", "AccountLogin", canvas, panelLayer, true);
    am->AccountLogin = login.ref();
    am->LogInEmail = input(world, l, "LogInEmail", &login, false, "e-mail").ref<vk::UIInput>();
    am->LogInPw = input(world, l, "LogInPassword", &login, true, "password").ref<vk::UIInput>();
    auto& tick = button(world, l, "AutoLogIn", "AutoLogIn", &login, bind(am, &AccountManager::AutoLogIn), "");
    auto& mark = element(world, "CheckMark", &tick.object(), l.rect("CheckMark"));
    mark.add<vk::UIImage>()->color = {0.3f, 0.9f, 0.4f, 1};
    mark.set_active(false);
    am->CheckMark = mark.ref();
    label(world, "AutoLogInLabel", &login, l.rect("AutoLogInLabel"), l.text("AutoLogInLabel"));
    button(world, l, "LogIn", "LogIn", &login, bind(am, &AccountManager::LogIn), "Log in");
    button(world, l, "NewAccount", "NewAccount", &login, bind(am, &AccountManager::NewAccount),
           "New account");

    auto& logging = panel(world, l, "LoggingIn", "LoggingIn", canvas, panelLayer, true);
    label(world, "LoggingInText", &logging, l.rect("LoggingInText"), l.text("LoggingIn"));
    button(world, l, "CancelLogIn", "CancelLogIn", &logging, bind(am, &AccountManager::CancelLogIn),
           "Cancel");
    logging.set_active(false);
    am->LoggingIn = logging.ref();

    // New-account form.
    auto& creation = panel(world, l, "AccountCreation", "AccountCreation", canvas, panelLayer, true);
    am->CreationEmail = input(world, l, "CreationEmail", &creation, false, "e-mail").ref<vk::UIInput>();
    am->CreationPw1 = input(world, l, "CreationPw1", &creation, true, "password").ref<vk::UIInput>();
    am->CreationPw2 = input(world, l, "CreationPw2", &creation, true, "password again").ref<vk::UIInput>();
    button(world, l, "AccountCreationCreate", "AccountCreationCreate", &creation,
           bind(am, &AccountManager::AccountCreationCreate), "Create");
    button(world, l, "AccountCreationBack", "AccountCreationBack", &creation,
           bind(am, &AccountManager::AccountCreationBack), "Back");
    creation.set_active(false);
    am->AccountCreation = creation.ref();

    // Team creation belongs to the main screen; make a bare panel only when it has none.
    vk::GameObject* createTeam = world.find_any("CreateTeam");
    if (!createTeam) {
        createTeam = &panel(world, l, "CreateTeam", "CreateTeam", canvas, panelLayer, true);
        createTeam->set_active(false);
    }
    am->CreateTeam = createTeam->ref();
    if (!world.find_any("SubmitNewAccount"))
        button(world, l, "SubmitNewAccount", "SubmitNewAccount", createTeam,
               bind(am, &AccountManager::SubmitNewAccount), "Create team");

    // Dialogs.
    auto dialog = [&](const std::string& name) {
        auto& d = panel(world, l, name, "Dialog", canvas, dialogLayer, true);
        auto& t = label(world, name + "Text", &d, l.rect("DialogText"), l.text(name));
        button(world, l, "CloseAllDialogues", "DialogClose", &d, bind(am, &AccountManager::CloseAllDialogues),
               "OK");
        d.set_active(false);
        return std::pair<vk::GameObject*, vk::UIText*>{&d, &t};
    };
    am->wrongPasswordDgd = dialog("wrongPasswordDgd").first->ref();
    am->emailNotValidDgd = dialog("emailNotValidDgd").first->ref();
    am->createEmailPwDgd = dialog("createEmailPwDgd").first->ref();
    am->emailAlreadyExistsDgd = dialog("emailAlreadyExistsDgd").first->ref();
    auto [notCreated, notCreatedTxt] = dialog("accountNotCreatedDgd");
    am->accountNotCreatedDgd = notCreated->ref();
    am->accountNotCreatedTxt = notCreatedTxt->ref<vk::UIText>();
    auto [refused, refusedTxt] = dialog("logInRefusedDgd");
    am->logInRefusedDgd = refused->ref();
    am->logInRefusedTxt = refusedTxt->ref<vk::UIText>();
    am->noAnswerDgd = dialog("logInNoAnswerDgd").first->ref();

    // Log-out confirmation.
    auto& sure = panel(world, l, "SureToExit", "SureToExit", canvas, dialogLayer, true);
    label(world, "SureToExitText", &sure, l.rect("DialogText"), l.text("SureToExit"));
    button(world, l, "AccountLogOut", "DialogClose", &sure, bind(am, &AccountManager::AccountLogOut),
           "Log out");
    sure.set_active(false);
    am->SureToExit = sure.ref();

    for (int i = 1; i <= 5; ++i)
        if (auto* o = world.find_any("ATourney" + std::to_string(i)))
            if (auto* b = o->get<vk::UIButton>()) am->TournamentLevels.push_back(b->ref<vk::UIButton>());

    // No connection.
    vk::GameObject* noNet = world.find_any("NoInternet");
    if (!noNet) {
        noNet = &panel(world, l, "NoInternet", "NoInternet", canvas, dialogLayer, true);
        label(world, "NoInternetText", noNet, l.rect("DialogText"), l.text("NoInternet"));
        button(
            world, l, "RetryInternet", "RetryInternet", noNet,
            [screen, &world] {
                if (screen->attached())
                    screen->RetryInternet();
                else
                    world.load_scene(world.scene_index());
            },
            "Retry");
        noNet->set_active(false);
    }
    screen->SetNoInternetPanel(noNet);

    // The ladder list, inside the rank panel when the screen has one.
    register_row_templates(world, l);
    vk::GameObject* rankParent = screen->RankPanel();
    vk::Rect listRect = l.rect("RankLadder");
    // Where the rank panel has a ladder area, the list lies in it, rows centred: under the panel's
    // header and buttons, inside its frame, and under the league chooser that opens over it.
    vk::GameObject* area = rankParent ? world.find_any("RankLadderArea") : nullptr;
    if (auto* ar = area ? area->get<vk::UIRect>() : nullptr) {
        constexpr float kInset = 16;
        const float w = std::min(l.rect("RankRow").w, ar->rect.w - 2 * kInset);
        listRect = {(ar->rect.w - w) / 2, kInset, w, std::max(0.f, ar->rect.h - 2 * kInset)};
        rankParent = area;
    }
    auto& list = element(world, "RankLadder", rankParent ? rankParent : canvas, listRect);
    list.add<vk::UIScroll>();
    auto& content = world.create("Content", &list);
    content.add<vk::UIRect>(vk::Rect{0, 0, listRect.w, listRect.h});
    loader->RankLadderContent = content.ref();
    if (!rankParent) list.set_active(false);

    // News ticker.
    auto& ticker = label(world, "Announcement", canvas, l.rect("Announcement"), "");
    ticker.font_size = 30;
    news->AnnouncementUI = ticker.ref<vk::UIText>();
    return ok;
}

}  // namespace velkarn::online
