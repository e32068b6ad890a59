/*
 * Drives the recorder through scripted displays and checks what ends up in the preference store.
 * The fixture holds the clock, the blocked shortcuts and the holder status as plain fields that
 * the recorder's probes read at each call, so a test changes a field and then triggers a display.
 * Building a second recorder on the same store plays a restart of the program. Times are seconds
 * after a fixed start, chosen to fall just inside or just outside the recorder's limits. The
 * report lines are tested apart, on hand-made records.
 */
#include "completion/manager/secure_input_incident_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "completion/manager/completion_manager_preference_keys.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using Keys = CompletionManagerPreferenceKeys;
using Role = SecureInputMonitor::AffectedAcceptShortcut::Role;
using Status = SecureInputMonitor::Status;
using Recorder = SecureInputIncidentRecorder;

// 2026-01-02T03:04:05Z
constexpr Date kStart{1767323045};

// The usual case of one blocked key; tests that need other glyphs replace the fixture's list.
const Recorder::Shortcuts kGrave{{Role::full, "`"}};
// Has a reported name but no offending one, so the recorder keeps "Terminal" in the incident and
// credits the total to "(unknown)".
const Status kUnconfirmed{.isLocked = true, .offendingPID = 1200, .reportedAppName = "Terminal"};
// With the offending name present the attribution counts as confirmed, and the total carries the
// holder's own name.
const Status kConfirmed{
    .isLocked = true, .offendingPID = 1300, .offendingAppName = "Password Agent", .reportedAppName = "Password Agent"};

// The probes capture the fixture itself, so a recorder must not outlive it.
class SecureInputIncidentRecorderTest : public sim::SimTest {
protected:
    // The tests share one preference store, so it is emptied before and after each test to keep
    // incidents from leaking into the next.
    void SetUp() override { clearStore(); }
    void TearDown() override { clearStore(); }
    static void clearStore() {
        auto& preferences = MainAppPreferences::sharedInstance();
        preferences.removeValue(Keys::secureInputIncidents);
        preferences.removeValue(Keys::secureInputHolderTotals);
        // Back to the default, which is on; one test switches recording off.
        Recorder::incidentRecordingEnabled().reset();
    }

    // A recorder on the scripted world below, as one start of the program makes it.
    std::unique_ptr<Recorder> makeRecorder() {
        return std::make_unique<Recorder>(Recorder::Probes{
                                              .affectedShortcutsProbe =
                                                  [this] {
                                                      // Counts real probes, which lets a test tell a
                                                      // cached list from a fresh one.
                                                      ++shortcutProbes;
                                                      return shortcuts;
                                                  },
                                              .statusProbe = [this] { return status; },
                                              .now = [this] { return now; },
                                          },
                                          MainAppPreferences::sharedInstance());
    }
    // A display at `seconds` after the start.
    void displayAt(double seconds, const std::string& app = "com.apple.TextEdit") {
        // The clock moves first because the recorder reads it during the call. Nothing forces it
        // forward, so a smaller value plays a clock set back.
        now = kStart.addingTimeInterval(seconds);
        recorder->recordDisplayUpdate(app);
    }
    std::vector<std::int64_t> storedDisplayCounts() const {
        std::vector<std::int64_t> counts;
        // Reads the store and not the open incident, so displays that have not been written yet do
        // not show up here.
        for (const auto& incident : recorder->storedIncidents()) counts.push_back(incident.affectedDisplayUpdates);
        return counts;
    }

    Recorder::Shortcuts shortcuts = kGrave;
    Status status = kUnconfirmed;
    Date now = kStart;
    int shortcutProbes = 0;
    // Declared last and so destroyed first, while the fields its probes refer to still exist.
    std::unique_ptr<Recorder> recorder = makeRecorder();
};

