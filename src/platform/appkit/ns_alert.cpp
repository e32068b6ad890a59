/*
 * Runs an alert by copying its content into a presentation record, handing that to the installed
 * presenter and turning the button title it names into a response code. One shared slot holds the
 * presenter, and its default takes the cancel button and reports that nobody answered.
 */
#include "platform/appkit/ns_alert.h"

#include <algorithm>

#include "foundation/installed.h"
#include "platform/appkit/ns_menu.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

class NobodyAnswers final : public ModalPresenter {
public:
    void present(ModalPresentation& presentation) override {
        presentation.chosenButton = presentation.cancelButton();
        presentation.answered = false;
    }
};

Installed<ModalPresenter>& slot() {
    static Installed<ModalPresenter> presenter(std::make_shared<NobodyAnswers>());
    return presenter;
}

}  // namespace

// The result refers into `buttons`, or to a static empty string when there are none, so it must
// not be used after `buttons` changes.
const std::string& ModalPresentation::cancelButton() const {
    static const std::string none;
    auto it = std::find(buttons.begin(), buttons.end(), "Cancel");
    if (it != buttons.end()) return *it;
    return buttons.empty() ? none : buttons.back();
}

void ModalPresenter::presentMenu(const NSMenu&, MenuPresentation& presentation) {
    presentation.chosenItem.clear();
    presentation.answered = false;
}

// With the default presenter this returns false although chosenButton has been filled, so callers
// must go by the result.
bool ModalPresenter::presentSheet(ModalPresentation& presentation) {
    present(presentation);
    return presentation.answered;
}

std::shared_ptr<ModalPresenter> ModalPresenter::installed() { return slot().get(); }

std::shared_ptr<ModalPresenter> ModalPresenter::install(std::shared_ptr<ModalPresenter> presenter) {
    return slot().install(std::move(presenter));
}

NSModalResponse NSAlert::runModal() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    ModalPresentation presentation;
    presentation.messageText = messageText;
    presentation.informativeText = informativeText;
    presentation.style = alertStyle;
    presentation.buttons = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
    ModalPresenter::installed()->present(presentation);

    // Buttons are matched by title, so the first of two equal titles is reported. For Save and
    // Cancel, choosing Cancel has index 1 and gives 1001.
    auto it = std::find(presentation.buttons.begin(), presentation.buttons.end(), presentation.chosenButton);
    if (it == presentation.buttons.end()) {
        // A presenter that names no button of this alert answers nothing.
        it = std::find(presentation.buttons.begin(), presentation.buttons.end(), presentation.cancelButton());
    }
    return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(it - presentation.buttons.begin());
}

void ModalPresenter::presentOpenPanel(OpenPanelPresentation&) {}

}  // namespace quillet
