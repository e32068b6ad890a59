// The session over the simulated network: timing on the manual clock, time-outs, errors,
// delivery on the delegate executor and cancellation through the awaiting task.
#include "platform/net/url_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using sim::ScriptedTransport;

struct Outcome {
    std::optional<Bytes> data;
    std::optional<HTTPURLResponse> response;
    std::optional<URLError> error;
    bool onDelegateQueue = false;
};

class URLSessionTest : public sim::SimTest {
protected:
    URLRequest request(std::string_view url, std::optional<double> timeout = std::nullopt) {
        URLRequest r(*URL::string(url));
        r.timeoutInterval = timeout;
        return r;
    }

    // Starts a data task on the shared session and records its outcome.
    std::shared_ptr<std::optional<Outcome>> send(URLRequest r, const URLSession& session = URLSession::shared(),
                                                 const Executor* delegateQueue = nullptr) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        auto task = session.dataTask(std::move(r), [outcome, delegateQueue](auto data, auto response, auto error) {
            const bool onQueue = delegateQueue ? delegateQueue->isCurrent() : globalExecutor().isCurrent();
            outcome->emplace(Outcome{std::move(data), std::move(response), std::move(error), onQueue});
        });
        task->resume();
        return outcome;
    }

    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(URLSessionTest, AScriptedAnswerArrivesWhenItsLastChunkDoesOnTheRuntimeClock) {
    ScriptedTransport::Response answer;
    answer.status = 201;
    answer.headers = {{"Retry-After", "120"}, {"X-Seen", "a"}, {"x-seen", "b"}};
    answer.headersAfter = 2s;
    answer.body = {{0s, Bytes{'h', 'e'}}, {1s, Bytes{'y'}}};
    sim.network().respond("https://collect.example/*", answer);

    auto outcome = send(request("https://collect.example/v1/events"));
    runtime.advance(2999ms);
    EXPECT_FALSE(*outcome) << "nothing before the last chunk";
    EXPECT_TRUE(sim.network().requests().size() == 1);
    runtime.advance(1ms);
    ASSERT_TRUE(*outcome);
    const Outcome& o = **outcome;
    ASSERT_FALSE(o.error);
    EXPECT_EQ(text(*o.data), "hey");
    EXPECT_EQ(o.response->statusCode, 201);
    EXPECT_EQ(o.response->value("retry-after"), "120");
    EXPECT_EQ(o.response->value("X-SEEN"), "a, b");
    EXPECT_TRUE(o.onDelegateQueue);
}

TEST_F(URLSessionTest, SilenceAndSlowAnswersEndAtTheRequestsTimeOut) {
    sim.network().respond("https://quiet.example/*", ScriptedTransport::Response::silence());
    ScriptedTransport::Response slow = ScriptedTransport::Response::text(200, "late");
    slow.headersAfter = 20s;
    sim.network().respond("https://slow.example/*", slow);

    auto silent = send(request("https://quiet.example/", 15));
    auto late = send(request("https://slow.example/", 15));
    auto byConfiguration = send(request("https://quiet.example/"));  // the session's 60 s
    runtime.advance(14999ms);
    EXPECT_FALSE(*silent);
    EXPECT_FALSE(*late);
    runtime.advance(1ms);
    ASSERT_TRUE(*silent && *late);
    EXPECT_EQ((*silent)->error->errorCode(), URLError::timedOut);
    EXPECT_EQ((*late)->error->errorCode(), URLError::timedOut);
    EXPECT_FALSE((*silent)->response);
    runtime.advance(45s);
    ASSERT_TRUE(*byConfiguration);
    EXPECT_EQ((*byConfiguration)->error->code(), -1001);
}

