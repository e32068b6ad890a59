#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/global_keystroke_monitor.h"
#include "completion/manager/keyboard_test_support.h"
#include "foundation/text/unicode.h"
#include "platform/events/event_routing.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_monitor.h"

namespace quillet {
namespace {

using Source = FTK::Source;

class KeystrokeMonitorsTest : public testing_support::KeyboardTest {
protected:
    // Starts the monitor of one kind, recording into `records`.
    void startMonitor(Source source) {
        auto handler = [this](const FTK& key) { records.push_back(key); };
        if (source == Source::nsEvent) {
            nfm = NFM::create();
            nfm->start(handler);
        } else {
            cfm = CFM::create();
            ASSERT_TRUE(cfm);
            cfm->start(handler);
        }
    }

    std::vector<FTK> records;
    std::shared_ptr<NFM> nfm;
    std::shared_ptr<CFM> cfm;
};

TEST(TypedCharacterRuleTest, OneScalarThatIsASpaceOrAVisibleCharacter) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"a", true},           {"A", true},       {" ", true},       {"7", true},       {"½", true},
        {"-", true},           {"«", true},       {"€", true},       {"^", true},       {"😀", true},
        {"ʰ", true},           {"ª", true},       {"", false},       {"ab", false},     {"e\u0301", false},
        {"\u0301", false},     {"\u00a0", false}, {"\r", false},     {"\t", false},     {"\x1b", false},
        {"\x7f", false},       {"\u200b", false}, {"\u00ad", false}, {"\uf702", false}, {"\xff", false},
        {"\U000e0061", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FTK::typedCharacter(std::string_view(c.text)).has_value(), c.accepted) << c.text;
        const std::u16string units = unicode::toUtf16(c.text);
        if (unicode::isValidUtf8(c.text)) {
            EXPECT_EQ(FTK::typedCharacter(std::u16string_view(units)).has_value(), c.accepted) << c.text;
        }
    }
    EXPECT_FALSE(FTK::typedCharacter(std::u16string_view(u"\xd83d")));  // a lone surrogate
    EXPECT_EQ(FTK::typedCharacter(std::u16string_view(u"\xd83d\xde00")), "😀");
}

class BothMonitorsTest : public KeystrokeMonitorsTest, public ::testing::WithParamInterface<Source> {};

