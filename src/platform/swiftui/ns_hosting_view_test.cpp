/*
 * Drives a hosting view through state writes, announcements, direct passes and simulated mouse
 * input, then checks its records, appkit views and measured sizes. The small views at the top
 * report into objects the test owns, so a test can hold a view's state box and write to it from
 * outside the tree. Changes reach the screen by two routes. A state write or an announcement waits
 * for runtime.runUntilIdle() to run the scheduled pass, while a change to plain shared data, such
 * as a flag or a list of ids, tells the host nothing and needs an explicit update().
 */
#include "platform/swiftui/ns_hosting_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_switch.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/net/url.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// What the tests' views report about themselves.
struct Probe {
    // A view that has left the tree adds no entry, so back() then still shows the value from
    // before it left.
    std::vector<int> counts;  // the counter each evaluation saw
    // Empty until the first evaluation; host() runs a pass before it returns, so tests may
    // dereference this straight after it.
    std::optional<State<int>> kept;
};

// A counter with its state; evaluating it records the value it sees.
struct Counter {
    std::string title;
    Probe* probe;
    AnyView body(ViewContext& ctx) const {
        auto count = ctx.state<int>("count", 0);
        // May be null: the rows of Listed pass no probe.
        if (probe) {
            probe->counts.push_back(count.get());
            // The copy writes to the same box as the view's own handle, which is how set() on it
            // from a test brings about a pass.
            probe->kept = count;
        }
        return Text::verbatim(title + " " + std::to_string(count.get()));
    }
};

// A root whose shape the test changes through a state box of its own.
struct Shape {
    // Shared because body is const and the host holds its own copy of the view; the test flips the
    // flag through its pointer.
    std::shared_ptr<bool> showFirst;
    Probe* first;
    Probe* second;
    AnyView body(ViewContext&) const {
        // An EmptyView takes the first place when the flag is off, so the list has two children
        // either way and the second counter's position does not move.
        return VStack(HorizontalAlignment::leading, 4,
                      {*showFirst ? AnyView(Counter{"a", first}) : EmptyView(), AnyView(Counter{"b", second})});
    }
};

class Model : public ObservableObject {
public:
    // A plain field: writing it announces nothing, so tests send objectWillChange() themselves.
    int value = 0;
};

struct Observing {
    std::shared_ptr<Model> model;
    std::shared_ptr<int> evaluations;
    AnyView body(ViewContext& ctx) const {
        // Ties the model to the host during evaluation; without this call an announcement would
        // schedule no pass for this view.
        ctx.observe(*model);
        ++*evaluations;
        return Text::verbatim("value " + std::to_string(model->value));
    }
};

class HostingTest : public sim::SimTest {
protected:
    // Sets the frame before the pass so that views are placed for it. No window is involved, so
    // tests that need clicks, scrolling or window coordinates build their own host instead.
    std::shared_ptr<NSHostingView> host(AnyView root, CGRect frame = CGRect(0, 0, 400, 300)) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(frame);
        h->update();
        return h;
    }
};

TEST_F(HostingTest, StateLivesAsLongAsItsIdentityAndLaterSlotsKeepTheirs) {
    auto showFirst = std::make_shared<bool>(true);
    Probe first, second;
    auto h = host(Shape{showFirst, &first, &second});
    first.kept->set(5);
    second.kept->set(7);
    runtime.runUntilIdle();
    EXPECT_EQ(first.counts.back(), 5);
    EXPECT_EQ(second.counts.back(), 7);

    // The first slot empties: the second keeps its state, the first's is dropped.
    *showFirst = false;
    // The host cannot see the flag change, so the pass is asked for by hand.
    h->update();
    EXPECT_EQ(second.counts.back(), 7);
    *showFirst = true;
    h->update();
    EXPECT_EQ(first.counts.back(), 0) << "a view that came back starts afresh";
    EXPECT_EQ(second.counts.back(), 7);
}

