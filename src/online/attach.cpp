/*
 * Puts the online components on the manager object, then builds the account screens around them
 * and hands each component references to the widgets it drives. The components come first because
 * the button handlers are bound to the AccountManager. Objects the scene already has, found by
 * name, are used in place of new ones, so the same code serves a full scene and a bare one. Layout
 * problems do not stop the build; they are logged and turn the result to false.
 */
#include "velkarn/online/attach.hpp"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "velkarn/economy/time_manager.hpp"
#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/online/account_manager.hpp"
#include "velkarn/online/announcement_script.hpp"
#include "velkarn/online/main_screen.hpp"
#include "velkarn/online/server_data_loader.hpp"
#include "velkarn/online/server_sync.hpp"

namespace velkarn::online {

namespace {

using nlohmann::json;

// The account screens' builder: the theme's look, the rects and texts of assets/online/layout.json.
struct Layout : vk::UiBuilder {
    Layout(vk::World& w, const vk::UiRects& rects) : vk::UiBuilder(w), at(rects) {}
    // Held by reference, so the UiRects must outlive this builder. Code that runs after the attach
    // has to copy what it needs, as the row templates do.
    const vk::UiRects& at;
    vk::Rect rect(const std::string& key) const { return at.rect(key); }
    std::string text(const std::string& key) const { return at.text(key); }
    int layer(const std::string& key, int fallback) const {
        // The fallback covers a missing "layers" object, a missing key and a value that is not an
        // integer.
        const auto& l = at.data().value("layers", json::object());
        return l.contains(key) && l[key].is_number_integer() ? l[key].get<int>() : fallback;
    }