// Checks both limits at their edges and that the totals agree with the incidents however the
// displays are split.
TEST_F(SecureInputIncidentRecorderTest, AGapOrAnAgeLimitStartsANewIncident) {
    struct Case {
        const char* name;
        std::vector<double> displays;  // seconds after the start
        std::vector<std::int64_t> incidents;
    };
    std::vector<double> everyFiveMinutes;
    // Gives 146 displays. Those from 0 to 43200 seconds are 145 and belong to the first incident,
    // as 43200 is still allowed; the one at 43500 exceeds the age limit and starts the second.
    for (double t = 0; t <= 43500; t += 300) everyFiveMinutes.push_back(t);
    for (const Case& c : std::vector<Case>{
             {"599 s apart", {0, 599}, {2}},
             {"600 s apart", {0, 600}, {2}},
             {"601 s apart", {0, 601}, {1, 1}},
             {"12 hours and more", everyFiveMinutes, {145, 1}},
         }) {
        SCOPED_TRACE(c.name);
        clearStore();
        // A fresh recorder is needed as well as an empty store, since the old one still holds the
        // open incident of the previous case.
        recorder = makeRecorder();
        for (const double t : c.displays) displayAt(t);
        // Writes whatever is still only in memory, so the counts below do not depend on when the
        // last checkpoint fell.
        recorder->supportSummary();
        EXPECT_EQ(storedDisplayCounts(), c.incidents);
        const auto totals = recorder->storedHolderTotals();
        ASSERT_EQ(totals.size(), 1u);
        EXPECT_EQ(totals[0].holder, Recorder::kUnknownHolder);  // an unconfirmed name is not credited
        EXPECT_EQ(totals[0].incidentCount, static_cast<std::int64_t>(c.incidents.size()));
        // The sum over all incidents: a display must be credited once, whether it was written by a
        // periodic checkpoint, at a split or by supportSummary.
        EXPECT_EQ(totals[0].affectedDisplayUpdates, static_cast<std::int64_t>(c.displays.size()));
        EXPECT_EQ(totals[0].firstSeenAt, kStart);
        EXPECT_EQ(totals[0].lastSeenAt, kStart.addingTimeInterval(c.displays.back()));
    }
}

TEST_F(SecureInputIncidentRecorderTest, AnOpenIncidentIsWrittenAtItsStartThenEveryFiveMinutes) {
    displayAt(0);
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{1});  // stored as soon as it begins
    displayAt(100);
    // Both displays fall less than 300 seconds after the first write, so they are counted in
    // memory while the store still shows 1.
    displayAt(299);
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{1});
    // Exactly 300 seconds after the first write. The incident now has four displays, and all of
    // them are stored together.
    displayAt(300);
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{4});
    displayAt(400);
    // The display at 400 came only 100 seconds after the last write, so without this call the
    // store would still show 4.
    recorder->supportSummary();
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{5});
    // The total grew by differences, 1, then 3, then 1. Adding the full count at each write would
    // have given 10.
    EXPECT_EQ(recorder->storedHolderTotals().at(0).affectedDisplayUpdates, 5);

    // No blocked shortcut: the incident ends, stored up to date.
    displayAt(450);  // the cached list is old
    shortcuts.clear();
    // Ten seconds after the last probe the list is read again and found empty. This display is not
    // counted itself, but closing the incident writes the one from 450 as the sixth.
    displayAt(460);
    EXPECT_FALSE(recorder->openIncident());
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{6});
    EXPECT_EQ(recorder->storedHolderTotals().at(0).affectedDisplayUpdates, 6);
}

TEST_F(SecureInputIncidentRecorderTest, TheAffectedShortcutsAreProbedAtMostEveryTwoSeconds) {
    displayAt(0);
    // Less than two seconds after the probe, so the answer of the first display is used again.
    displayAt(1.9);
    EXPECT_EQ(shortcutProbes, 1);
    shortcuts.clear();
    displayAt(1.99);  // still the cached list
    EXPECT_TRUE(recorder->openIncident());
    // At exactly two seconds the cached list has expired. The new probe finds no blocked shortcut
    // and the incident ends.
    displayAt(2);
    EXPECT_EQ(shortcutProbes, 2);
    EXPECT_FALSE(recorder->openIncident());
}

// The wall clock set back an hour: the cached list and the next write do not wait for it to
// catch up.
TEST_F(SecureInputIncidentRecorderTest, AClockSetBackCountsAsTimePassed) {
    displayAt(3600);
    displayAt(3601);
    EXPECT_EQ(shortcutProbes, 1);
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{1});
    // The elapsed time is negative, which counts as expired for both the cached list and the
    // checkpoint. It does not exceed the incident gap, so the same incident goes on with its third
    // display and is written at once.
    displayAt(10);
    EXPECT_EQ(shortcutProbes, 2);
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{3});
}

