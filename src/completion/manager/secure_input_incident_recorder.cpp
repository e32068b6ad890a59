/*
 * Turns a stream of suggestion displays into incidents, merging displays that follow each other
 * closely and keeping the result in the preference store. Each display passes through
 * recordDisplayUpdate, which drops, closes, begins or extends the one open incident held in
 * memory. That incident reaches the store through checkpoint, which rewrites the incident list and
 * then credits the holder's total with the displays not yet counted there. A new incident first
 * tries to take up the newest stored one, so a short pause or a restart does not split it. The
 * open incident, the set of seen applications, the stored flag and the counted displays describe
 * one incident and must change together.
 */
#include "completion/manager/secure_input_incident_recorder.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "completion/manager/completion_manager_preference_keys.h"
#include "diagnostics/systemfacts/decoded_json.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

using Keys = CompletionManagerPreferenceKeys;

// Dates as the platform's JSON encoder writes them by default.
double encoded(Date date) { return date.timeIntervalSinceReferenceDate(); }
// Throws when the key is missing or the value is no number, so a damaged record fails to decode
// instead of getting a made-up date.
Date decodedDate(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number()) throw nlohmann::json::type_error::create(302, "date is not a number", &value);
    return Date::fromTimeIntervalSinceReferenceDate(value.get<double>());
}
// A whole number; a fraction is a decoding error, as the platform's decoder makes it.
std::int64_t decodedInt(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    // The library's own conversion would cut 2.5 down to 2 without complaint, so the type is
    // checked before the value is read. A count written as 2.0 is refused too, since it parses as
    // a floating-point number.
    if (!value.is_number_integer()) throw nlohmann::json::type_error::create(302, "not an integer", &value);
    return value.get<std::int64_t>();
}

// Whether `now` is less than `seconds` after `since`. The wall clock can be set back: a moment
// before `since` counts as beyond, or the cached list and the next write would wait until the
// clock caught up again.
bool isWithin(Date now, Date since, double seconds) {
    const double elapsed = now.timeIntervalSince(since);
    // The upper end is exclusive: with a lifetime of 2 seconds, 1.99 is still within and exactly 2
    // is not.
    return elapsed >= 0 && elapsed < seconds;
}

// Names and bundle identifiers come from other applications and may not be UTF-8. They are
// repaired as they come in, so that what is kept in memory compares equal to what was stored
// (JSON holds only UTF-8) and no write of a later checkpoint fails on them.
void repairText(std::string& text) {
    if (!unicode::isValidUtf8(text)) text = unicode::repairUtf8(text);
}
// An absent name stays absent, which keeps "no holder reported" distinct from an empty name.
void repairText(std::optional<std::string>& text) {
    if (text) repairText(*text);
}

std::string reportDate(Date date) { return iso8601PlainFormatter().string(date); }

// Drops order and duplicates, so that two lists naming the same keys in a different order compare
// equal.
std::set<std::string> glyphSet(const SecureInputIncidentRecorder::Shortcuts& shortcuts) {
    std::set<std::string> glyphs;
    for (const auto& shortcut : shortcuts) glyphs.insert(shortcut.keyGlyph);
    return glyphs;
}

