// Uploads against a real server on the loopback address (through the curl transport), and the
// timing that the simulated network and the manual clock show: the throttle, the timer, the
// first upload, the time-out and the termination handling.
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "analytics/adapters/quillet_analytics_test_support.h"
#include "analytics/analytics_wrapper.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "platform/appkit/ns_application.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/net/url_session.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Flags = AnalyticsWrapper::Flags;
using sim::ScriptedTransport;

// What the loopback server answers next, set by each test.
struct Answer {
    // The defaults describe a plain success, so a test names only the fields it changes.
    int status = 200;
    std::optional<std::string> retryAfter = std::nullopt;
    bool hold = false;  // until the server's release()
};

class QuilletAnalyticsUploadTest : public testing::QuilletAnalyticsFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isBound());
        // The handler runs on a server thread while the test thread changes the answer, hence the
        // lock in answerWith and answer.
        server.server().Post("/collect", [this](const httplib::Request&, httplib::Response& response) {
            // Copied once per request, before any hold, so a later answerWith does not change a
            // reply already being held.
            const Answer a = answer();
            if (a.hold) server.holdUntilReleased();
            response.status = a.status;
            if (a.retryAfter) response.set_header("Retry-After", *a.retryAfter);
        });
    }

    void answerWith(Answer a) {
        std::lock_guard<std::mutex> lock(m_);
        answer_ = std::move(a);
    }
    Answer answer() {
        std::lock_guard<std::mutex> lock(m_);
        return answer_;
    }

    // Keeps the quiet tuning of the local configuration, so a request goes out only when a test
    // triggers one.
    Adapter::Configuration uploadingConfiguration() {
        Adapter::Configuration c = localConfiguration();
        c.endpoint = URL::string(server.url("/collect"));
        c.session = session;
        return c;
    }

    // Until the request in flight has ended and its outcome is applied.
    void settle(const std::shared_ptr<Adapter>& adapter) {
        // An ASSERT in a helper returns from the helper alone: after a time-out here the calling
        // test still runs on, with the failure recorded.
        ASSERT_TRUE(runtime.runUntil([&] { return !adapter->throttleState().isUploading; }, 20s));
    }

    // What is left of the wait at the moment of the call, not the delay first set; 0 when no wait
    // is recorded.
    double waitSeconds(const std::shared_ptr<Adapter>& adapter) {
        const auto next = adapter->throttleState().nextAttemptAllowedAt;
        return next ? toSeconds(*next - Clock::now()) : 0;
    }

    // A missing request and a body that does not open under the key both give an empty list, so
    // either shows up as a mismatch in the comparison.
    std::vector<Event> uploadedEvents(std::size_t i) {
        const auto received = server.received();
        if (i >= received.size()) return {};
        return Adapter::openEvents(Bytes(received[i].body.begin(), received[i].body.end()), key())
            .value_or(std::vector<Event>{});
    }

    testing::LoopbackServer server;
    // Handed to each adapter explicitly, because a configuration without a session makes the
    // adapter fall back to the shared one.
    std::shared_ptr<URLSession> session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), nullptr, std::make_shared<CurlTransport>());

private:
    std::mutex m_;
    Answer answer_;
};