TEST_F(SecureInputIncidentRecorderTest, SixApplicationsListFiveAndCountOne) {
    // Six different identifiers in eight displays, with one repeat from the listed five and one
    // repeat of the sixth, which has to be remembered although it is not listed.
    const std::vector<std::string> apps{"com.a", "com.b", "com.a", "com.c", "com.d", "com.e", "com.f", "com.f"};
    double t = 0;
    // The whole run takes 24 seconds, well under the checkpoint interval, so only the first
    // display is stored until supportSummary is called.
    for (const auto& app : apps) displayAt(t += 3, app);
    recorder->supportSummary();
    const auto incident = recorder->storedIncidents().at(0);
    EXPECT_EQ(incident.victimApps, (std::vector<std::string>{"com.a", "com.b", "com.c", "com.d", "com.e"}));
    // The second display of "com.f" must not raise this to 2.
    EXPECT_EQ(incident.additionalVictimAppCount, 1);
    EXPECT_EQ(incident.affectedDisplayUpdates, 8);
    EXPECT_TRUE(incident.supportReportLine().ends_with(", apps: com.a, com.b, com.c, com.d, com.e (+1 more)"))
        << incident.supportReportLine();
}

TEST_F(SecureInputIncidentRecorderTest, NewGlyphsAreAddedOnceAfterThoseOfTheFirstDisplay) {
    shortcuts = {{Role::full, "`"}, {Role::partial, "j"}};
    displayAt(0);
    // The new key comes first in this list, yet it must end up last in the incident, because known
    // glyphs keep their places.
    shortcuts = {{Role::partial, "k"}, {Role::full, "`"}, {Role::partial, "j"}};
    // More than two seconds after the first display, so that the changed list is really probed.
    displayAt(5);
    displayAt(10);
    EXPECT_EQ(recorder->openIncident()->keyGlyphs, (std::vector<std::string>{"`", "j", "k"}));
}

// Secure input let go for one display and taken again by the same holder: the stored incident
// goes on, and the holder's incident count is not raised again; also after a restart.
TEST_F(SecureInputIncidentRecorderTest, TheNewestStoredIncidentIsResumed) {
    status = kConfirmed;
    displayAt(0, "com.a");
    displayAt(5, "com.b");
    shortcuts.clear();
    // The two displays so far are written here, and the recorder then holds no open incident. The
    // next display has to find it in the store.
    displayAt(10);  // finishes the incident
    shortcuts = kGrave;
    displayAt(600, "com.c");  // 590 s after its last blocked display
    EXPECT_TRUE(recorder->openIncident());
    // The stored record was continued and not followed by a second one: two displays before the
    // pause and one after it.
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{3});

    // The new recorder starts with empty memory and knows the incident only from the store,
    // including which applications it has already listed.
    recorder = makeRecorder();  // the program starts again
    displayAt(1000, "com.a");
    ASSERT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{4});
    const auto incident = recorder->storedIncidents().at(0);
    EXPECT_EQ(incident.startedAt, kStart);
    EXPECT_EQ(incident.lastSeenAt, kStart.addingTimeInterval(1000));
    EXPECT_EQ(incident.victimApps, (std::vector<std::string>{"com.a", "com.b", "com.c"}));
    // Four displays but a single incident, although it was taken up twice. The first date stays at
    // the very start and only the last one moves.
    EXPECT_EQ(recorder->storedHolderTotals(),
              (std::vector<SecureInputHolderTotal>{{"Password Agent", 4, 1, kStart, kStart.addingTimeInterval(1000)}}));

    // Not resumed: another holder, another set of glyphs, or too long a gap.
    struct Case {
        const char* name;
        Status status;
        Recorder::Shortcuts shortcuts;
        double at;
    };
    double last = 1000;
    std::size_t expected = 1;
    // Each case differs from the incident stored just before it in one respect only, so each
    // refusal can be traced to a single condition: the holder, then the glyphs, then the gap of
    // 601 seconds.
    for (const Case& c : std::vector<Case>{
             {"another holder", kUnconfirmed, kGrave, 10},
             {"other glyphs", kUnconfirmed, {{Role::full, "`"}, {Role::partial, "j"}}, 10},
             {"a gap", kUnconfirmed, {{Role::full, "`"}, {Role::partial, "j"}}, 601},
         }) {
        SCOPED_TRACE(c.name);
        // Without an open incident the display has to go through the attempt to resume. A recorder
        // with one open would extend it without looking at the holder again.
        recorder = makeRecorder();
        status = c.status;
        shortcuts = c.shortcuts;
        displayAt(last += c.at);
        EXPECT_EQ(recorder->storedIncidents().size(), ++expected);
    }
}

