// How much of the machine this process can have now: the CPUs its affinity allows and how busy
// other processes kept those CPUs lately. Read by the engine before it picks its decode thread
// count, so that a decode beside a compile does not put threads where no core is free.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillet {

struct CpuAvailability {
    int affinityCores = 1;       // the CPUs this process may run on, at least one
    double othersBusyCores = 0;  // cores' worth of time other processes kept them busy, recently
};

// One CPU's counters from /proc/stat, in clock ticks.
struct CpuTicks {
    int cpu = 0;
    std::uint64_t busy = 0;  // user, nice, system, irq, softirq, steal
    std::uint64_t idle = 0;  // idle and iowait
};

// The per-CPU lines ("cpuN ...") of a /proc/stat text; the summary line is left out.
std::vector<CpuTicks> parseProcStatCpus(std::string_view text);

// Samples the host. The first sample takes the one-minute load average as the others' load (no
// interval to measure yet); each later one the busy time of the affinity's CPUs since the one
// before, less this process's own CPU time, per second of wall time. Not thread-safe: one owner.
class CpuLoadSampler {
public:
    CpuAvailability sample();

private:
    struct Reading {
        std::chrono::steady_clock::time_point at;
        std::uint64_t busyTicks = 0;
        std::chrono::nanoseconds ownCpu{0};
    };
    std::optional<Reading> last_;
};

}  // namespace quillet
