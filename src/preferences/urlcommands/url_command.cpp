/*
 * Offers a URL to the commands one after another and stops at the first that returns true, so one
 * URL never runs two of them. The override command is reached through a handler kept in a
 * mutex-guarded slot, and a web host set by a test is used ahead of QUILLET_WEB_HOST.
 */
#include "preferences/urlcommands/url_command.h"

#include <mutex>

#include "build_config.h"
#include "platform/net/url.h"
#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/update_preference_from_url_command.h"

namespace quillet {

namespace {

struct SetOverrideSlot {
    std::mutex mutex;
    URLCommand::SetOverrideHandler handler;
};

SetOverrideSlot& setOverrideSlot() {
    static SetOverrideSlot slot;
    return slot;
}

bool handleSetOverride(std::string_view absoluteString) {
    URLCommand::SetOverrideHandler handler;
    {
        // The handler is copied under the lock and called after its release. A handler that calls
        // installSetOverrideHandler would otherwise lock the same non-recursive mutex twice.
        SetOverrideSlot& slot = setOverrideSlot();
        std::lock_guard lock(slot.mutex);
        handler = slot.handler;
    }
    return handler && handler(absoluteString);
}

std::mutex webHostMutex;
std::optional<std::string> webHostForTesting;

}  // namespace

std::string URLCommand::webHost() {
    std::lock_guard lock(webHostMutex);
    return webHostForTesting.value_or(QUILLET_WEB_HOST);
}

void URLCommand::setWebHostForTesting(std::optional<std::string> host) {
    std::lock_guard lock(webHostMutex);
    webHostForTesting = std::move(host);
}

URLCommand::SetOverrideHandler URLCommand::installSetOverrideHandler(SetOverrideHandler handler) {
    SetOverrideSlot& slot = setOverrideSlot();
    std::lock_guard lock(slot.mutex);
    // After the swap the parameter holds the previous handler, so the caller can put it back
    // later.
    std::swap(slot.handler, handler);
    return handler;
}

bool URLCommand::handle(const URL& url) {
    if (ShowPreferencePaneURLCommand::handle(url)) return true;
    if (PerformPreferenceActionURLCommand::handle(url)) return true;
    if (ContactSupportURLCommand::handle(url)) return true;
    if (SDC::handle(url)) return true;
    if (handleSetOverride(url.absoluteString())) return true;
    return UpdatePreferenceFromURLCommand::handle(url.absoluteString());
}

}  // namespace quillet
