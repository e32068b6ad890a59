/*
 * Runs a llama-server as a child process on a loopback port and talks to it over HTTP. Starting
 * picks a port, builds the command line, forks, and polls /health until it answers 200; after
 * that, completions are posted and their timings read from the JSON answer. The child's pid is
 * held both by the object and by a process-wide atomic, which a signal handler uses to kill the
 * child. One curl handle serves all requests of a server, so they must not overlap. Failures the
 * code detects are thrown as LlamaServerError.
 */
#include "support/llama_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace quillet::bench {

namespace {

using Json = nlohmann::json;

// The running server, for the signal handler: a benchmark interrupted from the terminal must not
// leave it behind.
std::atomic<pid_t> runningServer{0};

// Taking the pid with exchange leaves 0 behind, so it is signalled once at most. SIGKILL is used
// because nothing here can wait for an orderly exit. Restoring the default action and raising the
// signal again lets the benchmark die of that same signal, as its caller expects. Only
// async-signal-safe work belongs in here.
extern "C" void stopServerAndDie(int signal) {
    if (const pid_t pid = runningServer.exchange(0); pid > 0) ::kill(pid, SIGKILL);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The handlers go in once per process and stay after a server has stopped; with the pid at 0 they
// merely pass the signal on.
void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction action {};
            action.sa_handler = stopServerAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(s, &action, nullptr);
        }
    });
}

// A port nobody listens on now: the kernel's pick for a socket bound to port 0.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw LlamaServerError(std::string("no socket for a free port: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Binding makes the kernel choose the port, and getsockname then writes it into address,
    // replacing the 0. The socket is closed on both outcomes before anything is thrown.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok) throw LlamaServerError("could not find a free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

// libcurl may call this several times for one answer, so it appends. Returning anything other than
// the number of bytes offered would make libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The static is initialised on the first call only, even with several threads, and remembers a
// failure: each later call then throws too.
void curlGlobalInit() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) throw LlamaServerError("libcurl could not be initialised");
}

// "exited with status 1" or "was killed by signal 9", for a process reaped with this status.
std::string exitDescription(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

}  // namespace

LlamaServer::Completion parseCompletionAnswer(const std::string& json) {
    Json answer;
    try {
        answer = Json::parse(json);
    } catch (const Json::parse_error&) {
        throw LlamaServerError("the /completion answer is not JSON (" + std::to_string(json.size()) + " bytes)");
    }
    // The order matters: operator[] on a non-const object inserts a missing key, so contains has
    // to be asked first, and the object check comes before both.
    if (!answer.is_object() || !answer.contains("content") || !answer["content"].is_string() ||
        !answer.contains("timings") || !answer["timings"].is_object()) {
        throw LlamaServerError("the /completion answer has no content and timings");
    }
    const Json& timings = answer["timings"];
    LlamaServer::Completion completion;
    completion.content = answer["content"].get<std::string>();
    // Timings that are absent become 0 instead of an error; only content and the timings object
    // are required.
    completion.promptTokensProcessed = timings.value("prompt_n", 0);
    completion.promptTokensCached = timings.value("cache_n", 0);
    completion.predictedTokens = timings.value("predicted_n", 0);
    completion.promptMs = timings.value("prompt_ms", 0.0);
    completion.predictedMs = timings.value("predicted_ms", 0.0);
    return completion;
}

// The first element becomes argv[0] and the path that is executed. The host has to stay the
// address that request() builds its URL from.
std::vector<std::string> LlamaServer::commandLine(const Options& options, int port) {
    std::vector<std::string> args = {
        options.executable.string(),
        "--model",
        options.model.string(),
        "--host",
        "127.0.0.1",
        "--port",
        std::to_string(port),
        "--parallel",
        "1",
        "--cache-reuse",
        std::to_string(options.cacheReuse),
        "--threads",
        std::to_string(options.threads),
        "--threads-batch",
        std::to_string(options.threads),
        "--cache-type-k",
        "f16",
        "--cache-type-v",
        "f16",
        "--flash-attn",
        options.flashAttention,
        "--no-webui",
        // The weights as the engine loads them: without the extra layouts.
        "--no-repack",
    };
    // Zero or less leaves the flag out, and the server then uses its own default: 4096 adds
    // "--ctx-size" and "4096", 0 adds nothing.
    const auto add = [&](const char* flag, int value) {
        if (value <= 0) return;
        args.emplace_back(flag);
        args.push_back(std::to_string(value));
    };
    add("--ctx-size", options.contextSize);
    add("--batch-size", options.batchSize);
    add("--ubatch-size", options.physicalBatch);
    return args;
}

