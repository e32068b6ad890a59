// The model download task against a real server on the loopback address (and, for the TLS
// fallback, the scripted network): what replaces a model file, and what leaves the old one.
#include "models/download_and_rename_task.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "models/model_download_test_support.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace {

// The paths this test process asks the disk to flush, in order, while a test records them:
// fsync is taken over for the whole test program and passed on to the kernel unchanged.
std::mutex syncedLock;
// Null means nothing is being recorded. Otherwise it points into the one live SyncRecording, so it
// may be read or written only under syncedLock. There is room for a single recording at a time: a
// second would take over the pointer, and whichever ended first would clear it for both.
std::vector<std::string>* syncedPaths = nullptr;

}  // namespace

// Defining the C library's symbol with C linkage in the test program makes the code under test
// call this one, with no hook of its own. Any thread may enter it, recording or not.
extern "C" int fsync(int fd) {
    {
        // The lock covers only the bookkeeping. The inner block ends before the system call, so a
        // slow flush on one thread does not hold up another's.
        const std::lock_guard<std::mutex> lock(syncedLock);
        if (syncedPaths) {
            char target[PATH_MAX];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            // The kernel's link for a descriptor shows the name the file has now, and it follows
            // renames. The recorded path therefore tells whether the flush came before or after
            // the rename. readlink adds no terminating zero, so the string is built from the
            // returned length; a failure is recorded as "?" so that the flush still counts in the
            // order.
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            syncedPaths->push_back(length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?");
        }
    }
    // Going straight to the kernel avoids calling this function again without end. The caller
    // still gets the usual result, with -1 and errno on failure.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Records the flushed paths while it lives.
class SyncRecording {
public:
    SyncRecording() {
        const std::lock_guard<std::mutex> lock(syncedLock);
        syncedPaths = &paths_;
    }
    // The destructor body runs before paths_ is destroyed, so once the pointer is cleared under
    // the lock no other thread's fsync can append to a dead vector.
    ~SyncRecording() {
        const std::lock_guard<std::mutex> lock(syncedLock);
        syncedPaths = nullptr;
    }
    // Returns a copy, because another thread may append while the caller walks the list.
    std::vector<std::string> paths() const {
        const std::lock_guard<std::mutex> lock(syncedLock);
        return paths_;
    }

private:
    std::vector<std::string> paths_;
};
using testing::folderContents;

// What a task's handler reported. Tests share it with the handler through a shared_ptr, so a late
// call still finds it alive. The count is kept beside the error because a second report would
// otherwise pass unseen.
struct Ending {
    int calls = 0;
    std::optional<NSError> error;
};

// Runs the task over the curl transport against a local HTTP server. A test registers a path with
// serve() or on the server directly, then starts a task on it and turns the runtime until the
// handler has been called. The order matters, since the transfer starts as soon as the task is
// made.
class DownloadAndRenameTaskTest : public sim::SimTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isBound());
        // The preference belongs to the process and would otherwise carry over from whichever test
        // ran before.
        DownloadAndRenameTask::setPreferConstrainedTLS(false);
        // The temporary stream closes at the end of the statement, so the old content is on file
        // before any transfer starts.
        std::ofstream(destination) << "old model";
        model = testing::makeGGUF(folder.path() / "scratch", 4096);
    }
    void TearDown() override {
        // Released first, so that a provider still blocked in holdUntilReleased() can return
        // before the server is torn down.
        server.release();
        DownloadAndRenameTask::setPreferConstrainedTLS(false);
        DownloadAndRenameTask::setRequestTimeoutInterval(std::nullopt);
    }

    // Serves body in pieces; `declaredLength` (when set) is the Content-Length sent, and
    // the connection closes after `sendBytes` of the body.
    void serve(const std::string& path, std::string body, int status = 200, bool withLength = true,
               httplib::Headers headers = {}, std::optional<std::size_t> sendBytes = std::nullopt) {
        // The route outlives this call and is used on the server's side later, so the body is
        // shared with it and the other arguments are copied into it.
        auto shared = std::make_shared<std::string>(std::move(body));
        // Without sendBytes the limit is the whole body. With model.size() / 2 the provider stops
        // halfway.
        const std::size_t limit = sendBytes.value_or(shared->size());
        server.server().Get(path, [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            for (const auto& [name, value] : headers) response.set_header(name, value);
            auto provide = [shared, limit](std::size_t offset, httplib::DataSink& sink) {
                // At the limit there are two endings. A whole body is finished with done(), which
                // the chunked form needs to send its last chunk; a shortened one returns false,
                // which makes the server drop the connection.
                if (offset >= limit) {
                    if (limit == shared->size()) sink.done();
                    return limit == shared->size();
                }
                // At most 1000 bytes go out per call, so a 2500-byte body takes three calls: 1000,
                // 1000 and 500. Several pieces give the client progress to report between the
                // start and the end.
                return sink.write(shared->data() + offset, std::min<std::size_t>(1000, limit - offset));
            };
            if (withLength) {
                // The declared length is the full body's even when the limit is lower. That
                // mismatch is what makes a shortened body a broken transfer and not just a smaller
                // file.
                response.set_content_provider(shared->size(), "application/octet-stream",
                                              [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                  return provide(offset, sink);
                                              });
            } else {
                // Chunked encoding carries no Content-Length, so the client cannot know the total
                // before the end.
                response.set_chunked_content_provider("application/octet-stream", provide);
            }
        });
    }

    // The handler holds only the ending, not the task, so the returned pointer decides the task's
    // life. The caller must keep it, as dropping it cancels the transfer. The text must parse as a
    // URL, since the result is dereferenced unchecked.
    std::shared_ptr<DownloadAndRenameTask> start(const std::string& url, std::shared_ptr<Ending> ending) {
        return DownloadAndRenameTask::make(*URL::string(url), destination,
                                           [ending](DownloadAndRenameTask&, const std::optional<NSError>& error) {
                                               ++ending->calls;
                                               ending->error = error;
                                           });
    }
    // The local pointer keeps the task alive through both waits. If the handler is not called
    // within 20 seconds, the failure is noted and an ending with zero calls comes back, so callers
    // assert on the error before reading it.
    std::shared_ptr<Ending> run(const std::string& url, std::shared_ptr<DownloadAndRenameTask>* keep = nullptr) {
        auto ending = std::make_shared<Ending>();
        auto task = start(url, ending);
        EXPECT_TRUE(runtime.runUntil([&] { return ending->calls > 0; }, 20s));
        // The condition is never true, so the runtime turns for the full 20 ms and a second report
        // would raise the count.
        runtime.runUntil([] { return false; }, 20ms);  // nothing more arrives
        if (keep) *keep = task;
        return ending;
    }

    testing::LoopbackServer server;
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    testing::TempDir folder;
    // Built from folder, which must therefore stay declared above it.
    std::filesystem::path destination = folder.path() / "model.gguf";
    std::string model;
};

