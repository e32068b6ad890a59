#include "platform/system/directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillet {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path realHome() {
    if (auto h = env("HOME"); !h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG rules: the variable when it holds an absolute path, else the fallback under $HOME.
std::filesystem::path xdg(const char* variable, const char* fallback) {
    std::filesystem::path p = env(variable);
    if (p.is_absolute()) return p;
    return realHome() / fallback;
}

std::filesystem::path desktopDir() {
    std::filesystem::path p = env("XDG_DESKTOP_DIR");
    if (p.is_absolute()) return p;
    return realHome() / "Desktop";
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

std::optional<std::string> quilletHomeProblem() {
    const std::filesystem::path root = env("QUILLET_HOME");
    if (root.empty() || root.is_absolute()) return std::nullopt;
    return "QUILLET_HOME must be an absolute path";
}

}  // namespace quillet
