// SyncPauseReason: why the sync stopped and waits for the user or for time. The error's own
// text is for the log's digest only; nothing shows it.
#pragma once

#include <string>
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
};

}  // namespace quillet
