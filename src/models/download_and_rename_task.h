// DownloadAndRenameTask: fetches one model file and puts it in place under its local name,
// reporting once through its handler. Only a 200 answer whose file matches a SHA-256 the
// server declared (checked before the file is parsed) and is a whole GGUF model replaces what
// was there, through a hidden ".part" file flushed and renamed over the destination, so the
// folder holds the old file or the new one. A handshake failure before any byte is retried
// once over a session capped at TLS 1.2, which the process then prefers. Releasing the task
// cancels it without a call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "models/model_download_task.h"
#include "platform/net/url.h"
#include "platform/net/url_session.h"
#include "platform/net/url_session_download_task.h"
#include "platform/ns_error.h"
#include "platform/system/progress.h"

namespace quillet {

// The domain of the file checks' errors.
inline constexpr const char ModelDownloadErrorDomain[] = "ModelDownloadErrorDomain";

class DownloadAndRenameTask final : public ModelDownloadTask,
                                    public URLSessionDownloadDelegate,
                                    public std::enable_shared_from_this<DownloadAndRenameTask> {
public:
    enum CheckCode : std::int64_t { incompleteModelFile = 1, checksumMismatch = 2 };
    using CompletionHandler = std::function<void(DownloadAndRenameTask& task, const std::optional<NSError>& error)>;

    // Starts the transfer at once; the handler runs on the sessions' delegate queue.
    static std::shared_ptr<DownloadAndRenameTask> make(URL remoteURL, std::filesystem::path localURL,
                                                       CompletionHandler completionHandler);
    ~DownloadAndRenameTask() override;
    double fractionCompleted() const override { return progress->fractionCompleted(); }

    const URL remoteURL;
    const std::filesystem::path localURL;
    const Date startDate;
    // Discrete, total 0 until the response gives a length; 1 of 1 at a success without one.
    const std::shared_ptr<Progress> progress;

    // Of the transfer in use (after a fallback, the retried one).
    std::int64_t countOfBytesReceived() const;
    bool didFallBackToConstrainedTLS() const;

    void didWriteData(URLSessionDownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpectedToWrite) override;
    void didFinishDownloadingTo(URLSessionDownloadTask& task, const std::filesystem::path& location) override;
    void didCompleteWithError(URLSessionDownloadTask& task, const std::optional<URLError>& error) override;

    static bool isHandshakeFailure(const NSError& error, std::int64_t bytesReceived);
    // Whether new tasks start on the capped session; set after a success over it.
    static bool preferConstrainedTLS();
    static void setPreferConstrainedTLS(bool prefer);
    // The idle time-out of new transfers, seconds; none: the session's.
    static void setRequestTimeoutInterval(std::optional<double> seconds);
    static URLSession& defaultSession();
    static URLSession& constrainedTLSSession();

    // The checks on a received file, given the final response and the headers of the
    // redirects before it and the body's SHA-256: the length, the declared checksum, then
    // the model's structure. None when the file may go in place.
    static std::optional<NSError> checkDownloadedFile(const std::filesystem::path& file,
                                                      const HTTPURLResponse& response,
                                                      const std::vector<HTTPHeaderFields>& redirectHeaders,
                                                      const std::optional<std::string>& sha256Hex);
    // The SHA-256 (lower-case hex) a response declares: Repr-Digest or Content-Digest
    // "sha-256=:base64:", or a 64-hex-digit X-Linked-Etag.
    static std::optional<std::string> declaredSHA256(const HTTPHeaderFields& headers);
    // Moves a finished file over the destination through a hidden ".part" name beside it: the
    // file is flushed to the disk before the rename and the folder after it.
    static std::optional<NSError> moveIntoPlace(const std::filesystem::path& file,
                                                const std::filesystem::path& destination);

private:
    DownloadAndRenameTask(URL remote, std::filesystem::path local, CompletionHandler handler);
    void startTransfer(bool constrained);
    void retryOverConstrainedTLS();
    void finishDownload(URLSessionDownloadTask& task, const std::filesystem::path& location);
    void completeTask(URLSessionDownloadTask& task, const std::optional<URLError>& error);
    void callHandler(const std::optional<NSError>& error);
    bool isCurrent(const URLSessionDownloadTask& task) const;

    mutable std::mutex stateLock_;
    std::shared_ptr<URLSessionDownloadTask> lockedTask_;
    bool lockedDidFallBackToConstrainedTLS_ = false;
    // Set once the end was reported (the finish callback, then no more).
    bool reported_ = false;
    std::mutex handlerLock_;
    CompletionHandler completionHandler_;
};

}  // namespace quillet
