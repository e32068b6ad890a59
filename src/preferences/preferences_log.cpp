/*
 * Turns a defaults problem into one line of text and logs it at level error. Once installed as the
 * handler it receives the problems the platform layer reports, while the store calls it directly
 * for a write it refuses itself.
 */
#include "preferences/preferences_log.h"

#include "diagnostics/logging/log.h"

namespace quillet {

std::string describeDefaultsProblem(const UserDefaults::Problem& problem) {
    using Kind = UserDefaults::Problem::Kind;
    std::string line;
    switch (problem.kind) {
        case Kind::unreadableFile:
            line = "Unreadable preferences file " + problem.path.string();
            if (!problem.setAsidePath.empty()) line += ", set aside as " + problem.setAsidePath.string();
            line += "; the domain " + problem.domain + " starts empty";
            break;
        case Kind::unwritableFile:
            line = "Could not write preferences file " + problem.path.string();
            break;
        case Kind::invalidValue:
            line = "Refused a preference write in " + problem.domain;
            break;
        case Kind::readOnlyDomain:
            line = "Refused a write to the read-only domain " + problem.domain;
            break;
    }
    // The reason closes a line of any kind, as in "Refused a preference write in " plus the
    // domain, a colon and the reason.
    if (!problem.reason.empty()) line += ": " + problem.reason;
    return line;
}

void logDefaultsProblem(const UserDefaults::Problem& problem) {
    // Handed over as a callable, so the text is built when Log calls it.
    Log::log(LogLevel::error, [&] { return describeDefaultsProblem(problem); });
}

void installDefaultsProblemLogging() { UserDefaults::setProblemHandler(logDefaultsProblem); }

}  // namespace quillet
