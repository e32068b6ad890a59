// The standard directories, mapped to the XDG folders. QUILLET_HOME roots them all in
// one folder (tests and the demo), so nothing touches the user's real files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/bundle.h"  // folders of the program carry its identifier

namespace quillet {

enum class SearchPathDirectory {
    applicationSupport,  // $XDG_DATA_HOME
    caches,              // $XDG_CACHE_HOME
    logs,                // $XDG_STATE_HOME
    configuration,       // $XDG_CONFIG_HOME
    desktop,             // XDG_DESKTOP_DIR of user-dirs.dirs
    temporary,           // $TMPDIR
    home,                // $HOME
};

class FileManager {
public:
    static FileManager& defaultManager();

    // As the platform's urls(for:in:) in the user domain: one entry, never created here.
    std::vector<std::filesystem::path> urls(SearchPathDirectory directory) const;

    // The first entry of urls(for:).
    std::filesystem::path url(SearchPathDirectory directory) const;

    // displayName(atPath:): the name the file system shows for the item, its last path
    // component as it is stored (extensions kept); the path itself when it has no last
    // component ("/").
    std::string displayName(const std::filesystem::path& path) const;
};

// $HOME, or QUILLET_HOME/home when set.
std::filesystem::path NSHomeDirectory();

// A leading "~" becomes NSHomeDirectory(), a leading "~name" that user's home folder; any
// other path, and "~name" of an unknown user, is returned as it is.
std::filesystem::path expandTilde(const std::string& path);

// Why QUILLET_HOME cannot root the directories: it is set to a path that is not absolute,
// which the directories above would ignore and fall back to the real folders. The program
// refuses to start then. None when it is unset, empty or absolute.
std::optional<std::string> quilletHomeProblem();

}  // namespace quillet
