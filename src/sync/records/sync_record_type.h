// The kinds of cloud record the sync keeps. Their raw values are the cloud record types, the
// first part of every cloud record name and the record_type of every bookkeeping table: stored
// on every Mac and in the cloud, never renamed.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

enum class SyncRecordType { userInput, syncKey };

constexpr std::string_view rawValue(SyncRecordType type) {
    switch (type) {
        case SyncRecordType::userInput:
            return "UserInput";
        case SyncRecordType::syncKey:
            return "SyncKey";
    }
    return "UserInput";
}

// Exactly one of the raw values, case-sensitive; none for any other text.
constexpr std::optional<SyncRecordType> syncRecordType(std::string_view raw) {
    if (raw == rawValue(SyncRecordType::userInput)) return SyncRecordType::userInput;
    if (raw == rawValue(SyncRecordType::syncKey)) return SyncRecordType::syncKey;
    return std::nullopt;
}

}  // namespace quillet
