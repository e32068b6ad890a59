// A llama-server process for the keystroke benchmark: started on a free port of 127.0.0.1 with
// one slot, awaited on /health, sent each prompt as text to /completion, and stopped by its
// process id on every way out (destruction, SIGINT or SIGTERM, and the benchmark's own death,
// through the parent-death signal).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::bench {

struct LlamaServerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LlamaServer {
public:
    struct Options {
        std::filesystem::path executable;
        std::filesystem::path model;
        std::filesystem::path logFile;  // the server's standard output and error
        int threads = 1;
        int contextSize = 0;
        int batchSize = 0;
        int physicalBatch = 0;
        int cacheReuse = 256;
        std::string flashAttention = "auto";  // on, off or auto
        std::chrono::seconds healthTimeout{120};
    };

    // What the server reports for one completion.
    struct Completion {
        std::string content;
        int promptTokensProcessed = 0;  // timings.prompt_n: decoded for this request
        int promptTokensCached = 0;     // timings.cache_n
        int predictedTokens = 0;        // timings.predicted_n
        double promptMs = 0;            // timings.prompt_ms
        double predictedMs = 0;         // timings.predicted_ms
    };

    // The server's command line for these options and port.
    static std::vector<std::string> commandLine(const Options& options, int port);

    // Starts the server and waits until /health answers 200. Throws LlamaServerError saying why
    // when the executable is missing, the process exits, or the time-out passes first.
    static std::unique_ptr<LlamaServer> start(const Options& options);
    ~LlamaServer();
    LlamaServer(const LlamaServer&) = delete;
    LlamaServer& operator=(const LlamaServer&) = delete;

    // One non-streamed completion with the prompt cache on and greedy sampling. Throws
    // LlamaServerError when the request fails or the answer is not a completion.
    Completion complete(const std::string& prompt, int predict);

    // User and system CPU time of the server process so far (clock-tick resolution).
    std::chrono::nanoseconds cpuTime() const;
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    // Terminates the process and reaps it; harmless when already stopped.
    void stop();

private:
    LlamaServer(pid_t pid, int port);
    std::string request(const std::string& path, const std::string* body, long& status);

    pid_t pid_;
    int port_;
    void* curl_ = nullptr;
};

// Parses a /completion answer. Throws LlamaServerError when it is not one.
LlamaServer::Completion parseCompletionAnswer(const std::string& json);

}  // namespace quillet::bench
