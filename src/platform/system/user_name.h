// The login name and full name of the person running the program, from the installed system
// backend (the password database in production). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The login name; empty when the password database has no entry for this user.
std::string NSUserName();
// The full name; empty when the entry gives none.
std::string NSFullUserName();

// The full name a GECOS field gives: its first comma-separated field, none when empty.
std::optional<std::string> fullNameFromGecos(std::string_view gecos);

}  // namespace quillet