// The same model goes through four answers that must all be accepted: with and without a length,
// and with a matching digest in either header.
TEST_F(DownloadAndRenameTaskTest, AWholeModelReplacesTheOldFileWithProgressToOne) {
    const std::string digest = "sha-256=:" + testing::sha256Base64(model) + ":";
    struct Case {
        const char* name;
        bool withLength;
        httplib::Headers headers;
    };
    const Case cases[] = {
        {"with a length", true, {}},
        {"without a length", false, {}},
        {"with a matching Repr-Digest", true, {{"Repr-Digest", digest}}},
        {"with a matching Content-Digest among others", false, {{"Content-Digest", "md5=:AAAA:, " + digest}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has already put the new model here. Without the reset, the content check
        // would pass even if nothing was replaced.
        std::ofstream(destination) << "old model";
        const std::string path = "/file" + std::to_string(index++);
        serve(path, model, 200, c.withLength, c.headers);
        auto ending = std::make_shared<Ending>();
        auto task = start(server.url(path), ending);
        std::vector<double> fractions;
        std::vector<std::int64_t> totals;
        // The observer captures these locals by reference, so it is declared after them and is
        // destroyed first.
        auto observation = task->progress->observe("fractionCompleted", [&](const std::string&) {
            fractions.push_back(task->progress->fractionCompleted());
            totals.push_back(task->progress->totalUnitCount());
        });
        ASSERT_TRUE(runtime.runUntil([&] { return ending->calls > 0; }, 20s));
        // The message is evaluated only when the expectation fails, which is when there is an
        // error to dereference.
        EXPECT_FALSE(ending->error) << ending->error->localizedDescription();
        EXPECT_EQ(ending->calls, 1);
        // The whole folder is compared and not just the destination, so a temporary file left
        // beside the model would fail as well.
        EXPECT_EQ(folderContents(folder.path()), (std::map<std::string, std::string>{{"model.gguf", model}}));
        ASSERT_FALSE(fractions.empty());
        // Equal neighbours are allowed, but the fraction may not go back.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
        if (c.withLength) {
            EXPECT_EQ(task->progress->totalUnitCount(), static_cast<std::int64_t>(model.size()));
        } else {
            // Nothing known until the end, then one of one.
            EXPECT_EQ(task->progress->totalUnitCount(), 1);
            // The first change of the fraction already sees a total of 1, so no earlier step was
            // reported against a made-up total.
            EXPECT_EQ(totals.front(), 1);
        }
        // The byte count comes from the transfer and not from progress, so it is the real size
        // even where progress ends at 1 of 1.
        EXPECT_EQ(task->countOfBytesReceived(), static_cast<std::int64_t>(model.size()));
    }
}

// The checksum is sent only with the 302 and not with the final answer from /blob, so the test
// passes only if the headers of redirects are checked too.
TEST_F(DownloadAndRenameTaskTest, TheRedirectsLinkedEtagIsChecked) {
    serve("/blob", model);
    for (const bool matching : {true, false}) {
        SCOPED_TRACE(matching ? "matching" : "not matching");
        // The wrong value still has 64 hex digits. A shorter one would be taken for a plain ETag
        // and ignored, and the download would succeed.
        const std::string etag = matching ? testing::sha256Hex(model) : std::string(64, 'a');
        // The tag is captured by value because it ends with this turn of the loop, while the route
        // stays registered.
        server.server().Get(matching ? "/good" : "/bad", [&, etag](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            r.set_header("Location", server.url("/blob"));
            r.set_header("X-Linked-Etag", "\"" + etag + "\"");
        });
        std::ofstream(destination) << "old model";
        const auto ending = run(server.url(matching ? "/good" : "/bad"));
        if (matching) {
            EXPECT_FALSE(ending->error);
            EXPECT_EQ(folderContents(folder.path()).at("model.gguf"), model);
        } else {
            ASSERT_TRUE(ending->error);
            EXPECT_EQ(ending->error->code(), DownloadAndRenameTask::checksumMismatch);
            EXPECT_EQ(ending->error->localizedDescription(),
                      "the downloaded file does not match the server's checksum");
            EXPECT_EQ(folderContents(folder.path()).at("model.gguf"), "old model");
        }
    }
}

// Each case sets up one bad answer and names the error it must give. The shared checks then ask
// for a single report and an unchanged folder.
TEST_F(DownloadAndRenameTaskTest, EveryBadAnswerKeepsTheOldModelAndLeavesNothingBehind) {
    // Sent with its own, shorter length, this file passes the length check, so only the check of
    // the model's structure can refuse it.
    const std::string cutModel = model.substr(0, model.size() - 100);
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> setUp;
        std::string domain;
        std::int64_t code;
        std::string inText;
    };
    // Half a second lets the stalled case time out well within the 20 seconds that run() waits.
    // New transfers read the setting, so it comes before any task is made.
    DownloadAndRenameTask::setRequestTimeoutInterval(0.5);
    const Case cases[] = {
        {"206", [&](const std::string& p) { serve(p, model, 206); }, NSURLErrorDomain, URLError::badServerResponse,
         "(HTTP 206)"},
        {"304", [&](const std::string& p) { serve(p, "", 304); }, NSURLErrorDomain, URLError::badServerResponse,
         "(HTTP 304)"},
        {"404", [&](const std::string& p) { serve(p, "no", 404); }, NSURLErrorDomain, URLError::badServerResponse,
         "(HTTP 404)"},
        {"500", [&](const std::string& p) { serve(p, "oops", 500); }, NSURLErrorDomain, URLError::badServerResponse,
         "(HTTP 500)"},
        {"a body cut short", [&](const std::string& p) { serve(p, model, 200, true, {}, model.size() / 2); },
         NSURLErrorDomain, URLError::networkConnectionLost, ""},
        {"an HTML page", [&](const std::string& p) { serve(p, "<html><body>Sign in</body></html>"); },
         ModelDownloadErrorDomain, DownloadAndRenameTask::incompleteModelFile, "not a complete model file"},
        {"a model cut in its tensor data, served whole", [&](const std::string& p) { serve(p, cutModel); },
         ModelDownloadErrorDomain, DownloadAndRenameTask::incompleteModelFile, "not a complete model file"},
        {"a digest that does not match",
         [&](const std::string& p) {
             // The body is the good model and the digest is well formed, so the mismatch alone can
             // cause the refusal.
             serve(p, model, 200, true, {{"Repr-Digest", "sha-256=:" + testing::sha256Base64("other") + ":"}});
         },
         ModelDownloadErrorDomain, DownloadAndRenameTask::checksumMismatch, "checksum"},
        // The checksum decides before the file is ever parsed as a model.
        {"an HTML page whose digest does not match",
         [&](const std::string& p) {
             serve(p, "<html><body>Sign in</body></html>", 200, true,
                   {{"Repr-Digest", "sha-256=:" + testing::sha256Base64("other") + ":"}});
         },
         ModelDownloadErrorDomain, DownloadAndRenameTask::checksumMismatch, "checksum"},
        {"a redirect to an address in the clear",
         [&](const std::string& p) {
             server.server().Get(p, [](const httplib::Request&, httplib::Response& r) {
                 r.status = 302;
                 // The .example ending is reserved and has no real host. The expected code is
                 // unsupportedURL and not a failed lookup, so the address is refused before it is
                 // contacted.
                 r.set_header("Location", "http://models.example/file.gguf");
             });
         },
         NSURLErrorDomain, URLError::unsupportedURL, ""},
        {"a stalled transfer",
         [&](const std::string& p) {
             server.server().Get(p, [&](const httplib::Request&, httplib::Response& r) {
                 r.set_chunked_content_provider("application/octet-stream",
                                                [&](std::size_t offset, httplib::DataSink& sink) {
                                                    // The first call sends four bytes and the next
                                                    // blocks, so the connection stays open but silent
                                                    // and the idle time-out has to end it. The provider
                                                    // stays blocked until TearDown releases the server.
                                                    if (offset > 0) server.holdUntilReleased();
                                                    return offset == 0 ? sink.write("GGUF", 4) : false;
                                                });
             });
         },
         NSURLErrorDomain, URLError::timedOut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own: the server answers with the first handler registered for one.
        const std::string path = "/case" + std::to_string(&c - cases);
        c.setUp(path);
        // A snapshot for each case puts the blame on the case that changed the folder, although
        // the old model is not written again between cases.
        const auto before = folderContents(folder.path());
        const auto ending = run(server.url(path));
        ASSERT_TRUE(ending->error);
        EXPECT_EQ(ending->calls, 1);
        EXPECT_EQ(ending->error->domain(), c.domain);
        EXPECT_EQ(ending->error->code(), c.code);
        EXPECT_NE(ending->error->localizedDescription().find(c.inText), std::string::npos)
            << ending->error->localizedDescription();
        EXPECT_EQ(folderContents(folder.path()), before);
    }
}

// A crash right after the rename must find the new model whole under its name, and the name
// itself on the disk: the file is flushed under its hidden name, then renamed, then the folder
// is flushed.
TEST_F(DownloadAndRenameTaskTest, TheFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
    const std::filesystem::path received = folder.path() / "received";
    std::ofstream(received, std::ios::binary) << model;
    // The recorded paths come from the kernel with symbolic links resolved. The folder's path is
    // resolved too, or nothing would match where the temporary folder is reached through a link.
    const std::string where = std::filesystem::canonical(folder.path()).string();
    std::vector<std::string> synced;
    {
        // The recording covers just the move, so flushes made while the test prepares its files
        // are left out.
        const SyncRecording recording;
        ASSERT_FALSE(DownloadAndRenameTask::moveIntoPlace(received, destination));
        // Only this folder's: another part of the program may flush its own files meanwhile.
        for (const auto& path : recording.paths())
            if (path.starts_with(where)) synced.push_back(path);
    }
    // Both content and order count. A flush made after the rename would appear as model.gguf and
    // not under the hidden name, and the bare folder path stands for the flush of the folder
    // itself.
    EXPECT_EQ(synced, (std::vector<std::string>{where + "/.model.gguf.part", where}));
    // The received file was moved and not copied, so neither it nor the hidden name is left.
    EXPECT_EQ(folderContents(folder.path()), (std::map<std::string, std::string>{{"model.gguf", model}}));
}

// The download itself is good and only the last step can fail. The error must therefore come from
// the POSIX domain, and the model in the existing folder stays untouched.
TEST_F(DownloadAndRenameTaskTest, AFolderThatCannotTakeTheFileKeepsItsModel) {
    serve("/f", model);
    // The destination's folder is gone: the file cannot be put there.
    const std::filesystem::path missing = folder.path() / "gone" / "model.gguf";
    auto ending = std::make_shared<Ending>();
    // Made directly because start() always uses the fixture's destination.
    auto task = DownloadAndRenameTask::make(*URL::string(server.url("/f")), missing,
                                            [ending](DownloadAndRenameTask&, const std::optional<NSError>& error) {
                                                ++ending->calls;
                                                ending->error = error;
                                            });
    ASSERT_TRUE(runtime.runUntil([&] { return ending->calls > 0; }, 20s));
    ASSERT_TRUE(ending->error);
    EXPECT_EQ(ending->error->domain(), NSPOSIXErrorDomain);
    EXPECT_EQ(folderContents(folder.path()), (std::map<std::string, std::string>{{"model.gguf", "old model"}}));
}

TEST_F(DownloadAndRenameTaskTest, ReleasingTheTaskCancelsItWithoutCallingTheHandler) {
    server.server().Get("/held", [&](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset > 0) server.holdUntilReleased();
            return offset == 0 ? sink.write("GGUF", 4) : false;
        });
    });
    auto ending = std::make_shared<Ending>();
    auto task = start(server.url("/held"), ending);
    // Waiting for the first bytes makes sure the release falls in the middle of a transfer and not
    // before it began.
    ASSERT_TRUE(runtime.runUntil([&] { return task->countOfBytesReceived() > 0; }, 20s));
    // The handler holds no reference to the task, so this one going away is what cancels the
    // transfer.
    task.reset();
    // Two waits cover two moments: first while the server still holds the connection, then after
    // the release, when the connection ends. Neither may lead to a call.
    runtime.runUntil([] { return false; }, 100ms);
    server.release();
    runtime.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(ending->calls, 0);
    EXPECT_EQ(folderContents(folder.path()), (std::map<std::string, std::string>{{"model.gguf", "old model"}}));
}

