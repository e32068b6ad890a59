// The settings the envelope capture reports that belong to folders above the telemetry (the
// completion manager and its cycle, the acceptance code, the engine): start-up fills them in,
// and an unset one reports its field's off or zero value. Settings of lower folders are read
// from their owners directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::LatencyTelemetry {

struct EnvelopeSources {
    // The completion manager's preloads: its switch, the strategy's optional override and the
    // strategy setting's text.
    std::function<bool()> preloadEnabled;
    std::function<std::optional<std::string>()> preloadStrategyOverride;
    std::function<std::string()> preloadStrategy;
    // The engine's two switches (the second only counts while the first is on) and its integer
    // reported as minExtra. (Its reuse setting reported as fieldMode is observed in prompt
    // construction, below the telemetry, and read there.)
    std::function<bool()> engineSwitch;
    std::function<bool()> engineSecondSwitch;
    std::function<std::int64_t()> minExtra;
    // The completion cycle's switch (only counts while the first engine switch is on).
    std::function<bool()> cycleSwitch;
    // The word alternatives mode's raw text.
    std::function<std::string()> wordAlternativesMode;

    // Installs the sources (none: the empty ones) and returns those installed before.
    static std::shared_ptr<const EnvelopeSources> install(std::shared_ptr<const EnvelopeSources> sources);
    // Any thread; never none.
    static std::shared_ptr<const EnvelopeSources> current();
};

}  // namespace quillet::LatencyTelemetry
