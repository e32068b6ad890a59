/*
 * Decides the low-power question from the first line of one small text file, read afresh on each
 * call with nothing kept between calls.
 */
#include "platform/system/sysfs_platform_profile.h"

#include <fstream>
#include <string>

namespace quillet {

bool SysfsPlatformProfile::isLowPower(const std::filesystem::path& root) {
    std::ifstream in(root / "platform_profile");
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line == "low-power";
}

}  // namespace quillet