// Two types under one name: each slot keeps its own value and object across passes.
struct SharedNames {
    struct Seen {
        std::optional<State<int>> number;
        std::optional<State<std::string>> word;
        std::shared_ptr<Model> model;
        std::shared_ptr<std::string> other;
    };
    // Points at a local of the test that is declared before the host, and so is destroyed after
    // it.
    Seen* seen;
    AnyView body(ViewContext& ctx) const {
        // Both lookups use the name "slot", so the type has to be part of what tells the boxes
        // apart; by name alone the string would meet the int's box.
        seen->number = ctx.state<int>("slot", 1);
        seen->word = ctx.state<std::string>("slot", "one");
        // The factory runs when the identity has no such object yet; later passes get the stored
        // one back, which the test checks by comparing pointers.
        seen->model = ctx.stateObject<Model>("object", [] { return std::make_shared<Model>(); });
        seen->other = ctx.stateObject<std::string>("object", [] { return std::make_shared<std::string>("made"); });
        return Text::verbatim(std::to_string(seen->number->get()) + " " + seen->word->get());
    }
};

TEST_F(HostingTest, StateAndObjectsOfTwoTypesUnderOneNameDoNotAlias) {
    SharedNames::Seen seen;
    auto h = host(SharedNames{&seen});
    // Copied now because every pass overwrites seen.model.
    const auto model = seen.model;
    seen.number->set(5);
    seen.word->set("five");
    runtime.runUntilIdle();
    ViewInspector inspector(*h);
    EXPECT_TRUE(inspector.shows("5 five"));
    EXPECT_EQ(seen.model, model) << "the object of one type outlives the other's lookup";
    ASSERT_TRUE(seen.other);
    EXPECT_EQ(*seen.other, "made");
}

TEST_F(HostingTest, WritesAndAnnouncementsOfOneTurnGiveOnePass) {
    auto model = std::make_shared<Model>();
    auto evaluations = std::make_shared<int>(0);
    Probe probe;
    auto h = host(VStack(HorizontalAlignment::leading, 0,
                         {AnyView(Observing{model, evaluations}), AnyView(Counter{"c", &probe})}));
    // Taken after the passes of the set-up, so the checks below count from here rather than from
    // zero.
    const auto before = h->passCount();
    probe.kept->set(1);
    probe.kept->set(2);
    // The announcement comes before the value changes. The pass runs after the turn and therefore
    // reads 3; one run inside send() would have read 0.
    model->objectWillChange().send();
    model->value = 3;
    EXPECT_EQ(h->passCount(), before) << "nothing runs before the turn ends";
    runtime.runUntilIdle();
    EXPECT_EQ(h->passCount(), before + 1);
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("value 3"));
    // Two writes to one box leave the last: 1, then 2, shows "c 2".
    EXPECT_NO_THROW(inspector.find("c 2"));
}

TEST_F(HostingTest, AnAnnouncementFromAnotherThreadRendersOnTheMainQueue) {
    auto model = std::make_shared<Model>();
    auto evaluations = std::make_shared<int>(0);
    auto h = host(Observing{model, evaluations});
    const int before = *evaluations;
    std::thread worker([&] {
        model->objectWillChange().send();
        model->value = 9;
    });
    // Joining first ends the worker's write to value before the main thread reads it, and makes
    // the next check meaningful: the announcement has been sent, yet the body has not run on the
    // worker.
    worker.join();
    EXPECT_EQ(*evaluations, before);
    runtime.runUntilIdle();
    EXPECT_EQ(*evaluations, before + 1);
    EXPECT_NO_THROW(ViewInspector(*h).find("value 9"));
}

TEST_F(HostingTest, AWriteAfterItsViewLeftChangesNothing) {
    auto showFirst = std::make_shared<bool>(true);
    Probe first, second;
    auto h = host(Shape{showFirst, &first, &second});
    // A handle of its own, as an unfinished task would hold; it keeps the box alive after the host
    // has dropped the view's storage.
    const State<int> late = *first.kept;
    *showFirst = false;
    h->update();
    // Counted after the pass that removed the view, so one more pass would have to come from the
    // late write.
    const auto passes = h->passCount();
    late.set(42);  // as a task that finishes after its view has gone
    runtime.runUntilIdle();
    EXPECT_EQ(h->passCount(), passes);
    EXPECT_EQ(late.get(), 42) << "the detached box still holds what was written";
    EXPECT_THROW(ViewInspector(*h).find("a 42"), Error);
}

