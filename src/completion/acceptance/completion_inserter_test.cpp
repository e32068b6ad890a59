/*
 * Drives a CompletionInserter against a simulated desktop with two applications and checks where
 * text lands, which key events go out and what the pasteboard holds at each stage. The fixture
 * puts the editor in front, fills the pasteboard with known contents and builds an inserter with a
 * 10 ms paste delay and a 400 ms restore delay. A test usually sets the editor's overrides, spawns
 * an insertion on the main queue, and then moves the simulated clock by hand. Time passes only
 * through those advances, so stopping between them exposes the states before the shortcut, between
 * shortcut and restore, and after the restore. The overrides, settings and pasteboard are reached
 * through shared accessors, so tear-down has to put them back.
 */
#include "completion/acceptance/completion_inserter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/insertion_settings.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

constexpr const char* kEditor = "com.example.editor";
constexpr CGEventFlags kShift = 0x20000;
constexpr CGEventFlags kCommand = 0x100000;
// kCommand and kShift plus 0x80000, the Option mask: 0x100000 + 0x80000 + 0x20000 = 0x1a0000, the
// flags of Option-Shift-Command-V.
constexpr CGEventFlags kMatchStyle = 0x1a0000;

// A posted key-down as the tests compare them: where it went (a pid, or none for the HID tap),
// key, flags, text and milliseconds after the insertion began.
struct Down {
    std::optional<pid_t> pid;
    CGKeyCode keyCode = 0;
    CGEventFlags flags = 0;
    std::string text;
    long long atMs = 0;
    // Compares all five fields, time included, so an event with the right key but a few
    // milliseconds late fails the test.
    friend bool operator==(const Down&, const Down&) = default;
};

// Lets a failed comparison print readable events. Command-V at the tap after 10 ms prints as: tap
// key 9 flags 1048576 '' at 10.
std::ostream& operator<<(std::ostream& out, const Down& d) {
    return out << (d.pid ? "pid " + std::to_string(*d.pid) : std::string("tap")) << " key " << d.keyCode << " flags "
               << d.flags << " '" << d.text << "' at " << d.atMs;
}

// The person's pasteboard before an insertion: two items, one of them binary.
std::vector<NSPasteboardItem> personsItems() {
    NSPasteboardItem text;
    text.setString("my own words", NSPasteboardTypeString);
    // The bytes 0x00 and 0xFF would not survive a round trip through a C string or UTF-8, so a
    // restore that handled this type as text would fail the comparison.
    text.setData({0x00, 0xFF, 0x7F}, "com.example.private-binary");
    // A second item shows that the item boundaries and their order are kept, not only the data of
    // the first item.
    NSPasteboardItem image;
    image.setData({0x89, 'P', 'N', 'G'}, "public.png");
    return {text, image};
}

// Holds the simulated editor and Mail, the inserter under test and the start time of the latest
// insertion. The editor is the target in nearly all tests; Mail stands by as the application that
// copies, or that comes to the front and must receive nothing.
class CompletionInserterTest : public sim::SimTest {
protected:
    void SetUp() override {
        editor = &sim.desktop().launch({.bundleIdentifier = kEditor, .name = "Editor"});
        field = &editor->addWindow({.title = "Doc", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = ""});
        mail = &sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
        mailField = &mail->addWindow({.title = "Reply", .frame = {{700, 100}, {400, 400}}})
                         .addTextArea({.frame = CGRect{{720, 150}, {360, 300}}, .text = ""});
        // Mail gets a focused field before the editor is activated. The editor ends up frontmost,
        // where events at the HID tap arrive, while Mail would visibly take stray text once it is
        // brought forward.
        mail->focus(*mailField);
        sim.desktop().activate(*editor);
        editor->focus(*field);
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
        runtime.runUntilIdle();
        setPersonsPasteboard();
        // Comes after the queue has gone idle, so that nothing posted during set-up is counted as
        // part of an insertion.
        sim.desktop().clearPostedEvents();
        // With these delays a paste shortcut is expected at 10 ms and the restore at 410 ms after
        // the start; the times in the tests below are derived from them.
        inserter = std::make_shared<CompletionInserter>(0.01, 0.4);
    }
    void TearDown() override {
        // Goes first: when this was the last owner, the destructor cancels a pending restore and
        // writes back what is owed before the shared state below is reset.
        inserter.reset();
        AppOverridesStore::shared().deleteOverrides(std::string("app:") + kEditor);
        InsertionSettings::defaultStringInjectionChunkSize().reset();
        InsertionSettings::stringInjectionDelay().reset();
        InsertionSettings::hidTapBundleIdentifiers().reset();
        MainAppPreferences::sharedInstance().removeValue(InsertionPreferenceKeys::pastesShortcutGlobally);
        // Undoes the failure switch even when a test stopped at a failed assertion before turning
        // it off itself.
        NSPasteboard::general().failItemList(false);
    }