TEST_F(URLSessionTest, ErrorsRefusalsAndScriptsThatAnswerOnce) {
    sim.network().respond("https://collect.example/*", ScriptedTransport::Response::text(204));
    sim.network().respondOnce("https://collect.example/*",
                              ScriptedTransport::Response::failure(URLError::networkConnectionLost, 3s));

    auto lost = send(request("https://collect.example/a"));
    auto fine = send(request("https://collect.example/b"));
    auto nobody = send(request("https://elsewhere.example/"));
    auto clear = send(request("http://collect.example/a"));
    auto loopback = send(request("http://127.0.0.1:9/"));
    runtime.runUntilIdle();
    EXPECT_EQ((*fine)->response->statusCode, 204);
    EXPECT_EQ((*nobody)->error->errorCode(), URLError::cannotConnectToHost);
    EXPECT_EQ((*clear)->error->errorCode(), URLError::unsupportedURL) << "in the clear only to loopback";
    EXPECT_EQ((*loopback)->error->errorCode(), URLError::cannotConnectToHost);
    EXPECT_FALSE(*lost);
    runtime.advance(3s);
    EXPECT_EQ((*lost)->error->errorCode(), URLError::networkConnectionLost);

    const auto log = sim.network().requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].request.url.absoluteString(), "https://collect.example/a");
    EXPECT_EQ(log[3].request.url.absoluteString(), "http://collect.example/a");
}

TEST_F(URLSessionTest, AConfiguredSessionDeliversOnItsExecutorAndAnAwaitGivesBodyAndResponse) {
    sim.network().respond("https://collect.example/*", ScriptedTransport::Response::text(200, "ok"));
    auto delegate = std::make_shared<SerialExecutor>("test.session.delegate");
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
    auto outcome = send(request("https://collect.example/"), *session, delegate.get());
    runtime.runUntilIdle();
    ASSERT_TRUE(*outcome);
    EXPECT_TRUE((*outcome)->onDelegateQueue);

    URLRequest post = request("https://collect.example/upload", 15);
    post.httpMethod = "POST";
    post.httpBody = Bytes{1, 2, 3};
    auto task = Task<std::string>::spawn(mainQueue(), [&]() -> Task<std::string> {
        auto [data, response] = co_await session->data(post);
        co_return text(data) + " " + std::to_string(response.statusCode);
    });
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(task.get(), "ok 200");
    EXPECT_EQ(sim.network().requests().back().request.httpBody, (Bytes{1, 2, 3}));
}

TEST_F(URLSessionTest, CancellingTheAwaitingTaskCancelsTheTransfer) {
    sim.network().respond("https://quiet.example/*", ScriptedTransport::Response::silence());
    std::optional<std::int64_t> code;
    auto task = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        try {
            (void)co_await URLSession::shared().data(request("https://quiet.example/", 15));
        } catch (const URLError& error) {
            code = error.code();
        }
    });
    runtime.advance(5s);
    EXPECT_FALSE(task.isFinished());
    task.cancel();
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(code, -999);

    // A suspended task cancelled before it starts sends nothing.
    sim.network().clearRequests();
    std::optional<URLError> error;
    auto idle = URLSession::shared().dataTask(request("https://quiet.example/"),
                                              [&](auto, auto, auto e) { error = std::move(e); });
    idle->cancel();
    idle->resume();
    runtime.runUntilIdle();
    EXPECT_EQ(error->errorCode(), URLError::cancelled);
    EXPECT_EQ(idle->state(), URLSessionDataTask::State::completed);
    EXPECT_TRUE(sim.network().requests().empty());
}

TEST(ScriptedTransportPatterns, StarsMatchAnyRun) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://a.example/*", "https://a.example/", true},
        {"https://a.example/*", "https://a.example/x/y?z", true},
        {"https://a.example/*", "https://b.example/", false},
        {"*", "anything", true},
        {"https://*.example/v1", "https://a.b.example/v1", true},
        {"https://*.example/v1", "https://a.example/v2", false},
        {"https://a.example/", "https://a.example/x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptedTransport::matches(c.pattern, c.url), c.matches) << c.pattern << " " << c.url;
    }
}

}  // namespace
}  // namespace quillet
