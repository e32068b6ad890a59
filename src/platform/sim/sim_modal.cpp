/*
 * Plays the person answering alerts, sheets, menus and open panels, and records what was shown and
 * how it ended. Tests fill the queues or set the menu handler through SimModal; the installed
 * Presenter uses them up when the program presents something. Both work on one State behind a
 * mutex, held by shared_ptr so that it lasts as long as either needs it.
 */
#include "platform/sim/sim_modal.h"

#include <algorithm>

#include "platform/net/url.h"

namespace quillet::sim {

class SimModal::Presenter final : public ModalPresenter {
public:
    explicit Presenter(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Uses up the next queued answer; it takes the presentation when it names one of its buttons.
    void takeAnswer(ModalPresentation& presentation) {
        // Both callers already hold the state's mutex, so it is not locked here. With an empty
        // queue the presentation keeps the defaults its caller has just set.
        if (state_->answers.empty()) return;
        std::string answer = std::move(state_->answers.front());
        state_->answers.pop_front();
        const auto& buttons = presentation.buttons;
        if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end()) {
            presentation.chosenButton = std::move(answer);
            presentation.answered = true;
        }
    }

    void present(ModalPresentation& presentation) override {
        std::lock_guard lock(state_->mutex);
        // The cancel button goes in first, so it stands unless an answer matches. With the buttons
        // "Apply" and "Cancel" and "Delete Everything" queued, the answer is used up, "Cancel"
        // stays chosen and answered stays false.
        presentation.chosenButton = presentation.cancelButton();
        presentation.answered = false;
        takeAnswer(presentation);
        // Recorded last, so that the stored copy carries the outcome.
        state_->presented.push_back(presentation);
    }

    // A queued answer naming one of the buttons takes the sheet; without one, or with a title
    // it has no button for (used up as for an alert), it stays up for a later answer.
    bool presentSheet(ModalPresentation& presentation) override {
        std::lock_guard lock(state_->mutex);
        // Unlike an alert, a sheet gets no cancel default: an empty chosenButton and a false
        // result mean that it is still up.
        presentation.chosenButton.clear();
        presentation.answered = false;
        takeAnswer(presentation);
        state_->presented.push_back(presentation);
        return presentation.answered;
    }

    void presentMenu(const NSMenu& menu, MenuPresentation& presentation) override {
        MenuHandler handler;
        {
            std::lock_guard lock(state_->mutex);
            // A copy is taken, so the handler may call onMenu() and replace itself while it runs.
            handler = state_->menuHandler;
        }
        // Outside the lock: the handler may script more answers.
        const std::optional<MenuChoice> choice = handler ? handler(menu) : std::nullopt;
        // The path is kept below even when it names no choosable item. Answered is then false, and
        // a test can still see what was asked for. For {"Pause", "For 1 Hour"} chosenItem is "For
        // 1 Hour".
        presentation.answered = choice && menu.choosableItem(choice->path) != nullptr;
        if (choice && !choice->path.empty()) {
            presentation.chosenPath = choice->path;
            presentation.chosenItem = choice->path.back();
        }
        // Recorded after the handler returns, so a menu popped up from inside a handler would be
        // listed before the outer one.
        std::lock_guard lock(state_->mutex);
        state_->presentedMenus.push_back(presentation);
    }

    void presentOpenPanel(OpenPanelPresentation& presentation) override {
        std::lock_guard lock(state_->mutex);
        presentation.chosenPaths.clear();
        presentation.answered = false;
        if (!state_->openPanelAnswers.empty()) {
            // Copied, not moved: the sanitizer build's optimiser misreads a moved-from optional.
            if (const auto& answer = state_->openPanelAnswers.front()) {
                presentation.chosenPaths = *answer;
                presentation.answered = true;
            }
            // Popped only after the copy, because answer refers to the front entry. A queued
            // cancel is used up here too.
            state_->openPanelAnswers.pop_front();
        }
        state_->presentedOpenPanels.push_back(presentation);
    }

private:
    std::shared_ptr<State> state_;
};

SimModal::SimModal() : state_(std::make_shared<State>()) {
    previous_ = ModalPresenter::install(std::make_shared<Presenter>(state_));
}

// Puts back the presenter found at construction, so nested instances have to be destroyed in
// reverse order.
SimModal::~SimModal() { ModalPresenter::install(previous_); }

void SimModal::queueAnswer(std::string buttonTitle) {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(std::move(buttonTitle));
}

std::size_t SimModal::pendingAnswers() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers.size();
}

std::vector<ModalPresentation> SimModal::presented() const {
    std::lock_guard lock(state_->mutex);
    return state_->presented;
}

// Queued answers, the menu handler and the record of open panels stay as they are.
void SimModal::clearPresented() {
    std::lock_guard lock(state_->mutex);
    state_->presented.clear();
    state_->presentedMenus.clear();
}

void SimModal::onMenu(MenuHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->menuHandler = std::move(handler);
}

std::vector<MenuPresentation> SimModal::presentedMenus() const {
    std::lock_guard lock(state_->mutex);
    return state_->presentedMenus;
}

void SimModal::answerOpenPanel(std::vector<std::string> paths) {
    std::lock_guard lock(state_->mutex);
    state_->openPanelAnswers.emplace_back(std::move(paths));
}

void SimModal::answerOpenPanelCancel() {
    std::lock_guard lock(state_->mutex);
    // None means cancel. An empty list of paths is different: it counts as answered, with nothing
    // chosen.
    state_->openPanelAnswers.emplace_back(std::nullopt);
}

std::vector<OpenPanelPresentation> SimModal::presentedOpenPanels() const {
    std::lock_guard lock(state_->mutex);
    return state_->presentedOpenPanels;
}

bool SimModal::drop(const std::vector<std::string>& paths, NSView& onto) {
    std::vector<std::shared_ptr<NSItemProvider>> providers;
    for (const auto& path : paths) providers.push_back(NSItemProvider::fileURL(URL::fileURL(path).absoluteString()));
    return drop(providers, onto);
}

bool SimModal::drop(const std::vector<std::shared_ptr<NSItemProvider>>& providers, NSView& onto) {
    // A tree without a drop destination gives null, and the drop then reports false without
    // touching the providers.
    NSDraggingDestinationView* destination = NSDraggingDestinationView::find(onto);
    return destination && destination->performDrop(providers);
}

}  // namespace quillet::sim