    static void setPersonsPasteboard() {
        NSPasteboard::general().clearContents();
        NSPasteboard::general().writeObjects(personsItems());
    }

    void setOverrides(const AppOverrides& overrides) {
        AppOverridesStore::shared().setOverrides(std::string("app:") + kEditor, overrides);
    }

    // With restrictPaste false the paste shortcut goes to the HID tap; with true it goes to the
    // editor's pid. The host is left empty, so only application overrides come into play.
    InsertionTarget target(bool restrictPaste = false) const {
        return {editor->pid(), kEditor, std::nullopt, restrictPaste};
    }

    TaskHandle<bool> start(std::string text, InsertionTarget to) {
        // Sets the origin for the times in downs. A second start moves it, so events left from an
        // earlier insertion would then be measured from the wrong moment.
        started = Clock::now();
        // The closure owns a share of the inserter, so resetting the fixture's pointer does not
        // destroy it while the spawned body is still held.
        auto held = inserter;
        return Task<bool>::spawn(mainQueue(), [held, text = std::move(text), to]() -> Task<bool> {
            co_return co_await held->insert(text, to);
        });
    }

    // Inserts, lets the paste shortcut and the restore go by, and answers insert's result.
    bool insertAndSettle(std::string text, InsertionTarget to) {
        const auto task = start(std::move(text), to);
        // Runs the insertion up to its first timed wait. Typed text is finished here; a paste has
        // written the pasteboard and waits for its delay.
        runtime.runUntilIdle();
        // Half a second covers the 0.01 s paste delay and the 0.4 s restore delay together; longer
        // delays would need a longer advance.
        runtime.advance(fromSeconds(0.5));
        runtime.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        // The result is read only when the task is finished; otherwise the expectation above has
        // already failed and the answer is false.
        return task.isFinished() && task.get();
    }

    std::vector<Down> downs() {
        std::vector<Down> seen;
        for (const auto& e : sim.desktop().postedEvents()) {
            // Key-ups are left out, so one press counts as one entry in the expected lists.
            if (!e.keyDown()) continue;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.time - started);
            seen.push_back({e.pid, e.keyCode, e.flags, unicode::fromUtf16(e.unicodeString), ms.count()});
        }
        return seen;
    }

    std::string fieldText(sim::SimElement& element) {
        // Posted events reach the field through the run loop, so the queue is drained before the
        // text is read.
        runtime.runUntilIdle();
        return element.text()->text();
    }

    static std::optional<std::string> pasteboardString() {
        return NSPasteboard::general().string(NSPasteboardTypeString);
    }

    sim::SimApp* editor = nullptr;
    sim::SimApp* mail = nullptr;
    sim::SimElement* field = nullptr;
    sim::SimElement* mailField = nullptr;
    std::shared_ptr<CompletionInserter> inserter;
    Clock::time_point started{};
};