// A list whose order and ids the test sets.
struct Listed {
    std::shared_ptr<std::vector<std::string>> ids;
    std::shared_ptr<std::string> resetKey;
    Probe* first;
    AnyView body(ViewContext&) const {
        std::vector<std::pair<std::string, AnyView>> rows;
        // The id doubles as the counter's title, so row "x" shows "x 0" and can be found by its
        // text.
        for (const auto& id : *ids) rows.emplace_back(id, AnyView(Counter{id, nullptr}));
        // The explicit id is part of this counter's identity: the same key keeps its state,
        // another key gives it a new box.
        return VStack(HorizontalAlignment::leading, 0,
                      {ForEach(std::move(rows)), AnyView(Counter{"keyed", first}).id(*resetKey)});
    }
};

TEST_F(HostingTest, ListChildrenKeepStateByIdAndANewIdStartsAfresh) {
    auto ids = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"x", "y"});
    auto key = std::make_shared<std::string>("one");
    Probe keyed;
    auto h = host(Listed{ids, key, &keyed});
    ViewInspector inspector(*h);
    // Kept for comparing addresses across the reorder; equal pointers mean the row was moved and
    // not rebuilt.
    const NSView* yView = inspector.find("y 0").view.get();
    keyed.kept->set(3);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("keyed 3"));

    // Reordered: each row keeps its view by its id.
    *ids = {"y", "x"};
    h->update();
    EXPECT_EQ(inspector.find("y 0").view.get(), yView);
    // The host is flipped, so y grows downwards and the smaller minY is the upper row.
    EXPECT_LT(inspector.find("y 0").view->frame().minY(), inspector.find("x 0").view->frame().minY());

    // Another id is another view.
    *key = "two";
    h->update();
    EXPECT_NO_THROW(inspector.find("keyed 0"));
}

TEST_F(HostingTest, DisabledIsInheritedAndVerbatimTextIsRepairedNotDropped) {
    int taps = 0;
    // The modifier sits on the inner stack and not on the button, so the button has to inherit it.
    // In the text, the byte C3 opens a two-byte UTF-8 sequence that "(" cannot continue.
    auto h = host(VStack(HorizontalAlignment::leading, 4,
                         {VStack(HorizontalAlignment::leading, 4, {Button("Inner", [&] { ++taps; })}).disabled(true),
                          Text::verbatim("bad \xC3( byte").help("A tip")}));
    ViewInspector inspector(*h);
    EXPECT_FALSE(inspector.button("Inner").record().enabled);
    inspector.button("Inner").tap();
    EXPECT_EQ(taps, 0);
    // Just the stray byte becomes U+FFFD (EF BF BD in UTF-8); the "(" after it and the rest of the
    // text survive.
    const auto& text = inspector.find("bad \xEF\xBF\xBD( byte");
    EXPECT_EQ(text.help, "A tip");
    EXPECT_EQ(text.view->toolTip(), "A tip") << "the help is the materialised view's tool tip";
}

TEST_F(HostingTest, AnUnchangedIdentityKeepsItsAppkitView) {
    Probe probe;
    auto h = host(VStack(HorizontalAlignment::leading, 0, {AnyView(Counter{"n", &probe})}));
    ViewInspector inspector(*h);
    const NSView* before = inspector.find("n 0").view.get();
    probe.kept->set(1);
    runtime.runUntilIdle();
    EXPECT_EQ(inspector.find("n 1").view.get(), before);
    // The stack is a frame and not a view, so the text hangs directly under the host.
    EXPECT_EQ(before->superview(), h.get());
}

