/*
 * Shows an editor in a window of the simulated desktop and checks what reaches its binding, how
 * tall it becomes and how often its text is laid out. The store holds the text, the editing view
 * binds to it, and the fixture hosts that view and finds the text view through the inspector. A
 * direct assignment to the store's text announces nothing, so a test that makes one calls update()
 * on the host before it looks.
 */
#include "platform/swiftui/text_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/inspector/view_inspector.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/view_context.h"

namespace quillet {
namespace {

// The text lives outside the view, as a preference does; every write is recorded.
struct Store {
    std::string text;
    std::vector<std::string> writes;
    // Reads the text afresh at each call, so a direct assignment to it is what the next pass sees.
    Binding<std::string> binding() {
        return Binding<std::string>([this] { return text; },
                                    [this](std::string v) {
                                        // Recorded before the move below, which leaves v without a
                                        // text to rely on.
                                        writes.push_back(v);
                                        text = std::move(v);
                                    });
    }
};

// An editor of the store whose identity the test raises, and which counts its appearances.
struct Editing {
    Store* store;
    // Shared, so a test can raise the number after the view has been moved into the tree.
    std::shared_ptr<int> generation;
    std::shared_ptr<int> appeared;
    AnyView body(ViewContext&) const {
        // The closure keeps the counter itself and so does not depend on this view value.
        auto counter = appeared;
        return TextEditor(store->binding(),
                          {Font::system(13, NSFont::Weight::regular(), Font::Design::monospaced), true})
            .frame(FrameLimits{.minHeight = 120, .maxHeight = 300})
            .onAppear([counter] { ++*counter; })
            .id(std::to_string(*generation));
    }
};

class TextEditorTest : public sim::SimTest {
protected:
    // In a scroll view, as a settings pane is: the editor is offered no height of its own.
    void show(AnyView root) {
        host = std::make_shared<NSHostingView>(ScrollView(VStack(HorizontalAlignment::leading, 0, {std::move(root)})));
        window = std::make_unique<NSWindow>(CGRect(200, 200, 400, 500), NSWindow::titled);
        window->setContentView(host);
        host->setFrame(window->contentView()->bounds());
        window->makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
        // Laid out before returning, so a test can read frames at once.
        window->layoutIfNeeded();
    }
    // Looked up at each call, so it follows an editor replaced under a new identity; a missing one
    // throws, as a reference cannot be null.
    NSTextView& editor() {
        for (const auto* r : ViewInspector(*host).findAll("Representable")) {
            if (auto* view = textEditorTextView(*r->view)) return *view;
        }
        throw std::runtime_error("no editor");
    }
    void focus() {
        window->makeFirstResponder(&editor());
        runtime.runUntilIdle();
    }
    // Declared before the window, so the window is destroyed first.
    std::shared_ptr<NSHostingView> host;
    std::unique_ptr<NSWindow> window;
};

TEST_F(TextEditorTest, EveryKeystrokeAndPasteWritesTheBindingAndShowingItWritesNothing) {
    Store store{"first line\n\n", {}};
    auto generation = std::make_shared<int>(0);
    auto appeared = std::make_shared<int>(0);
    show(Editing{&store, generation, appeared});
    EXPECT_EQ(editor().string(), "first line\n\n") << "shown as stored, line breaks included";
    EXPECT_TRUE(store.writes.empty());
    EXPECT_TRUE(editor().font().isFixedPitch());
    EXPECT_EQ(editor().font().pointSize(), 13);
    EXPECT_FALSE(editor().drawsBackground());

    focus();
    // The caret goes to the end: ten letters and spaces and two line breaks make position 12. The
    // text is ASCII, so its byte count is also its character position.
    editor().setSelectedRange(NSRange{std::int64_t(store.text.size()), 0});
    sim.desktop().keyboard().type("ab");
    runtime.runUntilIdle();
    // Each key writes the whole text, not just the character typed.
    EXPECT_EQ(store.writes, (std::vector<std::string>{"first line\n\na", "first line\n\nab"}));

    NSPasteboard::general().clearContents();
    NSPasteboard::general().setString("  pasted\ttext  ", NSPasteboardTypeString);
    sim.desktop().keyboard().press(kVK_ANSI_V, ModifierFlags::command);
    runtime.runUntilIdle();
    EXPECT_EQ(store.text, "first line\n\nab  pasted\ttext  ") << "pasted as it is, white space included";
    EXPECT_EQ(store.writes.size(), 3u) << "one write for the paste";

    // A change from elsewhere shows at the next pass without being written back.
    store.text = "replaced";
    host->update();
    EXPECT_EQ(editor().string(), "replaced");
    // Still the two keys and the paste: the coordinator writes only when the view's text differs
    // from the binding's, and here they are equal again.
    EXPECT_EQ(store.writes.size(), 3u);
}

TEST_F(TextEditorTest, ItGrowsWithItsTextBetweenItsLimitsAndScrollsInsideBeyond) {
    Store store;
    show(Editing{&store, std::make_shared<int>(0), std::make_shared<int>(0)});
    // Measures the scroll view, which the frame limits; the text view inside it may be taller.
    const auto height = [&] { return ViewInspector(*host).findAll("Representable").front()->view->frame().height(); };
    EXPECT_EQ(height(), 120) << "empty, at its minimum";
    std::string many;
    // Even at 13 points a line, 60 lines need 780 points, well beyond the limit of 300.
    for (int i = 0; i < 60; ++i) many += "line " + std::to_string(i) + "\n";
    store.text = many;
    host->update();
    window->layoutIfNeeded();
    EXPECT_EQ(height(), 300) << "full, at its maximum";
    EXPECT_GT(editor().frame().height(), 300) << "the text goes on inside the scroll view";
}

TEST_F(TextEditorTest, ANewIdentityMakesANewEditorThatAppearsAgain) {
    Store store{"kept", {}};
    auto generation = std::make_shared<int>(0);
    auto appeared = std::make_shared<int>(0);
    show(Editing{&store, generation, appeared});
    EXPECT_EQ(*appeared, 1);
    // After the update only this address is compared; what it points to is not read.
    NSTextView* before = &editor();
    before->setSelectedRange(NSRange{2, 0});
    // The id goes from "0" to "1", which the host takes for a different view.
    ++*generation;
    host->update();
    runtime.runUntilIdle();
    EXPECT_NE(&editor(), before) << "the old editor is gone with its state";
    EXPECT_EQ(editor().string(), "kept");
    EXPECT_EQ(*appeared, 2);
    EXPECT_TRUE(store.writes.empty());
}

// A pass that changes nothing lays out nothing: the font, the background and the text are
// set again only when they differ, and an equal font is no change for the text view either.
TEST_F(TextEditorTest, APassThatChangesNothingLaysOutNothing) {
    std::string instructions;
    // One long paragraph without line breaks, so its wrapping depends on the width and a changed
    // width would need a new layout.
    for (int i = 0; i < 200; ++i)
        instructions += "A line of instructions that goes on for a while, number " + std::to_string(i) + ". ";
    Store store{instructions, {}};
    show(Editing{&store, std::make_shared<int>(0), std::make_shared<int>(0)});
    NSTextView& view = editor();
    ASSERT_GT(view.usedHeight(), 0);
    // Returns the running total of layouts, so two equal results mean that the later pass laid out
    // nothing.
    const auto idlePass = [&] {
        host->setNeedsUpdate();
        host->update();
        window->layoutIfNeeded();
        return view.layoutManager().layoutCount();
    };
    // This pass may still lay out; the comparisons start from its total.
    const std::uint64_t settled = idlePass();
    const std::uint64_t laidOut = idlePass();
    EXPECT_EQ(laidOut, settled) << "the first pass after showing settles the width";
    for (int pass = 0; pass < 3; ++pass) {
        host->setNeedsUpdate();
        host->update();
        window->layoutIfNeeded();
        // Asking for the height makes a layout that is still pending happen, so it would show in
        // the count.
        view.usedHeight();
    }
    EXPECT_EQ(view.layoutManager().layoutCount(), laidOut) << "idle passes";
    // Set directly, past the comparison in updateNSView, so this tests the text view's own check.
    view.setFont(view.font());
    view.usedHeight();
    EXPECT_EQ(view.layoutManager().layoutCount(), laidOut) << "an equal font";

    // A keystroke lays the text out again.
    focus();
    sim.desktop().keyboard().type("x");
    runtime.runUntilIdle();
    view.usedHeight();
    EXPECT_GT(view.layoutManager().layoutCount(), laidOut);
    // No range was set beforehand, and the key lands after the last character.
    EXPECT_EQ(store.text, instructions + "x");
}

}  // namespace
}  // namespace quillet