TEST_F(SecureInputIncidentRecorderTest, TheListsKeepTheTenNewestIncidentsAndTheTenMostRecentHolders) {
    for (int i = 0; i < 11; ++i) {
        status = Status{.isLocked = true,
                        .offendingPID = 2000 + i,
                        .offendingAppName = "Holder " + std::to_string(i),
                        .reportedAppName = "Holder " + std::to_string(i)};
        // The displays are 1000 seconds apart, beyond the 600 second gap, so each of the eleven
        // holders gets an incident of its own.
        displayAt(i * 1000.0);
    }
    const auto incidents = recorder->storedIncidents();
    ASSERT_EQ(incidents.size(), 10u);
    // The eleventh incident pushed out the oldest, that of "Holder 0"; the list itself stays
    // oldest first.
    EXPECT_EQ(incidents.front().reportedHolderName, "Holder 1");
    EXPECT_EQ(incidents.back().reportedHolderName, "Holder 10");
    const auto totals = recorder->storedHolderTotals();
    ASSERT_EQ(totals.size(), 10u);
    EXPECT_EQ(totals.front().holder, "Holder 10");  // newest first once sorted
    EXPECT_EQ(totals.back().holder, "Holder 1");

    // Up to ten, the totals keep their order of creation.
    clearStore();
    // The previous recorder still has an incident open at a later time, which would absorb the
    // first display of this run.
    recorder = makeRecorder();
    for (int i = 0; i < 3; ++i) {
        status.offendingAppName = status.reportedAppName = "Holder " + std::to_string(i);
        displayAt(i * 1000.0);
    }
    status.offendingAppName = status.reportedAppName = "Holder 0";
    // "Holder 0" is now the most recently seen, but its total is updated where it stands, because
    // three holders are too few to cause a sort.
    displayAt(5000);
    std::vector<std::string> holders;
    for (const auto& total : recorder->storedHolderTotals()) holders.push_back(total.holder);
    EXPECT_EQ(holders, (std::vector<std::string>{"Holder 0", "Holder 1", "Holder 2"}));
}

TEST_F(SecureInputIncidentRecorderTest, RecordingOffDiscardsTheOpenIncidentUnwritten) {
    displayAt(0);
    displayAt(10);
    displayAt(20);
    // At this point the incident has three displays in memory and one in the store.
    Recorder::incidentRecordingEnabled().setValue(false);
    // The first display after the switch is what drops the incident, and the two unwritten
    // displays go with it.
    displayAt(30);
    EXPECT_FALSE(recorder->openIncident());
    // Must not write anything: there is no open incident, and recording is off.
    recorder->supportSummary();
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{1});

    // On again within the gap: the stored incident goes on from what it had stored.
    Recorder::incidentRecordingEnabled().setValue(true);
    // Resumes from the stored count of 1, so the result is 2. The displays at 10, 20 and 30
    // seconds are gone for good.
    displayAt(40);
    EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{2});
    EXPECT_EQ(recorder->storedHolderTotals().at(0).affectedDisplayUpdates, 2);
    EXPECT_EQ(recorder->storedHolderTotals().at(0).incidentCount, 1);
}

TEST_F(SecureInputIncidentRecorderTest, AnUnreadableListCountsAsEmptyAndIsReplaced) {
    auto& preferences = MainAppPreferences::sharedInstance();
    // Three ways to fail: text that is not JSON, valid JSON that is not a list, and a list whose
    // record has a date of the wrong type.
    for (const std::string& bad :
         {std::string("not json"), std::string(R"({"startedAt":1})"), std::string(R"([{"startedAt":"yesterday"}])")}) {
        SCOPED_TRACE(bad);
        preferences.setData(Bytes(bad.begin(), bad.end()), Keys::secureInputIncidents);
        preferences.setData(Bytes(bad.begin(), bad.end()), Keys::secureInputHolderTotals);
        EXPECT_TRUE(recorder->storedIncidents().empty());
        // The recorder of the previous round has an open incident and would extend it to two
        // displays instead of starting from the damaged list.
        recorder = makeRecorder();
        displayAt(0);
        EXPECT_EQ(storedDisplayCounts(), std::vector<std::int64_t>{1});
        EXPECT_EQ(recorder->storedHolderTotals().size(), 1u);
    }
}

