/*
 * Groups the system's event tap table by tapping process and gives each process the best name that
 * can be found. The path runs from eventTaps through appTapCounts, which counts, names and sorts,
 * to summary, which keeps the entries that reach a limit. leakThreshold and reportThreshold supply
 * limits that a caller passes to summary itself.
 */
#include "diagnostics/systemfacts/event_tap_table_inspector.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/system/sysctl.h"
#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

// Room for taps installed between learning the count and reading the table.
constexpr std::uint32_t kSpareEntries = 16;

// Turning an empty text into none is what lets the chains of name sources below move on to their
// next source.
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return unicode::repairUtf8(text);
}

// The default also stands in for a stored value of the wrong type.
std::int64_t threshold(const char* key, std::int64_t defaultValue) {
    return UserDefaults::standard().integerForKey(key).value_or(defaultValue);
}

}  // namespace

std::vector<CGEventTapInformation> EventTapTableInspector::eventTaps() {
    std::uint32_t count = 0;
    // A null list of length zero asks for the count only.
    if (CGGetEventTapList(0, nullptr, &count) != CGError::success || count == 0) return {};
    // With 155 taps counted, the second call gets room for 171.
    std::vector<CGEventTapInformation> taps(static_cast<std::size_t>(count) + kSpareEntries);
    std::uint32_t filled = 0;
    if (CGGetEventTapList(static_cast<std::uint32_t>(taps.size()), taps.data(), &filled) != CGError::success) {
        return {};
    }
    // Drops the unused spare entries, which would otherwise count as taps of pid 0. The minimum
    // keeps resize from growing the vector if more taps are reported than fit.
    taps.resize(std::min<std::size_t>(filled, taps.size()));
    return taps;
}

std::optional<std::string> EventTapTableInspector::processName(pid_t pid) {
    std::array<char, 1024> buffer{};
    if (proc_name(pid, buffer.data(), static_cast<std::uint32_t>(buffer.size())) > 0) {
        if (auto name = nonEmpty(buffer.data())) return name;
    }
    const std::vector<int> path{CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
    const auto record = sysctl(path);
    // The kernel can answer successfully with no bytes for a pid that no longer exists, so success
    // alone is not enough.
    if (record && record->size() > 0) {
        if (auto command = KinfoProc::shortCommandName(record->raw())) return nonEmpty(*command);
    }
    return std::nullopt;
}

// `order` and `counts` run in parallel: the pid at an index owns the counts at the same index
// until the final sort.
std::vector<EventTapTableInspector::AppTapCounts> EventTapTableInspector::appTapCounts() {
    std::vector<pid_t> order;
    std::vector<AppTapCounts> counts;
    for (const auto& tap : eventTaps()) {
        auto it = std::find(order.begin(), order.end(), tap.tappingProcess);
        // Taken before push_back, which may invalidate the iterator. For a new pid it equals the
        // old size, the very slot that emplace_back then creates.
        std::size_t index = static_cast<std::size_t>(it - order.begin());
        if (it == order.end()) {
            order.push_back(tap.tappingProcess);
            counts.emplace_back();
        }
        (tap.enabled ? counts[index].enabledCount : counts[index].disabledCount) += 1;
    }
    // Naming waits until the counting is done, so each process is looked up once however many taps
    // it holds.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const pid_t pid = order[i];
        std::optional<std::string> identifier;
        if (const auto app = NSRunningApplication::runningApplication(pid)) {
            if (app->bundleIdentifier()) identifier = nonEmpty(*app->bundleIdentifier());
            if (!identifier && app->localizedName()) identifier = nonEmpty(*app->localizedName());
        }
        if (!identifier) identifier = processName(pid);
        counts[i].identifier = identifier.value_or("pid " + std::to_string(pid));
    }
    // Must come last, since it reorders `counts` but not `order`.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const AppTapCounts& a, const AppTapCounts& b) { return a.total() > b.total(); });
    return counts;
}

std::vector<EventTapTableInspector::AppTapCounts> EventTapTableInspector::summary(std::int64_t threshold) {
    std::vector<AppTapCounts> result;
    for (auto& entry : appTapCounts()) {
        if (entry.total() >= threshold) result.push_back(std::move(entry));
    }
    return result;
}

std::int64_t EventTapTableInspector::leakThreshold() {
    return threshold(DiagnosticsSettings::kEventTapLeakThresholdKey, 100);
}

std::int64_t EventTapTableInspector::reportThreshold() {
    return threshold(DiagnosticsSettings::kEventTapReportThresholdKey, 10);
}

void fatalMethodNotImplemented(std::string_view fileIdentifier, std::string_view method) {
    // Logged first, because abort does not return and runs no destructors.
    Log::log(LogLevel::fault,
             "Fatal error: Method " + std::string(fileIdentifier) + ":" + std::string(method) + " not implemented");
    std::abort();
}

}  // namespace quillet
