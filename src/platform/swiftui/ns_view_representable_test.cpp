/*
 * Hosts small representables in an NSHostingView and checks when their coordinators and views are
 * made, updated, dismantled and released, and how the views are measured. A test changes a
 * captured variable and calls update() on the host, which runs the content closure again. Then
 * probes() finds the native views through ViewInspector, while the Journal tells which calls came
 * and in which order. The content closures capture test locals by reference, so those locals are
 * declared before the host and outlive it.
 */
#include "platform/swiftui/ns_view_representable.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// What the representables report: every call, in order.
struct Journal {
    std::vector<std::string> calls;
    // Weak, so that the journal does not keep a coordinator alive: expired() then tells whether
    // the host has released it. Entries are not removed, so an index stays the serial of its
    // coordinator.
    std::vector<std::weak_ptr<void>> coordinators;
    // Matches whole strings, so the value is part of the count: "make right" does not count "make
    // left".
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
};

class ProbeView : public NSView {
public:
    std::string shown;
    bool enabled = true;
    // Stays -1 unless makeNSView copies the serial of the coordinator it was given, which ties a
    // view to the coordinator it was made with.
    int coordinatorSerial = -1;
    std::optional<CGSize> intrinsic;
    // Without a value the probe answers as a plain NSView does, which is the case of a view with
    // no size of its own.
    CGSize intrinsicContentSize() const override { return intrinsic.value_or(NSView::intrinsicContentSize()); }
};

struct Probe {
    using NSViewType = ProbeView;
    struct Coordinator {
        int serial = 0;
        std::vector<std::string> updates;
    };
    using Context = NSViewRepresentableContext<Coordinator>;

    std::string value;
    // Not owned: the fixture's journal has to outlive the passes that make and update probes.
    Journal* journal;
    std::optional<CGSize> intrinsic;

    std::shared_ptr<Coordinator> makeCoordinator() const {
        auto c = std::make_shared<Coordinator>();
        // The number of coordinators made before this one, so the first gets 0 and the second 1.
        // It is read before the push_back below, which would shift it by one.
        c->serial = int(journal->coordinators.size());
        journal->coordinators.push_back(c);
        journal->calls.push_back("coordinator " + value);
        return c;
    }
    std::shared_ptr<ProbeView> makeNSView(Context& context) const {
        journal->calls.push_back("make " + value);
        auto view = std::make_shared<ProbeView>();
        // Reads the coordinator, so one must already be in the context when the view is made.
        view->coordinatorSerial = context.coordinator->serial;
        view->intrinsic = intrinsic;
        return view;
    }
    void updateNSView(ProbeView& view, Context& context) const {
        journal->calls.push_back("update " + value);
        view.shown = value;
        // Copied at each update, not only at creation, so a later change of the environment
        // reaches the view.
        view.enabled = context.environment.isEnabled;
        context.coordinator->updates.push_back(value);
    }
    // Being static, this cannot reach the probe's journal. It leaves its trace in the
    // coordinator's updates instead, which a test can read afterwards only if it holds a strong
    // reference to the coordinator.
    static void dismantleNSView(ProbeView& view, Coordinator& coordinator) {
        // The view is still in the tree while it is dismantled.
        coordinator.updates.push_back(view.superview() ? "dismantled in place" : "dismantled detached");
    }
};

// Without a coordinator, a dismantle step or a size answer.
struct Bare {
    using NSViewType = ProbeView;
    std::string value;
    std::shared_ptr<ProbeView> makeNSView(NSViewRepresentableContext<NoCoordinator>&) const {
        return std::make_shared<ProbeView>();
    }
    void updateNSView(ProbeView& view, NSViewRepresentableContext<NoCoordinator>&) const { view.shown = value; }
};

// Answers its own size for a proposal.
struct Sized {
    using NSViewType = ProbeView;
    std::shared_ptr<ProbeView> makeNSView(NSViewRepresentableContext<NoCoordinator>&) const {
        return std::make_shared<ProbeView>();
    }
    void updateNSView(ProbeView&, NSViewRepresentableContext<NoCoordinator>&) const {}
    // Takes half of an offered width and a fixed height, so the answer differs from both the offer
    // and any intrinsic size: an offer of 300 by 90 gives 150 by 30. Without an offered width it
    // gives no answer.
    std::optional<CGSize> sizeThatFits(ProposedViewSize proposal, ProbeView&,
                                       NSViewRepresentableContext<NoCoordinator>&) const {
        if (!proposal.width) return std::nullopt;
        return CGSize{*proposal.width / 2, 30};
    }
};

// A root whose content the test changes between passes.
struct Root {
    // Shared with the fixture, so a closure assigned there is the one every copy of this root
    // calls.
    std::shared_ptr<std::function<AnyView()>> content;
    AnyView body(ViewContext&) const { return (*content)(); }
};

class RepresentableTest : public sim::SimTest {
protected:
    std::shared_ptr<std::function<AnyView()>> content = std::make_shared<std::function<AnyView()>>();
    Journal journal;

