/*
 * Hands out the process's notification centre: the installed one if there is any, else a shared
 * Linux one that turns a request into a run of notify-send. The scripted centre launches nothing;
 * under one mutex it answers from its script and records what it was given. Changing the script
 * leaves the records and the request count as they are.
 */
#include "platform/system/user_notifications.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "foundation/installed.h"
#include "platform/system/process.h"

namespace quillet {

namespace {

// Walks PATH from left to right and gives the first folder holding a regular file of that name.
// Empty entries are skipped, so "::/usr/bin" looks only in /usr/bin; an unset or empty PATH gives
// none.
std::optional<std::filesystem::path> onPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            // The error_code overload turns a folder that cannot be read into no match instead of
            // a throw, so the walk goes on.
            std::error_code error;
            const std::filesystem::path candidate = std::filesystem::path(folder) / program;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

class LinuxUserNotificationCenter final : public UNUserNotificationCenter {
public:
    Task<UNAuthorizationStatus> authorizationStatus() override { co_return UNAuthorizationStatus::authorized; }
    Task<bool> requestAuthorization() override { co_return true; }
    Task<void> add(UNNotificationRequest request) override {
        // Looked up at each call, so a change of PATH counts from the next notice on.
        const std::optional<std::filesystem::path> program = onPath("notify-send");
        if (!program) co_return;
        Process process;
        process.executableURL = *program;
        // The identifier keeps one notice per kind, as the platform's centre does.
        process.arguments = {"--app-name=Quillet",
                             "--hint=string:x-canonical-private-synchronous:" + request.identifier,
                             request.content.title, request.content.body};
        process.run();
    }
};

Installed<UNUserNotificationCenter>& installed() {
    static Installed<UNUserNotificationCenter> center;
    return center;
}

}  // namespace

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::current() {
    if (auto center = installed().get()) return center;
    static const auto onLinux = std::make_shared<LinuxUserNotificationCenter>();
    return onLinux;
}

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::install(
    std::shared_ptr<UNUserNotificationCenter> center) {
    return installed().install(std::move(center));
}

// ---- Scripted ------------------------------------------------------------------------------

Task<UNAuthorizationStatus> ScriptedUserNotificationCenter::authorizationStatus() {
    std::lock_guard lock(mutex_);
    co_return script_.status;
}

Task<bool> ScriptedUserNotificationCenter::requestAuthorization() {
    // Copied out under the lock, so the throw and the return below use this request's answer even
    // if the script changes meanwhile.
    std::optional<bool> grants;
    {
        std::lock_guard lock(mutex_);
        // Counted before the outcome is known, so a request that throws counts too.
        ++authorizationRequests_;
        grants = script_.grants;
        if (grants && *grants) script_.status = UNAuthorizationStatus::authorized;
        if (grants && !*grants) script_.status = UNAuthorizationStatus::denied;
    }
    if (!grants) throw std::runtime_error("the authorization request failed");
    co_return *grants;
}

Task<void> ScriptedUserNotificationCenter::add(UNNotificationRequest request) {
    {
        std::lock_guard lock(mutex_);
        // Checked before either list is touched, so a failed add leaves no trace.
        if (script_.addFails) throw std::runtime_error("the notification could not be added");
        deliveries_.push_back(request);
        // Erasing first keeps identifiers unique and puts the replacement last; the move must wait
        // until the identifier has been compared.
        std::erase_if(shown_, [&](const UNNotificationRequest& old) { return old.identifier == request.identifier; });
        shown_.push_back(std::move(request));
    }
    co_return;
}

void ScriptedUserNotificationCenter::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = script;
}

std::vector<UNNotificationRequest> ScriptedUserNotificationCenter::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<UNNotificationRequest> ScriptedUserNotificationCenter::deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

int ScriptedUserNotificationCenter::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return authorizationRequests_;
}

}  // namespace quillet
