// XdgAutostart: launch at login as a freedesktop autostart entry, <configuration>/autostart/
// app.quillet.Quillet.desktop, whose Exec names the running program's absolute path. The
// entry is written atomically, so registering again replaces it in one step.
//
// Status: notFound when the program's own path is unknown; enabled when the entry exists,
// is not hidden or switched off, and its Exec names an executable file (of any program: an
// entry left by another copy still starts at login); notRegistered otherwise (no entry, a
// broken Exec, a missing binary). Never requiresApproval.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/sm_app_service.h"

namespace quillet {

class XdgAutostart final : public LoginItemsBackend {
public:
    struct Locations {
        // The folder of autostart entries; asked on every call.
        std::function<std::filesystem::path()> autostartFolder;
        // The program the entry starts; none when unknown.
        std::function<std::optional<std::filesystem::path>()> executable;
    };

    // The configuration folder's "autostart" and this process's executable.
    XdgAutostart();
    explicit XdgAutostart(Locations locations);

    std::filesystem::path entryPath() const;

    SMAppService::Status mainAppStatus() override;
    // Throws NSError (SMAppService's domain when the program's path is unknown, the POSIX
    // domain when the folder or the file cannot be written).
    void registerMainApp() override;
    // Removes the entry; no entry is no failure.
    void unregisterMainApp() override;

    // The entry's text for a program.
    static std::string entryText(const std::filesystem::path& executable);
    // One argument of an Exec value, quoted by the desktop-entry rules (before the escapes of
    // a string value, which entryText adds).
    static std::string quoteExecArgument(std::string_view argument);
    // The arguments an Exec value (as it stands in the file) gives, field codes dropped;
    // none when it does not parse.
    static std::optional<std::vector<std::string>> execArguments(std::string_view value);

private:
    Locations locations_;
};

}  // namespace quillet