    // The object's name and its rect key are separate, so several panels can share one rect, as
    // the dialogs do.
    vk::GameObject& panel(const std::string& name, const std::string& rectKey, vk::GameObject* parent,
                          int layer, bool modal) {
        return vk::UiBuilder::panel(name, parent, rect(rectKey), theme.panel, theme.button_radius, layer,
                                    modal);
    }
    vk::UIText& label(const std::string& name, vk::GameObject* parent, vk::Rect r, std::string s) {
        return *vk::UiBuilder::text(name, parent, r, s);
    }
    vk::UIInput& input(const std::string& name, vk::GameObject* parent, bool password,
                       const std::string& placeholder) {
        // Here the name is also the rect key, so renaming an input means renaming its entry in the
        // layout too.
        auto* in = node(name, parent, rect(name)).add<vk::UIInput>();
        in->password = password;
        in->placeholder = placeholder;
        in->max_length = password ? 128 : 254;
        return *in;
    }
    // The caption is the button's own text.
    vk::UIButton& button(const std::string& name, const std::string& rectKey, vk::GameObject* parent,
                         std::function<void()> handler, const std::string& caption) {
        return *vk::UiBuilder::button(name, parent, rect(rectKey), caption, std::move(handler),
                                      {theme.button, theme.button_radius, 36, ""});
    }
};

std::function<void()> bind(AccountManager* am, void (AccountManager::*fn)()) {
    // The handler keeps a reference that can be tested instead of a raw pointer, so a click that
    // comes after the manager is gone does nothing.
    return [ref = am->ref<AccountManager>(), fn] {
        if (auto* a = ref.get()) (a->*fn)();
    };
}

void register_row_templates(vk::World& world, const Layout& l) {
    // These values are copied out because the templates run long after the Layout and its rects,
    // both locals of the attach, have ended.
    const vk::Rect rowRect = l.rect("RankRow");
    const vk::Color stripe = l.theme.stripe;
    const vk::Rect rects[4] = {l.rect("RankRowFlag"), l.rect("RankRowPosition"), l.rect("RankRowName"),
                               l.rect("RankRowPoints")};
    // A template registered by an earlier attach stays in place, together with the rects it
    // captured then.
    if (!world.has_template("RankRow"))
        world.register_template("RankRow", [rowRect, stripe, rects](vk::World& w) {
            vk::UiBuilder u(w);
            auto& row = u.node("RankRow", nullptr, rowRect);
            u.fill(row, stripe);
            // The order of items is a contract with ServerDataLoader::MakeRow, which reads them by
            // index: 0 flag, 1 position, 2 name, 3 points.
            auto* items = row.add<InstItems>();
            items->items.push_back(u.image("Flag", &row, rects[0], "")->object().ref());
            const char* names[3] = {"Position", "Name", "Points"};
            // rects[0] belongs to the flag, so text i takes rects[i + 1].
            for (int i = 0; i < 3; ++i)
                items->items.push_back(u.text(names[i], &row, rects[i + 1], "", 30)->object().ref());
            return &row;
        });
    if (!world.has_template("RankSeparator"))
        world.register_template("RankSeparator", [rowRect](vk::World& w) {
            vk::UiBuilder u(w);
            return &u.text("RankSeparator", nullptr, rowRect, "...", 36, vk::Align::Center)->object();
        });
}

}  // namespace

std::string online_assets_dir() {
    return vk::assets_dir() + "/online";
}

bool attach_online_components(vk::World& world, vk::GameObject& ui_manager, std::string* error) {
    vk::UiRects rects;
    bool ok = true;
    // A failed load is remembered in ok and reported, but the build goes on so that the player
    // still gets usable screens.
    if (std::string why; !rects.load(online_assets_dir() + "/layout.json", why)) {
        ok = false;
        why += "; built-in layout used";
        spdlog::warn("online: {}", why);
        if (error) *error = why;
    }
    Layout l(world, rects);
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
    // All three work on the same screen object. ServerDataLoader::Url yields a path without a host
    // while its managerscript is null, so this must be set before a request goes out.
    am->managerscript = loader->managerscript = update->managerscript = screen;
    news->Url = base + paths::kCheckNotification;
    loader->RowHeight = rects.data().value("row_height", 60.f);

    // An existing TimeManager is left alone, with its own URL. Only one made here gets its address
    // from base.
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
    auto& login = l.panel("AccountLogin", "AccountLogin", canvas, panelLayer, true);
    // The log-in form stays active after the build. The other modal panels made here are switched
    // off as soon as they are filled.
    am->AccountLogin = login.ref();
    am->LogInEmail = l.input("LogInEmail", &login, false, "e-mail").ref<vk::UIInput>();
    am->LogInPw = l.input("LogInPassword", &login, true, "password").ref<vk::UIInput>();
    auto& tick = l.button("AutoLogIn", "AutoLogIn", &login, bind(am, &AccountManager::AutoLogIn), "");
    // The mark is a child of the tick button and shows the choice by being active or not. It
    // starts hidden, so the box begins unticked.
    auto& mark = l.node("CheckMark", &tick.object(), l.rect("CheckMark"));
    l.fill(mark, l.theme.progress);
    mark.set_active(false);
    am->CheckMark = mark.ref();
    l.label("AutoLogInLabel", &login, l.rect("AutoLogInLabel"), l.text("AutoLogInLabel"));
    l.button("LogIn", "LogIn", &login, bind(am, &AccountManager::LogIn), "Log in");
    l.button("NewAccount", "NewAccount", &login, bind(am, &AccountManager::NewAccount), "New account");

    auto& logging = l.panel("LoggingIn", "LoggingIn", canvas, panelLayer, true);
    l.label("LoggingInText", &logging, l.rect("LoggingInText"), l.text("LoggingIn"));
    l.button("CancelLogIn", "CancelLogIn", &logging, bind(am, &AccountManager::CancelLogIn), "Cancel");
    logging.set_active(false);
    am->LoggingIn = logging.ref();

    // New-account form.
    auto& creation = l.panel("AccountCreation", "AccountCreation", canvas, panelLayer, true);
    am->CreationEmail = l.input("CreationEmail", &creation, false, "e-mail").ref<vk::UIInput>();
    am->CreationPw1 = l.input("CreationPw1", &creation, true, "password").ref<vk::UIInput>();
    am->CreationPw2 = l.input("CreationPw2", &creation, true, "password again").ref<vk::UIInput>();
    l.button("AccountCreationCreate", "AccountCreationCreate", &creation,
             bind(am, &AccountManager::AccountCreationCreate), "Create");
    l.button("AccountCreationBack", "AccountCreationBack", &creation,
             bind(am, &AccountManager::AccountCreationBack), "Back");
    creation.set_active(false);
    am->AccountCreation = creation.ref();

    // Team creation belongs to the main screen; make a bare panel only when it has none.
    vk::GameObject* createTeam = world.find_any("CreateTeam");
    if (!createTeam) {
        createTeam = &l.panel("CreateTeam", "CreateTeam", canvas, panelLayer, true);
        createTeam->set_active(false);
    }
    am->CreateTeam = createTeam->ref();
    // Looked up apart from the panel, so a scene with its own CreateTeam but no submit button
    // still gets one. A button that already exists keeps the handler it has.
    if (!world.find_any("SubmitNewAccount"))
        l.button("SubmitNewAccount", "SubmitNewAccount", createTeam,
                 bind(am, &AccountManager::SubmitNewAccount), "Create team");

    // Dialogs.
    auto dialog = [&](const std::string& name) {
        // The name serves three times: as the panel's name, as the stem of its text object's name
        // and as the key of its wording in the layout. The dialogs share one set of rects and the
        // same OK handler, and both pointers are returned because some callers also need the text.
        auto& d = l.panel(name, "Dialog", canvas, dialogLayer, true);
        auto& t = l.label(name + "Text", &d, l.rect("DialogText"), l.text(name));
        l.button("CloseAllDialogues", "DialogClose", &d, bind(am, &AccountManager::CloseAllDialogues), "OK");
        d.set_active(false);
        return std::pair<vk::GameObject*, vk::UIText*>{&d, &t};
    };
    am->wrongPasswordDgd = dialog("wrongPasswordDgd").first->ref();
    am->emailNotValidDgd = dialog("emailNotValidDgd").first->ref();
    am->createEmailPwDgd = dialog("createEmailPwDgd").first->ref();
    am->emailAlreadyExistsDgd = dialog("emailAlreadyExistsDgd").first->ref();
    auto [notCreated, notCreatedTxt] = dialog("accountNotCreatedDgd");
    am->accountNotCreatedDgd = notCreated->ref();
    // This dialog and logInRefusedDgd hand over their text as well as their panel, so that the
    // wording can be set at run time. The others keep the text from the layout.
    am->accountNotCreatedTxt = notCreatedTxt->ref<vk::UIText>();
    auto [refused, refusedTxt] = dialog("logInRefusedDgd");
    am->logInRefusedDgd = refused->ref();
    am->logInRefusedTxt = refusedTxt->ref<vk::UIText>();
    am->noAnswerDgd = dialog("logInNoAnswerDgd").first->ref();

    // Log-out confirmation.
    auto& sure = l.panel("SureToExit", "SureToExit", canvas, dialogLayer, true);
    l.label("SureToExitText", &sure, l.rect("DialogText"), l.text("SureToExit"));
    l.button("AccountLogOut", "DialogClose", &sure, bind(am, &AccountManager::AccountLogOut), "Log out");
    sure.set_active(false);
    am->SureToExit = sure.ref();

    // Levels that are absent or have no button are skipped, so an index in TournamentLevels
    // follows the buttons found, not the number in the name: without ATourney3, ATourney4 is
    // appended directly after ATourney2.
    for (int i = 1; i <= 5; ++i)
        if (auto* o = world.find_any("ATourney" + std::to_string(i)))
            if (auto* b = o->get<vk::UIButton>()) am->TournamentLevels.push_back(b->ref<vk::UIButton>());

    // No connection.
    vk::GameObject* noNet = world.find_any("NoInternet");
    if (!noNet) {
        noNet = &l.panel("NoInternet", "NoInternet", canvas, dialogLayer, true);
        l.label("NoInternetText", noNet, l.rect("DialogText"), l.text("NoInternet"));
        // The handler shares ownership of the screen, so the pointer stays valid for as long as
        // the button does, while world is held by reference and must outlive it. When the screen
        // is no longer attached, loading the current scene again takes the place of a retry.
        l.button(
            "RetryInternet", "RetryInternet", noNet,
            [screen, &world] {
                if (screen->attached())
                    screen->RetryInternet();
                else
                    world.load_scene(world.scene_index());
            },
            "Retry");
        noNet->set_active(false);
    }
    // Set for a panel found in the scene as well as for one made here, so the screen can show
    // either.
    screen->SetNoInternetPanel(noNet);

    // The ladder list, inside the rank panel when the screen has one.
    register_row_templates(world, l);
    vk::GameObject* rankParent = screen->RankPanel();
    vk::Rect listRect = l.rect("RankLadder");
    // Where the rank panel has a ladder area, the list lies in it, rows centred: under the panel's
    // header and buttons, inside its frame, and under the league chooser that opens over it.
    vk::GameObject* area = rankParent ? world.find_any("RankLadderArea") : nullptr;
    // Without a usable area the list keeps the rect from the layout and its first parent.
    if (auto* ar = area ? area->get<vk::UIRect>() : nullptr) {
        constexpr float kInset = 16;
        const float w = std::min(l.rect("RankRow").w, ar->rect.w - 2 * kInset);
        // Coordinates are relative to the area, which is why the parent changes with them. An area
        // of 800 by 600 with rows 700 wide gives w = min(700, 768) = 700, x = 50, y = 16 and a
        // height of 568. The max keeps the height from going negative in an area lower than both
        // insets.
        listRect = {(ar->rect.w - w) / 2, kInset, w, std::max(0.f, ar->rect.h - 2 * kInset)};
        rankParent = area;
    }
    auto& list = l.node("RankLadder", rankParent ? rankParent : canvas, listRect);
    list.add<vk::UIScroll>();
    auto& content = world.create("Content", &list);
    // The rows become children of this object and are placed by their y inside it, so it starts at
    // the top left of the list.
    content.add<vk::UIRect>(vk::Rect{0, 0, listRect.w, listRect.h});
    loader->RankLadderContent = content.ref();
    // With no rank panel the list hangs directly on the canvas, where it would lie over the other
    // screens, so it is hidden.
    if (!rankParent) list.set_active(false);

    // News ticker.
    auto& ticker = l.label("Announcement", canvas, l.rect("Announcement"), "");
    ticker.font_size = 30;
    news->AnnouncementUI = ticker.ref<vk::UIText>();
    // A file that reads but lacks an element still builds every panel, and says what it lacks.
    if (ok && !rects.error().empty()) {
        ok = false;
        spdlog::warn("online: {}", rects.error());
        if (error) *error = rects.error();
    }
    return ok;
}

}  // namespace velkarn::online
