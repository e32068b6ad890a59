/*
 * Turns a sync status into the sentences shown for iCloud sync, with numbers and relative times
 * written by ICU in the current locale and the surrounding words in English. statusText opens with
 * one sentence for the sync state and appends others for the counts that call for one; the device
 * row and the usage line are built separately. If ICU fails, the helpers fall back to plain
 * digits, so a text still comes out. The functions keep no changing state and take the current
 * time as an argument, so the same input in the same locale gives the same text.
 */
#include "settings/panes/cloud_sync_status_texts.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/system/locale.h"
#include "settings/kit/markdown_escaping.h"

namespace quillet {

namespace {

// Looked up for each text and not kept here, so a changed locale can show at the next drawing.
icu::Locale currentLocale() { return icu::Locale::createFromName(Locale::current().identifier().c_str()); }

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The number with at most `fractionDigits` decimals, trailing zeros dropped, in the locale's
// notation without grouping changes; none when the formatter fails.
std::optional<std::string> formatted(double value, int fractionDigits) {
    UErrorCode status = U_ZERO_ERROR;
    // Half-up is set because ICU rounds halves to even by default: 2.5 without decimals must give
    // 3, not 2. byteCount relies on this matching std::round.
    const auto formatter = icu::number::NumberFormatter::withLocale(currentLocale())
                               .precision(icu::number::Precision::maxFraction(fractionDigits))
                               .roundingMode(UNUM_ROUND_HALFUP);
    // ICU calls do nothing once status holds a failure, so one check after both calls is enough.
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
    return utf8(text);
}

// Devices without a name are skipped, so the result can be empty although devices are waiting;
// awaitingKeysText then uses a general phrase. Names are escaped so that characters such as
// asterisks in them are not read as Markdown.
std::string joinedNames(const CloudSyncStatus& status) {
    std::string out;
    for (const auto& device : status.devicesAwaitingKeys) {
        if (!device.deviceName) continue;
        if (!out.empty()) out += ", ";
        out += markdownEscaped(*device.deviceName);
    }
    return out;
}

}  // namespace

// Grouping follows the locale: 12345 becomes "12,345" in US English.
std::string CloudSyncStatusTexts::count(std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(currentLocale()).formatInt(n, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::to_string(n);
    return utf8(text);
}

// Takes the largest unit that fits and cuts the rest off without rounding. A date 5,400 seconds
// ago fits the hour, 5400 / 3600 is 1.5, and the text is "1 hour ago".
std::string CloudSyncStatusTexts::relative(Date date, Date now) {
    const double seconds = date.timeIntervalSince(now);
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay in descending order, since the loop stops at the first unit that fits. Months and
    // years are fixed lengths, not calendar ones: 45 days is 1 month, whatever the date.
    static constexpr std::array<Unit, 7> units{{
        {365 * 86400.0, UDAT_REL_UNIT_YEAR},
        {30 * 86400.0, UDAT_REL_UNIT_MONTH},
        {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400.0, UDAT_REL_UNIT_DAY},
        {3600.0, UDAT_REL_UNIT_HOUR},
        {60.0, UDAT_REL_UNIT_MINUTE},
        {1.0, UDAT_REL_UNIT_SECOND},
    }};
    // Stays at seconds when the distance is under one second, where the amount is cut to 0.
    Unit chosen = units.back();
    for (const auto& unit : units) {
        if (magnitude >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    const double amount = std::trunc(magnitude / chosen.seconds);
    // Now itself reads as past ("0 seconds ago").
    const double offset = seconds <= 0 ? -amount : amount;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(currentLocale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu::UnicodeString text;
    // The sign of offset picks past or future even at zero: ICU reads -0.0 as past, which is why
    // the amount is negated and not just compared with zero.
    if (U_SUCCESS(status)) formatter.formatNumeric(offset, chosen.unit, text, status);
    if (U_FAILURE(status) || text.isEmpty()) return std::to_string(static_cast<std::int64_t>(offset));
    return utf8(text);
}

std::string CloudSyncStatusTexts::byteCount(std::int64_t bytes) {
    // Exact below 1,000, with the singular for 1 alone. Negative values also end here.
    if (bytes < 1000) return count(bytes) + (bytes == 1 ? " byte" : " bytes");
    // Each unit is 1,000 of the one before, paired with its number of decimals: 1,500,000 bytes is
    // "1.5 MB". The largest 64-bit count is about 9.22 EB, so the list cannot run out.
    static constexpr std::array<std::pair<const char*, int>, 6> units{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // A value that rounds up to 1,000 of its unit is written in the next one.
    while (unit + 1 < units.size()) {
        // Rounds as the printed number will be. 999,400 bytes rounds to 999 and stays "999 KB";
        // 999,600 would print as 1,000 KB, so it moves on to 0.9996 MB and is written "1 MB".
        const double scale = std::pow(10.0, units[unit].second);
        if (std::round(value * scale) / scale < 1000) break;
        value /= 1000;
        ++unit;
    }
    const auto number = formatted(value, units[unit].second);
    return number.value_or(std::to_string(static_cast<std::int64_t>(std::round(value)))) + " " + units[unit].first;
}

std::string CloudSyncStatusTexts::lastCheckedText(Date date, Date now) {
    // The leading space belongs here because statusText appends this straight to a finished
    // sentence.
    return " Last checked " + relative(date, now) + ".";
}

std::string CloudSyncStatusTexts::awaitingKeysText(const CloudSyncStatus& status) {
    const std::string names = joinedNames(status);
    // Without any names the text speaks of "your other Macs" here and of "the other Mac" in the
    // longer advice below, so both sentences still read properly.
    const std::string devices = names.empty() ? "your other Macs" : names;
    const std::string n = count(status.pendingMissingKey);
    // The short text is for a key that may still be on its way; the long one gives steps to take
    // when delivery seems broken.
    if (!status.keyDeliveryLikelyBroken)
        return n + " inputs from " + devices + " are waiting for their encryption key.";
    return n + " inputs from " + devices +
           " can’t be read on this Mac. Their encryption key hasn’t arrived, which usually means iCloud Keychain is "
           "turned off on this Mac or on " +
           (names.empty() ? std::string("the other Mac") : names) +
           ". Check System Settings → your name → iCloud → Passwords & Keychain on both Macs. They stay readable on "
           "the Mac that created them.";
}

std::string CloudSyncStatusTexts::statusText(const std::optional<CloudSyncStatus>& status, Date now) {
    if (!status) return "Checking status…";
    // Called only in the two last branches, so a paused, disabled, restoring or starting sync
    // shows no check time. It is empty when there is no date.
    const auto suffix = [&] { return status->lastSyncDate ? lastCheckedText(*status->lastSyncDate, now) : ""; };
    std::string first;
    // The order of the tests matters: the last two branches take whatever state is left, and only
    // there does dirtyCount decide between "Up to date" and "Uploading".
    const SyncState& state = status->state;
    if (const auto* restoring = std::get_if<SyncState::Restoring>(&state.value)) {
        first = "Restoring from iCloud. " + count(restoring->applied) + " inputs so far…";
    } else if (const SyncPauseReason* reason = state.pauseReason()) {
        if (std::holds_alternative<SyncPauseReason::NoAccount>(reason->value)) {
            first = "Sign in to iCloud to keep your Macs in sync. Nothing on this Mac was changed.";
        } else if (std::holds_alternative<SyncPauseReason::QuotaExceeded>(reason->value)) {
            first =
                "Your iCloud storage is full, so nothing new can be uploaded. Free up space, or remove Quillet’s "
                "data from iCloud below.";
        } else if (std::holds_alternative<SyncPauseReason::CloudDataRemoved>(reason->value)) {
            first =
                "Another Mac removed the synced data from iCloud. Nothing on this Mac was deleted. You can turn "
                "sync off, or upload everything again.";
        } else if (std::holds_alternative<SyncPauseReason::AccountMismatch>(reason->value)) {
            first = "A different iCloud account is signed in than the one sync was set up for.";
        } else {
            // The error's own text is never shown.
            first = "Sync stopped because of an unexpected problem. Quillet will try again on its own.";
        }
    } else if (state.isDisabled()) {
        first = "Sync is off.";
    } else if (std::holds_alternative<SyncState::Bootstrapping>(state.value)) {
        first = "Setting up…";
    } else if (status->dirtyCount < 1) {
        first = "Up to date." + suffix();
    } else {
        first = "Uploading " + count(status->dirtyCount) + " inputs…" + suffix();
    }
    std::vector<std::string> sentences{std::move(first)};
    // While uploading, the opening sentence already gives this count, so it is added only for a
    // state that is not active.
    if (status->dirtyCount >= 1 && !state.isActive()) {
        sentences.push_back(count(status->dirtyCount) + " inputs waiting to upload.");
    }
    if (status->pendingMissingKey >= 1) sentences.push_back(awaitingKeysText(*status));
    if (status->pendingNewerFormat >= 1) {
        sentences.push_back(count(status->pendingNewerFormat) + " inputs need a newer version of Quillet.");
    }
    if (status->unsyncable >= 1) sentences.push_back(count(status->unsyncable) + " inputs couldn’t be uploaded.");
    if (status->pendingDamaged >= 1) {
        sentences.push_back(count(status->pendingDamaged) + " inputs arrived damaged and couldn’t be read.");
    }
    // Presence alone decides here, unlike the counts above, which must be at least 1.
    if (status->unappliedDeletionCount) {
        sentences.push_back(count(*status->unappliedDeletionCount) +
                            " inputs are no longer in iCloud, but this Mac kept them. Too many went missing at once "
                            "to be sure they were really deleted.");
    }
    // The opening sentence is set in each branch, so out is empty only before the first one and no
    // stray space can lead the text.
    std::string out;
    for (const auto& s : sentences) {
        if (!out.empty()) out += " ";
        out += s;
    }
    return out;
}

std::string CloudSyncStatusTexts::deviceRowText(const CloudSyncDeviceSummary& device, Date now) {
    std::string out = device.deviceName;
    if (device.isThisMac) out += " (this Mac)";
    // This Mac shows no sync time, and neither does another Mac without a last-seen date. With
    // one, a row can read "Studio · last synced 2 hours ago — 1,200 inputs (3 waiting for its
    // key)".
    if (!device.isThisMac && device.lastSeenAt) out += " · last synced " + relative(*device.lastSeenAt, now);
    out += " — " + count(device.recordCount) + " inputs";
    if (device.waitingForKeyCount >= 1) out += " (" + count(device.waitingForKeyCount) + " waiting for its key)";
    return out;
}

std::optional<std::string> CloudSyncStatusTexts::cloudUsageText(const std::optional<CloudSyncStatus>& status) {
    // No value means there is no line to show, which covers both an unknown status and an empty
    // cloud.
    if (!status || status->cloudRecordCount < 1) return std::nullopt;
    std::string out = "In iCloud — " + count(status->cloudRecordCount) + " inputs";
    // The size is left out when it is not positive. 1,200 records and 2,500,000 bytes give "In
    // iCloud — 1,200 inputs · about 2.5 MB".
    if (status->cloudByteCount >= 1) out += " · about " + byteCount(status->cloudByteCount);
    return out;
}

}  // namespace quillet
