// SimModal: the simulated person at the screen. Answers modal presentations from one queue
// of button titles that tests and the demo fill, and records every presentation.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_item_provider.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_open_panel.h"

namespace quillet::sim {

class SimModal {
public:
    // Installs itself as the modal presenter; the previous one comes back when destroyed.
    SimModal();
    ~SimModal();
    SimModal(const SimModal&) = delete;
    SimModal& operator=(const SimModal&) = delete;

    // The next presentation takes this answer: the title of the button to choose. With none
    // queued the cancel button is taken and the presentation is marked unanswered; a title
    // the presentation has no button for is used up the same way.
    void queueAnswer(std::string buttonTitle);
    std::size_t pendingAnswers() const;

    // Every presentation so far, in order, with its outcome.
    std::vector<ModalPresentation> presented() const;
    void clearPresented();

    // What a person chooses in a menu: a title (found in the menu or a submenu), or a path of
    // titles through submenus where titles repeat ({"Pause", "For 1 Hour"}).
    struct MenuChoice {
        MenuChoice(std::string title) : path{std::move(title)} {}
        MenuChoice(const char* title) : path{std::string(title)} {}
        MenuChoice(std::initializer_list<std::string> titles) : path(titles) {}
        std::vector<std::string> path;
    };
    // Answers every popped-up menu until replaced: the item to choose, or none to close it
    // without a choice, which is also what happens with no handler. A choice naming no item
    // that can be chosen closes it the same way.
    using MenuHandler = std::function<std::optional<MenuChoice>(const NSMenu&)>;
    void onMenu(MenuHandler handler);
    // Every menu popped up so far, in order, with its outcome.
    std::vector<MenuPresentation> presentedMenus() const;

    // The next open panel chooses these items (absolute paths), or is cancelled; with none
    // queued it is cancelled and marked unanswered. Open-panel answers have a queue of their
    // own, apart from the button titles.
    void answerOpenPanel(std::vector<std::string> paths);
    void answerOpenPanelCancel();
    // Every open panel so far, in order, with its configuration and outcome.
    std::vector<OpenPanelPresentation> presentedOpenPanels() const;

    // drop(urls, onto:): a person drops the files (absolute paths, as file URLs) on the first
    // drop destination in the view's tree; answers whether it took them (false without one).
    static bool drop(const std::vector<std::string>& paths, NSView& onto);
    // The same with items of any kind.
    static bool drop(const std::vector<std::shared_ptr<NSItemProvider>>& providers, NSView& onto);

private:
    struct State {
        mutable std::mutex mutex;
        std::deque<std::string> answers;
        std::vector<ModalPresentation> presented;
        MenuHandler menuHandler;
        std::vector<MenuPresentation> presentedMenus;
        // None: a cancel.
        std::deque<std::optional<std::vector<std::string>>> openPanelAnswers;
        std::vector<OpenPanelPresentation> presentedOpenPanels;
    };
    class Presenter;

    std::shared_ptr<State> state_;
    std::shared_ptr<ModalPresenter> previous_;
};

}  // namespace quillet::sim