// The TLS fallback on the scripted network.
class DownloadTLSFallbackTest : public sim::SimTest {
protected:
    void SetUp() override {
        DownloadAndRenameTask::setPreferConstrainedTLS(false);
        model = testing::makeGGUF(folder.path() / "scratch", 256);
    }
    void TearDown() override { DownloadAndRenameTask::setPreferConstrainedTLS(false); }

    // The pointer must not be null. It keeps the task alive while the runtime turns and lets the
    // test ask afterwards which session was used.
    std::shared_ptr<Ending> run(std::shared_ptr<DownloadAndRenameTask>* keep) {
        auto ending = std::make_shared<Ending>();
        *keep = DownloadAndRenameTask::make(*URL::string(kURL), folder.path() / "m.gguf",
                                            [ending](DownloadAndRenameTask&, const std::optional<NSError>& error) {
                                                ++ending->calls;
                                                ending->error = error;
                                            });
        // Scripted answers need no waiting on a real network, so the runtime can turn until no
        // work is left, with no deadline.
        runtime.runUntilIdle();
        return ending;
    }

    static constexpr const char* kURL = "https://models.example/m.gguf";
    testing::TempDir folder;
    std::string model;
};

// The first request takes the one-time failure and the retry takes the standing answer, so two
// requests and one successful report are expected.
TEST_F(DownloadTLSFallbackTest, AHandshakeFailureIsRetriedOnceAndTheCappedSessionIsKept) {
    sim.network().respondOnce("https://models.example/*",
                              sim::ScriptedTransport::Response::failure(URLError::secureConnectionFailed));
    sim.network().respond("https://models.example/*", sim::ScriptedTransport::Response::text(200, model));
    std::shared_ptr<DownloadAndRenameTask> first;
    auto ending = run(&first);
    EXPECT_EQ(ending->calls, 1);
    EXPECT_FALSE(ending->error);
    EXPECT_TRUE(first->didFallBackToConstrainedTLS());
    EXPECT_EQ(sim.network().requests().size(), 2u);
    EXPECT_TRUE(DownloadAndRenameTask::preferConstrainedTLS());

    // Later tasks start capped, and a handshake failure there is not retried.
    sim.network().clearRequests();
    sim.network().respondOnce("https://models.example/*",
                              sim::ScriptedTransport::Response::failure(URLError::secureConnectionFailed));
    std::shared_ptr<DownloadAndRenameTask> second;
    ending = run(&second);
    // True although nothing was retried: the flag also holds for a task that started on the capped
    // session.
    EXPECT_TRUE(second->didFallBackToConstrainedTLS());
    ASSERT_TRUE(ending->error);
    EXPECT_EQ(ending->error->code(), URLError::secureConnectionFailed);
    // The standing good answer is still registered, so a second attempt would have succeeded. One
    // request and an error show that none was made.
    EXPECT_EQ(sim.network().requests().size(), 1u);
}