// Builds an expected key-down with no pid, which is how an event posted at the HID tap is
// recorded.
Down tapKey(CGKeyCode code, CGEventFlags flags = 0, long long atMs = 0) {
    return {std::nullopt, code, flags, "", atMs};
}

// Runs one insertion per row and compares the result, the key-downs, the text on the pasteboard
// while the shortcut waits, the field, and the pasteboard afterwards. The rows share one field and
// one inserter, so the loop resets the state before each of them.
TEST_F(CompletionInserterTest, EachMethodOfTheChunkSizeTableLandsInTheField) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> chunkSize;  // the application's override; none keeps the default 20
        // Only the workaround flags are set here; the loop copies this value and adds the row's
        // chunk size to it.
        AppOverrides workarounds;
        bool result;
        std::vector<Down> downs;                  // key-downs to the editor's pid unless marked as tap
        std::optional<std::string> pastedString;  // what the pasteboard held when the shortcut went out
        std::string fieldText;
    };
    const pid_t p = editor->pid();
    auto key = [p](CGKeyCode code, CGEventFlags flags = 0, long long atMs = 0) {
        return Down{p, code, flags, "", atMs};
    };
    // The default of 10 ms is the fixture's paste delay. The pid is absent because these rows
    // leave the shortcut unrestricted.
    auto paste = [](CGEventFlags flags = kCommand, long long atMs = 10) { return tapKey(kVK_ANSI_V, flags, atMs); };
    AppOverrides space, nbsp, both, matchStyle, deleteAfter;
    space.requiresSpaceKeyEventWorkaround = true;
    nbsp.requiresNonBreakingSpaceWorkaround = true;
    both.requiresSpaceKeyEventWorkaround = true;
    both.requiresNonBreakingSpaceWorkaround = true;
    matchStyle.requiresPasteAndMatchStyleWorkaround = true;
    deleteAfter.requiresBackspaceRightAfterPaste = true;
    // Typing by key code yields one key-down per letter, with Shift only on the capital H and no
    // Unicode string attached.
    const std::vector<Down> hello = {key(kVK_ANSI_H, kShift), key(kVK_ANSI_E), key(kVK_ANSI_L), key(kVK_ANSI_L),
                                     key(kVK_ANSI_O)};
    auto helloThen = [&](std::vector<Down> more) {
        std::vector<Down> all = hello;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The chunk size picks the method. For "Hello world" with -1, the five letters of "Hello" go
    // out as key codes at 0 ms, " world" is written to the pasteboard, and Command-V follows at 10
    // ms. With 0 or -2 the text is pasted, and with 1 it is typed by key code unless a character
    // such as "!" forces a paste. The result is true as soon as any part was pasted.
    const Case cases[] = {
        {"an empty text posts nothing", "", std::nullopt, {}, false, {}, std::nullopt, ""},
        {"the default types one Unicode-string event",
         "Hello world",
         std::nullopt,
         {},
         false,
         {{p, kVK_Space, 0, "Hello world", 0}},
         std::nullopt,
         "Hello world"},
        {"chunk 0 with the space workaround: Space at once, the rest pasted",
         " world",
         0,
         space,
         true,
         {key(kVK_Space), paste()},
         "world",
         " world"},
        {"chunk 0 with the no-break space workaround",
         " world",
         0,
         nbsp,
         true,
         {paste()},
         "\u00A0world",
         "\u00A0world"},
        {"both space workarounds: the Space key wins",
         " world",
         0,
         both,
         true,
         {key(kVK_Space), paste()},
         "world",
         " world"},
        {"chunk -1 types the first word and pastes the rest",
         "Hello world",
         -1,
         {},
         true,
         helloThen({paste()}),
         " world",
         "Hello world"},
        {"chunk -1 with the space workaround", "Hello world", -1, space, true, helloThen({key(kVK_Space), paste()}),
         "world", "Hello world"},
        {"chunk -1 with a leading space takes the paste path",
         " world",
         -1,
         space,
         true,
         {key(kVK_Space), paste()},
         "world",
         " world"},
        {"chunk -1 and one word: typed, nothing pasted", "Hello", -1, {}, false, hello, std::nullopt, "Hello"},
        {"chunk 1 with a character needing Shift on a digit key pastes", "Hi!", 1, {}, true, {paste()}, "Hi!", "Hi!"},
        {"chunk 1 types key codes", "Ab", 1, {}, false, {key(kVK_ANSI_A, kShift), key(kVK_ANSI_B)}, std::nullopt, "Ab"},
        {"chunk -2 pastes", "Hello", -2, {}, true, {paste()}, "Hello", "Hello"},
        {"paste and match style", "Hello", 0, matchStyle, true, {paste(kMatchStyle)}, "Hello", "Hello"},
        {"a Delete right after the paste",
         "world!",
         0,
         deleteAfter,
         true,
         {paste(), {p, kVK_Delete, 0, "", 10}},
         "world!",
         "world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppOverrides overrides = c.workarounds;
        overrides.stringInjectionChunkSize = c.chunkSize;
        setOverrides(overrides);
        field->text()->setText("");
        setPersonsPasteboard();
        runtime.runUntilIdle();
        sim.desktop().clearPostedEvents();
        // Taken after the person's contents are set, so that a later difference can only come from
        // the insertion.
        const std::int64_t before = NSPasteboard::general().changeCount();

        const auto task = start(c.text, target());
        runtime.runUntilIdle();
        std::optional<std::string> written;
        // Read while the shortcut is still waiting, before the restore replaces the text. The
        // change count decides whether anything was written, because the person's own contents
        // also include a string and would look like a pasted one.
        if (NSPasteboard::general().changeCount() != before) written = pasteboardString();
        runtime.advance(fromSeconds(0.5));
        runtime.runUntilIdle();

        ASSERT_TRUE(task.isFinished());
        EXPECT_EQ(task.get(), c.result);
        EXPECT_EQ(downs(), c.downs);
        EXPECT_EQ(written, c.pastedString);
        EXPECT_EQ(fieldText(*field), c.fieldText);
        EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems()) << "the person's contents come back";
        if (c.pastedString) {
            // During the paste the contents are limited to this host; the restored contents must
            // not carry that limit over.
            EXPECT_EQ(NSPasteboard::general().contentsOptions(), NSPasteboard::ContentsOptions::none);
        } else {
            // Equal items would not be enough here, since a needless write and restore would also
            // end with the same items; the count shows that neither took place.
            EXPECT_EQ(NSPasteboard::general().changeCount(), before) << "the pasteboard is not touched";
        }
    }
}

