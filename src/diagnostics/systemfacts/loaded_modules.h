// LoadedModules: the shared libraries loaded into the process, with paths that do not depend
// on where the application or the home folder lies, sorted, joined and condensed into one
// SHA-256 digest, so that the full list need be reported only when the digest changes.
// Computed once per process; modules loaded later are not added.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class LoadedModules {
public:
    // The modules of this process, computed on first use (thread-safe). Any thread.
    static const LoadedModules& shared();

    // From a list of module paths (an entry without a name is skipped), the bundle's path and
    // the home folder.
    LoadedModules(const std::vector<std::optional<std::string>>& paths, std::string_view bundlePath,
                  std::string_view homePath);

    // Rewritten paths in ascending order.
    const std::vector<std::string>& modules() const { return modules_; }
    // The paths joined with line feeds, none after the last.
    const std::string& joined() const { return joined_; }
    // SHA-256 of the joined text's bytes, 64 lower-case hexadecimal digits.
    const std::string& digest() const { return digest_; }
    std::size_t count() const { return modules_.size(); }

    // "$APP/..." inside the bundle, "$TMP/..." in the per-user temporary folders, "~/..."
    // under the home folder; otherwise the path unchanged.
    static std::string rewritePath(std::string_view path, std::string_view bundlePath, std::string_view homePath);

private:
    std::vector<std::string> modules_;
    std::string joined_;
    std::string digest_;
};

}  // namespace quillet
