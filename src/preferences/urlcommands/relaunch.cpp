/*
 * Restarts the application through two processes that share one argument layout. The running
 * process starts its own executable again with a helper flag, a pause, its process identifier and
 * the application's path, and is then asked to terminate. The new process recognises the flag,
 * sleeps for the pause, polls until the old identifier is gone and launches the path. Both sides
 * depend on the argument order, so they have to change together.
 */
#include "preferences/urlcommands/relaunch.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "diagnostics/logging/log.h"
#include "platform/appkit/ns_application.h"
#include "platform/system/process.h"

namespace quillet {

namespace {

template <class T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer is compared too:
    // "12ab" yields 12 but is refused.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> Relaunch::helperArguments(int pauseSeconds) {
    return {kHelperFlag, kPauseFlag, std::to_string(pauseSeconds)};
}

bool Relaunch::startHelper(const std::vector<std::string>& fixedArguments) {
    auto application = currentExecutablePath();
    if (!application) {
        Log::log(LogLevel::error, "Relaunch: the application's path is unknown");
        return false;
    }
    Process process;
    process.executableURL = kLaunchPath;
    process.arguments = fixedArguments;
    // These two become argv[4] and argv[5], after the program name and the three fixed arguments,
    // which makes the argc of 6 the helper insists on.
    process.arguments.push_back(std::to_string(::getpid()));
    process.arguments.push_back(application->string());
    try {
        process.run();
        return true;
    } catch (const std::exception& error) {
        Log::log(LogLevel::error, [&] { return std::string("Relaunch: cannot start the helper: ") + error.what(); });
        return false;
    }
}

void Relaunch::terminateApplication() { NSApplication::shared().terminate(nullptr); }

std::optional<int> Relaunch::runHelperIfRequested(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != kHelperFlag) return std::nullopt;
    if (argc != 6 || std::string_view(argv[2]) != kPauseFlag) return 2;
    const auto pause = parseNumber<int>(argv[3]);
    const auto pid = parseNumber<pid_t>(argv[4]);
    const std::filesystem::path application = argv[5];
    std::error_code error;
    // Only an absolute path to an executable file: the helper starts nothing else.
    if (!pause || *pause < 0 || *pause > kMaximumWaitSeconds || !pid || *pid <= 0 || !application.is_absolute() ||
        !std::filesystem::is_regular_file(application, error) || ::access(application.c_str(), X_OK) != 0) {
        return 2;
    }

    // A separate process without the program's runtime: real time is the only clock here.
    std::this_thread::sleep_for(std::chrono::seconds(*pause));
    // Taken after the pause, so a pause of 5 leaves the helper up to about 65 seconds in all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMaximumWaitSeconds);
    while (processIsAlive(*pid)) {
        if (std::chrono::steady_clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    Process process;
    process.executableURL = application;
    try {
        process.run();
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

}  // namespace quillet