TEST_F(QuilletAnalyticsUploadTest, ATwoHundredClearsTheStoreAndKeepsWhatArrivedInFlight) {
    auto adapter = started(uploadingConfiguration());
    for (int i = 0; i < 3; ++i) adapter->logEvent("Batch.event" + std::to_string(i), std::nullopt, Flags{});
    // Puts a file on disk first; otherwise its absence at the end would prove nothing.
    adapter->persistEvents();
    ASSERT_TRUE(std::filesystem::exists(storePath()));
    const auto batch = adapter->queuedEvents();

    answerWith({.status = 200, .hold = true});
    adapter->uploadIfPossible();
    // Once the request has arrived the batch is already copied, so the event logged next is
    // certain to be outside it.
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, 20s));
    EXPECT_TRUE(adapter->throttleState().isUploading);
    adapter->logEvent("Late.event", std::nullopt, Flags{});
    server.release();
    settle(adapter);

    // The file goes although an event is still queued: outside termination, a success deletes the
    // store, and the late event lives in memory until the next write.
    EXPECT_FALSE(std::filesystem::exists(storePath()));
    EXPECT_EQ(names(adapter->queuedEvents()), std::vector<std::string>{"Late.event"});
    EXPECT_EQ(adapter->throttleState().consecutiveFailures, 0);
    EXPECT_FALSE(adapter->throttleState().nextAttemptAllowedAt);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_FALSE(received[0].headers.count("Content-Type")) << "no header field of our own";
    // The body opens under the tests' key and holds the three events of the batch, without the
    // late one.
    EXPECT_EQ(names(uploadedEvents(0)), names(batch));
}

TEST_F(QuilletAnalyticsUploadTest, RetryAfterOfA503SetsTheWaitWithinTheBounds) {
    struct Case {
        std::optional<std::string> retryAfter;
        double minimum;
        double maximum;
    };
    // Equal bounds mean an exact wait, since a usable Retry-After gets no jitter. The fallback is
    // 30 with a fifth either way, 24 to 36, and the minimum lifts the low end to 30.
    const Case cases[] = {
        {"120", 120, 120},
        {"7200", 3600, 3600},
        {"  45  ", 45, 45},
        {"\t45", 45, 45},
        {"5", 30, 30},
        {"2.5e2", 250, 250},
        // Everything else falls back to the first step of the back-off.
        {"0", 30, 36},
        {"-10", 30, 36},
        {"soon", 30, 36},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 30, 36},
        {"inf", 30, 36},
        {"0x78", 30, 36},
        {"", 30, 36},
        {std::nullopt, 30, 36},
    };
    for (const Case& c : cases) {
        // Without this, the new adapter would reload the event stored by the previous case and the
        // check on the stored names would find more than one. The throttle needs no reset, as each
        // adapter has its own.
        std::filesystem::remove(storePath());
        auto adapter = started(uploadingConfiguration());
        adapter->logEvent("Refused.event", std::nullopt, Flags{});
        answerWith({.status = 503, .retryAfter = c.retryAfter});
        adapter->uploadIfPossible();
        settle(adapter);
        const double wait = waitSeconds(adapter);
        const std::string label = c.retryAfter ? "\"" + *c.retryAfter + "\"" : "none";
        EXPECT_GE(wait, c.minimum) << label;
        EXPECT_LE(wait, c.maximum) << label;
        EXPECT_EQ(adapter->throttleState().consecutiveFailures, 1) << label;
        EXPECT_EQ(names(*storedEvents()), std::vector<std::string>{"Refused.event"}) << "the failure wrote the queue";
    }
}

TEST_F(QuilletAnalyticsUploadTest, BackOffGrowsPerFailureWithJitterAndClientErrorsAreRetriedLikeServerErrors) {
    // Makes the jitter repeatable. The ranges below hold for any draw, so they do not depend on
    // the seed.
    const ScopedInstall<std::shared_ptr<RandomSource>> seeded(&RandomSource::install,
                                                              std::make_shared<SeededRandomSource>(19));
    auto adapter = started(uploadingConfiguration());
    adapter->logEvent("Kept.event", std::nullopt, Flags{});
    // The bases are 30, 60 and 120, each with a fifth either way: 24 to 36 raised to 30 to 36,
    // then 48 to 72, then 96 to 144.
    const std::pair<int, std::pair<double, double>> steps[] = {{400, {30, 36}}, {404, {48, 72}}, {500, {96, 144}}};
    int arrivals = 0;
    for (const auto& [status, range] : steps) {
        answerWith({.status = status});
        adapter->uploadIfPossible();
        settle(adapter);
        // Shows that a request really went out; settle alone would also return at once if the
        // attempt had been held back.
        ASSERT_EQ(server.arrivals(), ++arrivals) << status;
        const double wait = waitSeconds(adapter);
        EXPECT_GE(wait, range.first) << status;
        EXPECT_LE(wait, range.second) << status;
        EXPECT_EQ(names(adapter->queuedEvents()), std::vector<std::string>{"Kept.event"}) << status;
        // Held back until the wait is over, then let through.
        adapter->uploadIfPossible();
        runtime.runUntilIdle();
        EXPECT_EQ(server.arrivals(), arrivals) << status;
        // The millisecond on top absorbs rounding in the conversion of the wait to and from
        // seconds, so the next round is not refused by a hair.
        runtime.advance(fromSeconds(wait) + 1ms);
    }
    EXPECT_EQ(adapter->throttleState().consecutiveFailures, 3);
    // Any status from 200 to 299 counts as success, and one success resets the failure count from
    // 3 to 0.
    answerWith({.status = 204});
    adapter->uploadIfPossible();
    settle(adapter);
    EXPECT_EQ(adapter->throttleState().consecutiveFailures, 0);
    EXPECT_TRUE(adapter->queuedEvents().empty());
}

