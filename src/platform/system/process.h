// Process: starts another program with an argument vector (never through a shell) and does
// not wait for it. The launcher behind it is posix_spawn, or a recorder in tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct ProcessLaunchRequest {
    std::filesystem::path executable;
    std::vector<std::string> arguments;                             // argv[1...]; argv[0] is the executable's path
    std::optional<std::map<std::string, std::string>> environment;  // none: this process's
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // The new process's identifier; throws NSError (POSIX domain) when it cannot start.
    virtual pid_t launch(const ProcessLaunchRequest& request) = 0;

    // posix_spawn in the application. A test process gets a launcher that refuses, so that no
    // test starts a real program by accident: tests install a recorder, or the real launcher
    // on purpose.
    static std::shared_ptr<ProcessLauncher> installed();
    // Returns the previous one; null restores the default.
    static std::shared_ptr<ProcessLauncher> install(std::shared_ptr<ProcessLauncher> launcher);
    static std::shared_ptr<ProcessLauncher> posixSpawn();
};

class Process {
public:
    std::optional<std::filesystem::path> executableURL;
    std::vector<std::string> arguments;
    std::optional<std::map<std::string, std::string>> environment;

    // Starts the program; throws NSError when there is none to start or it cannot start.
    void run();
    // 0 until run() succeeded.
    pid_t processIdentifier() const { return processIdentifier_; }

private:
    pid_t processIdentifier_ = 0;
};

// Whether a process with this identifier exists and has not ended (a zombie has ended).
bool processIsAlive(pid_t pid);

// The path of this process's executable (the application "bundle" on this platform).
std::optional<std::filesystem::path> currentExecutablePath();

}  // namespace quillet