TEST_F(DownloadTLSFallbackTest, AHandshakeFailureAfterSomeBytesIsNotRetried) {
    sim::ScriptedTransport::Response cut;
    // One hundred bytes arrive with no delay, and then the transfer fails with the same code that
    // would earn a retry had nothing been received.
    cut.body.push_back({Duration{}, Bytes(model.begin(), model.begin() + 100)});
    cut.error = URLError::secureConnectionFailed;
    sim.network().respondOnce("https://models.example/*", cut);
    // Ready for a retry that must not come. If one did, the test would see a success and two
    // requests.
    sim.network().respond("https://models.example/*", sim::ScriptedTransport::Response::text(200, model));
    std::shared_ptr<DownloadAndRenameTask> task;
    auto ending = run(&task);
    EXPECT_EQ(ending->calls, 1);
    ASSERT_TRUE(ending->error);
    EXPECT_EQ(ending->error->code(), URLError::secureConnectionFailed);
    EXPECT_EQ(sim.network().requests().size(), 1u);
    EXPECT_FALSE(task->didFallBackToConstrainedTLS());
    // Only a success over the capped session sets the preference, and this task never used that
    // session.
    EXPECT_FALSE(DownloadAndRenameTask::preferConstrainedTLS());
    EXPECT_EQ(task->countOfBytesReceived(), 100);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "m.gguf"));
}

