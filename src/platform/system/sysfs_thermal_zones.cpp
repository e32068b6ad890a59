/*
 * Rates how hot the machine runs by comparing each thermal zone's temperature with that zone's own
 * trip points. The root's zone folders are rated one at a time, each by the most severe level its
 * trip points give, and the highest zone rating is the result. Files that cannot be read or parsed
 * come back as none and are left out, and folder errors are taken as error codes, so that a
 * partial tree still gives an answer.
 */
#include "platform/system/sysfs_thermal_zones.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quillet {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

std::optional<std::int64_t> integerIn(const fs::path& path) {
    const auto line = firstLine(path);
    if (!line || line->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = line->data() + line->size();
    const auto [next, error] = std::from_chars(line->data(), end, value);
    // The whole line must be the number: "110000 mC" parses as 110000 but stops before the end, so
    // it is refused.
    if (error != std::errc() || next != end) return std::nullopt;
    return value;
}

// N of a "trip_point_N_type" file name.
std::optional<std::string> tripIndex(std::string_view name) {
    constexpr std::string_view prefix = "trip_point_";
    constexpr std::string_view suffix = "_type";
    // The length test is needed because prefix and suffix can share an underscore:
    // "trip_point_type" matches both, yet has 15 characters against the 16 they take together, and
    // the subtraction below would wrap.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const auto index = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::string(index);
}

std::optional<ThermalState> zoneState(const fs::path& zone) {
    if (firstLine(zone / "mode") == "disabled") return std::nullopt;
    const auto temperature = integerIn(zone / "temp");
    if (!temperature) return std::nullopt;

    ThermalState state = ThermalState::nominal;
    std::error_code error;
    for (fs::directory_iterator it(zone, error), end; !error && it != end; it.increment(error)) {
        const auto index = tripIndex(it->path().filename().string());
        if (!index) continue;
        const auto type = firstLine(it->path());
        const auto trip = integerIn(zone / ("trip_point_" + *index + "_temp"));
        if (!type || !trip || *trip <= 0) continue;
        ThermalState reached = ThermalState::nominal;
        if (*type == "critical" || *type == "hot") {
            if (*temperature >= *trip) reached = ThermalState::critical;
        } else if (*type == "passive") {
            // With a passive point of 90000, a temperature of 90000 is serious, 85000 is fair and
            // 84999 stays nominal.
            if (*temperature >= *trip) {
                reached = ThermalState::serious;
            } else if (*temperature >= *trip - SysfsThermalZones::kFairMargin) {
                reached = ThermalState::fair;
            }
        }
        // max works because the enumerators rise with severity.
        state = std::max(state, reached);
    }
    return state;
}

}  // namespace

ThermalState SysfsThermalZones::read(const fs::path& root) {
    ThermalState state = ThermalState::nominal;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with("thermal_zone")) continue;
        if (const auto zone = zoneState(it->path())) state = std::max(state, *zone);
    }
    return state;
}

}  // namespace quillet
