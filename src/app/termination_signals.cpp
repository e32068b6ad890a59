#include "app/termination_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "diagnostics/logging/log.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"

namespace quillet {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

bool blockedHere() {
    sigset_t current;
    sigemptyset(&current);
    if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) return false;
    return sigismember(&current, SIGTERM) == 1 && sigismember(&current, SIGINT) == 1;
}

}  // namespace

void TerminationSignals::blockInProcess() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals() {
    if (!blockedHere()) return;
    const sigset_t set = terminationSignals();
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        Log::log(LogLevel::error, "Termination signals cannot be read; they are left blocked");
        return;
    }
    thread_ = std::thread([this] { listen(); });
}

TerminationSignals::~TerminationSignals() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void TerminationSignals::listen() const {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        Log::log(LogLevel::info, info.ssi_signo == SIGINT ? "Quitting on SIGINT" : "Quitting on SIGTERM");
        mainQueue().enqueue([] { NSApplication::shared().terminate(nullptr); });
    }
}

}  // namespace quillet
