// The dialogs and alerts a host shows over its content: which are up after a pass, their offer
// to the modal presenter on the main-queue turn after they appear (an answer ready then presses
// its button), and the choices and dismissals that set their flags back. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/swiftui/binding.h"
#include "platform/swiftui/view_node.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

// A presented dialog as tests and the inspector read it; the views of its sheet have
// identities that start with `identity`.
struct HostedPresentation {
    std::string kind;  // "confirmationDialog"
    std::string identity;
    std::string title;
    bool titleVisible = true;
    std::string message;
    struct Button {
        std::string title;
        ButtonRole role = ButtonRole::none;
    };
    std::vector<Button> buttons;
};

// An alert as it is shown, first presented first.
struct PresentedAlert {
    std::string identity;
    AlertContent content;
};

// An alert of a pass and, once shown, the number of its presentation.
struct HostedAlert {
    std::string identity;
    AlertContent content;
    std::optional<Binding<bool>> isPresented;
    std::uint64_t serial = 0;
};

// A dialog of a pass by the identity of the modifier that presents it.
using HostedDialog = std::pair<std::string, std::shared_ptr<const DialogSpec>>;

// The sheet an alert is drawn as: the dialog's, with the alert's own buttons only; with no
// cancel role among them, its last is the cancel button rather than gaining one.
DialogSpec alertDialog(const HostedAlert& alert);

class HostPresentations {
public:
    // What the presentations ask of their host.
    struct Host {
        // Runs the action on the next main-queue turn, unless the host has gone by then.
        std::function<void(std::function<void()>)> later;
        std::function<void()> setNeedsUpdate;
        // Clicks the first button of that title among the views of the sheet.
        std::function<void(const std::string& sheet, const std::string& title)> pressSheetButton;
    };
    explicit HostPresentations(Host host) : host_(std::move(host)) {}

    // What a pass presents: its alerts in the order of the tree (those shown before keep their
    // place and number), then its dialogs. What is new is offered on the next turn.
    void commit(std::vector<HostedAlert> alerts, std::vector<HostedDialog> dialogs);

    std::vector<HostedPresentation> presentations() const;
    // Closes a dialog without a choice: its flag goes back to false and no action runs.
    void dismissPresentation(const std::string& identity);

    std::vector<PresentedAlert> presentedAlerts() const;
    // Dismisses the alert, then runs that button's action. False when no such alert or button
    // is shown.
    bool pressAlertButton(const std::string& identity, const std::string& title);

private:
    void offerDialog(const std::string& identity);
    void offerAlert(const std::string& identity, std::uint64_t serial);

    Host host_;
    std::vector<HostedDialog> dialogs_;
    std::set<std::string> offered_;
    std::vector<HostedAlert> alerts_;
    std::uint64_t alertSerial_ = 0;
};

}  // namespace quillet
