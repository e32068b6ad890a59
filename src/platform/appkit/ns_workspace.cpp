/*
 * Opens URLs and answers questions about installed and running applications by passing them to the
 * installed AppKitBackend. Icons are the exception: they are read from bundle folders here and
 * kept in a cache for the life of the workspace. userInfo and application are a pair: the first
 * packs an application into a notification's dictionary, the second unpacks it with the same key
 * names and value types, so the two must change together. The shared workspace also turns a
 * runtime wake into a notification on its own centre.
 */
#include "platform/appkit/ns_workspace.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/appkit/appkit_backend.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/png_file.h"
#include "platform/concurrency/runtime_wake.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"

namespace quillet {

struct NSWorkspace::IconCache {
    // Guards images, and is held while an icon is loaded as well as while it is looked up.
    std::mutex mutex;
    std::map<std::string, NSImage> images;
};

NSWorkspace::NSWorkspace() : iconCache_(std::make_unique<IconCache>()) {}
NSWorkspace::~NSWorkspace() = default;

namespace {

NSImage loadIcon(const std::string& path) {
    if (const auto bundle = Bundle::atPath(path)) {
        const auto& info = bundle->infoDictionary();
        const auto it = info.find("CFBundleIconFile");
        // A missing entry and one that is not a string both give null here, and end at the generic
        // glyph.
        const auto* name = it == info.end() ? nullptr : it->second.getIf<std::string>();
        if (name && !name->empty() && name->find('/') == std::string::npos) {
            std::filesystem::path file = std::filesystem::path(path) / "Contents" / "Resources" / *name;
            // "AppIcon" becomes "AppIcon.png", while "My.Icon" counts as having an extension and
            // is looked up as it stands.
            if (!file.has_extension()) file += ".png";
            if (auto image = decodePNGFile(file.string())) return NSImage(std::move(*image), CGSize{});
        }
    }
    return *NSImage::systemSymbol("app.dashed", "Application");
}

}  // namespace

NSImage NSWorkspace::icon(const std::string& forFile) {
    // Holding the lock through loadIcon keeps two callers from loading the same path twice and
    // getting different images. A fallback glyph is cached too, so an icon file added later is not
    // picked up.
    std::lock_guard lock(iconCache_->mutex);
    if (const auto it = iconCache_->images.find(forFile); it != iconCache_->images.end()) return it->second;
    return iconCache_->images.emplace(forFile, loadIcon(forFile)).first->second;
}

NSWorkspace& NSWorkspace::shared() {
    static NSWorkspace workspace;
    // A simulated sleep ends with the platform's wake notification; production never sleeps so.
    static const ObserverToken wake =
        addRuntimeWakeObserver([] { workspace.notificationCenter().post(NSWorkspaceDidWakeNotification); });
    return workspace;
}

bool NSWorkspace::openURL(const URL& url) { return AppKitBackend::installed()->openURL(url); }

bool NSWorkspace::activateFileViewerSelectingURLs(const std::vector<URL>& fileURLs) {
    // Only the first URL is looked at; the others are neither checked nor shown.
    if (fileURLs.empty() || !fileURLs.front().isFileURL()) return false;
    const std::filesystem::path file(fileURLs.front().path());
    return openURL(URL::fileURL(file.parent_path()));
}

std::optional<std::string> NSWorkspace::urlForApplication(const std::string& bundleIdentifier) {
    return AppKitBackend::installed()->urlForApplication(bundleIdentifier);
}

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() {
    const auto pid = AppKitBackend::installed()->frontmostApplication();
    // The lookup by pid is a second step, so the application may end in between; callers must
    // expect null.
    return pid ? NSRunningApplication::runningApplication(*pid) : nullptr;
}

std::vector<std::shared_ptr<NSRunningApplication>> NSWorkspace::runningApplications() {
    std::vector<std::shared_ptr<NSRunningApplication>> out;
    for (auto& description : AppKitBackend::installed()->runningApplications()) {
        out.push_back(std::make_shared<NSRunningApplication>(std::move(description)));
    }
    return out;
}

PropertyList::Dictionary NSWorkspace::userInfo(pid_t pid, const std::optional<std::string>& bundleIdentifier,
                                               const std::optional<std::string>& localizedName) {
    // Widened to the exact type application() asks for; a number stored as another type would not
    // be found there.
    PropertyList::Dictionary app{{"processIdentifier", static_cast<std::int64_t>(pid)}};
    if (bundleIdentifier) app.emplace("bundleIdentifier", *bundleIdentifier);
    if (localizedName) app.emplace("localizedName", *localizedName);
    return {{NSWorkspaceApplicationKey, PropertyList(std::move(app))}};
}

std::shared_ptr<NSRunningApplication> NSWorkspace::application(const NSNotification& notification) {
    const auto it = notification.userInfo.find(NSWorkspaceApplicationKey);
    if (it == notification.userInfo.end()) return nullptr;
    const auto* app = it->second.getIf<PropertyList::Dictionary>();
    if (!app) return nullptr;
    const auto pid = app->find("processIdentifier");
    const auto* number = pid == app->end() ? nullptr : pid->second.getIf<std::int64_t>();
    if (!number) return nullptr;
    const auto processIdentifier = static_cast<pid_t>(*number);
    // A process that still runs is preferred. Otherwise a terminated application is built from the
    // notification, and a name of the wrong type is left out instead of failing the whole lookup.
    if (auto running = NSRunningApplication::runningApplication(processIdentifier)) return running;
    RunningApplicationDescription d{processIdentifier, std::nullopt, std::nullopt};
    if (const auto b = app->find("bundleIdentifier"); b != app->end()) {
        if (const auto* s = b->second.getIf<std::string>()) d.bundleIdentifier = *s;
    }
    if (const auto n = app->find("localizedName"); n != app->end()) {
        if (const auto* s = n->second.getIf<std::string>()) d.localizedName = *s;
    }
    d.isTerminated = true;
    return std::make_shared<NSRunningApplication>(std::move(d));
}

}  // namespace quillet
