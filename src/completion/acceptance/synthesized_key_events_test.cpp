/*
 * Checks the synthetic typing against a simulated desktop with two applications, looking both at
 * the events posted and at the text that ends up in the fields. The fixture leaves the editor
 * frontmost with an empty field and Mail behind it with a focused reply field, so delivery through
 * the HID tap and delivery to a pid land in different places. The tests cover chunking and pauses,
 * key lookup across layouts, a missing layout, refused event sources and the building of a key
 * map. The chunk splitter is tested on its own without the desktop.
 */
#include "completion/acceptance/synthesized_key_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// One posted event as the tests compare them: down or up, key, flags, text, milliseconds after
// the first post.
struct Seen {
    bool down = false;
    CGKeyCode keyCode = 0;
    CGEventFlags flags = 0;
    std::string text;
    long long atMs = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest prints values through this operator when a comparison fails, which makes event lists
// readable.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << (s.down ? "down " : "up ") << s.keyCode << " flags " << s.flags << " '" << s.text << "' at "
               << s.atMs;
}

class SynthesizedKeyEventsTest : public sim::SimTest {
protected:
    // Order matters: Mail's field gets its focus first, then the editor is activated and focused,
    // so the editor ends up frontmost. The queue is drained before the event log is cleared, so
    // start-up activity does not show up in a test's list.
    void SetUp() override {
        editor = &sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        field = &editor->addWindow({.title = "Doc", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = ""});
        mail = &sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
        mailField = &mail->addWindow({.title = "Reply", .frame = {{700, 100}, {400, 400}}})
                         .addTextArea({.frame = CGRect{{720, 150}, {360, 300}}, .text = "Re: "});
        mail->focus(*mailField);
        sim.desktop().activate(*editor);
        editor->focus(*field);
        runtime.runUntilIdle();
        sim.desktop().clearPostedEvents();
    }

    // Times are taken relative to the first event, so the expected lists start at 0. With no
    // events the loop body does not run and front() is never touched.
    std::vector<Seen> posted() {
        std::vector<Seen> seen;
        const auto events = sim.desktop().postedEvents();
        for (const auto& e : events) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.time - events.front().time);
            seen.push_back({e.keyDown(), e.keyCode, e.flags, unicode::fromUtf16(e.unicodeString), ms.count()});
        }
        return seen;
    }

    // Posted events reach the field only as the simulation runs, so it is driven to idle before
    // the text is read.
    std::string fieldText(sim::SimElement& element) {
        runtime.runUntilIdle();
        return element.text()->text();
    }

    // Non-owning pointers into the simulated desktop, filled in by SetUp.
    sim::SimApp* editor = nullptr;
    sim::SimApp* mail = nullptr;
    sim::SimElement* field = nullptr;
    sim::SimElement* mailField = nullptr;
};

// Expected Unicode-string events: always the carrier key 49 with no flags, so a case states only
// text and time.
Seen down(std::string text, long long atMs = 0) { return {true, 49, 0, std::move(text), atMs}; }
Seen up(std::string text, long long atMs = 0) { return {false, 49, 0, std::move(text), atMs}; }

TEST_F(SynthesizedKeyEventsTest, UnicodeStringEventsCarryWholeCharactersInChunks) {
    // Four emoji of 2 units each and three joiners of 1 unit: 8 + 3 = 11, more than the chunk size
    // of 5 used below.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 11 units
    struct Case {
        const char* name;
        std::string text;
        int chunkSize;
        double delay;
        std::vector<Seen> events;
    };
    // The times follow from the pauses. With 2 ms and three chunks the posts fall at 0 and 2, 4
    // and 6, 8 and 10: one pause inside each pair and one before the next.
    const Case cases[] = {
        {"one chunk, one pause inside the pair", "Hello world", 20, 0.001, {down("Hello world"), up("Hello world", 1)}},
        {"chunks of five",
         "Hello world",
         5,
         0.002,
         {down("Hello"), up("Hello", 2), down(" worl", 4), up(" worl", 6), down("d", 8), up("d", 10)}},
        {"an emoji is not split",
         "abcd\U0001F600",
         5,
         0,
         {down("abcd"), up("abcd"), down("\U0001F600"), up("\U0001F600")}},
        {"a cluster longer than the chunk goes alone",
         "a" + family + "b",
         5,
         0,
         {down("a"), up("a"), down(family), up(family), down("b"), up("b")}},
        {"a negative delay does not pause",
         "Hello world",
         5,
         -1,
         {down("Hello"), up("Hello"), down(" worl"), up(" worl"), down("d"), up("d")}},
        {"nothing to type", "", 20, 0.001, {}},
    };
    for (const auto& c : cases) {
        // Log and field are both reset, since each case compares the whole event list and the
        // whole text.
        sim.desktop().clearPostedEvents();
        field->text()->setText("");
        EXPECT_TRUE(postTextAsKeyEvents(c.text, std::nullopt, c.chunkSize, c.delay)) << c.name;
        EXPECT_EQ(posted(), c.events) << c.name;
        EXPECT_EQ(fieldText(*field), c.text) << c.name;
    }
}