// The texts are repaired UTF-8 by now (see asText), so encoding cannot fail; should it all the
// same, the stored value stays as it was.
template <class T>
void store(PreferencesHolder& preferences, std::string_view key, const std::vector<T>& list) {
    std::string text;
    try {
        // The ordered type keeps the keys in the order to_json inserts them, and -1 gives compact
        // text on one line. With the replace handler a stray invalid byte becomes a replacement
        // character instead of an exception.
        text = nlohmann::ordered_json(list).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    preferences.setData(Bytes(text.begin(), text.end()), key);
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

void to_json(nlohmann::ordered_json& json, const SecureInputIncident& incident) {
    json = nlohmann::ordered_json::object();
    json["startedAt"] = encoded(incident.startedAt);
    json["lastSeenAt"] = encoded(incident.lastSeenAt);
    json["affectedDisplayUpdates"] = incident.affectedDisplayUpdates;
    // The key is left out when no name was reported; from_json reads a missing key and a null
    // alike as no name.
    if (incident.reportedHolderName) json["reportedHolderName"] = *incident.reportedHolderName;
    json["attributionIsTrustworthy"] = incident.attributionIsTrustworthy;
    json["victimApps"] = incident.victimApps;
    json["additionalVictimAppCount"] = incident.additionalVictimAppCount;
    json["keyGlyphs"] = incident.keyGlyphs;
}

// Apart from the holder name, a missing field or one of the wrong type throws. The target may then
// be partly overwritten, so it must not be used after a failure.
void from_json(const nlohmann::json& json, SecureInputIncident& incident) {
    incident.startedAt = decodedDate(json, "startedAt");
    incident.lastSeenAt = decodedDate(json, "lastSeenAt");
    incident.affectedDisplayUpdates = decodedInt(json, "affectedDisplayUpdates");
    // The target may already hold a name, and the branch below assigns one only when the record
    // has it.
    incident.reportedHolderName.reset();
    if (const auto found = json.find("reportedHolderName"); found != json.end() && !found->is_null()) {
        incident.reportedHolderName = found->get<std::string>();
    }
    incident.attributionIsTrustworthy = json.at("attributionIsTrustworthy").get<bool>();
    incident.victimApps = json.at("victimApps").get<std::vector<std::string>>();
    incident.additionalVictimAppCount = decodedInt(json, "additionalVictimAppCount");
    incident.keyGlyphs = json.at("keyGlyphs").get<std::vector<std::string>>();
}

void to_json(nlohmann::ordered_json& json, const SecureInputHolderTotal& total) {
    json = nlohmann::ordered_json::object();
    json["holder"] = total.holder;
    json["affectedDisplayUpdates"] = total.affectedDisplayUpdates;
    json["incidentCount"] = total.incidentCount;
    json["firstSeenAt"] = encoded(total.firstSeenAt);
    json["lastSeenAt"] = encoded(total.lastSeenAt);
}

void from_json(const nlohmann::json& json, SecureInputHolderTotal& total) {
    total.holder = json.at("holder").get<std::string>();
    total.affectedDisplayUpdates = decodedInt(json, "affectedDisplayUpdates");
    total.incidentCount = decodedInt(json, "incidentCount");
    total.firstSeenAt = decodedDate(json, "firstSeenAt");
    total.lastSeenAt = decodedDate(json, "lastSeenAt");
}

// An unconfirmed name is still shown here with a warning, whereas addToHolderTotals files the same
// incident under the unknown holder. The two can therefore differ for one incident.
std::string SecureInputIncident::holderDescription() const {
    if (!reportedHolderName) return SecureInputIncidentRecorder::kUnknownHolder;
    if (attributionIsTrustworthy) return *reportedHolderName;
    return *reportedHolderName + " (unconfirmed \u2014 may just be the frontmost app)";
}

// Builds one line in a fixed order: time span, holder, quoted keys, display count, applications.
// The application part disappears when the list is empty, and the "+1 more" count goes with it
// because it only makes sense after listed names.
std::string SecureInputIncident::supportReportLine() const {
    std::string line = reportDate(startedAt) + " \u2013 " + reportDate(lastSeenAt);
    line += ", holder: " + holderDescription();
    line += ", keys: ";
    for (std::size_t i = 0; i < keyGlyphs.size(); ++i) {
        if (i > 0) line += ", ";
        line += "\u201C" + keyGlyphs[i] + "\u201D";
    }
    line += ", " + std::to_string(affectedDisplayUpdates) + " display updates";
    if (!victimApps.empty()) {
        line += ", apps: ";
        for (std::size_t i = 0; i < victimApps.size(); ++i) {
            if (i > 0) line += ", ";
            line += victimApps[i];
        }
        if (additionalVictimAppCount >= 1) line += " (+" + std::to_string(additionalVictimAppCount) + " more)";
    }
    return line;
}

std::string SecureInputHolderTotal::supportReportLine() const {
    return holder + ": " + std::to_string(affectedDisplayUpdates) + " display updates over " +
           std::to_string(incidentCount) + " incidents, first " + reportDate(firstSeenAt) + ", last " +
           reportDate(lastSeenAt);
}

// ---- Recorder ------------------------------------------------------------------------------

SecureInputIncidentRecorder& SecureInputIncidentRecorder::shared() {
    // A function-local static is built once, on the first call, and later calls get the same
    // recorder with its open incident. The probes are wrapped in lambdas, so they run at each
    // display and not at construction.
    static SecureInputIncidentRecorder recorder(
        Probes{
            .affectedShortcutsProbe = [] { return SecureInputMonitor::allAffectedAcceptShortcuts(); },
            .statusProbe = [] { return SecureInputMonitor::currentStatus(); },
            .now = [] { return Date::now(); },
        },
        MainAppPreferences::sharedInstance());
    return recorder;
}

PreferenceObserver<bool>& SecureInputIncidentRecorder::incidentRecordingEnabled() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::secureInputIncidentRecordingEnabled, true);
    return *observer;
}