TEST_F(HostingTest, ARefusingBindingPutsTheSwitchBack) {
    int writes = 0;
    bool accepted = false;
    // The setter counts the write but leaves accepted false, so the getter goes on answering
    // false.
    Binding<bool> refusing([&] { return accepted; }, [&](bool) { ++writes; });
    auto h = host(Toggle("Refuse", refusing));
    ViewInspector inspector(*h);
    auto toggle = inspector.toggle("Refuse");
    toggle.set(true);
    EXPECT_EQ(writes, 1);
    runtime.runUntilIdle();
    // The control must follow the binding and not the click. The toggle is looked up again so that
    // the check reads the state after the pass.
    EXPECT_FALSE(static_cast<NSSwitch&>(inspector.toggle("Refuse").view()).isOn());

    // The counterpart: this setter stores the value, so the switch must stay on after the pass.
    Binding<bool> accepting([&] { return accepted; }, [&](bool v) { accepted = v; });
    auto h2 = host(Toggle("Accept", accepting));
    ViewInspector(*h2).toggle("Accept").set(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(static_cast<NSSwitch&>(ViewInspector(*h2).toggle("Accept").view()).isOn());
}

TEST_F(HostingTest, OpenURLIsTakenByAnAncestorOrPassedToTheSystem) {
    std::vector<std::string> taken;
    // Answering systemAction hands the link on to the desktop; handled stops it here.
    const auto handler = [&](const std::string& url) {
        if (url.starts_with("quillet-internal:")) {
            taken.push_back(url);
            return OpenURLAction::Result::handled;
        }
        return OpenURLAction::Result::systemAction;
    };
    // The handler is set on the stack and reaches all three links through the environment.
    auto h = host(VStack(HorizontalAlignment::leading, 4,
                         {Link("Inside", "quillet-internal://troubleshooting-feedback"),
                          Link("Outside", "https://example.com/help"), Link("Malformed", "not a url")})
                      .environmentOpenURL(handler));
    ViewInspector inspector(*h);
    inspector.link("Inside").click();
    inspector.link("Outside").click();
    inspector.link("Malformed").click();
    EXPECT_EQ(taken, std::vector<std::string>{"quillet-internal://troubleshooting-feedback"});
    const auto opened = sim.desktop().openedURLs();
    // Three clicks open one address: the internal link was taken by the handler and the malformed
    // one opens nothing. An assertion, since the next line reads the first element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].absoluteString(), "https://example.com/help");
}

TEST_F(HostingTest, AClickAtAControlsCentreDoesWhatTheInspectorDoes) {
    bool on = false;
    int taps = 0;
    auto h = std::make_shared<NSHostingView>(
        VStack(HorizontalAlignment::leading, 8,
               {Toggle("Switch", Binding<bool>([&] { return on; }, [&](bool v) { on = v; })),
                Button("Press", [&] { ++taps; })}));
    NSWindow window(CGRect(200, 200, 300, 200), NSWindow::titled);
    window.setContentView(h);
    h->setFrame(window.contentView()->bounds());
    window.makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    // Settles the frames before the centres are read; a click aimed at a stale frame would miss
    // its control.
    window.layoutIfNeeded();
    ViewInspector inspector(*h);
    // The window converts rectangles, so the point travels as one of zero size; flipped() then
    // changes the direction of y for the simulated mouse.
    const auto toScreen = [&](CGPoint p) {
        const CGRect r = window.convertRectToScreen(CGRect(p.x, p.y, 0, 0));
        return NSScreen::flipped(r).origin;
    };
    sim.desktop().mouse().click(toScreen(inspector.toggle("Switch").centerInWindow()));
    sim.desktop().mouse().click(toScreen(inspector.button("Press").centerInWindow()));
    runtime.runUntilIdle();
    EXPECT_TRUE(on) << inspector.dump();
    EXPECT_EQ(taps, 1);
}

TEST_F(HostingTest, AScrollViewProposesAnUnboundedHeightAndTheWheelScrollsIt) {
    Probe probe;
    std::vector<AnyView> rows;
    for (int i = 0; i < 10; ++i) {
        // Ten rows of 40 without spacing are 400 tall, and the counter below adds its line, hence
        // an ideal height above 400.
        rows.push_back(
            RoundedRectangle{0}.fill(Color(NSColor::white(0.5, 1))).frame(100, 40).id("row" + std::to_string(i)));
    }
    rows.push_back(AnyView(Counter{"last", &probe}));
    auto h = std::make_shared<NSHostingView>(ScrollView(VStack(HorizontalAlignment::leading, 0, rows)));
    EXPECT_EQ(h->sizeThatFits({200, 120}).height, 120) << "a scroll view takes the height it is offered";
    EXPECT_GT(h->sizeThatFits({200, std::nullopt}).height, 400) << "its ideal height is its content's";
    NSWindow window(CGRect(300, 300, 200, 120), NSWindow::borderless);
    window.setContentView(h);
    h->setFrame(CGRect(0, 0, 200, 120));
    window.orderFrontRegardless();
    h->update();
    ViewInspector inspector(*h);
    // Window coordinates grow upwards, so the top edge is maxY and content that scrolls up by 100
    // raises it by 100.
    const auto firstTop = [&] {
        return inspector.findAll("Shape").front()->view->convertTo(CGRect(0, 0, 1, 1), nullptr).maxY();
    };
    const CGFloat before = firstTop();
    const CGPoint inside = NSScreen::flipped(window.convertRectToScreen(CGRect(50, 60, 0, 0))).origin;
    // At least 280 of the content lies below the 120 that shows, so the full 100 can be scrolled
    // and nothing is clamped.
    EXPECT_EQ(sim.desktop().mouse().scroll(inside, 100), 100);
    EXPECT_EQ(firstTop(), before + 100) << "the content moved up";
    // A pass keeps the position: the scroll view is the same appkit view.
    probe.kept->set(1);
    runtime.runUntilIdle();
    EXPECT_EQ(firstTop(), before + 100);
}

// A long lazy stack in a scroll view, beside the same rows in a plain stack: the lazy one
// makes views for the rows near what shows only, places them where the plain one does, is as
// tall, and scrolling brings the far rows in.
TEST_F(HostingTest, ALazyStackMakesOnlyTheRowsNearWhatShowsAndScrollingBringsTheRestIn) {
    // Rows of 22 with a spacing of 2 start 24 apart: row 999 starts at 23976 and the stack is
    // 23998 tall. A window of 300 shows about 13 of them, far below the limit of 100 used below.
    constexpr int kRows = 1000;
    const auto rows = [] {
        std::vector<AnyView> out;
        for (int i = 0; i < kRows; ++i) {
            out.push_back(Text::verbatim("Row " + std::to_string(i)).frame(160, 22).id("r" + std::to_string(i)));
        }
        return out;
    };
    struct Shown {
        std::unique_ptr<NSWindow> window;
        std::shared_ptr<NSHostingView> host;
    };
    // Side by side, so that each takes its own scroll.
    const auto show = [&](AnyView stack, CGFloat x) {
        Shown s{std::make_unique<NSWindow>(CGRect(x, 300, 200, 300), NSWindow::borderless),
                std::make_shared<NSHostingView>(ScrollView(std::move(stack)))};
        s.window->setContentView(s.host);
        s.host->setFrame(CGRect(0, 0, 200, 300));
        s.window->orderFrontRegardless();
        runtime.runUntilIdle();
        s.host->layout();
        return s;
    };
    Shown lazy = show(LazyVStack(HorizontalAlignment::leading, 2, rows()), 100);
    Shown plain = show(VStack(HorizontalAlignment::leading, 2, rows()), 400);
    // Frames are in window coordinates; both windows have the same size, so equal places give
    // equal rectangles although the windows stand apart. findAll reads the last pass as it is and
    // does not bring in far rows.
    const auto texts = [](NSHostingView& h) {
        std::map<std::string, CGRect> out;
        for (const auto* r : ViewInspector(h).findAll("Text"))
            out[r->text] = r->view->convertTo(r->view->bounds(), nullptr);
        return out;
    };
    // Compares the scrollable extent: the lazy stack must account for the rows it left out, or the
    // scroll range would be wrong.
    const auto documentHeight = [](NSHostingView& h) {
        for (const auto* r : ViewInspector(h).findAll("ScrollView")) {
            if (auto* scroll = dynamic_cast<NSScrollView*>(r->view.get()))
                return scroll->documentView()->frame().height();
        }
        return CGFloat{0};
    };
    const auto samePlaces = [&](const char* when) {
        const auto shown = texts(*lazy.host);
        const auto all = texts(*plain.host);
        ASSERT_EQ(all.size(), std::size_t(kRows));
        EXPECT_LT(shown.size(), std::size_t(100)) << when;
        // The plain stack has every row, so at() finds a match for each lazy one and would throw
        // on a text that belongs to no row.
        for (const auto& [text, frame] : shown) EXPECT_EQ(frame, all.at(text)) << when << ": " << text;
        EXPECT_EQ(documentHeight(*lazy.host), documentHeight(*plain.host)) << when;
    };
    samePlaces("at the top");
    EXPECT_TRUE(texts(*lazy.host).count("Row 0"));
    EXPECT_FALSE(texts(*lazy.host).count("Row 999"));

    // Both are scrolled, since the frames match only at equal offsets. The distance exceeds the
    // range, so each stops at its end: 23998 - 300 = 23698.
    for (Shown* s : {&lazy, &plain}) {
        const CGPoint inside = NSScreen::flipped(s->window->convertRectToScreen(CGRect(50, 60, 0, 0))).origin;
        sim.desktop().mouse().scroll(inside, 100000);
    }
    // Before the next turn: the scroll's own turn draws them.
    samePlaces("at the bottom");
    EXPECT_TRUE(texts(*lazy.host).count("Row 999"));
    EXPECT_FALSE(texts(*lazy.host).count("Row 0")) << "rows far out of sight leave";

    // The inspector finds a row out of sight, as a reader of the whole tree does; the next pass
    // leaves it out again.
    EXPECT_EQ(ViewInspector(*lazy.host).find("Row 3").text, "Row 3");
    EXPECT_TRUE(ViewInspector(*lazy.host).shows("Row 500"));
    // find and shows above had every row resolved; an ordinary pass is needed before the views
    // show the lazy selection again.
    lazy.host->update();
    EXPECT_FALSE(texts(*lazy.host).count("Row 3"));
    // Rows end at 999, so the search fails even with the whole tree resolved.
    EXPECT_THROW(ViewInspector(*lazy.host).find("Row 1000"), std::exception);
}

// Rows of view-label buttons, as a list draws them; the first row's label loses its first text
// when `showFirst` is off.
struct LabelRows {
    std::shared_ptr<bool> showFirst;
    AnyView body(ViewContext&) const {
        // Tests the order of choice: the image has no text, the empty text is skipped, then
        // "First" wins, or "Second" once an EmptyView stands in its place.
        std::vector<AnyView> first{Image::systemName("star"), Text::verbatim(""),
                                   *showFirst ? Text::verbatim("First") : EmptyView(), Text::verbatim("Second")};
        return VStack(HorizontalAlignment::leading, 4,
                      {Button(HStack(VerticalAlignment::center, 4, std::move(first)), [] {}),
                       Button(Text::verbatim("Next row"), [] {}), Button(Image::systemName("star"), [] {}),
                       Button(VStack(HorizontalAlignment::leading, 0,
                                     {Text::verbatim("Row 4"), Button(Text::verbatim("Inner"), [] {})}),
                              [] {})});
    }
};

TEST_F(HostingTest, ALabelButtonIsTitledByTheFirstTextOfItsOwnLabel) {
    auto showFirst = std::make_shared<bool>(true);
    auto h = host(AnyView(LabelRows{showFirst}));
    // Titles come in the order of the records, where the nested "Inner" stands before the "Row 4"
    // button around it.
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto* r : h->records())
            if (r->kind == "Button") out.push_back(r->text);
        return out;
    };
    // An empty text is passed over; a label without text takes no neighbour's; a button inside
    // a label has its own title and the outer one keeps its first text.
    EXPECT_EQ(titles(), (std::vector<std::string>{"First", "Next row", "", "Inner", "Row 4"}));
    *showFirst = false;
    h->update();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Second", "Next row", "", "Inner", "Row 4"}))
        << "a text that left the label no longer titles it";
}

