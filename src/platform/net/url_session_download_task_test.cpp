// Download tasks over the curl transport against a real server on the loopback address:
// streaming into the temporary file, progress, digests, redirect headers, the idle time-out,
// cancelling and a failing file sink.
#include "platform/net/url_session_download_task.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/codecs/hex.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/net/url_session.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

struct Recorder final : URLSessionDownloadDelegate {
    struct Write {
        std::int64_t bytes, total, expected;
    };
    std::vector<Write> writes;
    std::optional<std::string> contents;  // of the file, read during the finish call
    std::filesystem::path location;
    bool completed = false;
    std::optional<URLError> error;

    void didWriteData(URLSessionDownloadTask&, std::int64_t bytes, std::int64_t total, std::int64_t expected) override {
        writes.push_back({bytes, total, expected});
    }
    void didFinishDownloadingTo(URLSessionDownloadTask&, const std::filesystem::path& file) override {
        location = file;
        std::ifstream in(file, std::ios::binary);
        contents = std::string(std::istreambuf_iterator<char>(in), {});
    }
    void didCompleteWithError(URLSessionDownloadTask&, const std::optional<URLError>& e) override {
        completed = true;
        error = e;
    }
};

std::string sha256Hex(const std::string& text) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return hexString(digest);
}

std::string pattern(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return body;
}

class URLSessionDownloadTaskTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isBound()); }

    // Serves body in pieces of `piece` bytes, with or without a length.
    void serve(const std::string& path, std::string body, bool withLength, std::size_t piece = 64 * 1024) {
        auto shared = std::make_shared<std::string>(std::move(body));
        server.server().Get(path, [shared, withLength, piece](const httplib::Request&, httplib::Response& response) {
            auto provider = [shared, piece](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= shared->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(shared->data() + offset, std::min(piece, shared->size() - offset));
            };
            if (withLength) {
                response.set_content_provider(
                    shared->size(), "application/octet-stream",
                    [shared, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        return sink.write(shared->data() + offset, std::min(piece, shared->size() - offset));
                    });
            } else {
                response.set_chunked_content_provider("application/octet-stream", provider);
            }
        });
    }

    std::shared_ptr<Recorder> download(const std::string& url, double timeout = 10,
                                       std::shared_ptr<URLSessionDownloadTask>* keep = nullptr) {
        URLRequest request(*URL::string(url));
        request.timeoutInterval = timeout;
        auto task = session->downloadTask(std::move(request));
        auto recorder = std::make_shared<Recorder>();
        task->setDelegate(recorder);
        task->setComputesSHA256(true);
        task->resume();
        if (keep) *keep = task;
        EXPECT_TRUE(runtime.runUntil([&] { return recorder->completed; }, 20s));
        last = task;
        return recorder;
    }

    ManualRuntime runtime;
    testing::LoopbackServer server;
    std::shared_ptr<CurlTransport> curl = std::make_shared<CurlTransport>();
    std::shared_ptr<SerialExecutor> queue = std::make_shared<SerialExecutor>("downloads");
    std::shared_ptr<URLSession> session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), queue, curl);
    std::shared_ptr<URLSessionDownloadTask> last;
};