// Only a reference to the preferences is kept, so they must outlive the recorder.
SecureInputIncidentRecorder::SecureInputIncidentRecorder(Probes probes, PreferencesHolder& preferences)
    : probes_(std::move(probes)), preferences_(preferences) {}

// Read from the store and decoded anew on each call. The order is oldest first, because checkpoint
// appends at the end, and resumeStoredIncident relies on that when it takes the last element.
std::vector<SecureInputIncident> SecureInputIncidentRecorder::storedIncidents() const {
    return loadStoredJSONArray<SecureInputIncident>(Keys::secureInputIncidents, preferences_)
        .value_or(std::vector<SecureInputIncident>{});
}

std::vector<SecureInputHolderTotal> SecureInputIncidentRecorder::storedHolderTotals() const {
    return loadStoredJSONArray<SecureInputHolderTotal>(Keys::secureInputHolderTotals, preferences_)
        .value_or(std::vector<SecureInputHolderTotal>{});
}

// Limits how often the probe runs when displays come in quick succession. An empty answer is
// cached as well, so a change in either direction can go unnoticed for up to two seconds.
SecureInputIncidentRecorder::Shortcuts SecureInputIncidentRecorder::affectedShortcuts(Date now) {
    if (cachedAffectedShortcuts_ && isWithin(now, cachedAffectedShortcuts_->probedAt, kShortcutCacheLifetime)) {
        return cachedAffectedShortcuts_->shortcuts;
    }
    Shortcuts shortcuts = probes_.affectedShortcutsProbe();
    cachedAffectedShortcuts_ = CachedShortcuts{now, shortcuts};
    return shortcuts;
}

// The set decides whether an application is new, because the list alone does not know those beyond
// the fifth. With five listed, a sixth raises the count to 1, and showing it again changes
// nothing. The set must therefore be filled before this is called for a resumed incident.
void SecureInputIncidentRecorder::addVictimApp(SecureInputIncident& incident, const std::string& app) {
    if (!seenVictimApps_.insert(app).second) return;
    if (incident.victimApps.size() >= kListedVictimApps) {
        ++incident.additionalVictimAppCount;
    } else {
        incident.victimApps.push_back(app);
    }
}

// The checks run in a deliberate order: the setting, then the blocked shortcuts, then whether an
// incident is open and still young enough. Only a display that passes them all extends the open
// incident.
void SecureInputIncidentRecorder::recordDisplayUpdate(const std::string& givenApp) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    std::string repairedApp;
    // Points at the caller's string and moves to the repaired copy only when a repair was needed,
    // so the usual valid identifier is not copied.
    const std::string* appText = &givenApp;
    if (!unicode::isValidUtf8(givenApp)) {
        repairedApp = unicode::repairUtf8(givenApp);
        appText = &repairedApp;
    }
    const std::string& app = *appText;
    // Comes before the probes, so nothing is probed while recording is off. The open incident is
    // dropped without a write; what an earlier checkpoint stored stays.
    if (!incidentRecordingEnabled().value()) {
        discardOpenIncident();
        return;
    }
    const Date now = probes_.now();
    const Shortcuts shortcuts = affectedShortcuts(now);
    if (shortcuts.empty()) {
        finishOpenIncident();
        return;
    }
    if (!openIncident_) {
        beginIncident(now, shortcuts, app);
        return;
    }
    // Both limits are strict: a display 600 seconds after the last one still belongs to the
    // incident, one after 601 seconds does not. This must run before lastSeenAt moves to now, or
    // the gap would always be zero.
    if (now.timeIntervalSince(openIncident_->lastSeenAt) > kIncidentGap ||
        now.timeIntervalSince(openIncident_->startedAt) > kLongestIncident) {
        // The old incident is written out before its state is replaced. beginIncident cannot
        // reopen it from the store, because resumeStoredIncident applies the same two limits to
        // the same times.
        finishOpenIncident();
        beginIncident(now, shortcuts, app);
        return;
    }
    SecureInputIncident& incident = *openIncident_;
    incident.lastSeenAt = now;
    ++incident.affectedDisplayUpdates;
    addVictimApp(incident, app);
    for (const auto& shortcut : shortcuts) {
        // A linear search instead of a set keeps the glyphs in the order they first appeared,
        // which is the order the report prints.
        if (std::find(incident.keyGlyphs.begin(), incident.keyGlyphs.end(), shortcut.keyGlyph) ==
            incident.keyGlyphs.end()) {
            incident.keyGlyphs.push_back(shortcut.keyGlyph);
        }
    }
    // Between checkpoints, displays live only in memory and are lost if the program stops. After a
    // write at 0, a display at 299 seconds waits and one at 300 seconds writes.
    if (!lastCheckpointedAt_ || !isWithin(now, *lastCheckpointedAt_, kCheckpointInterval)) checkpoint(now);
}

