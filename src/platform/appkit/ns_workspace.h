// NSWorkspace: the desktop's services to the program. For now, opening a URL with the
// application that handles it (a mail program for "mailto:", a browser for "https:").
#pragma once

namespace quillet {

class URL;

class NSWorkspace {
public:
    static NSWorkspace& shared();

    // Whether an application was started for the URL; what it then does is its own affair.
    // Any thread.
    bool openURL(const URL& url);

    NSWorkspace() = default;
    NSWorkspace(const NSWorkspace&) = delete;
    NSWorkspace& operator=(const NSWorkspace&) = delete;
};

}  // namespace quillet
