#pragma once
// The first-run walk through the main screen: one page at a time, every main-screen button locked
// except those the page asks for, a pointer at the one to press. Explanation pages close on a tap
// anywhere; action pages wait for the press, then pause before the next page.
#include <functional>
#include <string>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::management {

// What a page lets the user press, and where the pointer goes (-1: no pointer).
struct TutorialPageRule {
    std::vector<int> buttons;
    int pointer = -1;
};
// The page table; pages past its end are explanation pages.
const TutorialPageRule& tutorial_page_rule(int page);
bool tutorial_is_action_page(int page);

class TutorialScript : public vk::Component {
  public:
    // ---- scene-set ----
    std::vector<vk::Ref<vk::GameObject>> TutorialPages;
    std::vector<vk::Ref<vk::UIButton>> AllUIButtons;  // 35, indexed as the page table
    vk::Ref<vk::GameObject> TutAim;
    bool TestTutorial = false;
    // Where a page may sit on the reference screen (its parent is the canvas), in order of choice.
    std::vector<vk::Rect> PageSpots;
    float PauseSeconds = 1.5f;

    // ---- state ----
    bool isTutorial = false;
    int TutorialPage = 0;
    bool needClick = false;
    bool needWait = false;
    float WaitTimer = 0;

    void update() override;
    void StartTutorial();
    // The settings panel's "replay the tour": closes what the tour would talk over, then starts.
    void ReplayTutorial();
    std::function<void()> ReplayFrom;
    void DidNeedClick();
    // A handler's notice: moves on only when `by`, the button the user pressed, is one the page
    // shown waits for. The same handlers run from code too (a training that ends, a refresh after
    // a purchase), and those must not turn a page.
    void NoticePress(const vk::UIButton* by);
    // While the tour runs, a main-screen button its page does not ask for stays locked.
    bool Holds(const vk::UIButton* b) const;
    void ActivatePage(int page);

  private:
    bool PageEnables(int page, const vk::UIButton* b) const;
    // Whether one of the buttons the page shown waits for can be pressed at all.
    bool PageCanBePressed() const;
    void SetPageShown(int page, bool shown);
    void PlacePage(int page, const std::vector<vk::Rect>& keep_clear);
    void EndTutorial();
};

}  // namespace velkarn::management