TEST_F(SynthesizedKeyEventsTest, ThePausesBlockTheCallerForTheirWholeLength) {
    const auto before = Clock::now();
    // Three pauses inside the pairs and two between the chunks make five, and 5 × 0.25 s is 1.25
    // s.
    postTextAsKeyEvents("Hello world", std::nullopt, 5, 0.25);
    // Three chunks: a pause inside each pair and one between chunks, none after the last.
    EXPECT_EQ(Clock::now() - before, fromSeconds(1.25));
}

TEST_F(SynthesizedKeyEventsTest, KeyCodesTypeThroughTheCurrentLayoutWithShift) {
    constexpr CGEventFlags shift = 0x20000;
    // The half-second delay is passed on purpose: the expected times all stay at 0 because
    // key-by-key typing does not pause.
    ASSERT_TRUE(postTextAsKeyEvents("Ab", std::nullopt, 1, 0.5));
    EXPECT_EQ(posted(), (std::vector<Seen>{{true, kVK_ANSI_A, shift, "", 0},
                                           {false, kVK_ANSI_A, shift, "", 0},
                                           {true, kVK_ANSI_B, 0, "", 0},
                                           {false, kVK_ANSI_B, 0, "", 0}}));
    EXPECT_EQ(fieldText(*field), "Ab");

    // "!" needs Shift on a digit key: the whole text is refused and nothing goes out.
    sim.desktop().clearPostedEvents();
    EXPECT_FALSE(postTextAsKeyEvents("Hi!", std::nullopt, 1, 0));
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(fieldText(*field), "Ab");

    // The Cyrillic capital needs Shift and the other two letters do not, so case handling is
    // exercised outside Latin too. The Latin "vim" then fails, as this layout has no keys for it.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    ASSERT_TRUE(postTextAsKeyEvents("Мир", std::nullopt, 1, 0));
    EXPECT_EQ(fieldText(*field), "AbМир");
    EXPECT_FALSE(postTextAsKeyEvents("vim", std::nullopt, 1, 0));
}

TEST_F(SynthesizedKeyEventsTest, KeyCodeOfACharacterInTheCurrentLayout) {
    struct Case {
        const char* layout;
        const char* character;
        std::optional<CGKeyCode> code;
    };
    // The same physical key can give different characters: "z" sits on the Y key in German and "a"
    // on the Q key in French. Upper and lower case "v" share one code because the lookup
    // lower-cases first.
    const Case cases[] = {
        {"com.apple.keylayout.US", "v", kVK_ANSI_V},
        {"com.apple.keylayout.US", "V", kVK_ANSI_V},
        {"com.apple.keylayout.US", "1", kVK_ANSI_Keypad1},  // the highest key code wins over the top row
        {"com.apple.keylayout.US", "!", std::nullopt},
        {"com.apple.keylayout.US", " ", kVK_Space},
        {"com.apple.keylayout.Russian", "v", std::nullopt},
        {"com.apple.keylayout.Russian", "М", kVK_ANSI_V},
        {"com.apple.keylayout.German", "z", kVK_ANSI_Y},
        {"com.apple.keylayout.German", "^", std::nullopt},  // a dead key types nothing at once
        {"com.apple.keylayout.French", "a", kVK_ANSI_Q},
    };
    for (const auto& c : cases) {
        sim.desktop().keyboard().setLayout(c.layout);
        EXPECT_EQ(keyCode(c.character), c.code) << c.layout << " '" << c.character << "'";
    }
    // Switching back reuses the map built the first time.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    // Comparing addresses, not contents, shows that the cached map itself comes back and that
    // building the Russian one did not move it.
    const KeyMap* us = currentLayoutKeyMap();
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    EXPECT_NE(currentLayoutKeyMap(), us);
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    EXPECT_EQ(currentLayoutKeyMap(), us);
}

TEST_F(SynthesizedKeyEventsTest, NoCurrentLayoutMeansNoKeys) {
    sim.desktop().keyboard().removeLayout();
    EXPECT_EQ(currentLayoutKeyMap(), nullptr);
    EXPECT_EQ(keyCode("v"), std::nullopt);
    EXPECT_EQ(keyStrokes("a"), std::nullopt);
    // With no layout the key-by-key path returns false before posting, which lets a caller fall
    // back to Unicode strings, as the last check does.
    EXPECT_FALSE(postTextAsKeyEvents("a", std::nullopt, 1, 0));
    EXPECT_TRUE(posted().empty());
    // Unicode strings need no layout.
    EXPECT_TRUE(postTextAsKeyEvents("a", std::nullopt, 20, 0));
    EXPECT_EQ(fieldText(*field), "a");
}