// A list of rows whose content a test changes between passes.
struct RowsState {
    std::vector<std::string> names{"Alpha", "Beta", "Gamma"};
    std::string button = "Add";
    CGFloat nameSize = 13;
    CGFloat padding = 4;
    std::string symbol = "star";
};

// Shared by both hosts of the test below, so any difference in layout comes from what the kept
// host carried over and not from the tree.
AnyView rowsView(const RowsState& state) {
    std::vector<std::pair<std::string, AnyView>> rows;
    for (const auto& name : state.names) {
        // The name is also the row's id, so names must be unique, and a renamed row is a new
        // identity rather than an update. The trailing text is the name's length, such as 5 for
        // "Alpha".
        rows.emplace_back(
            name, HStack(VerticalAlignment::firstTextBaseline, 8,
                         {Image::systemName(state.symbol), Text::verbatim(name).font(Font::system(state.nameSize)),
                          Spacer(), Text::verbatim(std::to_string(name.size())).padding(Edge::trailing, 4)})
                      .padding(state.padding));
    }
    return VStack(HorizontalAlignment::leading, 0,
                  {ForEach(std::move(rows)), HStack(VerticalAlignment::center, 4, {Button(state.button, [] {})})});
}

struct Rows {
    std::shared_ptr<RowsState> state;
    AnyView body(ViewContext&) const { return rowsView(*state); }
};

