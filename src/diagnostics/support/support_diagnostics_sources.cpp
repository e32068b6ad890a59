/*
 * Keeps one process-wide, locked pointer to an immutable set of sources, empty until start-up
 * fills it. Installing swaps the pointer and hands back the old set, while a reader keeps the set
 * it already took.
 */
#include "diagnostics/support/support_diagnostics_sources.h"

#include "foundation/locked.h"

namespace quillet {

namespace {
Locked<std::shared_ptr<const SupportDiagnosticsSources>>& installed() {
    static Locked<std::shared_ptr<const SupportDiagnosticsSources>> sources(
        std::make_shared<const SupportDiagnosticsSources>());
    return sources;
}
}  // namespace

SupportDiagnosticsSources SupportDiagnosticsSources::install(SupportDiagnosticsSources sources) {
    auto previous = installed().exchange(std::make_shared<const SupportDiagnosticsSources>(std::move(sources)));
    return *previous;
}

std::shared_ptr<const SupportDiagnosticsSources> SupportDiagnosticsSources::current() { return installed().value(); }

}  // namespace quillet