    // The closure is stored before the host is built, because the first pass already calls it.
    // That pass has run when this returns, so a test can look at views and journal at once.
    // Another call replaces the content of an earlier host too, since both read the same shared
    // closure.
    std::shared_ptr<NSHostingView> host(std::function<AnyView()> make) {
        *content = std::move(make);
        auto h = std::make_shared<NSHostingView>(AnyView(Root{content}));
        h->setFrame(CGRect(0, 0, 400, 300));
        h->update();
        return h;
    }
    // Keeps the order in which the inspector finds the records. A hosted view that is not a
    // ProbeView would appear as a null pointer, not be left out. The pointers are not owned and
    // hold only while the host keeps the views.
    static std::vector<ProbeView*> probes(NSHostingView& h) {
        std::vector<ProbeView*> out;
        for (const auto* r : ViewInspector(h).findAll("Representable")) {
            out.push_back(dynamic_cast<ProbeView*>(r->view.get()));
        }
        return out;
    }
};

// Follows one representable through arrival, two further passes, removal and return, with the
// journal and the weak pointers as evidence.
TEST_F(RepresentableTest, MadeOncePerIdentityUpdatedAtEveryPassDismantledAndReleasedWhenItLeaves) {
    std::string value = "a";
    bool shown = true;
    auto h = host([&] {
        return VStack(
            HorizontalAlignment::leading, 0,
            {shown ? NSViewRepresentable(Probe{value, &journal, std::nullopt}) : EmptyView(), Text::verbatim("after")});
    });
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"coordinator a", "make a", "update a"}));
    auto views = probes(*h);
    ASSERT_EQ(views.size(), 1u);
    ProbeView* first = views[0];
    EXPECT_EQ(first->superview(), h.get());
    EXPECT_EQ(first->shown, "a");

    value = "b";
    h->update();
    // Nothing changed since the pass before, yet updateNSView is expected again, hence two "update
    // b" entries below.
    h->update();
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"coordinator a", "make a", "update a", "update b", "update b"}));
    ASSERT_EQ(probes(*h).size(), 1u);
    EXPECT_EQ(probes(*h)[0], first) << "the same view across passes";
    EXPECT_EQ(first->shown, "b");
    EXPECT_EQ(first->coordinatorSerial, 0);

    // It leaves: dismantled while still in place, then removed, and the coordinator goes.
    auto coordinator = std::static_pointer_cast<Probe::Coordinator>(journal.coordinators[0].lock());
    // This strong reference keeps the coordinator readable after the host has dismantled the view.
    // It has to be reset before the weak pointer can say anything about the host.
    ASSERT_TRUE(coordinator);
    std::weak_ptr<void> weakCoordinator = coordinator;
    // Keeps the view alive past its removal, so that its superview can still be asked for.
    auto keptView = std::static_pointer_cast<NSView>(ViewInspector(*h).findAll("Representable")[0]->view);
    shown = false;
    h->update();
    EXPECT_EQ(coordinator->updates.back(), "dismantled in place");
    // From here on only the host could still hold the coordinator.
    coordinator.reset();
    EXPECT_TRUE(weakCoordinator.expired()) << "the host let go of the coordinator";
    EXPECT_EQ(keptView->superview(), nullptr);
    EXPECT_TRUE(probes(*h).empty());

    // Coming back is a new identity life: a new coordinator and a new view.
    shown = true;
    h->update();
    EXPECT_EQ(journal.count("coordinator b"), 1);
    EXPECT_EQ(journal.count("make b"), 1);
    ASSERT_EQ(probes(*h).size(), 1u);
    // The journal still lists the expired first coordinator, so the second one gets serial 1.
    EXPECT_EQ(probes(*h)[0]->coordinatorSerial, 1);
}

// Two representables of the same type sit side by side, and only the right one carries an explicit
// id, so changing that id must replace one view and leave the other.
TEST_F(RepresentableTest, IdentityFollowsPositionAndIdAndEachInstanceHasItsOwnViewAndCoordinator) {
    std::string id = "one";
    auto h = host([&] {
        return HStack(VerticalAlignment::center, 0,
                      {NSViewRepresentable(Probe{"left", &journal, std::nullopt}),
                       NSViewRepresentable(Probe{"right", &journal, std::nullopt}).id(id)});
    });
    auto views = probes(*h);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_NE(views[0], views[1]);
    EXPECT_NE(views[0]->coordinatorSerial, views[1]->coordinatorSerial);
    ProbeView* left = views[0];

    // A new id is a new view; the one beside it is untouched.
    id = "two";
    h->update();
    views = probes(*h);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], left);
    EXPECT_EQ(journal.count("make left"), 1);
    // Both ids use the value "right", so the two creations fall under the same journal entry.
    EXPECT_EQ(journal.count("make right"), 2);
    // Index 1 is the right one's first coordinator, since the left one was made before it. The
    // replacement was added behind it at index 2.
    EXPECT_TRUE(journal.coordinators[1].expired()) << "the old id's coordinator was released";
    EXPECT_FALSE(journal.coordinators[0].expired());
}