TEST_F(SecureInputIncidentRecorderTest, TheStoredFormNamesEachFieldAndCountsDatesFrom2001) {
    status = Status{.isLocked = true};  // no holder known
    // The half second shows that dates are stored with their fraction, although the report lines
    // print whole seconds.
    displayAt(0.5, "com.a");
    const auto bytes = MainAppPreferences::sharedInstance().storedData(Keys::secureInputIncidents);
    ASSERT_TRUE(bytes);
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end());
    // With the start at 1767323045 seconds since 1970, this is 789015845 seconds since 2001, plus
    // the half.
    const double since2001 = kStart.timeIntervalSinceReferenceDate() + 0.5;
    // Compares parsed values, so spacing and key order do not matter. The expected text has no
    // "reportedHolderName", which shows that an unknown holder is left out and not written as
    // null.
    EXPECT_EQ(json,
              nlohmann::json::parse(R"([{"startedAt":)" + std::to_string(since2001) + R"(,"lastSeenAt":)" +
                                    std::to_string(since2001) +
                                    R"(,"affectedDisplayUpdates":1,"attributionIsTrustworthy":false,)"
                                    R"("victimApps":["com.a"],"additionalVictimAppCount":0,"keyGlyphs":["`"]}])"));
    const auto totals = MainAppPreferences::sharedInstance().storedData(Keys::secureInputHolderTotals);
    ASSERT_TRUE(totals);
    EXPECT_EQ(nlohmann::json::parse(totals->begin(), totals->end())[0]["firstSeenAt"], since2001);
}

TEST_F(SecureInputIncidentRecorderTest, ANameThatIsNoUTF8IsStoredWithReplacementCharacters) {
    status =
        Status{.isLocked = true, .offendingPID = 1300, .offendingAppName = "Va\xFFult", .reportedAppName = "Va\xFFult"};
    // The identifier ends in a lead byte with nothing after it, which is not valid UTF-8 on its
    // own.
    displayAt(0, "com.\xC3");
    displayAt(700, "com.\xC3");  // a second incident: the first was stored and can be read
    const auto incidents = recorder->storedIncidents();
    ASSERT_EQ(incidents.size(), 2u);
    EXPECT_EQ(incidents[0].reportedHolderName, "Va\uFFFDult");
    EXPECT_EQ(incidents[0].victimApps, std::vector<std::string>{"com.\uFFFD"});
    // Both incidents fall under one total, since the repaired name of the second equals the one
    // already stored.
    EXPECT_EQ(recorder->storedHolderTotals().at(0).incidentCount, 2);
}

// Needs neither a recorder nor the store, as the lines are built from the record alone.
TEST(SecureInputReportLines, ReadCharacterForCharacter) {
    SecureInputIncident incident{
        .startedAt = kStart,
        .lastSeenAt = kStart.addingTimeInterval(3725.75),
        .affectedDisplayUpdates = 12,
        .reportedHolderName = "Password Agent",
        .attributionIsTrustworthy = true,
        .victimApps = {"com.apple.TextEdit", "com.apple.mail"},
        .additionalVictimAppCount = 0,
        .keyGlyphs = {"`", "\u00A7"},
    };
    EXPECT_EQ(incident.supportReportLine(),
              "2026-01-02T03:04:05Z \u2013 2026-01-02T04:06:10Z, holder: Password Agent, keys: \u201C`\u201D, "
              "\u201C\u00A7\u201D, 12 display updates, apps: com.apple.TextEdit, com.apple.mail");
    // The same name now carries the warning, and with an empty list the line ends after the
    // display count.
    incident.attributionIsTrustworthy = false;
    incident.victimApps.clear();
    EXPECT_EQ(incident.supportReportLine(),
              "2026-01-02T03:04:05Z \u2013 2026-01-02T04:06:10Z, holder: Password Agent (unconfirmed \u2014 may just "
              "be the frontmost app), keys: \u201C`\u201D, \u201C\u00A7\u201D, 12 display updates");
    incident.reportedHolderName.reset();
    EXPECT_EQ(incident.holderDescription(), "(unknown)");

    // The last date is 76955 seconds, or 21:22:35, after the start, which carries the report past
    // midnight to 00:26:40.
    const SecureInputHolderTotal total{"(unknown)", 40, 3, kStart, Date{1767400000}};
    EXPECT_EQ(total.supportReportLine(),
              "(unknown): 40 display updates over 3 incidents, first 2026-01-02T03:04:05Z, last 2026-01-03T00:26:40Z");
}

}  // namespace
}  // namespace quillet
