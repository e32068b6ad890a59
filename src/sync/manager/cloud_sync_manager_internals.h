// cloud_sync_manager_internals.h: small helpers the manager's source files share (the stored
// texts of sync_kv, and what a failure was).
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "foundation/text/unicode.h"
#include "storage/sqlite/database.h"
#include "sync/engine/cloud_sync_engine_protocol.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet::sync_manager_internals {

inline Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A text stored in sync_kv; none when absent or not UTF-8.
inline std::optional<std::string> storedText(Database& db, std::string_view key) {
    auto bytes = SyncChangeTracker::readValue(db, key);
    if (!bytes) return std::nullopt;
    return unicode::decodeUtf8(*bytes);
}

inline bool isAccountUnavailable(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncEngineError& error) {
        return error.kind() == SyncEngineError::Kind::accountUnavailable;
    } catch (...) {
        return false;
    }
}

// The failure's own description, for the log (sync errors carry kinds and names, no texts).
inline std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace quillet::sync_manager_internals
