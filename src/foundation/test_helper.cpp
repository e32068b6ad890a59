#include "foundation/test_helper.h"

#include <atomic>

namespace quillet {

namespace {
std::atomic<bool> runningTests{false};
}

bool TestHelper::isRunningTests() { return runningTests.load(std::memory_order_relaxed); }

void TestHelper::markRunningTests() { runningTests.store(true, std::memory_order_relaxed); }

}  // namespace quillet
