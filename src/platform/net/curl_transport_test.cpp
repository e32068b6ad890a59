// The curl transport against a real server on the loopback address. The test thread waits
// with runUntil for the network thread's results.
#include "platform/net/curl_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/concurrency/manual_runtime.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/net/url_session.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// What a data task's completion was given, kept so that the test can look at it after the wait.
// All three stay empty when no completion came.
struct Outcome {
    std::optional<Bytes> data;
    std::optional<HTTPURLResponse> response;
    std::optional<URLError> error;
};

// googletest builds a new fixture for each test, so arrival counts start at zero and no held
// handler carries over into the next test.
class CurlTransportTest : public ::testing::Test {
protected:
    // A fatal failure here keeps googletest from running the test body, so no test goes on with a
    // server that has no port.
    void SetUp() override { ASSERT_TRUE(server.isBound()); }

    Outcome fetch(URLRequest request) {
        std::optional<Outcome> outcome;
        auto task = session->dataTask(std::move(request), [&](auto data, auto response, auto error) {
            outcome.emplace(Outcome{std::move(data), std::move(response), std::move(error)});
        });
        task->resume();
        // The 20 seconds exceed the 10 that the overload below sets by default, so a stalled
        // transfer should end with the transport's own time-out before this wait gives up.
        EXPECT_TRUE(runtime.runUntil([&] { return outcome.has_value(); }, 20s));
        return outcome.value_or(Outcome{});
    }
    Outcome fetch(const std::string& url, double timeout = 10) {
        // The text has to parse as a URL, since the optional is dereferenced as it is.
        URLRequest request(*URL::string(url));
        request.timeoutInterval = timeout;
        return fetch(std::move(request));
    }
    static std::optional<std::int64_t> code(const Outcome& o) {
        // Without an error this is nullopt, which equals no code, so an unexpected success shows
        // up as a failed comparison.
        return o.error ? std::optional<std::int64_t>(o.error->code()) : std::nullopt;
    }

    // Members are destroyed in reverse order: the session first, then the fixture's hold on the
    // transport, then the server, whose destructor releases held handlers, and the runtime last.
    ManualRuntime runtime;
    testing::LoopbackServer server;
    std::shared_ptr<CurlTransport> curl = std::make_shared<CurlTransport>();
    std::shared_ptr<URLSession> session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), nullptr, curl);
};

TEST_F(CurlTransportTest, PostsTheBodyAndGivesStatusFieldsAndBody) {
    server.server().Post("/collect", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 503;
        response.set_header("Retry-After", "120");
        response.set_content("got " + std::to_string(request.body.size()), "text/plain");
    });
    URLRequest request(*URL::string(server.url("/collect")));
    request.httpMethod = "POST";
    request.httpBody = Bytes(100000, 'x');
    request.timeoutInterval = 10;
    const Outcome o = fetch(std::move(request));
    ASSERT_FALSE(o.error) << o.error->code();
    // An HTTP error status still arrives as a response with its body and without a URLError. The
    // lookup below also shows that field names match in any case.
    EXPECT_EQ(o.response->statusCode, 503);
    EXPECT_EQ(o.response->value("retry-AFTER"), "120");
    EXPECT_EQ(std::string(o.data->begin(), o.data->end()), "got 100000");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_TRUE(received[0].body == std::string(100000, 'x')) << received[0].body.size() << " bytes";
    EXPECT_FALSE(received[0].headers.count("Expect")) << "no 100-continue round trip";
    // libcurl by default labels POST fields application/x-www-form-urlencoded, a description the
    // caller never gave.
    EXPECT_FALSE(received[0].headers.count("Content-Type")) << "the request described no content";
}

TEST_F(CurlTransportTest, RefusedConnectionTimeOutAndCancellation) {
    // This attempt goes to another port than the server's, so it does not count in the arrivals
    // checked below.
    EXPECT_EQ(code(fetch("http://127.0.0.1:" + std::to_string(testing::LoopbackServer::closedPort()) + "/")),
              URLError::cannotConnectToHost);

    server.server().Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
        server.holdUntilReleased();
        response.set_content("too late", "text/plain");
    });
    // The handler is still holding when the 0.2 seconds pass. The test never calls release(), so
    // the server's destructor is what frees the handlers.
    EXPECT_EQ(code(fetch(server.url("/silent"), 0.2)), URLError::timedOut);

    std::optional<Outcome> cancelled;
    auto task = session->dataTask(URLRequest(*URL::string(server.url("/silent"))), [&](auto d, auto r, auto e) {
        cancelled.emplace(Outcome{std::move(d), std::move(r), std::move(e)});
    });
    task->resume();
    // The two arrivals are the request that timed out and this one. Waiting for the second makes
    // cancel() hit a transfer that has reached the server, not one still on its way out.
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 2; }, 20s));
    task->cancel();
    ASSERT_TRUE(runtime.runUntil([&] { return cancelled.has_value(); }, 20s));
    EXPECT_EQ(code(*cancelled), URLError::cancelled);
}

