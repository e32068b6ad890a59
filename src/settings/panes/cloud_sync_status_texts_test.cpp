/*
 * Pins the exact wording of the sync group's texts, comparing whole strings so that a changed
 * word, separator or sentence order fails. Cases start from a status built by withState, change
 * the fields they are about and hand the result to the text functions together with the fixed
 * kNow. The fixture sets the locale before each test, because counts and decimals follow it; the
 * byte count test switches it midway to see the output change.
 */
#include "settings/panes/cloud_sync_status_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Texts = CloudSyncStatusTexts;

// Ages are measured from this constant, never from the clock, so "2 minutes ago" holds on any day
// the tests run.
const Date kNow{1'800'000'000};
// A negative argument gives a date after kNow: ago(-180) lies three minutes ahead.
Date ago(double seconds) { return kNow.addingTimeInterval(-seconds); }

// The other fields keep their defaults, so a sentence that appears beyond the state's own comes
// from a field the case set itself.
CloudSyncStatus withState(SyncState state) {
    CloudSyncStatus s;
    s.state = std::move(state);
    return s;
}

class CloudSyncStatusTextsTest : public sim::SimTest {
protected:
    // The expected "1,234" and "1.2 MB" need this locale's comma grouping and decimal point.
    void SetUp() override { sim.system().setLocale("en_US"); }
};

TEST_F(CloudSyncStatusTextsTest, StatusSentencesInEnglishAtAFixedNow) {
    struct Case {
        const char* name;
        std::optional<CloudSyncStatus> status;
        std::string expected;
    };
    // push_back stores a copy of the status, so a block can go on changing `s` for its next case
    // without touching those already added.
    std::vector<Case> cases;
    cases.push_back({"no status", std::nullopt, "Checking status…"});
    {
        auto s = withState(SyncState::active());
        // 150 seconds is two and a half minutes; truncation makes it 2.
        s.lastSyncDate = ago(2 * 60 + 30);
        s.pendingNewerFormat = 3;
        cases.push_back({"active, checked, newer format", s,
                         "Up to date. Last checked 2 minutes ago. 3 inputs need a newer version of Quillet."});
    }
    {
        auto s = withState(SyncState::active());
        // Pending uploads replace "Up to date." while the state is active. In the bootstrapping
        // case below, the state's sentence stays and the count follows it.
        s.dirtyCount = 1234;
        cases.push_back({"active uploading", s, "Uploading 1,234 inputs…"});
    }
    {
        auto s = withState(SyncState::bootstrapping());
        s.dirtyCount = 12;
        cases.push_back({"bootstrapping with pending", s, "Setting up… 12 inputs waiting to upload."});
    }
    cases.push_back(
        {"restoring none yet", withState(SyncState::restoring(0)), "Restoring from iCloud. 0 inputs so far…"});
    cases.push_back({"disabled", withState(SyncState::disabled()), "Sync is off."});
    // The reason carries a path, and the expected sentence has no trace of it.
    cases.push_back({"error hides its text",
                     withState(SyncState::paused(SyncPauseReason::error("disk I/O at /Users/x"))),
                     "Sync stopped because of an unexpected problem. Quillet will try again on its own."});
    cases.push_back({"no account", withState(SyncState::paused(SyncPauseReason::noAccount())),
                     "Sign in to iCloud to keep your Macs in sync. Nothing on this Mac was changed."});
    cases.push_back({"quota", withState(SyncState::paused(SyncPauseReason::quotaExceeded())),
                     "Your iCloud storage is full, so nothing new can be uploaded. Free up space, or remove Quillet’s "
                     "data from iCloud below."});
    cases.push_back({"removed elsewhere", withState(SyncState::paused(SyncPauseReason::cloudDataRemoved())),
                     "Another Mac removed the synced data from iCloud. Nothing on this Mac was deleted. You can turn "
                     "sync off, or upload everything again."});
    cases.push_back({"another account", withState(SyncState::paused(SyncPauseReason::accountMismatch())),
                     "A different iCloud account is signed in than the one sync was set up for."});
    {
        auto s = withState(SyncState::active());
        s.pendingMissingKey = 7;
        // The nameless device k2 drops out of the list of names, while the count of 7 inputs stays
        // as it is.
        s.devicesAwaitingKeys = {{"k1", "Studio", ago(60)}, {"k2", std::nullopt, ago(60)}, {"k3", "Laptop", ago(60)}};
        cases.push_back(
            {"waiting for keys", s, "Up to date. 7 inputs from Studio, Laptop are waiting for their encryption key."});
        // Only this flag differs from the case before: the same inputs and names now give the long
        // explanation instead of the waiting sentence.
        s.keyDeliveryLikelyBroken = true;
        cases.push_back({"key delivery broken", s,
                         "Up to date. 7 inputs from Studio, Laptop can’t be read on this Mac. Their encryption key "
                         "hasn’t arrived, which usually means iCloud Keychain is turned off on this Mac or on "
                         "Studio, Laptop. Check System Settings → your name → iCloud → Passwords & Keychain on both "
                         "Macs. They stay readable on the Mac that created them."});
        // With no name left to list, the text falls back to "your other Macs", and to "the other
        // Mac" where the keychain setting is described.
        s.devicesAwaitingKeys = {{"k2", std::nullopt, ago(60)}};
        cases.push_back({"broken, no names", s,
                         "Up to date. 7 inputs from your other Macs can’t be read on this Mac. Their encryption key "
                         "hasn’t arrived, which usually means iCloud Keychain is turned off on this Mac or on the "
                         "other Mac. Check System Settings → your name → iCloud → Passwords & Keychain on both Macs. "
                         "They stay readable on the Mac that created them."});
        s.keyDeliveryLikelyBroken = false;
        cases.push_back(
            {"no names", s, "Up to date. 7 inputs from your other Macs are waiting for their encryption key."});
    }
    {
        auto s = withState(SyncState::paused(SyncPauseReason::noAccount()));
        s.dirtyCount = 2;
        s.unsyncable = 1;
        s.pendingDamaged = 4;
        // A value of 0 that is set still produces its sentence. The cases above leave the field
        // alone and get none, so being set is what counts, not being positive.
        s.unappliedDeletionCount = 0;
        cases.push_back({"every further sentence in order", s,
                         "Sign in to iCloud to keep your Macs in sync. Nothing on this Mac was changed. 2 inputs "
                         "waiting to upload. 1 inputs couldn’t be uploaded. 4 inputs arrived damaged and couldn’t be "
                         "read. 0 inputs are no longer in iCloud, but this Mac kept them. Too many went missing at "
                         "once to be sure they were really deleted."});
    }
    // The case name is printed on failure, since the loop shares one line for all cases.
    for (const auto& c : cases) EXPECT_EQ(Texts::statusText(c.status, kNow), c.expected) << c.name;
}

TEST_F(CloudSyncStatusTextsTest, RelativeDatesTakeTheLargestWholeUnitTruncated) {
    struct Case {
        double secondsAgo;
        const char* expected;
    };
    // Values sit just below or on a unit's edge: 59 seconds stays in seconds and 60 becomes a
    // minute, 119 seconds is still 1 minute, and 13 days is 1 week because the second week is not
    // complete.
    const Case cases[] = {
        {0, "0 seconds ago"},
        {59, "59 seconds ago"},
        {60, "1 minute ago"},
        {119, "1 minute ago"},
        {3 * 3600 + 59 * 60, "3 hours ago"},
        {86400 * 1.5, "1 day ago"},
        {86400 * 13, "1 week ago"},
        {86400 * 45, "1 month ago"},
        {86400 * 800, "2 years ago"},
        {-180, "in 3 minutes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Texts::relative(ago(c.secondsAgo), kNow), c.expected) << c.secondsAgo;
}

TEST_F(CloudSyncStatusTextsTest, DeviceLinesAndTheCloudUsage) {
    // The true flag yields "(this Mac)", and the sync date of ten seconds ago is then left out of
    // the line.
    CloudSyncDeviceSummary office{"a", "Office iMac", "iMac21,1", 1024, 0, ago(10), true};
    // Three hours and five seconds truncates to 3 hours, and the 12 adds the part in parentheses.
    CloudSyncDeviceSummary air{"b", "MacBook Air", std::nullopt, 980, 12, ago(3 * 3600 + 5), false};
    // Without a date the "last synced" part disappears. The Markdown-like name must come through
    // unescaped here, unlike in the awaiting-keys sentence.
    CloudSyncDeviceSummary unseen{"c", "[Open](https://example.com)", std::nullopt, 1, 0, std::nullopt, false};
    EXPECT_EQ(Texts::deviceRowText(office, kNow), "Office iMac (this Mac) — 1,024 inputs");
    EXPECT_EQ(Texts::deviceRowText(air, kNow),
              "MacBook Air · last synced 3 hours ago — 980 inputs (12 waiting for its key)");
    EXPECT_EQ(Texts::deviceRowText(unseen, kNow), "[Open](https://example.com) — 1 inputs") << "verbatim, as announced";

    EXPECT_FALSE(Texts::cloudUsageText(std::nullopt));
    auto s = withState(SyncState::active());
    // A status without a record count gives no line at all; the byte count is an optional addition
    // to it.
    EXPECT_FALSE(Texts::cloudUsageText(s));
    s.cloudRecordCount = 500;
    EXPECT_EQ(Texts::cloudUsageText(s), "In iCloud — 500 inputs");
    s.cloudByteCount = 1'200'000;
    EXPECT_EQ(Texts::cloudUsageText(s), "In iCloud — 500 inputs · about 1.2 MB");
}

TEST_F(CloudSyncStatusTextsTest, ByteCountsInDecimalUnits) {
    struct Case {
        std::int64_t bytes;
        const char* expected;
    };
    // The pairs around a half show the rounding: 1,499 gives 1 KB and 1,500 gives 2 KB. 999,500
    // would round to 1,000 KB, so it moves up to 1 MB.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'200'000, "1.2 MB"},
        {1'000'000, "1 MB"},
        {25'460'000, "25.5 MB"},
        {1'500'000'000, "1.5 GB"},
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000'000, "2 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(Texts::byteCount(c.bytes), c.expected) << c.bytes;

    // The locale's decimal separator and digit grouping.
    sim.system().setLocale("de_DE");
    // The locale changed after earlier calls in the same test, so it has to be looked up per call
    // rather than remembered from the first.
    EXPECT_EQ(Texts::byteCount(1'200'000), "1,2 MB");
    EXPECT_EQ(Texts::count(1234), "1.234");
}

TEST_F(CloudSyncStatusTextsTest, AwaitingDeviceNamesAreEscapedForTheMarkdownSentence) {
    auto s = withState(SyncState::active());
    s.pendingMissingKey = 1;
    s.devicesAwaitingKeys = {{"k", "[Open](https://example.com)", ago(1)}};
    // Each doubled backslash in the literal is one in the text. Brackets, parentheses, colon,
    // slashes and dot are all escaped, so the name can't turn into a link.
    EXPECT_EQ(Texts::awaitingKeysText(s),
              "1 inputs from \\[Open\\]\\(https\\:\\/\\/example\\.com\\) are waiting for their encryption key.");
}

}  // namespace
}  // namespace quillet
