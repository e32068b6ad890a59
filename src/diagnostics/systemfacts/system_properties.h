// SystemProperties: facts about the machine and the program that diagnostics and analytics
// report. For now only the version text lives here.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

struct SystemProperties {
    SystemProperties() = delete;

    // "major.minor.patch", every component written, zero included (14.5.0).
    static std::string versionString(std::int64_t major, std::int64_t minor, std::int64_t patch) {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

}  // namespace quillet
