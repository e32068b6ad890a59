/*
 * Decides when a lasting sync pause deserves a notice, and supplies the notice's text. Each
 * observation updates the run of equal reasons held in the struct, and the answer is true once the
 * count, the duration and the spacing since the last notice all allow it. The state goes to JSON
 * and back, so a run can continue from decoded bytes. The reason ids made here are what the
 * observations compare, which makes them part of the stored format.
 */
#include "sync/manager/sync_stuck_monitor.h"

#include <nlohmann/json.hpp>

#include "foundation/json/json_date_strategies.h"
#include "platform/system/localized_string.h"

namespace quillet {

namespace {

// An absent member and an explicit null both give none; other values go to the date strategy, and
// an exception from it is caught in decode.
std::optional<Date> dateMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return DateDecodingStrategy::secondsSinceReferenceDate().decode(*found);
}

}  // namespace

// Takes one observation and returns true when a notice is due. For the same reason seen at hours
// 0, 1 and 25, the calls count 1, 2 and 3, and the third returns true because 25 hours exceed the
// one-day minimum. Seen at hours 0, 1 and 2, the third call still returns false, and later ones do
// too until a day has passed.
bool SyncStuckMonitor::observe(const std::optional<std::string>& observed, Date now) {
    if (!observed) {
        // The end of a pause clears the run but leaves lastNotified alone, so a pause that comes
        // back within the week does not bring a second notice.
        reason.reset();
        firstSeen.reset();
        consecutiveCycles = 0;
        return false;
    }
    // Also true for a new monitor, whose reason is empty. A changed reason starts both the count
    // and the clock again, with this observation as the first.
    if (reason != observed) {
        reason = observed;
        firstSeen = now;
        consecutiveCycles = 1;
        return false;
    }
    ++consecutiveCycles;
    if (consecutiveCycles < kObservationsBeforeNotice) return false;
    // Decoded state can hold a reason without a first date, so this check must come before the
    // dereference below.
    if (!firstSeen) return false;
    if (now.timeIntervalSince(*firstSeen) < kMinimumPauseSeconds) return false;
    // A notice exactly 604800 seconds after the last one is allowed.
    if (lastNotified && now.timeIntervalSince(*lastNotified) < kNoticeSpacingSeconds) return false;
    // Recorded as soon as the answer is true, whether or not the caller goes on to show the
    // notice.
    lastNotified = now;
    return true;
}

Bytes SyncStuckMonitor::encoded() const {
    const auto& dates = DateEncodingStrategy::secondsSinceReferenceDate();
    nlohmann::json object = nlohmann::json::object();
    if (reason) object["reason"] = *reason;
    if (firstSeen) object["firstSeen"] = dates.encode(*firstSeen);
    // Written even when zero, because decode rejects an object without it.
    object["consecutiveCycles"] = consecutiveCycles;
    if (lastNotified) object["lastNotified"] = dates.encode(*lastNotified);
    const std::string text = object.dump();
    return Bytes(text.begin(), text.end());
}

std::optional<SyncStuckMonitor> SyncStuckMonitor::decode(const Bytes& bytes) {
    try {
        // Malformed text makes parse throw, which the handler below turns into none.
        const nlohmann::json object = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!object.is_object()) return std::nullopt;
        const auto cycles = object.find("consecutiveCycles");
        // A number written as 3.0 is a float to the JSON library and is rejected too.
        if (cycles == object.end() || !cycles->is_number_integer()) return std::nullopt;
        SyncStuckMonitor monitor;
        monitor.consecutiveCycles = cycles->get<std::int64_t>();
        if (const auto found = object.find("reason"); found != object.end() && !found->is_null()) {
            // A reason of the wrong type discards the whole state, whereas a null one counts as
            // absent.
            if (!found->is_string()) return std::nullopt;
            monitor.reason = found->get<std::string>();
        }
        monitor.firstSeen = dateMember(object, "firstSeen");
        monitor.lastNotified = dateMember(object, "lastNotified");
        return monitor;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Maps each kind of pause to a fixed id with one overload per kind, so a kind added to the variant
// without an overload does not compile. Changing an id makes a stored run look like a new reason
// and restarts its count.
std::string SyncStuckMonitor::reasonID(const SyncPauseReason& reason) {
    struct Name {
        std::string operator()(const SyncPauseReason::Error&) const { return "error"; }
        std::string operator()(const SyncPauseReason::NoAccount&) const { return "noAccount"; }
        std::string operator()(const SyncPauseReason::QuotaExceeded&) const { return "quotaExceeded"; }
        std::string operator()(const SyncPauseReason::CloudDataRemoved&) const { return "cloudDataRemoved"; }
        std::string operator()(const SyncPauseReason::AccountMismatch&) const { return "accountMismatch"; }
    };
    return std::visit(Name{}, reason.value);
}

std::string SyncStuckMonitor::noticeTitle() {
    return NSLocalizedString("Quillet Sync Needs Attention", "Sync notification title.");
}

// Picks the text by the kind of pause alone, with the same overload scheme as the ids; an error's
// own details do not appear in the notice.
std::string SyncStuckMonitor::noticeBody(const SyncPauseReason& reason) {
    struct Body {
        std::string operator()(const SyncPauseReason::Error&) const {
            return NSLocalizedString(
                "Syncing has been stuck for a while. Open Quillet\u2019s Labs settings for details.",
                "Sync notification body: unspecified persistent error.");
        }
        std::string operator()(const SyncPauseReason::NoAccount&) const {
            return NSLocalizedString("Sign in to iCloud to keep your Macs in sync. Nothing on this Mac was changed.",
                                     "Sync notification body: no iCloud account.");
        }
        std::string operator()(const SyncPauseReason::QuotaExceeded&) const {
            return NSLocalizedString(
                "Your iCloud storage is full, so your writing hasn\u2019t been backed up for a while.",
                "Sync notification body: iCloud storage full.");
        }
        std::string operator()(const SyncPauseReason::CloudDataRemoved&) const {
            return NSLocalizedString(
                "Another Mac removed the synced data from iCloud. Nothing on this Mac was deleted.",
                "Sync notification body: cloud data removed elsewhere.");
        }
        std::string operator()(const SyncPauseReason::AccountMismatch&) const {
            return NSLocalizedString("A different iCloud account is signed in, so syncing has stopped.",
                                     "Sync notification body: account mismatch.");
        }
    };
    return std::visit(Body{}, reason.value);
}

}  // namespace quillet