// The holder is probed only here, so an incident keeps the holder it began with even if another
// one takes over while it is open.
void SecureInputIncidentRecorder::beginIncident(Date now, const Shortcuts& shortcuts, const std::string& app) {
    SecureInputMonitor::Status status = probes_.statusProbe();
    // Must precede resumeStoredIncident, which compares the reported name with one that was
    // repaired before it was stored.
    repairText(status.offendingAppName);
    repairText(status.reportedAppName);
    if (resumeStoredIncident(now, status, shortcuts, app)) return;
    SecureInputIncident incident{
        .startedAt = now,
        .lastSeenAt = now,
        .affectedDisplayUpdates = 1,
        .reportedHolderName = status.reportedAppName,
        .attributionIsTrustworthy = status.offendingAppName.has_value(),
        .victimApps = {app},
        .additionalVictimAppCount = 0,
        .keyGlyphs = {},
    };
    for (const auto& shortcut : shortcuts) incident.keyGlyphs.push_back(shortcut.keyGlyph);
    openIncident_ = std::move(incident);
    seenVictimApps_ = {app};
    // Marks the incident as new for the checkpoint below: false makes it append a record, and the
    // zero count makes it credit all displays and raise the holder's incident count.
    openIncidentIsStored_ = false;
    displayUpdatesCountedInTotals_ = 0;
    // Writes at once, so even an incident of a single display is stored. openIncident_ has to be
    // set by now, as checkpoint returns early without one.
    checkpoint(now);
}

// Looks only at the newest stored incident and takes it up when gap, age, reported holder and
// glyphs all agree. On false nothing has been changed, and the caller goes on to build a new
// incident.
bool SecureInputIncidentRecorder::resumeStoredIncident(Date now, const SecureInputMonitor::Status& status,
                                                       const Shortcuts& shortcuts, const std::string& app) {
    const std::vector<SecureInputIncident> stored = storedIncidents();
    if (stored.empty()) return false;
    SecureInputIncident last = stored.back();
    if (now.timeIntervalSince(last.lastSeenAt) > kIncidentGap) return false;
    if (now.timeIntervalSince(last.startedAt) > kLongestIncident) return false;
    // Two absent names count as equal, so an incident without a known holder can be resumed too.
    if (last.reportedHolderName != status.reportedAppName) return false;
    if (glyphSet(shortcuts) != std::set<std::string>(last.keyGlyphs.begin(), last.keyGlyphs.end())) return false;

    // Taken before this display is added. With 2 displays stored the incident goes to 3, the
    // checkpoint credits just 1, and the nonzero count keeps the holder's incident count as it is.
    displayUpdatesCountedInTotals_ = last.affectedDisplayUpdates;
    // Restored before addVictimApp, which would otherwise list the known applications a second
    // time.
    seenVictimApps_ = std::set<std::string>(last.victimApps.begin(), last.victimApps.end());
    last.lastSeenAt = now;
    ++last.affectedDisplayUpdates;
    addVictimApp(last, app);
    openIncident_ = std::move(last);
    openIncidentIsStored_ = true;
    checkpoint(now);
    return true;
}