TEST_F(DownloadTLSFallbackTest, OnlyAHandshakeFailureBeforeAnyByteCounts) {
    struct Case {
        std::string domain;
        std::int64_t code;
        std::int64_t bytes;
        bool handshake;
    };
    // The first row meets all three conditions, and each later row breaks exactly one: a byte
    // received, another code, another domain. The last keeps the same number to show that a code
    // counts only within its own domain.
    const Case cases[] = {
        {NSURLErrorDomain, URLError::secureConnectionFailed, 0, true},
        {NSURLErrorDomain, URLError::secureConnectionFailed, 1, false},
        {NSURLErrorDomain, URLError::timedOut, 0, false},
        {NSPOSIXErrorDomain, URLError::secureConnectionFailed, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadAndRenameTask::isHandshakeFailure(NSError(c.domain, c.code, "x"), c.bytes), c.handshake)
            << c.domain << " " << c.code << " " << c.bytes;
    }
}

// The same digest is written in hex and in base64, so every accepted header form must come back as
// the same lower-case hex. Malformed values give none and not an error.
TEST(DownloadDigestTest, DeclaredDigestsAreReadFromEachForm) {
    const std::string hex = testing::sha256Hex("abc");
    const std::string b64 = testing::sha256Base64("abc");
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::optional<std::string> expected;
    };
    // The second row mixes the case of both the header name and the algorithm and puts another
    // digest first, so the match must ignore case and look through the list. The fourth has a
    // weak-tag prefix and capital digits, which must come back in lower case.
    const Case cases[] = {
        {{{"Repr-Digest", "sha-256=:" + b64 + ":"}}, hex},
        {{{"content-digest", "sha-512=:AAAA:, SHA-256=:" + b64 + ":"}}, hex},
        {{{"X-Linked-Etag", "\"" + hex + "\""}}, hex},
        {{{"X-Linked-Etag", "W/\"" + std::string(64, 'F') + "\""}}, std::string(64, 'f')},
        {{{"X-Linked-Etag", "\"abc123\""}}, std::nullopt},        // a plain ETag, no digest
        {{{"Repr-Digest", "sha-256=:bm90MzI=:"}}, std::nullopt},  // not 32 bytes
        {{{"Repr-Digest", "sha-256=" + b64}}, std::nullopt},      // not a byte sequence
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        HTTPHeaderFields headers;
        for (const auto& [name, value] : c.fields) headers.add(name, value);
        // The last case has no fields, so the message must not index into the list without asking
        // first.
        EXPECT_EQ(DownloadAndRenameTask::declaredSHA256(headers), c.expected)
            << (c.fields.empty() ? "" : c.fields[0].second);
    }
}

}  // namespace
}  // namespace quillet
