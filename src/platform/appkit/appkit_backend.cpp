/*
 * Provides the desktop that answers while no other backend is installed, and the process-wide slot
 * through which one takes its place. The base-class bodies describe a machine whose only
 * application is this process and which shows no windows, so a backend overrides just the parts it
 * simulates. Some of them call other virtual methods, so one override can change several answers.
 * Opening a URL is the one call that reaches outside: it searches PATH for xdg-open and launches
 * it.
 */
#include "platform/appkit/appkit_backend.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/installed.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/process.h"

namespace quillet {

namespace {

// The first executable of that name in a folder of PATH, as a shell would find it.
std::optional<std::filesystem::path> findInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH and an empty one both fall back to the standard folders.
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    // Takes one entry per pass; the last has no colon, so substr with npos yields the rest. With
    // "/a::b:/c" only /a and /c are searched: the empty entry and the relative b are skipped.
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry is the working folder, which is never searched here.
        if (!folder.empty() && folder.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

class DefaultDesktop final : public AppKitBackend {
public:
    std::vector<ScreenDescription> screens() override { return {defaultScreen()}; }
    bool isDarkMode() override { return false; }
    bool screenCaptureAccess() override { return true; }
    void recordScreenCaptureRequest() override {}
    std::optional<RunningApplicationDescription> runningApplication(pid_t processIdentifier) override {
        if (processIdentifier != ::getpid()) return std::nullopt;
        return RunningApplicationDescription{processIdentifier, std::string(kBundleIdentifier), std::string("Quillet")};
    }
    // The desktop's opener, with the URL as its one argument: never through a shell.
    bool openURL(const URL& url) override {
        const auto opener = findInPath("xdg-open");
        if (!opener) return false;
        try {
            ProcessLaunchRequest request;
            request.executable = *opener;
            request.arguments = {url.absoluteString()};
            ProcessLauncher::installed()->launch(request);
            // True means that the launch did not throw, not that the URL was opened. A launch
            // failure becomes false, so callers see no exception from it.
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

// A function-local static is built on first use, so the slot is ready even for a call made during
// static initialization.
Installed<AppKitBackend>& slot() {
    static Installed<AppKitBackend> backend(std::make_shared<DefaultDesktop>());
    return backend;
}

}  // namespace

std::vector<RunningApplicationDescription> AppKitBackend::runningApplications() {
    // Goes through the virtual lookup, so a backend that overrides only that one also changes this
    // list.
    if (auto own = runningApplication(::getpid())) return {*own};
    return {};
}

std::optional<pid_t> AppKitBackend::frontmostApplication() { return ::getpid(); }

std::optional<std::string> AppKitBackend::urlForApplication(const std::string&) { return std::nullopt; }

bool AppKitBackend::activateApplication(pid_t processIdentifier) { return processIdentifier == ::getpid(); }

std::optional<CGImage> AppKitBackend::windowListCreateImage(const CGRect&, std::uint32_t, std::uint32_t,
                                                            std::uint32_t) {
    return std::nullopt;
}

std::optional<std::vector<WindowDescription>> AppKitBackend::windowList() { return std::vector<WindowDescription>{}; }

// Dispatches virtually: overriding windowList alone serves both lists.
std::optional<std::vector<WindowDescription>> AppKitBackend::shareableWindows() { return windowList(); }

std::optional<CGImage> AppKitBackend::windowScreenshot(std::uint32_t, std::size_t, std::size_t, bool) {
    return std::nullopt;
}

ScreenDescription AppKitBackend::defaultScreen() {
    // With y running up, the menu bar comes off the height alone: 900 - 24 = 876, and the visible
    // origin stays at 0.
    return ScreenDescription{CGRect(0, 0, 1440, 900), CGRect(0, 0, 1440, 876), 2, "Built-in Display", 1};
}

std::shared_ptr<AppKitBackend> AppKitBackend::installed() { return slot().get(); }

std::shared_ptr<AppKitBackend> AppKitBackend::install(std::shared_ptr<AppKitBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
