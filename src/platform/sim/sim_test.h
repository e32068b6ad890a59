// SimTest: the fixture of tests on the simulated platform. Each test gets a fresh manual
// runtime and a fresh platform, installed in that order and removed in reverse.
//
//   class MyTest : public sim::SimTest {};
//   TEST_F(MyTest, Reads) { sim.desktop().setDarkMode(true); runtime.runUntilIdle(); ... }
#pragma once

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"

namespace quillet::sim {

class SimTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
    SimPlatform sim;
};

}  // namespace quillet::sim
