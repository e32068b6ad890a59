#include "telemetry/completion_stats_repository.h"

#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

// No fallback: without an installed store nothing is counted.
Installed<CompletionStatsRepository>& installed() {
    static Installed<CompletionStatsRepository> repository;
    return repository;
}

}  // namespace

std::shared_ptr<CompletionStatsRepository> CompletionStatsRepository::shared() { return installed().get(); }

std::shared_ptr<CompletionStatsRepository> CompletionStatsRepository::install(
    std::shared_ptr<CompletionStatsRepository> repository) {
    return installed().install(std::move(repository));
}

}  // namespace quillet
