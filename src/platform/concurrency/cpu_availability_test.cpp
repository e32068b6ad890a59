/*
 * Checks the parser on a fixed /proc/stat text and the sampler on the real host, where only bounds
 * can be asserted.
 */
#include "platform/concurrency/cpu_availability.h"

#include <gtest/gtest.h>

#include "platform/concurrency/concurrent_perform.h"

namespace quillet {
namespace {

TEST(CpuAvailabilityTest, TheProcStatLinesOfEachCpuGiveItsBusyAndIdleTicks) {
    const char* text =
        "cpu  900 10 300 5000 40 0 7 0 0 0\n"
        "cpu0 100 1 30 500 4 2 3 5 0 0\n"
        "cpu12 7 0 3 90\n"
        "cpu3 broken\n"
        "cpu4 1 2\n"
        "intr 12345 0 0\n"
        "ctxt 99\n";
    const std::vector<CpuTicks> cpus = parseProcStatCpus(text);
    ASSERT_EQ(cpus.size(), 2u) << "the summary, a broken and a short line left out";
    EXPECT_EQ(cpus[0].cpu, 0);
    EXPECT_EQ(cpus[0].busy, 100u + 1 + 30 + 2 + 3 + 5);
    // 500 idle and 4 iowait.
    EXPECT_EQ(cpus[0].idle, 504u);
    EXPECT_EQ(cpus[1].cpu, 12);
    // 7 + 0 + 3, with the four absent columns counted as zero.
    EXPECT_EQ(cpus[1].busy, 10u);
    EXPECT_EQ(cpus[1].idle, 90u);
    EXPECT_TRUE(parseProcStatCpus("").empty());
}

TEST(CpuAvailabilityTest, TheHostSampleCountsTheAffinityAndNoNegativeLoad) {
    CpuLoadSampler sampler;
    // The first round has no earlier reading and uses the load average; the second can measure
    // against the first.
    for (int i = 0; i < 2; ++i) {
        const CpuAvailability now = sampler.sample();
        EXPECT_EQ(now.affinityCores, hostThreadCount());
        EXPECT_GE(now.othersBusyCores, 0);
    }
}

}  // namespace
}  // namespace quillet
