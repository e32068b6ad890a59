// SyncPauseReason: why the sync stopped and waits for the user or for time. The error's own
// text is for the log's digest only; nothing shows it. SyncState: where the sync manager's life
// cycle stands, readable by the coordinator's callers and the settings without the manager.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace quillet {

struct SyncPauseReason {
    struct Error {
        std::string text;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct NoAccount {
        friend bool operator==(const NoAccount&, const NoAccount&) = default;
    };
    struct QuotaExceeded {
        friend bool operator==(const QuotaExceeded&, const QuotaExceeded&) = default;
    };
    struct CloudDataRemoved {
        friend bool operator==(const CloudDataRemoved&, const CloudDataRemoved&) = default;
    };
    struct AccountMismatch {
        friend bool operator==(const AccountMismatch&, const AccountMismatch&) = default;
    };

    std::variant<Error, NoAccount, QuotaExceeded, CloudDataRemoved, AccountMismatch> value;

    friend bool operator==(const SyncPauseReason&, const SyncPauseReason&) = default;

    static SyncPauseReason error(std::string text) { return {Error{std::move(text)}}; }
    static SyncPauseReason noAccount() { return {NoAccount{}}; }
    static SyncPauseReason quotaExceeded() { return {QuotaExceeded{}}; }
    static SyncPauseReason cloudDataRemoved() { return {CloudDataRemoved{}}; }
    static SyncPauseReason accountMismatch() { return {AccountMismatch{}}; }
};

struct SyncState {
    // A restore from the cloud runs; `applied` records so far.
    struct Restoring {
        std::int64_t applied = 0;
        friend bool operator==(const Restoring&, const Restoring&) = default;
    };
    struct Paused {
        SyncPauseReason reason;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    // Not set up in this run, stopped, or about to be enabled again.
    struct Disabled {
        friend bool operator==(const Disabled&, const Disabled&) = default;
    };
    struct Bootstrapping {
        friend bool operator==(const Bootstrapping&, const Bootstrapping&) = default;
    };
    // The only state in which a cycle does work.
    struct Active {
        friend bool operator==(const Active&, const Active&) = default;
    };

    std::variant<Restoring, Paused, Disabled, Bootstrapping, Active> value = Disabled{};

    friend bool operator==(const SyncState&, const SyncState&) = default;

    static SyncState restoring(std::int64_t applied) { return {Restoring{applied}}; }
    static SyncState paused(SyncPauseReason reason) { return {Paused{std::move(reason)}}; }
    static SyncState disabled() { return {Disabled{}}; }
    static SyncState bootstrapping() { return {Bootstrapping{}}; }
    static SyncState active() { return {Active{}}; }

    bool isActive() const { return std::holds_alternative<Active>(value); }
    bool isDisabled() const { return std::holds_alternative<Disabled>(value); }
    bool isPaused() const { return std::holds_alternative<Paused>(value); }
    // The pause's reason; none when not paused.
    const SyncPauseReason* pauseReason() const {
        const auto* paused = std::get_if<Paused>(&value);
        return paused ? &paused->reason : nullptr;
    }
};

}  // namespace quillet