// A view that comes in beside it leaves the representable's view where it is: it is not taken
// out and put back, which would drop its constraints to the rest of the window.
TEST_F(RepresentableTest, ASiblingComingInKeepsTheViewInPlaceWithItsConstraints) {
    bool before = false;
    auto h = host([&] {
        return VStack(HorizontalAlignment::leading, 0,
                      {before ? AnyView(Text::verbatim("before")) : AnyView(EmptyView()),
                       NSViewRepresentable(Probe{"a", &journal, std::nullopt}), Text::verbatim("after")});
    });
    ASSERT_EQ(probes(*h).size(), 1u);
    ProbeView* view = probes(*h)[0];
    // Reaches from the view to its host, so it is the kind of constraint that taking the view out
    // of its superview would drop. Priority 1 keeps it from bending the layout under test.
    auto toHost = view->widthAnchor().constraintLessThanOrEqualTo(h->widthAnchor());
    toHost->setPriority(1);
    toHost->setActive(true);
    const std::size_t shownBefore = h->subviews().size();

    before = true;
    h->update();
    ASSERT_EQ(probes(*h).size(), 1u);
    EXPECT_EQ(probes(*h)[0], view);
    // The empty view adds no subview and the text that replaces it adds one.
    EXPECT_EQ(h->subviews().size(), shownBefore + 1);
    EXPECT_TRUE(toHost->isActive());
    EXPECT_EQ(journal.count("make a"), 1);
}

// Here no pass removes the representable: the destruction of the host itself has to dismantle it.
TEST_F(RepresentableTest, TheHostGoingAwayDismantlesAndReleases) {
    auto h = host([&] { return NSViewRepresentable(Probe{"a", &journal, std::nullopt}); });
    auto coordinator = std::static_pointer_cast<Probe::Coordinator>(journal.coordinators[0].lock());
    std::weak_ptr<void> weak = coordinator;
    // Drops the only strong reference to the host, so its destructor runs on this line.
    h.reset();
    ASSERT_FALSE(coordinator->updates.empty());
    EXPECT_EQ(coordinator->updates.back(), "dismantled in place");
    coordinator.reset();
    EXPECT_TRUE(weak.expired());
}

// The disabled modifier sits outside the representable, so its effect can reach the probe only
// through context.environment.
TEST_F(RepresentableTest, UpdateSeesTheEnvironmentOfItsPlace) {
    bool disabled = false;
    auto h = host([&] { return NSViewRepresentable(Probe{"a", &journal, std::nullopt}).disabled(disabled); });
    EXPECT_TRUE(probes(*h)[0]->enabled);
    disabled = true;
    h->update();
    EXPECT_FALSE(probes(*h)[0]->enabled);
}

// Bare has neither makeCoordinator nor dismantleNSView, so this also checks that the wrapper
// compiles without them.
TEST_F(RepresentableTest, ARepresentableWithoutCoordinatorOrDismantleStepComesAndGoes) {
    bool shown = true;
    auto h = host([&] { return shown ? NSViewRepresentable(Bare{"plain"}) : EmptyView(); });
    ASSERT_EQ(probes(*h).size(), 1u);
    EXPECT_EQ(probes(*h)[0]->shown, "plain");
    shown = false;
    h->update();
    EXPECT_TRUE(probes(*h).empty());
}

// Each case removes one source of the size, to show which one comes next: sizeThatFits, then the
// intrinsic size per axis, then the offer.
TEST_F(RepresentableTest, MeasuredByItsAnswerElseItsIntrinsicSizeElseTheOffer) {
    struct Case {
        const char* name;
        std::function<AnyView()> view;
        CGSize expected;
    };
    const std::vector<Case> cases = {
        {"intrinsic on both axes",
         [&] {
             return NSViewRepresentable(Probe{"a", &journal, CGSize{120, 22}}).frame(FrameLimits{});
         },
         {120, 22}},
        {"no intrinsic size takes the offer",
         [&] {
             return NSViewRepresentable(Probe{"a", &journal, std::nullopt}).frame(200, 40);
         },
         {200, 40}},
        {"intrinsic height only",
         [&] {
             // AppKit uses -1 for an axis without intrinsic size, so the width comes from the
             // offer of 200 while the height stays at 22 and not the offered 40.
             return NSViewRepresentable(Probe{"a", &journal, CGSize{-1, 22}}).frame(200, 40);
         },
         {200, 22}},
        {"its own answer", [&] { return NSViewRepresentable(Sized{}).frame(300, 90); }, {150, 30}},
    };
    for (const auto& c : cases) {
        // In a stack, which offers each child the size it chose.
        auto h = host([&] { return VStack(HorizontalAlignment::center, 0, {c.view()}); });
        const auto records = ViewInspector(*h).findAll("Representable");
        ASSERT_EQ(records.size(), 1u) << c.name;
        // Compares the frame of the native view, not of the frame modifier around it, which may be
        // larger.
        EXPECT_EQ(records[0]->view->frame().size, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillet
