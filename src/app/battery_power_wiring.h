// The battery power manager's reach above its folder, filled from the owners: the model
// repository, its completion manager on CompletionManagerActor and the maximum completion
// length; and the maker the repository builds completion managers with. Start-up holds one
// BatteryPowerWiring for the life of the main loop.
#pragma once

#include "models/model_repository.h"
#include "preferences/system/battery_power_manager.h"

namespace quillet {

BatteryPowerManager::Hooks batteryPowerManagerHooks();
ModelRepository::CompletionManagerMaker completionManagerMaker();

// Installs the hooks and the maker (the delegate's launch then starts the shared manager); when
// it goes, stops the manager and puts back what it replaced. Main thread.
class BatteryPowerWiring {
public:
    BatteryPowerWiring();
    ~BatteryPowerWiring();
    BatteryPowerWiring(const BatteryPowerWiring&) = delete;
    BatteryPowerWiring& operator=(const BatteryPowerWiring&) = delete;

private:
    BatteryPowerManager::Hooks previousHooks_;
    ModelRepository::CompletionManagerMaker previousMaker_;
};

}  // namespace quillet
