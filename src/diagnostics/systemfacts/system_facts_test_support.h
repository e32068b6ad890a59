// The fixture of the system-facts tests: a simulated platform with its fixed Mac and a set of
// sources the test fills, installed for the test and put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "analytics/analytics_value.h"
#include "diagnostics/systemfacts/system_facts_sources.h"
#include "foundation/installed.h"
#include "platform/sim/sim_test.h"

namespace quillet {

// Readable failures: attribute values print as their descriptions.
inline void PrintTo(const AnalyticsValue& value, std::ostream* out) { *out << value.debugDescription(); }

namespace testing {

class SystemFactsTest : public sim::SimTest {
protected:
    // Installs `sources` in place of the test's earlier ones.
    void install(SystemFactsSources next) { SystemFactsSources::install(std::move(next)); }

    // A model as the repository would describe it.
    static SystemFactsSources::Models::DefaultModel qwen() {
        return {"Qwen3-1.7B-Base", "i1-Q4_K_M", "Qwen3-1.7B-Base.i1-Q4_K_M",
                1107409248,        true,        {"Qwen3-1.7B.i1-Q4_K_M.gguf", "Qwen3-1.7B-Base.i1-Q4_K_M.gguf"}};
    }

private:
    ScopedInstall<SystemFactsSources> sources_{&SystemFactsSources::install, SystemFactsSources{}};
};

}  // namespace testing
}  // namespace quillet