TEST_F(URLSessionDownloadTaskTest, StreamsPastTheDataTasksCapWithProgressAndDigest) {
    // Larger than a data task may hold in memory.
    const std::string body = pattern((std::size_t{17} << 20) + 123);
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with a length" : "chunked");
        const std::string path = withLength ? "/sized.gguf" : "/chunked.gguf";
        serve(path, body, withLength);
        const auto r = download(server.url(path));
        ASSERT_FALSE(r->error) << r->error->code();
        ASSERT_TRUE(r->contents);
        EXPECT_TRUE(*r->contents == body);
        EXPECT_FALSE(std::filesystem::exists(r->location)) << "removed after the finish call";
        ASSERT_FALSE(r->writes.empty());
        std::int64_t sum = 0;
        std::int64_t previous = 0;
        for (const auto& w : r->writes) {
            sum += w.bytes;
            EXPECT_EQ(w.total, sum);
            EXPECT_GT(w.total, previous);
            previous = w.total;
            EXPECT_EQ(w.expected, withLength ? static_cast<std::int64_t>(body.size()) : -1);
        }
        EXPECT_EQ(sum, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(last->countOfBytesReceived(), static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(last->sha256Hex(), sha256Hex(body));
        EXPECT_EQ(last->response()->statusCode, 200);
    }
}

TEST_F(URLSessionDownloadTaskTest, AnErrorStatusIsAResponseAndTheRedirectsHeadersAreKept) {
    server.server().Get("/start", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", server.url("/hop"));
        response.set_header("X-Linked-Etag", "\"first\"");
        response.set_content("moved", "text/plain");
    });
    server.server().Get("/hop", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", server.url("/missing"));
        response.set_header("X-Linked-Etag", "\"second\"");
    });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("not here", "text/plain");
    });
    const auto r = download(server.url("/start"));
    ASSERT_FALSE(r->error);
    EXPECT_EQ(r->contents, "not here") << "only the final body reaches the file";
    EXPECT_EQ(last->response()->statusCode, 404);
    const auto hops = last->redirectHeaders();
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].value("x-linked-etag"), "\"first\"");
    EXPECT_EQ(hops[1].value("X-Linked-Etag"), "\"second\"");
}

TEST_F(URLSessionDownloadTaskTest, TheTimeOutCountsQuietTimeNotTheWholeTransfer) {
    // Steady pieces for longer than the time-out: not a stall.
    server.server().Get("/steady", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= 8) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  std::this_thread::sleep_for(150ms);
                                                  return sink.write("x", 1);
                                              });
    });
    server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset > 0) server.holdUntilReleased();
                                                  return offset == 0 ? sink.write("part", 4) : false;
                                              });
    });
    const auto steady = download(server.url("/steady"), 0.5);
    EXPECT_FALSE(steady->error);
    EXPECT_EQ(steady->contents, "xxxxxxxx");

    const auto stalled = download(server.url("/stall"), 0.5);
    ASSERT_TRUE(stalled->error);
    EXPECT_EQ(stalled->error->code(), URLError::timedOut);
    EXPECT_FALSE(stalled->contents) << "no finish call after a failure";
    server.release();
}

TEST_F(URLSessionDownloadTaskTest, CancellingEndsWithCancelledAndNoFile) {
    server.server().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset > 0) server.holdUntilReleased();
                                                  return offset == 0 ? sink.write("part", 4) : false;
                                              });
    });
    URLRequest request(*URL::string(server.url("/held")));
    auto task = session->downloadTask(std::move(request));
    auto recorder = std::make_shared<Recorder>();
    task->setDelegate(recorder);
    task->resume();
    ASSERT_TRUE(runtime.runUntil([&] { return !recorder->writes.empty(); }, 20s));
    task->cancel();
    ASSERT_TRUE(runtime.runUntil([&] { return recorder->completed; }, 20s));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), URLError::cancelled);
    EXPECT_FALSE(recorder->contents);
    EXPECT_EQ(task->state(), URLSessionDownloadTask::State::completed);
    server.release();
}

// The transport's sink refusing a write (a full disk) ends the transfer as a write failure.
TEST_F(URLSessionDownloadTaskTest, AFailingSinkEndsTheTransferAsAWriteFailure) {
    struct Refusing final : HTTPBodySink {
        bool write(const std::uint8_t*, std::size_t, std::int64_t) override { return false; }
    };
    serve("/file", pattern(300000), true);
    std::optional<HTTPTransferResult> result;
    std::mutex m;
    HTTPTransferOptions options;
    options.timeout = 10;
    options.idleTimeout = true;
    options.sink = std::make_shared<Refusing>();
    auto transfer = curl->start(URLRequest(*URL::string(server.url("/file"))), options, [&](HTTPTransferResult r) {
        std::lock_guard<std::mutex> lock(m);
        result = std::move(r);
    });
    ASSERT_TRUE(runtime.runUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return result.has_value();
        },
        20s));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code(), URLError::cannotWriteToFile);
}

}  // namespace
}  // namespace quillet
