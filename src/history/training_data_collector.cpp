#include "history/training_data_collector.h"

#include "foundation/installed.h"

namespace quillet {

namespace {
Installed<TrainingDataCollector>& slot() {
    static Installed<TrainingDataCollector> collector;
    return collector;
}
}  // namespace

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::shared() { return slot().get(); }

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::install(
    std::shared_ptr<TrainingDataCollector> collector) {
    return slot().install(std::move(collector));
}

TrainingDataCollector::TrainingDataCollector(std::shared_ptr<DatabaseQueue> databaseQueue)
    : databaseQueue_(std::move(databaseQueue)) {}

}  // namespace quillet
