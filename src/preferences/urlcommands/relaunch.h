// Relaunching the application without a shell: this program, started in its helper mode,
// waits for a pause and for the old process to end, then starts the application again.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct Relaunch {
    Relaunch() = delete;

    // The helper is this program itself, as the kernel names the running executable.
    static constexpr const char* kLaunchPath = "/proc/self/exe";
    static constexpr const char* kHelperFlag = "--relaunch-helper";
    static constexpr const char* kPauseFlag = "--pause";
    // Longest the helper waits for the old process before it gives up.
    static constexpr int kMaximumWaitSeconds = 60;

    // The helper's first three arguments for a pause of the given seconds.
    static std::vector<std::string> helperArguments(int pauseSeconds);

    // Starts the helper with the three arguments, this process's identifier and the
    // application's path. False when it could not start.
    static bool startHelper(const std::vector<std::string>& fixedArguments);

    // Asks the application to terminate through its normal termination path.
    static void terminateApplication();

    // The helper mode: when argv asks for it, does the helper's work and gives the exit code;
    // none otherwise. Called first thing in main.
    static std::optional<int> runHelperIfRequested(int argc, char** argv);
};

}  // namespace quillet
