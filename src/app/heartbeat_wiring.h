// The retention heartbeat's sources, filled from their owners: the status-item setting, the
// model repository and the recommendation, the typing-history and personalisation settings,
// and the 30-day statistics of the installed statistics repository. Start-up holds one
// HeartbeatWiring for the life of the main loop.
#pragma once

#include "analytics/retention_heartbeat.h"

namespace quillet {

RetentionHeartbeat::Sources retentionHeartbeatSources();

// Installs the sources; when it goes, puts back the ones it replaced. Main thread.
class HeartbeatWiring {
public:
    HeartbeatWiring() : previous_(RetentionHeartbeat::installSources(retentionHeartbeatSources())) {}
    ~HeartbeatWiring() { RetentionHeartbeat::installSources(std::move(previous_)); }
    HeartbeatWiring(const HeartbeatWiring&) = delete;
    HeartbeatWiring& operator=(const HeartbeatWiring&) = delete;

private:
    RetentionHeartbeat::Sources previous_;
};

}  // namespace quillet