TEST_F(CompletionInserterTest, ThePasteboardCarriesTheMarkerTypesOnThisMachineOnly) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    const auto task = start("Hello", target());
    runtime.runUntilIdle();
    // The items are inspected after the write and before the clock moves, because 410 ms later the
    // person's contents are back.
    const auto items = NSPasteboard::general().pasteboardItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().types(), (std::vector<std::string>{kPasteboardTypeTransient, kPasteboardTypeAutoGenerated,
                                                                kPasteboardTypeSource, NSPasteboardTypeString}));
    // This type acts through its presence alone, so its data is expected to be present and empty.
    EXPECT_EQ(items->front().data(kPasteboardTypeTransient), Bytes{});
    EXPECT_EQ(items->front().string(kPasteboardTypeSource), kBundleIdentifier);
    EXPECT_EQ(NSPasteboard::general().contentsOptions(), NSPasteboard::ContentsOptions::currentHostOnly);
    runtime.advance(fromSeconds(0.5));
    runtime.runUntilIdle();
    EXPECT_TRUE(task.isFinished());
}

TEST_F(CompletionInserterTest, AnotherLayoutsPasteKey) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    // Russian has no key for "v": the paste key falls back to code 9, which the field still reads
    // as Command-V by its position.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    EXPECT_TRUE(insertAndSettle("привет", target()));
    EXPECT_EQ(downs(), (std::vector<Down>{tapKey(kVK_ANSI_V, kCommand, 10)}));
    EXPECT_EQ(fieldText(*field), "привет");

    // On German the paste key is where that layout types "v", which is the same position.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    // Without this the Russian shortcut would still be in the list, timed against the new start.
    sim.desktop().clearPostedEvents();
    EXPECT_TRUE(insertAndSettle(" Welt", target()));
    EXPECT_EQ(downs(), (std::vector<Down>{tapKey(kVK_ANSI_V, kCommand, 10)}));
    EXPECT_EQ(fieldText(*field), "привет Welt");
}

