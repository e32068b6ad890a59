// NSWorkspace: the desktop's services to the program: opening a URL with the application
// that handles it (a mail program for "mailto:", a browser for "https:"), and the running
// applications with the frontmost one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/property_list.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

class URL;
class NSImage;
class NSRunningApplication;

inline constexpr const char NSWorkspaceDidActivateApplicationNotification[] =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char NSWorkspaceDidLaunchApplicationNotification[] =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char NSWorkspaceDidTerminateApplicationNotification[] =
    "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char NSWorkspaceDidHideApplicationNotification[] = "NSWorkspaceDidHideApplicationNotification";
inline constexpr const char NSWorkspaceDidUnhideApplicationNotification[] =
    "NSWorkspaceDidUnhideApplicationNotification";
inline constexpr const char NSWorkspaceDidWakeNotification[] = "NSWorkspaceDidWakeNotification";
// The user-info key of the application a notification is about: a dictionary with
// "processIdentifier", and "bundleIdentifier" and "localizedName" when it has them.
inline constexpr const char NSWorkspaceApplicationKey[] = "NSWorkspaceApplicationKey";

class NSWorkspace {
public:
    static NSWorkspace& shared();

    // Whether an application was started for the URL; what it then does is its own affair.
    // Any thread.
    bool openURL(const URL& url);
    // Shows the files in the file manager: Linux file managers take no selection, so this
    // opens the folder of the first one, the same way as openURL. Any thread.
    bool activateFileViewerSelectingURLs(const std::vector<URL>& fileURLs);

    // The application that has the focus; none when it has just ended. Any thread.
    std::shared_ptr<NSRunningApplication> frontmostApplication();
    // URLForApplicationWithBundleIdentifier: the path of the application's bundle folder, none
    // when no such application is installed. Any thread.
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier);
    // icon(forFile:): for an application bundle, the PNG its Info.plist names under
    // "CFBundleIconFile" (in Contents/Resources, ".png" added when the name has no extension),
    // else a generic application glyph. One image per path for the process's life, so that
    // icons of the same file compare equal. Main thread.
    NSImage icon(const std::string& forFile);
    // In launch order, this process among them. Any thread.
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications();

    // The workspace's own centre: activation, launch, hiding, unhiding and termination of
    // applications, posted on the main queue.
    NSNotificationCenter& notificationCenter() { return notificationCenter_; }

    // The application under NSWorkspaceApplicationKey, also when it has ended since.
    static std::shared_ptr<NSRunningApplication> application(const NSNotification& notification);
    static PropertyList::Dictionary userInfo(pid_t pid, const std::optional<std::string>& bundleIdentifier,
                                             const std::optional<std::string>& localizedName);

    NSWorkspace();
    ~NSWorkspace();
    NSWorkspace(const NSWorkspace&) = delete;
    NSWorkspace& operator=(const NSWorkspace&) = delete;

private:
    struct IconCache;
    NSNotificationCenter notificationCenter_;
    std::unique_ptr<IconCache> iconCache_;
};

}  // namespace quillet
