// SettingsWindowManager: the one settings window. In this form the window controller records
// the pane it was asked for and draws nothing; its close tells the application delegate, which
// stops counting the window for the activation policy. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "preferences/urlcommands/pane_identifier.h"

namespace quillet {

class SettingsWindowController {
public:
    std::optional<PaneIdentifier> pane;
    bool isShown = false;
};

class SettingsWindowManager {
public:
    static SettingsWindowManager& shared();

    // Shows the window (made when needed) on the pane; none: a new window starts at its default
    // pane, an open one keeps its pane.
    void showSettings(std::optional<PaneIdentifier> pane);
    // Closes the window when it is shown.
    void close();

    // The window's controller; none before the first show.
    const std::shared_ptr<SettingsWindowController>& windowController() const { return controller_; }
    bool isShown() const { return controller_ && controller_->isShown; }
    int showCount() const { return showCount_; }

private:
    std::shared_ptr<SettingsWindowController> controller_;
    int showCount_ = 0;
};

}  // namespace quillet
