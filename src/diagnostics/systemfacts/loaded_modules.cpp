/*
 * Turns the dynamic loader's list of images into a sorted, location-independent list and a digest
 * of it. shared gathers the raw paths and folders once; the constructor repairs, rewrites, sorts,
 * joins and hashes them, in that order.
 */
#include "diagnostics/systemfacts/loaded_modules.h"

#include <algorithm>

#include "foundation/codecs/hex.h"
#include "foundation/codecs/sha256.h"
#include "foundation/text/unicode.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/dyld.h"

namespace quillet {

namespace {

// True only for something strictly inside the folder, which is given without a trailing slash. The
// length test comes first so that the index in the last test stays in range.
bool startsWithFolder(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

std::string digestOf(std::string_view text) { return hexString(sha256(text)); }

}  // namespace

const LoadedModules& LoadedModules::shared() {
    static const LoadedModules modules = [] {
        std::vector<std::optional<std::string>> paths;
        const std::uint32_t count = _dyld_image_count();
        // An image unloaded since the count was taken yields no name; the constructor skips it.
        for (std::uint32_t i = 0; i < count; ++i) paths.push_back(_dyld_get_image_name(i));
        return LoadedModules(paths, Bundle::main().bundlePath().string(), NSHomeDirectory().string());
    }();
    return modules;
}

LoadedModules::LoadedModules(const std::vector<std::optional<std::string>>& paths, std::string_view bundlePath,
                             std::string_view homePath) {
    for (const auto& path : paths) {
        if (!path) continue;
        // Paths come from outside: a name that is not UTF-8 is repaired before it is reported.
        modules_.push_back(rewritePath(unicode::repairUtf8(*path), bundlePath, homePath));
    }
    // Sorting after the rewriting makes the digest independent of load order as well as of folder
    // locations.
    std::sort(modules_.begin(), modules_.end());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (i > 0) joined_ += '\n';
        joined_ += modules_[i];
    }
    digest_ = digestOf(joined_);
}

std::string LoadedModules::rewritePath(std::string_view path, std::string_view bundlePath, std::string_view homePath) {
    if (!bundlePath.empty() && startsWithFolder(path, bundlePath)) {
        // The rest keeps its leading slash, so "$APP" needs none.
        return "$APP" + std::string(path.substr(bundlePath.size()));
    }
    // On macOS /var is a link to /private/var, so the same folder can appear under both spellings.
    for (std::string_view prefix : {std::string_view("/private/var/folders/"), std::string_view("/var/folders/")}) {
        if (path.substr(0, prefix.size()) != prefix) continue;
        // The first two levels are per user and per machine; what lies below them is kept.
        const std::string_view rest = path.substr(prefix.size());
        // For "ab/cd1234/T/x.dylib" the slashes are at 2 and 9, and the text from 10 on gives
        // "$TMP/T/x.dylib". With fewer than two slashes nothing is left to keep.
        const auto first = rest.find('/');
        if (first == std::string_view::npos) return "$TMP/";
        const auto second = rest.find('/', first + 1);
        if (second == std::string_view::npos) return "$TMP/";
        return "$TMP/" + std::string(rest.substr(second + 1));
    }
    if (!homePath.empty() && homePath != "/" && startsWithFolder(path, homePath)) {
        return "~" + std::string(path.substr(homePath.size()));
    }
    return std::string(path);
}

}  // namespace quillet
