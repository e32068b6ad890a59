// Entry point of the application.
#include <cstdio>

#include "app/library_versions.h"
#include "preferences/urlcommands/command_line_urls.h"
#include "preferences/urlcommands/relaunch.h"
#include "storage/overrides/set_override_url_command.h"

int main(int argc, char** argv) {
    if (auto code = quillet::Relaunch::runHelperIfRequested(argc, argv)) return *code;
    std::printf("Quillet %s\n", QUILLET_VERSION);
    for (const auto& [name, version] : quillet::linkedLibraryVersions()) {
        std::printf("  %-18s %s\n", name.c_str(), version.c_str());
    }
    quillet::installSetOverrideURLCommand();
    for (const auto& opened : quillet::openURLsFromCommandLine(argc, argv)) {
        std::printf("%s: %s\n", opened.url.c_str(), opened.taken ? "taken" : "not taken");
        for (const auto& alert : opened.alerts) {
            std::printf("  alert \"%s\" [%s] -> %s%s\n", alert.messageText.c_str(), alert.informativeText.c_str(),
                        alert.chosenButton.c_str(), alert.answered ? "" : " (unanswered)");
        }
    }
    return 0;
}
