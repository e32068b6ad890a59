// Loopback download throughput of the model download path: the curl transport streaming into
// the temporary file, with and without hashing the body as it arrives. The reference is the
// same transfer without the digest.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/concurrency/manual_runtime.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/net/url_session.h"
#include "platform/net/url_session_download_task.h"
#include "support/bench_main.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// 64 << 20 is 67,108,864 bytes, or 64 MiB. The served body and the throughput count both use it,
// so they can't drift apart.
constexpr std::size_t kBodyBytes = std::size_t{64} << 20;

// Keeps just the outcome of one transfer. An error sets `completed` as well, so a wait on that
// flag also ends when the download fails, and `failed` then tells the two cases apart.
struct Done final : URLSessionDownloadDelegate {
    bool completed = false;
    bool failed = false;
    void didWriteData(URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t) override {}
    void didFinishDownloadingTo(URLSessionDownloadTask&, const std::filesystem::path&) override {}
    void didCompleteWithError(URLSessionDownloadTask&, const std::optional<URLError>& error) override {
        completed = true;
        failed = error.has_value();
    }
};

void download(benchmark::State& state, bool hashes) {
    ManualRuntime runtime;
    testing::LoopbackServer server;
    const auto body = std::make_shared<std::string>(kBodyBytes, 'q');
    // Both lambdas hold the shared pointer by value, so the body outlives any response still being
    // sent and isn't copied for each request.
    server.server().Get("/model.gguf", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            body->size(), "application/octet-stream", [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // httplib calls the provider again with a higher offset until the whole length is
                // sent. Each call offers at most 1 MiB, so the body takes about 64 calls, and the
                // minimum keeps the last one from reading past the end.
                return sink.write(body->data() + offset, std::min<std::size_t>(1 << 20, body->size() - offset));
            });
    });
    auto queue = std::make_shared<SerialExecutor>("bench downloads");
    auto session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), queue, std::make_shared<CurlTransport>());
    for (auto _ : state) {
        auto task = session->downloadTask(URLRequest(*URL::string(server.url("/model.gguf"))));
        // The flags are never reset, so each iteration needs a delegate of its own.
        auto done = std::make_shared<Done>();
        task->setDelegate(done);
        // Set before resume(), so that the choice is in place when the transfer starts.
        task->setComputesSHA256(hashes);
        task->resume();
        // `failed` is read only once the wait has succeeded. SkipWithError doesn't leave the loop
        // by itself, hence the break.
        if (!runtime.runUntil([&] { return done->completed; }, 120s) || done->failed) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}

void BM_LoopbackDownload(benchmark::State& state) { download(state, false); }
void BM_LoopbackDownloadHashed(benchmark::State& state) { download(state, true); }
// Wall-clock time, because the CPU time of the benchmark's thread would leave out what it spends
// waiting for data.
BENCHMARK(BM_LoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopbackDownloadHashed)->Unit(benchmark::kMillisecond)->UseRealTime();
QUILLET_BENCH_REFERENCE(BM_LoopbackDownloadHashed, BM_LoopbackDownload);

}  // namespace
}  // namespace quillet
