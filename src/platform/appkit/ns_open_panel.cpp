#include "platform/appkit/ns_open_panel.h"

#include "platform/concurrency/thread_checks.h"

namespace quillet {

NSModalResponse NSOpenPanel::runModal() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    OpenPanelPresentation presentation;
    presentation.configuration = configuration_;
    if (auto presenter = ModalPresenter::installed()) presenter->presentOpenPanel(presentation);
    urls_.clear();
    if (!presentation.answered || presentation.chosenPaths.empty()) return NSModalResponseCancel;
    urls_ = std::move(presentation.chosenPaths);
    if (!configuration_.allowsMultipleSelection) urls_.resize(1);
    return NSModalResponseOK;
}

}  // namespace quillet
