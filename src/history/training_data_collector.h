// TrainingDataCollector: the typing-history collector, an actor over the typing-history
// database. Absent (shared() gives none) while it has not been made or its database failed
// to open.
#pragma once

#include <memory>

#include "platform/concurrency/executor.h"
#include "storage/sqlite/database_queue.h"

namespace quillet {

class TrainingDataCollector {
public:
    static std::shared_ptr<TrainingDataCollector> shared();
    // Returns the previous one; none makes the collector absent again.
    static std::shared_ptr<TrainingDataCollector> install(std::shared_ptr<TrainingDataCollector> collector);

    explicit TrainingDataCollector(std::shared_ptr<DatabaseQueue> databaseQueue);

    // The collector's own executor: its work runs there, one job at a time.
    const SerialExecutor& executor() const { return executor_; }
    DatabaseQueue& databaseQueue() const { return *databaseQueue_; }

private:
    SerialExecutor executor_{"app.quillet.Quillet.training-data-collector"};
    std::shared_ptr<DatabaseQueue> databaseQueue_;
};

}  // namespace quillet