// Returns only once the server has answered /health with 200. On Linux the death signal set in the
// child follows the thread that forked, so the calling thread has to live as long as the server is
// needed.
std::unique_ptr<LlamaServer> LlamaServer::start(const Options& options) {
    // Checked before the fork, because afterwards a missing program would show only as a child
    // that exited with status 127.
    if (::access(options.executable.c_str(), X_OK) != 0) {
        throw LlamaServerError("no llama-server at " + options.executable.string() +
                               " (scripts/bootstrap --bench-tools builds it)");
    }
    curlGlobalInit();
    installSignalHandlers();
    const int port = freeLoopbackPort();
    const std::vector<std::string> args = commandLine(options, port);
    // The pointers lead into the strings of args, which must stay unchanged until the exec. This
    // array and the log path are built before the fork, since the child may not allocate memory.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string log = options.logFile.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) throw LlamaServerError(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come; a changed parent
        // pid reveals that case.
        if (::getppid() != parent) ::_exit(127);
        // The flag closes this descriptor at the exec, while the copies made by dup2 stay open, so
        // the server's output goes on into the log.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // From here on an interrupt of the benchmark kills the child as well. The unique_ptr below
    // covers the exceptions: leaving the loop by a throw destroys it, which stops the server.
    runningServer.store(pid);
    std::unique_ptr<LlamaServer> server(new LlamaServer(pid, port));

    const auto deadline = std::chrono::steady_clock::now() + options.healthTimeout;
    while (true) {
        int status = 0;
        // A match means the child has ended and is now reaped. Its pid may be reused by the
        // kernel, so both holders forget it before the throw; otherwise the destructor could
        // signal an unrelated process.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            server->pid_ = 0;
            runningServer.store(0);
            throw LlamaServerError("llama-server " + exitDescription(status) + " before answering /health (see " + log +
                                   ")");
        }
        long code = 0;
        try {
            server->request("/health", nullptr, code);
        } catch (const LlamaServerError&) {
            code = 0;  // not listening yet
        }
        if (code == 200) return server;
        // Checked after the request, so even a timeout of zero gets one attempt. Any answer other
        // than 200 counts as not ready and is asked again.
        if (std::chrono::steady_clock::now() >= deadline) {
            throw LlamaServerError("llama-server did not answer /health within " +
                                   std::to_string(options.healthTimeout.count()) + " s (see " + log + ")");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

LlamaServer::LlamaServer(pid_t pid, int port) : pid_(pid), port_(port), curl_(curl_easy_init()) {
    if (!curl_) {
        // The destructor does not run for a constructor that throws, so the child has to be
        // stopped here.
        stop();
        throw LlamaServerError("libcurl gave no handle");
    }
}

LlamaServer::~LlamaServer() {
    stop();
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// A null body makes a GET, any other a POST. A failed transfer throws and leaves status untouched,
// whereas an HTTP error status is no exception here: the caller has to look at it.
std::string LlamaServer::request(const std::string& path, const std::string* body, long& status) {
    CURL* curl = static_cast<CURL*>(curl_);
    // Drops the options of the request before, among them pointers to a body and an answer that no
    // longer exist.
    curl_easy_reset(curl);
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Loopback only: never through a proxy from the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_slist* headers = nullptr;
    if (body) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps the pointer and does not copy the bytes, so the body must outlive the
        // transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    const CURLcode result = curl_easy_perform(curl);
    // Freed before the result is looked at, so a failed transfer does not leak the list; a null
    // list is allowed.
    curl_slist_free_all(headers);
    if (result != CURLE_OK) throw LlamaServerError(std::string("request failed: ") + curl_easy_strerror(result));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return answer;
}

// Temperature 0 with top_k 1 makes the answer greedy, and without streaming it arrives as the
// single JSON object the parser expects. The prompt has to be valid UTF-8, because dump throws on
// other bytes.
LlamaServer::Completion LlamaServer::complete(const std::string& prompt, int predict) {
    const Json body = {
        {"prompt", prompt}, {"n_predict", predict}, {"cache_prompt", true},
        {"stream", false},  {"temperature", 0.0},   {"top_k", 1},
    };
    const std::string text = body.dump();
    long status = 0;
    const std::string answer = request("/completion", &text, status);
    if (status != 200) throw LlamaServerError("/completion answered HTTP " + std::to_string(status));
    return parseCompletionAnswer(answer);
}

// User plus system time of the server process since its start, so a caller measures by subtracting
// two readings. The result is zero when there is no process or its entry cannot be read.
std::chrono::nanoseconds LlamaServer::cpuTime() const {
    if (pid_ <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // State is field 3; user and system time are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return {};
    // Multiplying first keeps fractions of a second: 250 user and 50 system ticks at 100 per
    // second give 3,000,000,000 ns. The resolution is one tick.
    return std::chrono::nanoseconds((utime + stime) * 1'000'000'000ULL / static_cast<unsigned long long>(ticks));
}

// Can be called again without effect, since the pid is cleared before any signal is sent.
void LlamaServer::stop() {
    const pid_t pid = pid_;
    if (pid <= 0) return;
    pid_ = 0;
    pid_t expected = pid;
    // Clears the slot only if it still holds this pid, so a server started later is not forgotten.
    // This comes before the reaping, so the signal handler cannot hit a reused pid.
    runningServer.compare_exchange_strong(expected, 0);
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // Zero means still running; the pid once reaped, or -1 on an error, ends the loop. After ten
    // seconds SIGKILL follows, which a process cannot ignore, and the blocking wait then collects
    // it.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace quillet::bench
