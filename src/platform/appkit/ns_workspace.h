// NSWorkspace: the desktop's services to the program: opening a URL with the application
// that handles it (a mail program for "mailto:", a browser for "https:"), and the running
// applications with the frontmost one.
#pragma once

#include <memory>
#include <vector>

namespace quillet {

class URL;
class NSRunningApplication;

class NSWorkspace {
public:
    static NSWorkspace& shared();

    // Whether an application was started for the URL; what it then does is its own affair.
    // Any thread.
    bool openURL(const URL& url);

    // The application that has the focus; none when it has just ended. Any thread.
    std::shared_ptr<NSRunningApplication> frontmostApplication();
    // In launch order, this process among them. Any thread.
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications();

    NSWorkspace() = default;
    NSWorkspace(const NSWorkspace&) = delete;
    NSWorkspace& operator=(const NSWorkspace&) = delete;
};

}  // namespace quillet
