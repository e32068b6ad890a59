/*
 * Starts programs through a replaceable launcher, and answers whether a process is alive and where
 * this executable lies. Process::run passes its path, arguments and environment to whatever
 * ProcessLauncher::installed returns: the launcher in the slot or, when that is empty, a default
 * chosen anew at each call by whether tests are running. The real launcher gives every child a
 * detached thread that collects its exit status, so callers get back only an identifier.
 */
#include "platform/system/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/installed.h"
#include "foundation/test_helper.h"
#include "platform/ns_error.h"

extern char** environ;

namespace quillet {

namespace {

NSError posixError(int code, const std::string& what) {
    return NSError(NSPOSIXErrorDomain, code, what + ": " + std::strerror(code));
}

class PosixSpawnLauncher final : public ProcessLauncher {
public:
    pid_t launch(const ProcessLaunchRequest& request) override {
        // These strings own the bytes that argv points into. Pointers are taken only once the
        // vector is full, because growing it would move the strings and leave earlier pointers
        // dangling.
        std::vector<std::string> argvStrings;
        argvStrings.push_back(request.executable.string());
        argvStrings.insert(argvStrings.end(), request.arguments.begin(), request.arguments.end());
        std::vector<char*> argv;
        for (auto& s : argvStrings) argv.push_back(s.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStrings;
        std::vector<char*> envp;
        char** env = environ;
        // An engaged but empty map gives the child an empty environment, just the closing null;
        // only a missing map passes on this process's own.
        if (request.environment) {
            for (const auto& [name, value] : *request.environment) envStrings.push_back(name + "=" + value);
            for (auto& s : envStrings) envp.push_back(s.data());
            envp.push_back(nullptr);
            env = envp.data();
        }

        pid_t pid = 0;
        // posix_spawn returns the error number instead of setting errno, so rc is what goes into
        // the exception. It takes the path as given and does not search PATH.
        const int rc = ::posix_spawn(&pid, request.executable.c_str(), nullptr, nullptr, argv.data(), env);
        if (rc != 0) throw posixError(rc, "cannot start " + request.executable.string());
        // Never waited for by the caller; reaped here so that it leaves no zombie behind.
        std::thread([pid] {
            int status = 0;
            // A signal can interrupt the wait before the child ends, so EINTR retries; any other
            // result ends the thread.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return pid;
    }
};

class RefusingLauncher final : public ProcessLauncher {
public:
    pid_t launch(const ProcessLaunchRequest& request) override {
        throw NSError(NSPOSIXErrorDomain, EPERM,
                      "no process launcher installed in a test; not starting " + request.executable.string());
    }
};

Installed<ProcessLauncher>& slot() {
    static Installed<ProcessLauncher> launcher;
    return launcher;
}

std::shared_ptr<ProcessLauncher> defaultLauncher() {
    static const std::shared_ptr<ProcessLauncher> refusing = std::make_shared<RefusingLauncher>();
    return TestHelper::isRunningTests() ? refusing : ProcessLauncher::posixSpawn();
}

}  // namespace

std::shared_ptr<ProcessLauncher> ProcessLauncher::posixSpawn() {
    static const std::shared_ptr<ProcessLauncher> launcher = std::make_shared<PosixSpawnLauncher>();
    return launcher;
}

std::shared_ptr<ProcessLauncher> ProcessLauncher::installed() {
    auto launcher = slot().get();
    return launcher ? launcher : defaultLauncher();
}

std::shared_ptr<ProcessLauncher> ProcessLauncher::install(std::shared_ptr<ProcessLauncher> launcher) {
    return slot().install(std::move(launcher));
}

void Process::run() {
    if (!executableURL || executableURL->empty()) {
        throw NSError(NSCocoaErrorDomain, 4, "the process has no executable");  // file not found
    }
    // The identifier is assigned only after launch returns, so a run that throws leaves the
    // earlier value in place.
    processIdentifier_ = ProcessLauncher::installed()->launch({*executableURL, arguments, environment});
}

bool processIsAlive(pid_t pid) {
    // kill() treats zero and negative numbers as process groups, so they must not reach it.
    if (pid <= 0) return false;
    // Signal 0 only probes. A failure other than ESRCH, such as EPERM for another user's process,
    // still means that the process exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    // A zombie still answers kill(); its state in /proc says it has ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name stands in parentheses and may itself contain one, so the last is the true
    // end. In "42 (a) b) S 1" the state is the S two characters after it. A line that cannot be
    // read or parsed counts as alive, since kill() found the process.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

std::optional<std::filesystem::path> currentExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

}  // namespace quillet