TEST_F(CompletionInserterTest, TheShortcutGoesToTheTargetOnlyWhenRestrictedAndItsPidIsKnown) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    EXPECT_TRUE(insertAndSettle("one", target(true)));
    EXPECT_EQ(downs(), (std::vector<Down>{{editor->pid(), kVK_ANSI_V, kCommand, "", 10}}));

    sim.desktop().clearPostedEvents();
    InsertionTarget noPid = target(true);
    // With the restriction on but no pid to address, the shortcut falls back to the HID tap, and
    // the field still receives it because the editor is frontmost.
    noPid.pid.reset();
    EXPECT_TRUE(insertAndSettle(" two", noPid));
    EXPECT_EQ(downs(), (std::vector<Down>{tapKey(kVK_ANSI_V, kCommand, 10)}));
    EXPECT_EQ(fieldText(*field), "one two");
}

// A negative delay means that insert does not wait: it returns true with nothing posted yet, and
// the shortcut follows after the delay's magnitude, here at 50 ms. The restore is counted from the
// shortcut, so it comes at 450 ms.
TEST_F(CompletionInserterTest, ANegativePasteDelayReturnsAtOnceAndPostsFromTheMainQueue) {
    inserter = std::make_shared<CompletionInserter>(-0.05, 0.4);
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    const auto task = start("Hello", target());
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_TRUE(task.get());
    EXPECT_TRUE(downs().empty());
    runtime.advance(fromSeconds(0.05));
    runtime.runUntilIdle();
    EXPECT_EQ(downs(), (std::vector<Down>{tapKey(kVK_ANSI_V, kCommand, 50)}));
    EXPECT_EQ(fieldText(*field), "Hello");
    runtime.advance(fromSeconds(0.4));
    runtime.runUntilIdle();
    EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems());
}

// Timeline from the first start: shortcut at 10 ms, second insertion at 100 ms, its shortcut at
// 110 ms, restore at 510 ms. The first paste's own restore would have been due at 410 ms, so the
// check at 500 ms shows that the second paste replaced it. Saving at the second paste must also
// not take the first paste's "Hello" for the person's contents.
TEST_F(CompletionInserterTest, TwoPastesCloseTogetherRestoreOnceWhatCameBeforeTheFirst) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    const auto first = start("Hello", target());
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.1));
    runtime.runUntilIdle();
    const auto second = start(" world", target());
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.01));  // the second shortcut
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(*field), "Hello world");
    runtime.advance(fromSeconds(0.39));
    runtime.runUntilIdle();
    EXPECT_EQ(pasteboardString(), " world") << "no restore before 0.4 s after the second shortcut";
    const std::int64_t before = NSPasteboard::general().changeCount();
    runtime.advance(fromSeconds(0.01));
    runtime.runUntilIdle();
    EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems());
    // A second restore would write the same items and go unnoticed in the comparison above, so the
    // change count is checked here and again a second later.
    EXPECT_EQ(NSPasteboard::general().changeCount(), before + 1) << "one restore";
    runtime.advance(fromSeconds(1));
    runtime.runUntilIdle();
    EXPECT_EQ(NSPasteboard::general().changeCount(), before + 1);
    EXPECT_TRUE(first.isFinished() && second.isFinished());
}