TEST_F(SynthesizedKeyEventsTest, BuildKeyMapKeepsSingleCharactersAtTheBaseLevel) {
    // Each entry gives the base character, the shifted one and optionally a dead-key mark. Only
    // the base one can reach the map, so the "x" of key 3 must not appear.
    UCKeyboardLayout layout;
    layout.keys[0] = {u"q", u"Q"};
    layout.keys[1] = {u"A", u"A"};            // stored lower-cased
    layout.keys[2] = {u"ab", u"AB"};          // two characters: skipped
    layout.keys[3] = {u"", u"x"};             // nothing at the base level
    layout.keys[4] = {u"\u00B4", u"", true};  // a dead key
    layout.keys[5] = {u"e\u0301", u""};       // one character of two scalars
    layout.keys[6] = {u"q", u""};             // a second key for "q": the higher code wins
    layout.keys[200] = {u"z", u""};           // beyond the scanned codes
    const KeyMap map = buildKeyMap(layout);
    // Key 0 also types "q" but is overwritten by key 6. The accented "e" stays because the filter
    // counts graphemes, not scalars or units.
    EXPECT_EQ(map, (KeyMap{{"q", 6}, {"a", 1}, {"e\u0301", 5}}));
}

TEST_F(SynthesizedKeyEventsTest, EventsForAProcessGoStraightToItsFocusedField) {
    ASSERT_TRUE(postTextAsKeyEvents("Thanks", mail->pid(), 20, 0));
    // Delete removes the character before the caret, so "Re: Thanks" becomes "Re: Thank". It also
    // shows that single keys follow the pid as text does.
    postKey(kVK_Delete, 0, mail->pid());
    EXPECT_EQ(fieldText(*mailField), "Re: Thank");
    EXPECT_EQ(fieldText(*field), "");
    const auto events = sim.desktop().postedEvents();
    // One pair for the text and one for Delete. The count is asserted first, because the loop
    // below would pass without checking anything on an empty list.
    ASSERT_EQ(events.size(), 4u);
    for (const auto& e : events) {
        EXPECT_EQ(e.pid, mail->pid());
        // A post to a pid does not go through a tap, so none is recorded.
        EXPECT_FALSE(e.tap);
        EXPECT_EQ(e.receivedBy, mail->pid());
    }
}

TEST_F(SynthesizedKeyEventsTest, PostKeySetsTheFlagsOnBothEventsAtTheHidTap) {
    postKey(kVK_ANSI_A, ModifierFlags::shift, std::nullopt);
    // Shift must be on the key-up as well as the key-down, and the field shows that the receiver
    // applied it.
    EXPECT_EQ(posted(), (std::vector<Seen>{{true, kVK_ANSI_A, ModifierFlags::shift, "", 0},
                                           {false, kVK_ANSI_A, ModifierFlags::shift, "", 0}}));
    const auto events = sim.desktop().postedEvents();
    EXPECT_EQ(events.front().tap, CGEventTapLocation::hidEventTap);
    EXPECT_EQ(events.front().receivedBy, editor->pid());
    EXPECT_EQ(fieldText(*field), "A");
}

TEST_F(SynthesizedKeyEventsTest, RefusedEventSourcesStillType) {
    // Both paths are tried without a source: "ok " goes key by key, including the Space key, and
    // "fine" goes as a Unicode string.
    sim.desktop().input().refuseEventSources(true);
    EXPECT_TRUE(postTextAsKeyEvents("ok ", std::nullopt, 1, 0));
    EXPECT_TRUE(postTextAsKeyEvents("fine", std::nullopt, 20, 0));
    EXPECT_EQ(fieldText(*field), "ok fine");
}

TEST(Utf16ChunksTest, CutsOnlyBetweenCharacters) {
    struct Case {
        std::string text;
        int maxUnits;
        std::vector<std::u16string> chunks;
    };
    // An emoji takes 2 units, so after "abc" it fits exactly (3 + 2 = 5) and after "abcd" it does
    // not (4 + 2 = 6). A carriage return and line feed form one grapheme, so the pair stays whole
    // even at a limit of 1.
    const Case cases[] = {
        {"Hello world", 5, {u"Hello", u" worl", u"d"}},
        {"Hello world", 20, {u"Hello world"}},
        {"abcd\U0001F600", 5, {u"abcd", u"\U0001F600"}},
        {"abc\U0001F600", 5, {u"abc\U0001F600"}},
        {"cafe\u0301s", 4, {u"caf", u"e\u0301s"}},
        {"\r\n\r\n", 1, {u"\r\n", u"\r\n"}},
        {"", 5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Chunks(c.text, c.maxUnits), c.chunks) << c.text;
}

}  // namespace
}  // namespace quillet
