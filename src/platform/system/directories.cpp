/*
 * Resolves each standard directory to a path without creating it. An absolute QUILLET_HOME wins
 * and gives a fixed subfolder for each directory; otherwise the XDG variables, the user-dirs.dirs
 * file, TMPDIR and HOME are consulted, each with a fallback. The environment is read again on
 * every call and nothing is cached, so a changed variable takes effect at once. Tilde expansion
 * and NSHomeDirectory go through the same lookup and therefore follow QUILLET_HOME too.
 */
#include "platform/system/directories.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path realHome() {
    // An empty HOME is treated like an unset one, and the password database answers instead.
    if (auto h = env("HOME"); !h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG rules: the variable when it holds an absolute path, else the fallback under $HOME.
std::filesystem::path xdg(const char* variable, const char* fallback) {
    // An unset variable gives an empty path, which is not absolute, so unset, empty and relative
    // values all end in the fallback.
    std::filesystem::path p = env(variable);
    if (p.is_absolute()) return p;
    return realHome() / fallback;
}

// A value of user-dirs.dirs: a double-quoted path, absolute or "$HOME/..."; none otherwise.
std::optional<std::filesystem::path> userDirValue(std::string_view value, const std::filesystem::path& home) {
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    std::string path;
    bool closed = false;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (c == '\\' && i + 1 < value.size()) {
            path.push_back(value[++i]);
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            path.push_back(c);
        }
    }
    // Text after the closing quote is ignored, but a value that never closes is rejected whole.
    if (!closed) return std::nullopt;
    constexpr std::string_view kHome = "$HOME";
    // $HOME must be followed by a slash or the end. "$HOMER/x" is left unexpanded, is then not
    // absolute, and gives none.
    if (path.starts_with(kHome) && (path.size() == kHome.size() || path[kHome.size()] == '/')) {
        // Extra slashes are skipped because appending an absolute path would replace home
        // altogether: "$HOME//a" becomes home / "a", and "$HOME/" is home itself.
        const std::size_t start = path.find_first_not_of('/', kHome.size());
        return start == std::string::npos ? home : home / path.substr(start);
    }
    if (std::filesystem::path(path).is_absolute()) return std::filesystem::path(path);
    return std::nullopt;
}

// The XDG user-dirs convention: XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (the last
// assignment wins), else the variable of that name in the environment, else $HOME/Desktop.
std::filesystem::path desktopDir() {
    const std::filesystem::path home = realHome();
    std::optional<std::filesystem::path> found;
    std::ifstream file(xdg("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
    for (std::string line; std::getline(file, line);) {
        std::string_view text(line);
        // For a blank line the search returns npos, which min cuts to the line's length, so no
        // more is removed than there is.
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        if (!text.starts_with(kKey)) continue;
        // A malformed value does not clear an earlier good one.
        if (auto value = userDirValue(text.substr(kKey.size()), home)) found = std::move(value);
    }
    if (found) return *found;
    std::filesystem::path p = env("XDG_DESKTOP_DIR");
    if (p.is_absolute()) return p;
    return home / "Desktop";
}

std::filesystem::path tempDir() {
    std::filesystem::path p = env("TMPDIR");
    if (p.is_absolute()) return p;
    return "/tmp";
}

}  // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

std::vector<std::filesystem::path> FileManager::urls(SearchPathDirectory directory) const { return {url(directory)}; }

std::filesystem::path FileManager::url(SearchPathDirectory directory) const {
    std::filesystem::path root = env("QUILLET_HOME");
    // A relative root is passed over here without an error; quilletHomeProblem() is what reports
    // it.
    if (root.is_absolute()) {
        switch (directory) {
            case SearchPathDirectory::applicationSupport:
                return root / "data";
            case SearchPathDirectory::caches:
                return root / "cache";
            case SearchPathDirectory::logs:
                return root / "state";
            case SearchPathDirectory::configuration:
                return root / "config";
            case SearchPathDirectory::desktop:
                return root / "desktop";
            case SearchPathDirectory::temporary:
                return root / "tmp";
            case SearchPathDirectory::home:
                return root / "home";
        }
    }
    switch (directory) {
        case SearchPathDirectory::applicationSupport:
            return xdg("XDG_DATA_HOME", ".local/share");
        case SearchPathDirectory::caches:
            return xdg("XDG_CACHE_HOME", ".cache");
        case SearchPathDirectory::logs:
            return xdg("XDG_STATE_HOME", ".local/state");
        case SearchPathDirectory::configuration:
            return xdg("XDG_CONFIG_HOME", ".config");
        case SearchPathDirectory::desktop:
            return desktopDir();
        case SearchPathDirectory::temporary:
            return tempDir();
        case SearchPathDirectory::home:
            return realHome();
    }
    return realHome();
}

std::filesystem::path NSHomeDirectory() { return FileManager::defaultManager().url(SearchPathDirectory::home); }

std::filesystem::path expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const auto slash = path.find('/');
    // For "~ada/x" the slash is at 4, so user is "ada" and rest is "x". For "~" or "~/x" user is
    // empty.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    std::filesystem::path home;
    if (user.empty()) {
        // A bare tilde follows QUILLET_HOME, while "~name" below comes from the password database
        // and does not.
        home = NSHomeDirectory();
    } else {
        passwd pw{};
        passwd* result = nullptr;
        char buf[4096];
        // pw_dir points into buf, so it has to be copied into home before this block ends.
        if (::getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &result) != 0 || !result || !pw.pw_dir) return path;
        home = pw.pw_dir;
    }
    return rest.empty() ? home : home / rest;
}

std::optional<std::string> quilletHomeProblem() {
    const std::filesystem::path root = env("QUILLET_HOME");
    if (root.empty() || root.is_absolute()) return std::nullopt;
    return "QUILLET_HOME must be an absolute path";
}

std::string FileManager::displayName(const std::filesystem::path& path) const {
    // The loop below stops at a bare root, whose parent is itself; without the has_relative_path
    // test "/" would loop forever.
    std::filesystem::path trimmed = path;
    // "/Applications/Mail.app/" names the same item as "/Applications/Mail.app".
    while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
    const std::string name = trimmed.filename().string();
    return name.empty() ? path.string() : name;
}

}  // namespace quillet