// Reads the whole stored list, changes its last record and writes it back, then brings the holder
// totals up to date by the difference.
void SecureInputIncidentRecorder::checkpoint(Date now) {
    if (!openIncident_) return;
    std::vector<SecureInputIncident> incidents = storedIncidents();
    // Once stored, the open incident is the last record and is replaced in place. If the list has
    // been emptied in the meantime there is nothing to replace, and the incident is appended
    // again.
    if (openIncidentIsStored_ && !incidents.empty()) {
        incidents.back() = *openIncident_;
    } else {
        incidents.push_back(*openIncident_);
        openIncidentIsStored_ = true;
    }
    if (incidents.size() > kStoredIncidents) {
        // Drops the oldest records from the front; the open incident sits at the back and
        // survives.
        incidents.erase(incidents.begin(), incidents.end() - static_cast<std::ptrdiff_t>(kStoredIncidents));
    }
    store(preferences_, Keys::secureInputIncidents, incidents);
    // Credits only what is new since the last checkpoint, so repeated writes do not count a
    // display twice. An incident stored with 1 display and written again with 4 adds 1 and then 3;
    // only the first write counts it as a new incident.
    addToHolderTotals(*openIncident_, openIncident_->affectedDisplayUpdates - displayUpdatesCountedInTotals_,
                      displayUpdatesCountedInTotals_ == 0);
    displayUpdatesCountedInTotals_ = openIncident_->affectedDisplayUpdates;
    lastCheckpointedAt_ = now;
}

void SecureInputIncidentRecorder::addToHolderTotals(const SecureInputIncident& incident, std::int64_t displayCount,
                                                    bool isNew) {
    std::vector<SecureInputHolderTotal> totals = storedHolderTotals();
    // Incidents whose holder is unconfirmed share a single "(unknown)" total, so the frontmost
    // application is not blamed by mistake.
    const std::string holder = incident.attributionIsTrustworthy && incident.reportedHolderName
                                   ? *incident.reportedHolderName
                                   : std::string(kUnknownHolder);
    const auto found = std::find_if(totals.begin(), totals.end(),
                                    [&](const SecureInputHolderTotal& total) { return total.holder == holder; });
    if (found != totals.end()) {
        found->affectedDisplayUpdates += displayCount;
        found->lastSeenAt = incident.lastSeenAt;
        if (isNew) ++found->incidentCount;
    } else {
        // The count starts at 1 even for a resumed incident, whose earlier total may have been
        // dropped from the list; firstSeenAt then comes from the incident's own start.
        totals.push_back({
            .holder = holder,
            .affectedDisplayUpdates = displayCount,
            .incidentCount = 1,
            .firstSeenAt = incident.startedAt,
            .lastSeenAt = incident.lastSeenAt,
        });
    }
    // Sorting happens only when the list overflows. Up to ten holders stay in order of creation;
    // an eleventh puts the latest seen first, and the cut below removes the one not seen for
    // longest.
    if (totals.size() > kStoredHolderTotals) {
        // Stable, so that holders seen at the same moment keep their order of creation.
        std::stable_sort(totals.begin(), totals.end(),
                         [](const auto& a, const auto& b) { return a.lastSeenAt > b.lastSeenAt; });
        totals.resize(kStoredHolderTotals);
    }
    store(preferences_, Keys::secureInputHolderTotals, totals);
}

// The write must come before the discard, which clears what checkpoint needs. lastSeenAt is left
// alone, so the incident ends at its last blocked display and not at the time of closing.
void SecureInputIncidentRecorder::finishOpenIncident() {
    if (!openIncident_) return;
    checkpoint(probes_.now());
    discardOpenIncident();
}

// Clears what belongs to the incident, so nothing carries over into the next one. The cached
// shortcuts stay, since they describe the system and not the incident.
void SecureInputIncidentRecorder::discardOpenIncident() {
    if (!openIncident_) return;
    openIncident_.reset();
    seenVictimApps_.clear();
    openIncidentIsStored_ = false;
    lastCheckpointedAt_.reset();
    displayUpdatesCountedInTotals_ = 0;
}

void SecureInputIncidentRecorder::supportSummary() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The incident stays open and later displays go on extending it. With recording off nothing is
    // written, even if an incident is still open because no display has come since the switch.
    if (incidentRecordingEnabled().value() && openIncident_) checkpoint(probes_.now());
}

}  // namespace quillet