TEST_F(QuilletAnalyticsUploadTest, ConcurrentTriggersSendOneRequest) {
    auto adapter = started(uploadingConfiguration());
    adapter->logEvent("Only.once", std::nullopt, Flags{});
    // The held reply keeps isUploading set, so every trigger below meets an attempt in progress.
    answerWith({.status = 200, .hold = true});
    adapter->uploadIfPossible();
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, 20s));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Eight threads with twenty calls each make 160 attempts, racing with the timer call and
        // the flagged event on the test's thread.
        threads.emplace_back([&] {
            for (int j = 0; j < 20; ++j) adapter->uploadIfPossible();
        });
    }
    adapter->uploadTimerFired();
    adapter->logEvent("Flagged", std::nullopt, Flags::uploadImmediately());
    for (auto& t : threads) t.join();
    // Gives a request that wrongly got through the chance to start before the first one is
    // released.
    runtime.runUntilIdle();
    server.release();
    settle(adapter);
    EXPECT_EQ(server.arrivals(), 1);
    // The event flagged for immediate upload came after the batch was copied. Its trigger was
    // refused, not put off, so it stays queued for a later attempt.
    EXPECT_EQ(names(adapter->queuedEvents()), std::vector<std::string>{"Flagged"});
}

TEST_F(QuilletAnalyticsUploadTest, TerminationWritesOnceSendsNothingAfterwardsAndANewAdapterReloads) {
    auto adapter = started(uploadingConfiguration());
    adapter->logEvent("Before.quit", AnalyticsAttributes{{"n", 1}}, Flags{});
    const auto queued = adapter->queuedEvents();

    adapter->applicationWillTerminate();
    // The raw sealed bytes are kept, not the opened events, so that even a rewrite with the same
    // content would be noticed below.
    const auto written = readFile(storePath());
    ASSERT_TRUE(written);
    EXPECT_TRUE(adapter->isShuttingDown());
    EXPECT_FALSE(adapter->hasUploadTimer());

    // The notification that follows the delegate's call finds the work done: the file is not
    // sealed again (a new seal would differ in every byte).
    auto previous = NSApplication::shared().setTerminationHandler([] {});
    // Leads to the observer installed by start, which calls applicationWillTerminate a second time
    // and is turned back by the shutdown flag.
    NSApplication::shared().terminate();
    NSApplication::shared().setTerminationHandler(std::move(previous));
    adapter->logEvent("After.quit", std::nullopt, Flags::uploadImmediately());
    adapter->uploadIfPossible();
    adapter->applicationWillTerminate();
    runtime.runUntilIdle();
    EXPECT_EQ(readFile(storePath()), written);
    EXPECT_EQ(server.arrivals(), 0);

    auto next = started(uploadingConfiguration());
    // Full equality, attributes and uuid included, shows that the store brings back the events as
    // they were and that the one logged after termination is not among them.
    EXPECT_EQ(next->queuedEvents(), queued);
}

