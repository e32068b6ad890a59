// Entry point of the application.
#include <cstdio>

#include "app/library_versions.h"

int main() {
    std::printf("Quillet %s\n", QUILLET_VERSION);
    for (const auto& [name, version] : quillet::linkedLibraryVersions()) {
        std::printf("  %-18s %s\n", name.c_str(), version.c_str());
    }
    return 0;
}
