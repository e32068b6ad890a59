// NSAlert: a modal alert with a message, an informative text and buttons. Every presentation
// goes to the installed modal presenter, which answers for the person at the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

using NSModalResponse = std::int64_t;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

// One presentation as the presenter sees it, and its outcome.
struct ModalPresentation {
    enum class Style { warning = 0, informational = 1, critical = 2 };

    std::string messageText;
    std::string informativeText;
    Style style = Style::warning;
    std::vector<std::string> buttons;

    // Filled by the presenter: the title of the button chosen, and whether someone chose it
    // (false: nobody answered and the cancel button was taken).
    std::string chosenButton;
    bool answered = false;

    // The button taken when nobody answers: the one titled "Cancel", else the last.
    const std::string& cancelButton() const;
};

class NSMenu;
struct MenuPresentation;
struct OpenPanelPresentation;

// Answers modal presentations. Main thread.
class ModalPresenter {
public:
    virtual ~ModalPresenter() = default;
    // Sets chosenButton to one of the buttons and answered accordingly.
    virtual void present(ModalPresentation& presentation) = 0;
    // A popped-up menu: sets chosenItem and answered when an item is chosen. By default the
    // menu closes without a choice.
    virtual void presentMenu(const NSMenu& menu, MenuPresentation& presentation);
    // A sheet or declarative alert, which stays up until someone answers it: true with
    // chosenButton set when an answer is ready now; false leaves it presented. By default
    // whatever `present` answers for someone.
    virtual bool presentSheet(ModalPresentation& presentation);
    // An open panel: sets chosenPaths and answered when someone chose. By default it is
    // cancelled.
    virtual void presentOpenPanel(OpenPanelPresentation& presentation);

    // The installed presenter; without one, nobody answers and every presentation takes its
    // cancel button, so nothing is ever confirmed on a person's behalf.
    static std::shared_ptr<ModalPresenter> installed();
    // Returns the previous one; null restores the default.
    static std::shared_ptr<ModalPresenter> install(std::shared_ptr<ModalPresenter> presenter);
};

class NSAlert {
public:
    using Style = ModalPresentation::Style;

    std::string messageText;
    std::string informativeText;
    Style alertStyle = Style::warning;

    // The first button added is the default one.
    void addButton(std::string title) { buttons_.push_back(std::move(title)); }
    const std::vector<std::string>& buttons() const { return buttons_; }

    // Blocks until answered; NSAlertFirstButtonReturn + the index of the button chosen. An
    // alert without buttons gets one titled "OK". Main thread only.
    NSModalResponse runModal();

private:
    std::vector<std::string> buttons_;
};

}  // namespace quillet