TEST_F(QuilletAnalyticsUploadTest, ASuccessAfterTheTerminationWroteTheQueueRewritesWhatRemains) {
    auto adapter = started(uploadingConfiguration());
    adapter->logEvent("In.batch.a", std::nullopt, Flags{});
    adapter->logEvent("In.batch.b", std::nullopt, Flags{});
    answerWith({.status = 200, .hold = true});
    adapter->uploadIfPossible();
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, 20s));
    adapter->logEvent("After.batch", std::nullopt, Flags{});
    adapter->applicationWillTerminate();
    // The two events in flight are written along with the later one, since at this moment nobody
    // knows whether the server will accept them.
    EXPECT_EQ(storedEvents()->size(), 3u);

    server.release();
    settle(adapter);
    // Deleting the file here would lose the event logged after the batch.
    ASSERT_TRUE(storedEvents());
    EXPECT_EQ(names(*storedEvents()), std::vector<std::string>{"After.batch"});
    EXPECT_EQ(names(adapter->queuedEvents()), std::vector<std::string>{"After.batch"});

    // With nothing left, the success removes the file.
    auto lone = started(uploadingConfiguration());
    lone->setEnabled(false);  // an empty store
    // Switching off also disabled the adapter, so it has to be started again; it then loads
    // nothing.
    lone->start(std::nullopt);
    lone->logEvent("Alone", std::nullopt, Flags{});
    server.release();
    answerWith({.status = 200});
    lone->uploadIfPossible();
    // Comes while the request is out, so the success takes the shutdown branch. The file is then
    // removed by persistEvents finding an empty queue, not by deleteStoreFile.
    lone->applicationWillTerminate();
    EXPECT_TRUE(std::filesystem::exists(storePath()));
    settle(lone);
    EXPECT_FALSE(std::filesystem::exists(storePath()));
}

TEST_F(QuilletAnalyticsUploadTest, EventsThroughTheEntryPointArriveAsOneSealedPostAndA503HoldsTheNextAttempt) {
    // The wrapper's adapters are shared by the whole process, so the test resets them here and
    // again at its end to keep other tests apart.
    AnalyticsWrapper::resetForTesting();
    auto adapter = Adapter::make(uploadingConfiguration());
    AnalyticsWrapper::addAdapter(adapter);  // starts it
    ASSERT_TRUE(adapter->isEnabled());
    answerWith({.status = 503, .retryAfter = "120"});
    // The second value looks like a memory address, which makes the wrapper log an event of its
    // own between this one and the next; hence three names are expected from two calls.
    AnalyticsWrapper::logEvent("Onboarding.step", AnalyticsAttributes{{"step", 2}, {"path", "at 0x7fff5fbff8a0"}});
    // The flag itself triggers the upload; the test makes no call to uploadIfPossible before
    // settling.
    AnalyticsWrapper::logEvent("Onboarding.done", std::nullopt, Flags::uploadImmediately());
    settle(adapter);
    // The 503 left the queue untouched, so it can be compared with what the server received.
    const auto queued = adapter->queuedEvents();
    ASSERT_EQ(server.received().size(), 1u);
    const auto uploaded = uploadedEvents(0);
    ASSERT_EQ(uploaded.size(), queued.size());
    // Pairs are found by uuid and then compared whole, so a field lost or changed in sealing or
    // opening would show.
    for (const Event& e : queued) {
        const auto found =
            std::find_if(uploaded.begin(), uploaded.end(), [&](const Event& u) { return u.uuid == e.uuid; });
        ASSERT_NE(found, uploaded.end()) << e.name;
        EXPECT_EQ(*found, e) << e.name;
    }
    EXPECT_EQ(names(queued),
              (std::vector<std::string>{"Onboarding.step", "AW.logEvent.valueContainsAddress", "Onboarding.done"}));

    answerWith({.status = 200});
    // One second short of the 120 the server asked for.
    runtime.advance(119s);
    adapter->uploadIfPossible();
    runtime.runUntilIdle();
    EXPECT_EQ(server.arrivals(), 1) << "held back by Retry-After";
    // Now exactly 120 s. The gate refuses only while the allowed time is later than now, so the
    // attempt at the very instant goes through.
    runtime.advance(1s);
    adapter->uploadIfPossible();
    settle(adapter);
    EXPECT_EQ(server.arrivals(), 2);
    EXPECT_TRUE(adapter->queuedEvents().empty());
    AnalyticsWrapper::resetForTesting();
}

