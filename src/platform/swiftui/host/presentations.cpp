/*
 * Keeps the alerts and dialogs of the latest pass and schedules an offer to the modal presenter
 * for each new one. An offer runs on a later turn, so it looks its presentation up again and does
 * nothing if that has gone. An answer leads to a button press, which for an alert is handled here
 * and for a dialog goes through the host to the views of its sheet.
 */
#include "platform/swiftui/host/presentations.h"

#include <algorithm>

#include "platform/appkit/ns_alert.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/swiftui/dialog_sheet.h"

namespace quillet {

// The alert must have its isPresented binding, which is dereferenced unchecked. For buttons
// "Delete" and "OK" without a cancel role, "OK" becomes the cancel button; an empty list stays
// empty.
DialogSpec alertDialog(const HostedAlert& alert) {
    DialogSpec dialog{alert.content.title, *alert.isPresented, Visibility::visible, alert.content.buttons,
                      alert.content.message};
    const bool hasCancel = std::any_of(dialog.buttons.begin(), dialog.buttons.end(),
                                       [](const DialogButton& b) { return b.role == ButtonRole::cancel; });
    if (!hasCancel && !dialog.buttons.empty()) dialog.buttons.back().role = ButtonRole::cancel;
    return dialog;
}

void HostPresentations::commit(std::vector<HostedAlert> shown, std::vector<HostedDialog> dialogs) {
    for (auto& alert : shown) {
        auto it = std::find_if(alerts_.begin(), alerts_.end(),
                               [&](const HostedAlert& a) { return a.identity == alert.identity; });
        if (it != alerts_.end()) {
            // A known alert keeps its number but takes the content and binding of the new pass,
            // and is not offered again.
            alert.serial = it->serial;
            continue;
        }
        alert.serial = ++alertSerial_;
        // Identity and serial are captured by value because the alert itself is moved into alerts_
        // before the action runs.
        host_.later([this, identity = alert.identity, serial = alert.serial] { offerAlert(identity, serial); });
    }
    // New alerts have the highest numbers and go last: a new A numbered 3 before a kept B numbered
    // 2 in the tree ends up as B, A.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const HostedAlert& a, const HostedAlert& b) { return a.serial < b.serial; });
    alerts_ = std::move(shown);

    dialogs_ = std::move(dialogs);
    std::set<std::string> now;
    for (const auto& [identity, dialog] : dialogs_) now.insert(identity + "/sheet");
    for (const auto& identity : now) {
        if (offered_.count(identity)) continue;
        host_.later([this, identity] { offerDialog(identity); });
    }
    // Replacing the whole set forgets dialogs that are no longer up, so one that comes back in a
    // later pass is offered again.
    offered_ = std::move(now);
}

std::vector<HostedPresentation> HostPresentations::presentations() const {
    std::vector<HostedPresentation> out;
    for (const auto& [identity, dialog] : dialogs_) {
        HostedPresentation p;
        p.kind = "confirmationDialog";
        p.identity = identity + "/sheet";
        p.title = dialog->title;
        p.titleVisible = dialog->titleVisibility != Visibility::hidden;
        p.message = dialog->message;
        for (const auto& button : dialogButtons(*dialog)) p.buttons.push_back({button.title, button.role});
        out.push_back(std::move(p));
    }
    return out;
}

void HostPresentations::dismissPresentation(const std::string& identity) {
    for (const auto& [id, dialog] : dialogs_) {
        if (id + "/sheet" != identity) continue;
        // The loop's reference points into dialogs_, which a commit replaces; this copy keeps the
        // spec alive while its binding is being set.
        const auto keep = dialog;
        keep->isPresented.setWrappedValue(false);
        host_.setNeedsUpdate();
        return;
    }
}

void HostPresentations::offerDialog(const std::string& identity) {
    for (const auto& p : presentations()) {
        if (p.identity != identity) continue;
        ModalPresentation modal;
        // With a hidden title the message moves up to the main text, and the informative text
        // stays empty.
        modal.messageText = p.titleVisible ? p.title : p.message;
        modal.informativeText = p.titleVisible ? p.message : std::string();
        for (const auto& button : p.buttons) modal.buttons.push_back(button.title);
        ModalPresenter::installed()->present(modal);
        // Unanswered, the sheet stays up for the person at the screen.
        if (modal.answered) host_.pressSheetButton(identity, modal.chosenButton);
        return;
    }
}

void HostPresentations::offerAlert(const std::string& identity, std::uint64_t serial) {
    // The serial must match too: if alert 1 was dismissed and the same identity came back as 2,
    // the offer made for 1 finds nothing.
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [&](const HostedAlert& a) { return a.identity == identity && a.serial == serial; });
    if (it == alerts_.end()) return;
    ModalPresentation presentation;
    presentation.messageText = it->content.title;
    presentation.informativeText = it->content.message;
    for (const auto& button : it->content.buttons) presentation.buttons.push_back(button.title);
    if (ModalPresenter::installed()->presentSheet(presentation)) pressAlertButton(identity, presentation.chosenButton);
}

std::vector<PresentedAlert> HostPresentations::presentedAlerts() const {
    std::vector<PresentedAlert> out;
    for (const auto& a : alerts_) out.push_back({a.identity, a.content});
    return out;
}

bool HostPresentations::pressAlertButton(const std::string& identity, const std::string& title) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto it =
        std::find_if(alerts_.begin(), alerts_.end(), [&](const HostedAlert& a) { return a.identity == identity; });
    if (it == alerts_.end()) return false;
    const auto& buttons = it->content.buttons;
    auto button = std::find_if(buttons.begin(), buttons.end(), [&](const AlertButton& b) { return b.title == title; });
    if (button == buttons.end()) return false;
    // Both are copied out first, since the erase below destroys the alert that holds them.
    const auto action = button->action;
    const auto isPresented = it->isPresented;
    // The alert leaves the list before its flag and action run, so pressing it again from within
    // either finds no such alert and returns false.
    alerts_.erase(it);
    if (isPresented) isPresented->setWrappedValue(false);
    if (action) action();
    host_.setNeedsUpdate();
    return true;
}

}  // namespace quillet