// Every key is a record, as the field changes with it; only one that types one character
// carries that character.
TEST_P(BothMonitorsTest, KeysThatTypeOneCharacterBecomeRecordsWithIt) {
    struct Case {
        const char* layout;
        CGKeyCode key;
        std::uint64_t flags;
        std::string character;  // empty: the key types none
        bool hasShift;
    };
    const Case cases[] = {
        {"com.apple.keylayout.US", kVK_ANSI_A, ModifierFlags::shift, "A", true},
        {"com.apple.keylayout.US", kVK_ANSI_A, ModifierFlags::capsLock, "A", false},
        {"com.apple.keylayout.US", kVK_ANSI_A, ModifierFlags::function | ModifierFlags::numericPad, "a", false},
        {"com.apple.keylayout.US", kVK_ANSI_E, ModifierFlags::option, "", false},
        {"com.apple.keylayout.US", kVK_ANSI_C, ModifierFlags::command, "", false},
        {"com.apple.keylayout.US", kVK_ANSI_A, ModifierFlags::control, "", false},
        {"com.apple.keylayout.US", kVK_Return, 0, "", false},
        {"com.apple.keylayout.US", kVK_Tab, 0, "", false},
        {"com.apple.keylayout.US", kVK_Delete, 0, "", false},
        {"com.apple.keylayout.US", kVK_Escape, 0, "", false},
        {"com.apple.keylayout.US", kVK_LeftArrow, 0, "", false},
        {"com.apple.keylayout.US", kVK_DownArrow, 0, "", false},
        {"com.apple.keylayout.US", kVK_F5, 0, "", false},
        {"com.apple.keylayout.US", kVK_Space, 0, " ", false},
        {"com.apple.keylayout.US", 0x7F, 0, "", false},  // no text at all
        {"com.apple.keylayout.British", kVK_ISO_Section, 0, "§", false},
        {"com.apple.keylayout.German", kVK_ANSI_Y, ModifierFlags::shift, "Z", true},
        {"com.apple.keylayout.German", kVK_ANSI_Semicolon, 0, "ö", false},
        {"com.apple.keylayout.French", kVK_ANSI_2, 0, "é", false},
        {"com.apple.keylayout.French", kVK_ANSI_2, ModifierFlags::shift, "2", true},
        {"com.apple.keylayout.Russian", kVK_ANSI_V, 0, "м", false},
        {"com.apple.keylayout.Russian", kVK_ANSI_V, ModifierFlags::capsLock, "М", false},
        {"com.apple.keylayout.ABC", kVK_JIS_Yen, 0, "¥", false},
    };
    startMonitor(GetParam());
    for (const auto& c : cases) {
        records.clear();
        sim.desktop().keyboard().setLayout(c.layout);
        sim.desktop().keyboard().press(c.key, c.flags);
        runtime.runUntilIdle();
        ASSERT_EQ(records.size(), 1u) << c.layout << " " << c.key;
        EXPECT_EQ(records[0].character, c.character);
        EXPECT_EQ(records[0].keyCode, c.key);
        EXPECT_EQ(records[0].hasShift, c.hasShift);
        EXPECT_EQ(records[0].hasCommandOptionOrControl,
                  (c.flags & (ModifierFlags::command | ModifierFlags::option | ModifierFlags::control)) != 0);
        EXPECT_EQ(records[0].source, GetParam());
    }
}

// A hot key of ours takes the key before any field sees it.
TEST_P(BothMonitorsTest, AKeyAHotKeyTakesIsNoRecord) {
    startMonitor(GetParam());
    const Shortcut f6(kVK_F6, 0);
    const auto registration = ShortcutMonitor::shared().registerShortcut(f6, [] {});
    ASSERT_TRUE(registration);
    sim.desktop().keyboard().press(kVK_F6, 0);
    runtime.runUntilIdle();
    EXPECT_TRUE(records.empty());
    ShortcutMonitor::shared().unregisterShortcut(*registration);
    sim.desktop().keyboard().press(kVK_F6, 0);
    runtime.runUntilIdle();
    EXPECT_EQ(records.size(), 1u);
}

TEST_P(BothMonitorsTest, TextEventsGiveACharacterOnlyForOneScalar) {
    startMonitor(GetParam());
    for (const char* text : {"e\u0301", "😀😀😀", "ab", "\u200b"}) {
        sim.desktop().keyboard().typeAsOneEvent(text);
    }
    sim.desktop().keyboard().typeAsOneEvent("😀");
    runtime.runUntilIdle();
    ASSERT_EQ(records.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].character, "") << i;
    EXPECT_EQ(records[4].character, "😀");
}

TEST_P(BothMonitorsTest, KeysTypedIntoAnotherApplicationArriveInOrderAtTheClocksTime) {
    startMonitor(GetParam());
    sim.desktop().keyboard().type("Hi ");
    runtime.advance(std::chrono::milliseconds(250));
    sim.desktop().keyboard().type("yo!");
    runtime.runUntilIdle();
    std::string typed;
    for (const auto& record : records) typed += record.character;
    EXPECT_EQ(typed, "Hi yo!");
    ASSERT_EQ(records.size(), 6u);
    EXPECT_TRUE(records[0].hasShift);
    EXPECT_DOUBLE_EQ(records[3].timestamp - records[2].timestamp, 0.25);
    EXPECT_EQ(fieldText(), "Hi yo!");
}

