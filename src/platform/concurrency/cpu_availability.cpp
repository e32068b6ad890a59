/*
 * Estimates how many cores other processes keep busy. Each sample reads the busy ticks of the
 * allowed CPUs and this process's CPU time, and compares them with the reading kept from the
 * sample before. Without an earlier reading, or without /proc/stat, the load average stands in.
 */
#include "platform/concurrency/cpu_availability.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/concurrency/concurrent_perform.h"

namespace quillet {

namespace {

std::string readText(const char* path) {
    // A file that cannot be opened gives an empty text, which the parser turns into no CPUs.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::chrono::nanoseconds processCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The busy ticks of the CPUs in the affinity mask, or none when /proc/stat cannot be read.
std::optional<std::uint64_t> affinityBusyTicks() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const bool masked = ::sched_getaffinity(0, sizeof set, &set) == 0;
    const std::vector<CpuTicks> cpus = parseProcStatCpus(readText("/proc/stat"));
    if (cpus.empty()) return std::nullopt;
    std::uint64_t busy = 0;
    for (const CpuTicks& cpu : cpus) {
        // Without a mask every CPU counts. The size check comes first because CPU_ISSET is only
        // meaningful within the fixed-size set.
        if (!masked || (cpu.cpu < CPU_SETSIZE && CPU_ISSET(cpu.cpu, &set))) busy += cpu.busy;
    }
    return busy;
}

double oneMinuteLoad() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

}  // namespace

std::vector<CpuTicks> parseProcStatCpus(std::string_view text) {
    std::vector<CpuTicks> cpus;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // The summary line has a space after "cpu", so the digit test drops it.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        CpuTicks ticks;
        // The guest columns after the eighth are not read: Linux already includes them in user and
        // nice.
        std::uint64_t value[8] = {};
        if (!(fields >> ticks.cpu)) continue;
        int read = 0;
        while (read < 8 && fields >> value[read]) ++read;
        // Idle is the fourth column, so fewer are useless; later columns that are absent stay
        // zero.
        if (read < 4) continue;
        // user nice system idle iowait irq softirq steal
        ticks.busy = value[0] + value[1] + value[2] + value[5] + value[6] + value[7];
        ticks.idle = value[3] + value[4];
        cpus.push_back(ticks);
    }
    return cpus;
}

CpuAvailability CpuLoadSampler::sample() {
    CpuAvailability now;
    now.affinityCores = hostThreadCount();
    const auto at = std::chrono::steady_clock::now();
    const std::optional<std::uint64_t> busy = affinityBusyTicks();
    const std::chrono::nanoseconds own = processCpuTime();
    if (!busy) {
        // last_ is left alone, so a later readable sample measures from the older reading.
        now.othersBusyCores = oneMinuteLoad();
        return now;
    }
    if (!last_) {
        // The load covers the whole machine: 9 on an affinity of 4 CPUs becomes 4.
        now.othersBusyCores = std::min(oneMinuteLoad(), static_cast<double>(now.affinityCores));
    } else {
        const double wall = std::chrono::duration<double>(at - last_->at).count();
        static const double ticksPerSecond = static_cast<double>(std::max(1L, ::sysconf(_SC_CLK_TCK)));
        // The min turns a counter that went backwards into zero instead of an unsigned wrap.
        const double busySeconds = static_cast<double>(*busy - std::min(*busy, last_->busyTicks)) / ticksPerSecond;
        const double ownSeconds = std::chrono::duration<double>(own - last_->ownCpu).count();
        // At 100 ticks a second, 500 busy ticks over 2 s with 1 s of our own give (5 - 1) / 2 = 2
        // cores. Ticks are coarser than the CPU clock, so the difference can fall below zero.
        now.othersBusyCores = wall > 0 ? std::max(0.0, (busySeconds - ownSeconds) / wall) : 0.0;
    }
    last_ = Reading{at, *busy, own};
    return now;
}

}  // namespace quillet
