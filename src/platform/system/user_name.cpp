/*
 * Asks the installed backend for the names on each call and splits GECOS text.
 */
#include "platform/system/user_name.h"

#include "platform/system/system_backend.h"

namespace quillet {

std::string NSUserName() { return SystemBackend::installed()->userName(); }

std::string NSFullUserName() { return SystemBackend::installed()->fullUserName(); }

std::optional<std::string> fullNameFromGecos(std::string_view gecos) {
    const auto comma = gecos.find(',');
    // Without a comma, npos makes substr keep the whole field.
    const std::string_view first = gecos.substr(0, comma);
    if (first.empty()) return std::nullopt;
    return std::string(first);
}

}  // namespace quillet