TEST_F(CurlTransportTest, OnlyHttpsOrLoopbackHttpLeavesAndNothingIsSentOtherwise) {
    server.server().Get("/", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    const std::string port = std::to_string(server.port());
    const std::string refused[] = {"http://localhost:" + port + "/", "http://192.0.2.1/",
                                   "ftp://127.0.0.1:" + port + "/", "file:///etc/hosts"};
    for (const std::string& url : refused) {
        EXPECT_EQ(code(fetch(url)), URLError::unsupportedURL) << url;
    }
    EXPECT_EQ(server.arrivals(), 0);
    // The same server answers a permitted URL, so the zero above is not owed to a server that was
    // out of reach.
    EXPECT_EQ(fetch(server.url("/")).response->statusCode, 200);
}

TEST_F(CurlTransportTest, FollowsRedirectsUnderTheSameRuleAndAtMostFive) {
    // /hop/n redirects to /hop/n-1 until 0 answers, so n is the number of redirects a fetch has to
    // follow.
    server.server().Get(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        const int n = std::stoi(request.matches[1]);
        if (n == 0) {
            response.set_content("arrived", "text/plain");
        } else {
            response.set_redirect(server.url("/hop/" + std::to_string(n - 1)), 302);
        }
    });
    server.server().Post("/see-other", [](const httplib::Request&, httplib::Response& response) {
        // This target is relative, unlike those of /hop, so it has to be resolved against the URL
        // that was asked.
        response.set_redirect("/hop/0", 303);
    });
    server.server().Get("/away", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://example.com/", 301);
    });

    // /hop/5 takes five redirects, from 5 to 4 down to 1 to 0, which is just kMaximumRedirects;
    // /hop/6 needs a sixth and fails.
    const Outcome five = fetch(server.url("/hop/5"));
    ASSERT_FALSE(five.error);
    EXPECT_EQ(std::string(five.data->begin(), five.data->end()), "arrived");
    EXPECT_EQ(five.response->url.absoluteString(), server.url("/hop/0"));
    EXPECT_EQ(code(fetch(server.url("/hop/6"))), URLError::httpTooManyRedirects);

    URLRequest post(*URL::string(server.url("/see-other")));
    post.httpMethod = "POST";
    post.httpBody = Bytes{'x'};
    // At /hop/0 a POST gets 405 and a GET gets 200, so the status tells which method followed the
    // 303.
    server.server().Post("/hop/0", [](const httplib::Request&, httplib::Response& response) { response.status = 405; });
    EXPECT_EQ(fetch(std::move(post)).response->statusCode, 200) << "a 303 goes on as a GET";

    const int before = server.arrivals();
    // The target is plain http to a host other than loopback, so it ends with the same error as a
    // first request there would. The one new arrival is /away itself.
    EXPECT_EQ(code(fetch(server.url("/away"))), URLError::unsupportedURL);
    EXPECT_EQ(server.arrivals(), before + 1) << "the foreign hop is never sent";
}

TEST_F(CurlTransportTest, ABodyBeyondTheCeilingIsABadServerResponse) {
    server.server().Get("/huge", [](const httplib::Request&, httplib::Response& response) {
        // The ceiling is 16 << 20 = 16777216 bytes. This body has one byte more and /full has
        // exactly that many, so the pair pins the limit as inclusive.
        response.set_content(std::string(HTTPTransport::kMaximumBodyBytes + 1, 'z'), "application/octet-stream");
    });
    server.server().Get("/full", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(HTTPTransport::kMaximumBodyBytes, 'z'), "application/octet-stream");
    });
    EXPECT_EQ(code(fetch(server.url("/huge"))), URLError::badServerResponse);
    EXPECT_EQ(fetch(server.url("/full")).data->size(), HTTPTransport::kMaximumBodyBytes);
}

TEST_F(CurlTransportTest, ASessionLetGoWithATransferInFlightStillCompletesIt) {
    server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
        server.holdUntilReleased();
        response.set_content("done", "text/plain");
    });
    std::optional<Outcome> outcome;
    {
        // Only the transfer holds the task, the task its session, the session its transport:
        // the last of them goes on the network thread.
        auto own = URLSession::make(URLSessionConfiguration::defaultConfiguration(), nullptr,
                                    std::make_shared<CurlTransport>());
        own->dataTask(URLRequest(*URL::string(server.url("/slow"))),
                      [&](auto d, auto r, auto e) {
                          outcome.emplace(Outcome{std::move(d), std::move(r), std::move(e)});
                      })
            ->resume();
    }
    // The block has ended while the handler still holds its answer, so the transfer is unfinished
    // when the test's own handle on the session is gone. Only release() lets it complete.
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, 20s));
    server.release();
    ASSERT_TRUE(runtime.runUntil([&] { return outcome.has_value(); }, 20s));
    EXPECT_EQ(std::string(outcome->data->begin(), outcome->data->end()), "done");
}

}  // namespace
}  // namespace quillet
