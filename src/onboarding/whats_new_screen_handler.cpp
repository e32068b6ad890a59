#include "onboarding/whats_new_screen_handler.h"

#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

Installed<WhatsNewScreenHandler::PresentationSource>& presentationSource() {
    static Installed<WhatsNewScreenHandler::PresentationSource> source;
    return source;
}

}  // namespace

std::optional<WhatsNewScreenHandler::WhatsNewController> WhatsNewScreenHandler::controllerForLaunch() {
    const auto source = presentationSource().get();
    return source && *source ? (*source)() : std::nullopt;
}

std::shared_ptr<WhatsNewScreenHandler::PresentationSource> WhatsNewScreenHandler::installPresentationSource(
    std::shared_ptr<PresentationSource> source) {
    return presentationSource().install(std::move(source));
}

void WhatsNewScreenHandler::recordShownPages(const WhatsNewController& shown) { (void)shown; }

void WhatsNewScreenHandler::recordLaunch() {}

}  // namespace quillet