TEST_F(CompletionInserterTest, TheRestoreNeverOverwritesACopyMadeAfterThePaste) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    const auto task = start("Hello", target());
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.2));  // shortcut posted, restore pending
    runtime.runUntilIdle();
    // Copying raises the change count past the one the inserter noted after its own write, which
    // tells the restore that the pasteboard is no longer its to replace.
    mail->copy("copied meanwhile");
    runtime.advance(fromSeconds(0.5));
    runtime.runUntilIdle();
    EXPECT_EQ(pasteboardString(), "copied meanwhile");
    EXPECT_EQ(inserter->pasteboardSnapshot(), std::nullopt) << "the snapshot is dropped";

    // The next paste saves the newer copy and gives it back.
    EXPECT_TRUE(insertAndSettle(" again", target()));
    EXPECT_EQ(pasteboardString(), "copied meanwhile");
    EXPECT_EQ(fieldText(*field), "Hello again");
}

// Paste 1 saves the person's contents and writes its text; they copy within the restore window;
// paste 2 writes again, so the change count is ours once more. What the restore puts back is
// their copy, not what came before paste 1, and a third paste keeps it so.
TEST_F(CompletionInserterTest, ACopyBetweenTwoPastesIsWhatThePasteboardHoldsAfterwards) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    const auto first = start("Hello", target());
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.1));  // shortcut posted, restore pending
    runtime.runUntilIdle();
    // The copy has to fall within the restore window; without a pending restore the rest would
    // only repeat the case of two separate pastes.
    ASSERT_TRUE(inserter->hasPendingRestore());
    mail->copy("copied between");
    EXPECT_TRUE(insertAndSettle(" there", target()));
    EXPECT_EQ(fieldText(*field), "Hello there");
    EXPECT_EQ(pasteboardString(), "copied between");
    EXPECT_EQ(inserter->pasteboardSnapshot(), std::nullopt);

    EXPECT_TRUE(insertAndSettle(" again", target()));
    EXPECT_EQ(fieldText(*field), "Hello there again");
    EXPECT_EQ(pasteboardString(), "copied between");
    EXPECT_TRUE(first.isFinished());
}

TEST_F(CompletionInserterTest, APasteCutShortPutsThePersonsContentsBackAtOnce) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);

    // The wait before the shortcut is cancelled: nothing is pasted, the result stays true.
    {
        const auto task = start("Hello", target());
        runtime.runUntilIdle();
        // The text is already on the pasteboard while the shortcut waits, so the cancellation has
        // something to undo.
        EXPECT_EQ(pasteboardString(), "Hello");
        task.cancel();
        runtime.runUntilIdle();
        ASSERT_TRUE(task.isFinished());
        EXPECT_TRUE(task.get());
        EXPECT_TRUE(downs().empty());
        EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems());
        // The contents were written back directly when the wait ended, so no timed restore is left
        // to run.
        EXPECT_FALSE(inserter->hasPendingRestore());
    }

    // The inserter goes (its manager was replaced) with a restore pending.
    {
        // The spawned body holds the inserter: the handle goes first.
        const auto second = start("Hello", target());
        runtime.runUntilIdle();
        runtime.advance(fromSeconds(0.1));
        runtime.runUntilIdle();
        EXPECT_TRUE(second.isFinished());
    }
    EXPECT_EQ(fieldText(*field), "Hello");
    EXPECT_TRUE(inserter->hasPendingRestore());
    // Shows that the reset released the last owner. If something else still held the inserter, the
    // destructor would not have run and the next check would test nothing.
    const std::weak_ptr<CompletionInserter> gone = inserter;
    inserter.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems());
    const std::int64_t after = NSPasteboard::general().changeCount();
    // One second goes well past the 400 ms at which the cancelled restore would have fired.
    runtime.advance(fromSeconds(1));
    runtime.runUntilIdle();
    EXPECT_EQ(NSPasteboard::general().changeCount(), after) << "the cancelled task restores nothing more";
}