// The simulated network and the manual clock: what the loopback server cannot show in time.
class QuilletAnalyticsTimingTest : public testing::QuilletAnalyticsFixture {
protected:
    static constexpr const char* kEndpoint = "https://collect.example/v1/events";
    // Replaces the quiet tuning of the local configuration: unless a test passes its own, the
    // default delays and intervals apply and uploads start by themselves as the clock advances.
    Adapter::Configuration scriptedConfiguration(Adapter::Tuning tuning = Adapter::Tuning{}) {
        Adapter::Configuration c = localConfiguration();
        c.endpoint = URL::string(kEndpoint);
        c.tuning = tuning;
        return c;
    }
    // Counts requests handed to the simulated network, whether or not they were answered.
    std::size_t sent() { return sim.network().requests().size(); }
};

TEST_F(QuilletAnalyticsTimingTest, TheFirstUploadComesAfterItsDelay) {
    sim.network().respond("https://collect.example/*", ScriptedTransport::Response::text(200));
    auto adapter = started(scriptedConfiguration());
    adapter->logEvent("Early", std::nullopt, Flags{});
    // The default first delay is 15 s: nothing at 14, one request at 15. No call in this test
    // triggers the upload directly.
    runtime.advance(14s);
    EXPECT_EQ(sent(), 0u);
    runtime.advance(1s);
    EXPECT_EQ(sent(), 1u);
    EXPECT_TRUE(adapter->queuedEvents().empty());
}

TEST_F(QuilletAnalyticsTimingTest, ASecondStartLeavesOneTimerRunningAndReloadsTheStore) {
    // A failing server keeps the event queued, so each tick of the timer has something to send and
    // can be counted.
    sim.network().respond("https://collect.example/*", ScriptedTransport::Response::text(500));
    Adapter::Tuning tuning = quietTuning();
    tuning.uploadInterval = 120;
    // Both bounds are equal, so the wait stays near a millisecond however many failures there are,
    // and the 120 s ticks are never held back.
    tuning.minimumRetryDelay = 0.001;  // every tick may try again
    tuning.maximumRetryDelay = 0.001;
    auto adapter = started(scriptedConfiguration(tuning));
    adapter->logEvent("Stored", std::nullopt, Flags{});
    adapter->persistEvents();
    adapter->logEvent("Only.in.memory", std::nullopt, Flags{});
    runtime.advance(60s);
    // At 60 s. The new timer is due at 180 s and 300 s; the old one, had it survived, at 120 s and
    // 240 s.
    adapter->start(std::nullopt);
    // The second event was logged after the write, so replacing the queue with the stored one
    // drops it.
    EXPECT_EQ(names(adapter->queuedEvents()), std::vector<std::string>{"Stored"});
    runtime.advance(70s);  // 130 s: the first timer would have fired at 120 s
    EXPECT_EQ(sent(), 0u);
    runtime.advance(55s);  // 185 s
    EXPECT_EQ(sent(), 1u);
    runtime.advance(120s);  // 305 s
    // The ticks at 180 s and 300 s account for both. With the old timer still running there would
    // be more.
    EXPECT_EQ(sent(), 2u);
    EXPECT_TRUE(adapter->hasUploadTimer());
}