TEST_P(BothMonitorsTest, AStoppedMonitorCallsNoHandler) {
    startMonitor(GetParam());
    if (nfm) nfm->stop();
    if (cfm) cfm->stop();
    sim.desktop().keyboard().type("abc");
    runtime.runUntilIdle();
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(fieldText(), "abc");
}

INSTANTIATE_TEST_SUITE_P(Monitors, BothMonitorsTest, ::testing::Values(Source::nsEvent, Source::cgTap),
                         [](const ::testing::TestParamInfo<Source>& p) {
                             return p.param == Source::nsEvent ? "NFM" : "CFM";
                         });

TEST_F(KeystrokeMonitorsTest, ATimedOutTapComesBackWhileStartedAndNotWhileStopped) {
    startMonitor(Source::cgTap);
    sim.desktop().input().timeOutTaps();
    runtime.runUntilIdle();
    EXPECT_TRUE(CGEventTapIsEnabled(cfm->tap()));
    sim.desktop().keyboard().type("a");
    runtime.runUntilIdle();
    EXPECT_EQ(records.size(), 1u);

    cfm->stop();
    CGEventTapEnable(cfm->tap(), true);  // the system's own switching, then its time-out
    sim.desktop().input().timeOutTaps();
    runtime.runUntilIdle();
    EXPECT_FALSE(CGEventTapIsEnabled(cfm->tap()));
}

TEST_F(KeystrokeMonitorsTest, ARefusedTapLeavesNothingBehind) {
    const int taps = EventRouting::tapCount();
    sim.desktop().input().refuseTaps(true);
    EXPECT_EQ(CFM::create(), nullptr);
    sim.desktop().input().refuseTaps(false);
    sim.desktop().permissions().inputMonitoring = false;
    EXPECT_EQ(CFM::create(), nullptr);
    EXPECT_EQ(EventRouting::tapCount(), taps);
}

TEST_F(KeystrokeMonitorsTest, ANewTapIsOffUntilStartedAndAnInvalidatedOneDeliversNothing) {
    cfm = CFM::create();
    ASSERT_TRUE(cfm);
    EXPECT_FALSE(CGEventTapIsEnabled(cfm->tap()));
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), cfm->runLoopSource(), kCFRunLoopCommonModes));
    const auto source = cfm->runLoopSource();
    cfm->invalidate();
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    EXPECT_FALSE(cfm->tap());
    cfm->start([this](const FTK& key) { records.push_back(key); });
    EXPECT_TRUE(cfm->wantsEnabled());
    sim.desktop().keyboard().type("a");
    runtime.runUntilIdle();
    EXPECT_TRUE(records.empty());
}

TEST_F(KeystrokeMonitorsTest, ACallbackForAMonitorThatWentDoesNothing) {
    CGEvent event = *CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_A, true);
    const std::u16string a = u"a";
    CGEventKeyboardSetUnicodeString(event, 1, a.data());
    std::weak_ptr<void> gone;
    {
        auto owner = std::make_shared<int>(0);
        gone = owner;
    }
    EXPECT_EQ(CFM::tapCallback(nullptr, kCGEventKeyDown, &event, gone), &event);
    EXPECT_EQ(CFM::tapCallback(nullptr, kCGEventTapDisabledByUserInput, &event, gone), &event);
}

TEST_F(KeystrokeMonitorsTest, CallsFromAnotherThreadPostToTheMainQueueAndKeepTheTapMonitorAlive) {
    startMonitor(Source::cgTap);
    startMonitor(Source::nsEvent);
    const std::weak_ptr<CFM> weakTap = cfm;
    std::thread([tap = std::move(cfm), words = std::move(nfm)]() mutable {
        words->stop();
        tap->invalidate();
    }).join();
    EXPECT_FALSE(weakTap.expired());  // the posted invalidation holds it
    runtime.runUntilIdle();
    EXPECT_TRUE(weakTap.expired());
    sim.desktop().keyboard().type("a");
    runtime.runUntilIdle();
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(EventRouting::globalMonitorCount(), 0);
}

}  // namespace
}  // namespace quillet