TEST_F(HostingTest, AHostThatLivedThroughPassesLaysOutAsAFreshOne) {
    using Change = std::function<void(RowsState&)>;
    // The steps build on each other, as the state is never reset. After the row in front the names
    // are Zeta, Alpha, Beta, Gamma, and erasing index 1 removes Alpha.
    const std::vector<std::pair<const char*, Change>> changes{
        {"nothing", [](RowsState&) {}},
        {"a longer name", [](RowsState& s) { s.names[1] = "Beta with a much longer name"; }},
        {"the first name again", [](RowsState& s) { s.names[1] = "Beta"; }},
        {"a row in front", [](RowsState& s) { s.names.insert(s.names.begin(), "Zeta, now first"); }},
        {"a row gone", [](RowsState& s) { s.names.erase(s.names.begin() + 1); }},
        {"a button's title", [](RowsState& s) { s.button = "Add an application"; }},
        {"the names' font", [](RowsState& s) { s.nameSize = 22; }},
        {"the rows' padding", [](RowsState& s) { s.padding = 12; }},
        {"the symbol", [](RowsState& s) { s.symbol = "slider.horizontal.3"; }},
    };
    auto state = std::make_shared<RowsState>();
    auto h = host(AnyView(Rows{state}));
    const auto frames = [](NSHostingView& host) {
        std::map<std::string, CGRect> out;
        for (const auto* r : host.records()) out[r->identity] = r->view->frame();
        return out;
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // Measured at several widths first, so the last pass holds sizes to carry over.
        for (const CGFloat width : {120.0, 400.0}) h->sizeThatFits({width, std::nullopt});
        change(*state);
        h->update();
        // Built from the bare tree without the Rows component, so its identities lack that leading
        // part.
        auto fresh = host(rowsView(*state));
        // Covers no proposal at all, the two widths measured before the change, where a stale size
        // would show, and a proposal fixed on both axes.
        for (const ProposedViewSize p : {ProposedViewSize{}, ProposedViewSize{120, std::nullopt},
                                         ProposedViewSize{400, std::nullopt}, ProposedViewSize{400, 300}}) {
            EXPECT_EQ(h->sizeThatFits(p), fresh->sizeThatFits(p));
        }
        const auto kept = frames(*h);
        const auto made = frames(*fresh);
        // Must stop here on a mismatch: the loop below tests just the first iterator for its end
        // and would run past the second map.
        ASSERT_EQ(kept.size(), made.size());
        // Both maps are sorted by identity, and a prefix common to all kept identities does not
        // alter their order, so walking in step pairs the same views.
        for (auto a = kept.begin(), b = made.begin(); a != kept.end(); ++a, ++b) {
            // The kept host's identities start with its root component's.
            EXPECT_TRUE(a->first.ends_with("/" + b->first)) << a->first << " against " << b->first;
            EXPECT_EQ(a->second, b->second) << b->first;
        }
    }
}

}  // namespace
}  // namespace quillet