// Separates two cases that look alike: with no item list there is nothing to save, so no restore
// is owed and the inserted text remains; with an empty list there is a snapshot of zero items, and
// restoring it clears the pasteboard.
TEST_F(CompletionInserterTest, APasteboardWithoutItemListIsNeitherSavedNorRestored) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    NSPasteboard::general().failItemList(true);
    EXPECT_TRUE(insertAndSettle("Hello", target()));
    EXPECT_EQ(fieldText(*field), "Hello");
    EXPECT_EQ(pasteboardString(), "Hello") << "the inserted text stays";

    // An empty list is saved as such: the restore empties the pasteboard again.
    NSPasteboard::general().failItemList(false);
    NSPasteboard::general().clearContents();
    EXPECT_TRUE(insertAndSettle(" world", target()));
    EXPECT_EQ(NSPasteboard::general().pasteboardItems(), std::vector<NSPasteboardItem>{});
}

TEST_F(CompletionInserterTest, EventsAtTheHIDTapStopWhenTheTargetIsNoLongerFrontmost) {
    InsertionSettings::hidTapBundleIdentifiers().insert(kEditor);
    runtime.runUntilIdle();
    ASSERT_TRUE(InsertionSettings::hidTapBundleIdentifiers().value().contains(kEditor));
    // Confirms that the listing sends the editor's key events to the HID tap, where the frontmost
    // check applies; events addressed to a pid would not exercise it.
    ASSERT_EQ(CompletionInserter::keyEventTarget(target(), false, {kEditor}), std::nullopt);

    // Typed text: Mail came to the front before the insertion ran.
    sim.desktop().activate(*mail);
    runtime.runUntilIdle();
    EXPECT_FALSE(insertAndSettle("Hello", target()));
    EXPECT_TRUE(downs().empty());
    EXPECT_EQ(fieldText(*mailField), "");

    // A paste: Mail comes to the front while the shortcut waits; the person's contents come back
    // at once and nothing reaches Mail.
    sim.desktop().activate(*editor);
    runtime.runUntilIdle();
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    sim.desktop().clearPostedEvents();
    const auto task = start("Hello", target());
    runtime.runUntilIdle();
    // Falls between the pasteboard write and the shortcut, so the guard has to notice the switch
    // at the moment of posting and not only when the insertion starts.
    sim.desktop().activate(*mail);
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.01));
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    // True although nothing reached a field: the text did go through the pasteboard, and the
    // refused shortcut does not change the answer.
    EXPECT_TRUE(task.get());
    EXPECT_TRUE(downs().empty());
    // Only 10 ms have passed, far short of the 400 ms delay, so these contents come from the
    // immediate restore.
    EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems());
    EXPECT_EQ(fieldText(*mailField), "");

    // A target known by bundle identifier only is checked by it: typing for the editor stops,
    // typing for Mail goes through.
    AppOverridesStore::shared().deleteOverrides(std::string("app:") + kEditor);
    sim.desktop().clearPostedEvents();
    InsertionTarget byBundle = target();
    byBundle.pid.reset();
    EXPECT_FALSE(insertAndSettle("Hi", byBundle));
    EXPECT_TRUE(downs().empty());
    // False only says that the text was typed, so the field is what distinguishes this success
    // from the refused insertion above.
    EXPECT_FALSE(insertAndSettle("Hi", {std::nullopt, "com.apple.mail", std::nullopt, false}));
    EXPECT_EQ(fieldText(*mailField), "Hi");
}