TEST_F(QuilletAnalyticsTimingTest, ASilentServerTimesOutAfterFifteenSeconds) {
    sim.network().respond("https://collect.example/*", ScriptedTransport::Response::silence());
    // The quiet tuning keeps the timers away, so the explicit call below is the only source of
    // requests.
    auto adapter = started(scriptedConfiguration(quietTuning()));
    adapter->logEvent("Unanswered", std::nullopt, Flags{});
    adapter->uploadIfPossible();
    runtime.runUntilIdle();
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(sim.network().requests()[0].request.timeoutInterval, 15);
    EXPECT_EQ(sim.network().requests()[0].request.httpMethod, "POST");
    // One millisecond before the limit the attempt is still open; the next step reaches 15 s
    // exactly and ends it.
    runtime.advance(14999ms);
    EXPECT_TRUE(adapter->throttleState().isUploading);
    runtime.advance(1ms);
    EXPECT_FALSE(adapter->throttleState().isUploading);
    EXPECT_EQ(adapter->throttleState().consecutiveFailures, 1);
    EXPECT_EQ(names(*storedEvents()), std::vector<std::string>{"Unanswered"});
}

TEST_F(QuilletAnalyticsTimingTest, TheBackOffTableWithASeededSource) {
    const ScopedInstall<std::shared_ptr<RandomSource>> seeded(&RandomSource::install,
                                                              std::make_shared<SeededRandomSource>(7));
    const Adapter::Tuning tuning;
    // 30 doubled n - 1 times: the seventh value is 1920, the eighth would be 3840 and is cut to
    // the maximum of 3600.
    const double capped[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600, 3600};
    for (int n = 1; n <= 10; ++n) {
        const double c = capped[n - 1];
        double lowest = 1e9, highest = 0;
        for (int draw = 0; draw < 400; ++draw) {
            const double d = Adapter::retryDelay(n, std::nullopt, tuning);
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        // The minimum matters only for the first failure, where 0.8 * 30 is 24 and is raised to
        // 30.
        const double floor = std::max(0.8 * c, 30.0);
        EXPECT_GE(lowest, floor) << n;
        EXPECT_LE(highest, 1.2 * c) << n;
        // The 400 draws must cover more than nine tenths of the allowed range. For n = 2 that
        // range is 48 to 72, so the extremes have to lie more than 21.6 s apart.
        EXPECT_GT(highest - lowest, 0.9 * (1.2 * c - floor)) << "the jitter spreads the retries: " << n;
    }
    // The doublings stop at 4096, where the base is infinite and is cut to 3600; jitter adds at
    // most a fifth, which gives 4320.
    EXPECT_LE(Adapter::retryDelay(std::numeric_limits<std::int64_t>::max(), std::nullopt, tuning), 4320);
    // Exact, because a value from Retry-After is clamped without jitter.
    EXPECT_EQ(Adapter::retryDelay(1, "1e999", tuning), 3600) << "beyond the doubles still clamps";
}

TEST_F(QuilletAnalyticsTimingTest, SwitchedOffNothingSendsAndTheTimerStops) {
    sim.network().respond("https://collect.example/*", ScriptedTransport::Response::text(200));
    auto adapter = started(scriptedConfiguration());
    adapter->logEvent("Gone", std::nullopt, Flags{});
    adapter->setEnabled(false);
    adapter->uploadIfPossible();
    adapter->uploadTimerFired();
    // Long enough for the first attempt queued by start to come due; it finds the adapter disabled
    // and returns.
    runtime.advance(1h);
    EXPECT_EQ(sent(), 0u);
    EXPECT_FALSE(adapter->hasUploadTimer());

    // An empty queue sends nothing and leaves the throttle as it was.
    adapter->setEnabled(true);
    // Restores the timer and queues a new first attempt, so the hour that follows does try to
    // upload.
    adapter->start(std::nullopt);
    runtime.advance(1h);
    EXPECT_EQ(sent(), 0u);
    // An empty batch returns before beginUploadIfAllowed, so the attempt is neither claimed nor
    // counted as a failure.
    EXPECT_EQ(adapter->throttleState().consecutiveFailures, 0);
    EXPECT_FALSE(adapter->throttleState().nextAttemptAllowedAt);
}

}  // namespace
}  // namespace quillet
