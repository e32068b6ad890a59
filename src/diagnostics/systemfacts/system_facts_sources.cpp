/*
 * Keeps the process-wide set of source closures behind a lock and swaps it as a whole.
 */
#include "diagnostics/systemfacts/system_facts_sources.h"

#include "foundation/locked.h"
#include "platform/concurrency/task.h"

namespace quillet {

namespace {
// Starts with an empty set rather than null, so current can be dereferenced even before start-up
// installs anything.
Locked<std::shared_ptr<const SystemFactsSources>>& installed() {
    static Locked<std::shared_ptr<const SystemFactsSources>> sources(std::make_shared<const SystemFactsSources>());
    return sources;
}
}  // namespace

SystemFactsSources SystemFactsSources::install(SystemFactsSources sources) {
    // Readers holding the previous set keep it alive; it is copied out, not moved.
    auto previous = installed().exchange(std::make_shared<const SystemFactsSources>(std::move(sources)));
    return *previous;
}

std::shared_ptr<const SystemFactsSources> SystemFactsSources::current() { return installed().value(); }

}  // namespace quillet