// With a restricted target the shortcut is addressed to a pid, so the frontmost check does not
// stop it. It is posted and received by no one, and the restore keeps its normal schedule, 400 ms
// after the shortcut.
TEST_F(CompletionInserterTest, ATargetThatQuitsLosesItsEventsAndThePersonsContentsStillComeBack) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    const auto task = start("Hello", target(true));
    runtime.runUntilIdle();
    sim.desktop().terminate(*editor);
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.01));
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_TRUE(task.get());
    const auto posted = sim.desktop().postedEvents();
    // The shortcut's key-down and key-up; the full list is used here because downs would hide the
    // second.
    ASSERT_EQ(posted.size(), 2u) << "the shortcut still goes to the pid";
    EXPECT_EQ(posted.front().receivedBy, std::nullopt);
    EXPECT_EQ(pasteboardString(), "Hello");
    runtime.advance(fromSeconds(0.4));
    runtime.runUntilIdle();
    EXPECT_EQ(NSPasteboard::general().pasteboardItems(), personsItems());
}

TEST_F(CompletionInserterTest, AnInsertionThatPostsNothingLeavesOneCaptureLine) {
    AppOverrides paste;
    paste.stringInjectionChunkSize = 0;
    setOverrides(paste);
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    EXPECT_FALSE(insertAndSettle("", target()));
    std::vector<std::string> lines;
    // The entries are copied out while the capture is still running, before it is stopped below.
    for (const auto& entry : DLS::shared().state().entries) {
        if (entry.find("insertion posted nothing") != std::string::npos) lines.push_back(entry);
    }
    DLS::shared().stopAfterSupportRequest();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string(kEditor) + ": 0 characters"), std::string::npos) << lines[0];
}

// Checks the routing rule as a plain function: nothing is posted, and an empty result stands for
// the HID tap. The tap wins when it is asked for generally, when the bundle identifier is listed
// or when there is no pid; a listing for another application changes nothing.
TEST_F(CompletionInserterTest, KeyEventTargets) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> pid;
        bool allToHIDTap;
        std::set<std::string> listed;
        EventTarget expected;
    };
    const Case cases[] = {
        {"the target's process", 77, false, {}, 77},
        {"no pid: the HID tap", std::nullopt, false, {}, std::nullopt},
        {"every application at the tap", 77, true, {}, std::nullopt},
        {"a listed application at the tap", 77, false, {kEditor}, std::nullopt},
        {"another application listed", 77, false, {"com.apple.mail"}, 77},
    };
    for (const Case& c : cases) {
        const InsertionTarget t{c.pid, kEditor, std::nullopt, false};
        EXPECT_EQ(CompletionInserter::keyEventTarget(t, c.allToHIDTap, c.listed), c.expected) << c.name;
    }
}

// Each stored value is tested against the opposite default: true while the manager runs, when the
// default is false, and false after it has quit, when the default would be true again. A stored
// false therefore has to be told apart from no stored value.
TEST_F(CompletionInserterTest, ThePasteShortcutIsGlobalUnlessTheTapWatchingClipboardManagerRuns) {
    EXPECT_TRUE(CompletionInserter::shouldPostPasteShortcutGlobally());
    auto& manager = sim.desktop().launch(
        {.bundleIdentifier = std::string(kTapWatchingClipboardManagerBundleIdentifier), .name = "Clipboard"});
    EXPECT_FALSE(CompletionInserter::shouldPostPasteShortcutGlobally());
    MainAppPreferences::sharedInstance().setBool(true, InsertionPreferenceKeys::pastesShortcutGlobally);
    EXPECT_TRUE(CompletionInserter::shouldPostPasteShortcutGlobally()) << "a stored value wins";
    MainAppPreferences::sharedInstance().setBool(false, InsertionPreferenceKeys::pastesShortcutGlobally);
    sim.desktop().terminate(manager);
    EXPECT_FALSE(CompletionInserter::shouldPostPasteShortcutGlobally());
}

}  // namespace
}  // namespace quillet
