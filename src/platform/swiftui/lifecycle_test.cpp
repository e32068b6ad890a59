/*
 * Changes what a hosted tree shows between passes and compares the log its life-cycle actions
 * write. Apart from two tests with views of their own, a shared Scene carries both directions: the
 * test sets its fields, update() builds the views from them, and the actions append to its log.
 * take() empties that log, so an expectation covers only what happened since the previous call.
 * Tasks and received notifications go through the main queue and show up only once the test runs
 * the simulated runtime.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/task.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/notification_publisher.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// What the test changes between passes, and what the views report.
struct Scene {
    bool shown = true;
    std::string id = "one";
    // Watched by onChange and also copied into the onReceive action, so a logged ping tells which
    // pass the action came from.
    int value = 0;
    std::string taskId = "a";
    std::vector<std::string> log;
};

// A row with every life-cycle modifier; the scene decides whether it stands and under what id.
struct Watched {
    std::shared_ptr<Scene> scene;
    AnyView body(ViewContext&) const {
        auto s = scene;
        // Copied when the body runs. Read from the scene inside the action instead, the value
        // would be current even in an outdated action, and the test could not tell the two apart.
        const int value = s->value;
        // The id is applied last and encloses all the modifiers, so a new id makes every one of
        // their hooks new.
        return Text::verbatim("watched")
            .onAppear([s] { s->log.push_back("appear"); })
            .onDisappear([s] { s->log.push_back("disappear"); })
            .onChange(value,
                      [s](const int& oldValue, const int& newValue) {
                          s->log.push_back("change " + std::to_string(oldValue) + "->" + std::to_string(newValue));
                      })
            .onReceive(NotificationCenter::publisher("LifecyclePing"),
                       [s, value](const NSNotification&) { s->log.push_back("ping " + std::to_string(value)); })
            .id(s->id);
    }
};

struct Root {
    std::shared_ptr<Scene> scene;
    AnyView body(ViewContext&) const {
        // The header stays throughout, so the host keeps a view even when the watched one is
        // replaced by the empty slot.
        return VStack(HorizontalAlignment::leading, 0,
                      {Text::verbatim("header"), scene->shown ? AnyView(Watched{scene}) : EmptyView()});
    }
};

class LifecycleTest : public sim::SimTest {
protected:
    std::shared_ptr<NSHostingView> host(AnyView root) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, 300, 200));
        // This first pass already runs the appear actions, which is why several tests call take()
        // right after host() and ignore the result.
        h->update();
        return h;
    }
    // The log since the last call.
    std::vector<std::string> take(Scene& scene) { return std::exchange(scene.log, {}); }
    void ping() { NSNotificationCenter::defaultCenter().post("LifecyclePing"); }
};

using Log = std::vector<std::string>;

TEST_F(LifecycleTest, AppearAndDisappearFollowTheIdentityAndTheWindow) {
    auto scene = std::make_shared<Scene>();
    auto h = host(Root{scene});
    EXPECT_EQ(take(*scene), Log{"appear"});

    h->update();
    EXPECT_EQ(take(*scene), Log{}) << "a pass that keeps the view runs nothing";

    scene->shown = false;
    h->update();
    EXPECT_EQ(take(*scene), Log{"disappear"});
    scene->shown = true;
    h->update();
    EXPECT_EQ(take(*scene), Log{"appear"});

    // A new id is a new view: the old one leaves before the new one comes in.
    scene->id = "two";
    h->update();
    EXPECT_EQ(take(*scene), (Log{"disappear", "appear"}));

    // Going off screen takes everything away; passes meanwhile run nothing; coming back
    // brings it in on the next turn.
    h->setOnScreen(false);
    EXPECT_EQ(take(*scene), Log{"disappear"});
    h->setOnScreen(false);
    // The value moves from 0 to 1 while the view is away. No "change 0->1" follows its return,
    // because the hooks start afresh with 1 as their first value.
    scene->value = 1;
    h->update();
    EXPECT_EQ(take(*scene), Log{}) << "nothing disappears twice, nothing appears off screen";
    h->setOnScreen(true);
    EXPECT_EQ(take(*scene), Log{});
    // setOnScreen(true) only asks for the pass; running the queue performs it.
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), Log{"appear"});
}

TEST_F(LifecycleTest, OnChangeRunsForADifferentValueOnlyAndNeverForTheFirst) {
    auto scene = std::make_shared<Scene>();
    auto h = host(Root{scene});
    take(*scene);

    struct Step {
        const char* what;
        int value;
        Log expected;
    };
    // The steps share one host, so each is compared with the value the step before it left: 0,
    // then 3, 3 and 0.
    const Step steps[] = {
        {"the same value", 0, {}},
        {"a new value", 3, {"change 0->3"}},
        {"the same again", 3, {}},
        {"back", 0, {"change 3->0"}},
    };
    for (const auto& step : steps) {
        scene->value = step.value;
        h->update();
        EXPECT_EQ(take(*scene), step.expected) << step.what;
    }

    // A view that comes back starts from its new first value.
    scene->shown = false;
    h->update();
    // The last value seen was 0, but that slot went with the view. Were it kept, this would log
    // "change 0->8".
    scene->value = 8;
    scene->shown = true;
    h->update();
    EXPECT_EQ(take(*scene), (Log{"disappear", "appear"}));
    scene->value = 9;
    h->update();
    EXPECT_EQ(take(*scene), Log{"change 8->9"});
}

TEST_F(LifecycleTest, TheOneArgumentFormGetsTheNewValueAndStackedModifiersEachRun) {
    // The two appear modifiers sit on the same text and need different keys, since the tracker
    // ignores a second hook under a key it has already met in the pass.
    auto log = std::make_shared<Log>();
    auto text = std::make_shared<std::string>("x");
    struct View {
        std::shared_ptr<Log> log;
        std::shared_ptr<std::string> text;
        AnyView body(ViewContext&) const {
            auto l = log;
            return Text::verbatim("v")
                .onAppear([l] { l->push_back("first"); })
                .onAppear([l] { l->push_back("second"); })
                .onChange(*text, [l](const std::string& now) { l->push_back("now " + now); });
        }
    };
    auto h = host(View{log, text});
    EXPECT_EQ(*log, (Log{"second", "first"})) << "outer modifier first, as the tree is read";
    *text = "y";
    h->update();
    EXPECT_EQ(log->back(), "now y");
}

TEST_F(LifecycleTest, OnReceiveDeliversOnTheMainQueueToTheLatestActionWhileTheViewStands) {
    auto scene = std::make_shared<Scene>();
    auto h = host(Root{scene});
    take(*scene);

    ping();
    EXPECT_EQ(take(*scene), Log{}) << "delivered as a main-queue job, not inside post";
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), Log{"ping 0"});

    // The subscription stays; the action is the latest pass's.
    scene->value = 5;
    h->update();
    take(*scene);
    ping();
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), Log{"ping 5"});

    std::thread poster([this] { ping(); });
    // Joining first means the post has surely finished, so the empty log shows that delivery waits
    // for the main queue and is not just late.
    poster.join();
    EXPECT_EQ(take(*scene), Log{});
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), Log{"ping 5"});

    // Gone, or in a closed window: nothing arrives, even for a post already queued.
    ping();
    // The view leaves while the ping is still queued. Its receiver is gone by the time the job
    // runs, so the job finds nothing to call.
    scene->shown = false;
    h->update();
    take(*scene);
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), Log{});
    scene->shown = true;
    h->update();
    // Going off screen ends the subscription just as removal does, so the post below has no one to
    // reach.
    h->setOnScreen(false);
    take(*scene);
    ping();
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), Log{});
}

// A task that counts seconds until it is cancelled, logging how it ended.
struct Ticking {
    std::shared_ptr<Scene> scene;
    AnyView body(ViewContext&) const {
        auto s = scene;
        const std::string id = s->taskId;
        return Text::verbatim("ticking").task(id, [s, id]() -> Task<void> {
            s->log.push_back("start " + id);
            try {
                // The loop has no exit of its own. Cancellation arrives as an exception out of the
                // pending sleep, is logged, and the task then ends normally.
                for (;;) {
                    co_await sleepFor(1s);
                    s->log.push_back("tick " + id);
                }
            } catch (const CancellationError&) {
                s->log.push_back("cancelled " + id);
            }
        });
    }
};

struct TaskRoot {
    std::shared_ptr<Scene> scene;
    AnyView body(ViewContext&) const { return scene->shown ? AnyView(Ticking{scene}) : EmptyView(); }
};

TEST_F(LifecycleTest, ATaskRunsOnTheMainQueueAndIsCancelledWhenItsViewLeavesOrItsIdChanges) {
    auto scene = std::make_shared<Scene>();
    auto h = host(TaskRoot{scene});
    EXPECT_EQ(take(*scene), Log{}) << "started as a job, not inside the pass";
    // The task has to start and reach its sleep before the clock moves; one second later exactly
    // one tick is due.
    runtime.runUntilIdle();
    runtime.advance(1s);
    EXPECT_EQ(take(*scene), (Log{"start a", "tick a"}));

    h->update();
    runtime.advance(1s);
    EXPECT_EQ(take(*scene), Log{"tick a"}) << "the same id keeps the task";

    scene->taskId = "b";
    h->update();
    // Cancelling only requests the end. The old task logs it when the queue resumes it, ahead of
    // the new one, which was spawned after the cancel.
    runtime.runUntilIdle();
    EXPECT_EQ(take(*scene), (Log{"cancelled a", "start b"}));

    scene->shown = false;
    h->update();
    runtime.runUntilIdle();
    // Long enough for five more ticks if the task had survived its view.
    runtime.advance(5s);
    EXPECT_EQ(take(*scene), Log{"cancelled b"});
}

TEST_F(LifecycleTest, ATaskEndsWithItsHost) {
    auto scene = std::make_shared<Scene>();
    auto h = host(TaskRoot{scene});
    runtime.runUntilIdle();
    // Releases the test's only pointer to the host before the first second has passed, so no tick
    // appears. The log was not taken earlier, hence "start a" is still in it.
    h.reset();
    runtime.advance(3s);
    EXPECT_EQ(take(*scene), (Log{"start a", "cancelled a"}));
}

TEST_F(LifecycleTest, AStateWriteFromAnAppearActionRendersOnTheNextTurn) {
    struct Loader {
        AnyView body(ViewContext& ctx) const {
            auto loaded = ctx.state<std::string>("loaded", "loading");
            // The action runs at the end of the first pass, after the text was built from
            // "loading", so the write can show only in a later pass.
            return Text::verbatim(loaded.get()).onAppear([loaded] { loaded.set("ready"); });
        }
    };
    auto h = host(Loader{});
    ViewInspector inspector(*h);
    // The lookup is itself the check, as it throws when no view has the text.
    EXPECT_NO_THROW(inspector.find("loading"));
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("ready"));
}

}  // namespace
}  // namespace quillet
