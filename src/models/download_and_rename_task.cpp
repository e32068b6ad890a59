/*
 * Downloads a model file over HTTP, checks it, moves it to its final path and reports the outcome
 * through a completion handler that runs at most once. A transfer starts as soon as a task is
 * made, and the session's callbacks arrive on one serial queue shared by both sessions. A finished
 * file goes through status, length, checksum and GGUF checks before the move. A failed TLS
 * handshake instead starts a second transfer capped at TLS 1.2, and a success there makes later
 * downloads begin that way. One lock guards the transfer state, another the handler, and a third
 * the process-wide settings.
 */
#include "models/download_and_rename_task.h"

#include <fcntl.h>
#include <gguf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/base64.h"
#include "foundation/codecs/hex.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/executor.h"

namespace quillet {

namespace {

// Guards both process-wide settings below, the TLS preference and the request timeout; take it
// before touching either reference.
std::mutex& preferLock() {
    static std::mutex lock;
    return lock;
}
bool& preferFlag() {
    static bool prefer = false;
    return prefer;
}
std::optional<double>& requestTimeout() {
    static std::optional<double> seconds;
    return seconds;
}

// The delegate callbacks of every model download run here, one at a time and in order.
const std::shared_ptr<const Executor>& delegateQueue() {
    // Held through a pointer that is never deleted, so no static destructor tears the queue down
    // at exit while a callback may still need it.
    static const auto* const queue =
        new std::shared_ptr<const Executor>(std::make_shared<SerialExecutor>("DownloadAndRenameTask.delegate"));
    return *queue;
}

NSError fileSystemError(const std::error_code& error, std::string_view what) {
    return NSError(NSPOSIXErrorDomain, error.value(), std::string(what) + ": " + error.message());
}

NSError incompleteModel() {
    return NSError(ModelDownloadErrorDomain, DownloadAndRenameTask::incompleteModelFile,
                   "the downloaded file is not a complete model file");
}

// Gives nullopt for a missing, empty or non-numeric header, for example "12a", and the caller then
// skips the length check.
std::optional<std::int64_t> contentLength(const HTTPURLResponse& response) {
    const auto text = response.value("Content-Length");
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The cap is tested after each digit, so the value is at most 2^52 before the next
        // multiplication by ten and cannot overflow 64 bits.
        if (value > (std::int64_t{1} << 52)) return std::nullopt;
    }
    return value;
}

// Whether the file is a GGUF model whose header parses and whose tensor data lies within it.
bool isWholeGGUF(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return false;
    gguf_init_params params{};
    // With no_alloc and a null ctx only the metadata is parsed; the tensor data, which can be
    // gigabytes, is not loaded.
    params.no_alloc = true;
    params.ctx = nullptr;
    gguf_context* context = gguf_init_from_file(file.c_str(), params);
    if (!context) return false;
    bool whole = true;
    const std::uint64_t data = gguf_get_data_offset(context);
    const std::int64_t count = gguf_get_n_tensors(context);
    if (data > size) whole = false;
    for (std::int64_t i = 0; whole && i < count; ++i) {
        // Tensor offsets count from the start of the data section, hence the added base. With data
        // at 4096, a tensor at offset 1024 of 512 bytes ends at 5632, so a 5000-byte file is cut
        // short.
        const std::uint64_t end = data + gguf_get_tensor_offset(context, i) + gguf_get_tensor_size(context, i);
        if (end > size) whole = false;
    }
    gguf_free(context);
    return whole;
}

// Flushes a file's data, or a folder's entries, to the disk.
std::error_code syncToDisk(const std::filesystem::path& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return {errno, std::generic_category()};
    const int synced = ::fsync(fd);
    // Saved at once, since close may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (synced != 0) return {saved, std::generic_category()};
    return {};
}

// Copies across file systems, flushing before the copy counts.
std::error_code copyAndSync(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    // Overwriting lets a part file left by an interrupted earlier attempt be replaced instead of
    // failing the copy.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return error;
    return syncToDisk(to, false);
}

}  // namespace

DownloadAndRenameTask::DownloadAndRenameTask(URL remote, std::filesystem::path local, CompletionHandler handler)
    : remoteURL(std::move(remote)),
      localURL(std::move(local)),
      startDate(Date::now()),
      progress(Progress::discreteProgress(0)),
      completionHandler_(std::move(handler)) {}

std::shared_ptr<DownloadAndRenameTask> DownloadAndRenameTask::make(URL remoteURL, std::filesystem::path localURL,
                                                                   CompletionHandler completionHandler) {
    std::shared_ptr<DownloadAndRenameTask> task(
        new DownloadAndRenameTask(std::move(remoteURL), std::move(localURL), std::move(completionHandler)));
    // Started here and not in the constructor, because startTransfer calls shared_from_this, which
    // needs a shared_ptr that already owns the object.
    task->startTransfer(preferConstrainedTLS());
    return task;
}

// Dropping the last reference abandons the download silently: the handler is cleared before the
// cancel, so the cancellation is not reported to it. The task is moved out under the lock but
// cancelled after its release, so cancel never runs with stateLock_ held.
DownloadAndRenameTask::~DownloadAndRenameTask() {
    {
        std::lock_guard<std::mutex> lock(handlerLock_);
        completionHandler_ = nullptr;
    }
    std::shared_ptr<URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        task = std::move(lockedTask_);
    }
    if (task) task->cancel();
}

URLSession& DownloadAndRenameTask::defaultSession() {
    static const auto* const session = new std::shared_ptr<URLSession>(
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegateQueue()));
    return **session;
}

URLSession& DownloadAndRenameTask::constrainedTLSSession() {
    static const auto* const session = new std::shared_ptr<URLSession>([] {
        URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.tlsMaximumSupportedProtocolVersion = URLSessionConfiguration::TLSv12;
        return URLSession::make(configuration, delegateQueue());
    }());
    return **session;
}

bool DownloadAndRenameTask::preferConstrainedTLS() {
    std::lock_guard<std::mutex> lock(preferLock());
    return preferFlag();
}

// Affects tasks made afterwards; a transfer already running keeps the session it started with.
void DownloadAndRenameTask::setPreferConstrainedTLS(bool prefer) {
    std::lock_guard<std::mutex> lock(preferLock());
    preferFlag() = prefer;
}

void DownloadAndRenameTask::setRequestTimeoutInterval(std::optional<double> seconds) {
    std::lock_guard<std::mutex> lock(preferLock());
    // Read at the start of each transfer, so a TLS retry takes up a value set since the first
    // attempt.
    requestTimeout() = seconds;
}

// Runs for the first attempt and again for the retry, each time replacing the current task.
// Everything is set up before resume, since callbacks may come from the queue's thread straight
// after it.
void DownloadAndRenameTask::startTransfer(bool constrained) {
    URLSession& session = constrained ? constrainedTLSSession() : defaultSession();
    URLRequest request(remoteURL);
    {
        std::lock_guard<std::mutex> lock(preferLock());
        request.timeoutInterval = requestTimeout();
    }
    auto task = session.downloadTask(std::move(request));
    // Hashes the file for the checksum comparison in finishDownload, which reads the result
    // through sha256Hex.
    task->setComputesSHA256(true);
    // The weak reference keeps the transfer from owning this object, so the destructor can run,
    // and cancel, while a download is still under way.
    task->setDelegate(std::weak_ptr<URLSessionDownloadDelegate>(shared_from_this()));
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Must be stored before resume: isCurrent compares against it, and an early callback would
        // otherwise be dropped.
        lockedTask_ = task;
        // Also true when the very first attempt is constrained, so such a task has no further
        // retry.
        lockedDidFallBackToConstrainedTLS_ = constrained;
    }
    task->resume();
}

void DownloadAndRenameTask::retryOverConstrainedTLS() { startTransfer(true); }

// Counts the current transfer only, so the figure starts over after a retry.
std::int64_t DownloadAndRenameTask::countOfBytesReceived() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return lockedTask_ ? lockedTask_->countOfBytesReceived() : 0;
}

bool DownloadAndRenameTask::didFallBackToConstrainedTLS() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return lockedDidFallBackToConstrainedTLS_;
}

// Compares identity, so late callbacks from a transfer that a retry has replaced are ignored and
// cannot move the progress or report a result.
bool DownloadAndRenameTask::isCurrent(const URLSessionDownloadTask& task) const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return lockedTask_.get() == &task;
}

void DownloadAndRenameTask::didWriteData(URLSessionDownloadTask& task, std::int64_t, std::int64_t totalBytesWritten,
                                         std::int64_t totalBytesExpectedToWrite) {
    // An expected size below 1 means the length is not known; progress then stays at zero until
    // finishDownload fills it in.
    if (!isCurrent(task) || totalBytesExpectedToWrite < 1) return;
    progress->setTotalUnitCount(totalBytesExpectedToWrite);
    progress->setCompletedUnitCount(totalBytesWritten);
}

void DownloadAndRenameTask::didFinishDownloadingTo(URLSessionDownloadTask& task,
                                                   const std::filesystem::path& location) {
    if (!isCurrent(task)) return;
    finishDownload(task, location);
}

void DownloadAndRenameTask::didCompleteWithError(URLSessionDownloadTask& task, const std::optional<URLError>& error) {
    if (!isCurrent(task)) return;
    completeTask(task, error);
}

// Takes the handler out under the lock, so a second call finds nothing to run, and invokes it
// after the lock is released, so it may block or release its task without holding handlerLock_. It
// runs on the delegate queue, where a slow handler delays the callbacks of other downloads.
void DownloadAndRenameTask::callHandler(const std::optional<NSError>& error) {
    CompletionHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerLock_);
        handler = std::move(completionHandler_);
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
        completionHandler_ = nullptr;
    }
    if (handler) handler(*this, error);
}

void DownloadAndRenameTask::finishDownload(URLSessionDownloadTask& task, const std::filesystem::path& location) {
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Set before any check, so whether the file is accepted or refused, the completion
        // callback that follows neither reports again nor retries.
        reported_ = true;
    }
    const std::optional<HTTPURLResponse> response = task.response();
    // A transfer can finish properly with an error page as its body, so anything but 200 is
    // refused here; a missing response is logged as -1.
    if (!response || response->statusCode != 200) {
        const std::int64_t status = response ? response->statusCode : -1;
        Log::log(LogLevel::info, [&] {
            return "Download failed: HTTP status code is " + std::to_string(status) + " for URL " +
                   remoteURL.absoluteString();
        });
        callHandler(URLError(URLError::badServerResponse,
                             "the server responded with an unexpected status (HTTP " + std::to_string(status) + ")"));
        return;
    }
    Log::log(LogLevel::info, [&] { return "downloaded file to " + location.string(); });
    if (auto failure = checkDownloadedFile(location, *response, task.redirectHeaders(), task.sha256Hex())) {
        Log::log(LogLevel::info, [&] { return "Downloaded file rejected: " + failure->localizedDescription(); });
        callHandler(failure);
        return;
    }
    if (auto failure = moveIntoPlace(location, localURL)) {
        Log::log(LogLevel::info,
                 [&] { return "Error moving file to destination: " + failure->localizedDescription(); });
        callHandler(failure);
        return;
    }
    Log::log(LogLevel::info, [&] { return "File successfully downloaded to " + localURL.string(); });
    // Remembered only once a file has passed every check and is in place, so a failed fallback
    // does not change how later downloads start.
    if (didFallBackToConstrainedTLS()) setPreferConstrainedTLS(true);
    // When the length was never known the total is still 0; it becomes 1 of 1, so that observers
    // see a finished download.
    if (progress->totalUnitCount() < 1) progress->setTotalUnitCount(1);
    progress->setCompletedUnitCount(progress->totalUnitCount());
    // Called last, so the handler finds the file in place and the progress complete.
    callHandler(std::nullopt);
}

void DownloadAndRenameTask::completeTask(URLSessionDownloadTask& task, const std::optional<URLError>& error) {
    bool reported = false;
    bool fellBack = false;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        reported = reported_;
        fellBack = lockedDidFallBackToConstrainedTLS_;
    }
    // Without an error, or once finishDownload has taken over, the outcome is not decided here.
    if (!error || reported) return;
    if (!fellBack && isHandshakeFailure(*error, task.countOfBytesReceived())) {
        Log::log(LogLevel::info, [&] {
            return "Download handshake failed (" + error->localizedDescription() +
                   "); retrying over TLS 1.2 so the ClientHello fits into one segment";
        });
        // The handler is kept for the second attempt, which reports in its place. As startTransfer
        // marks the task as fallen back, a second handshake failure goes to the handler and cannot
        // loop.
        retryOverConstrainedTLS();
        return;
    }
    Log::log(LogLevel::info, [&] { return "Download failed: " + error->localizedDescription(); });
    callHandler(NSError(*error));
}

// Zero received bytes is part of the test: once data has arrived the handshake had worked, and a
// retry with another TLS version would not help.
bool DownloadAndRenameTask::isHandshakeFailure(const NSError& error, std::int64_t bytesReceived) {
    return error.domain() == NSURLErrorDomain && error.code() == URLError::secureConnectionFailed && bytesReceived == 0;
}

// Returns the digest as hex of 32 bytes, or nullopt if no header holds a usable one. Malformed
// entries are skipped, not treated as errors, so a later entry or header can still supply it.
std::optional<std::string> DownloadAndRenameTask::declaredSHA256(const HTTPHeaderFields& headers) {
    for (const char* name : {"Repr-Digest", "Content-Digest"}) {
        const auto value = headers.value(name);
        if (!value) continue;
        // A dictionary of algorithm=:base64:, entries split by commas.
        std::string_view rest = *value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            std::string_view entry = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
            while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
            // The first equals sign ends the algorithm name; those that pad the base64 come later
            // and stay in the value. In "sha-512=:x:, sha-256=:y:" the first entry is passed over
            // and y is decoded.
            const std::size_t equals = entry.find('=');
            if (equals == std::string_view::npos) continue;
            if (unicode::lowercased(std::string(entry.substr(0, equals))) != "sha-256") continue;
            std::string_view encoded = entry.substr(equals + 1);
            if (encoded.size() < 2 || encoded.front() != ':' || encoded.back() != ':') continue;
            encoded = encoded.substr(1, encoded.size() - 2);
            const auto bytes = base64Decoded(encoded);
            if (bytes && bytes->size() == 32) return hexString(*bytes);
        }
    }
    if (auto etag = headers.value("X-Linked-Etag")) {
        std::string_view text = *etag;
        // A quoted weak tag of 68 characters loses W/ and then its quotes, leaving 64 hex digits.
        // Tags of another length are not taken for a SHA-256.
        if (text.starts_with("W/")) text.remove_prefix(2);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        if (text.size() == 64) {
            // Decoding and encoding again gives the same letter case as the other digests, so the
            // caller can compare plain strings.
            if (const auto bytes = fromHexString(text)) return hexString(*bytes);
        }
    }
    return std::nullopt;
}

// Runs from the cheapest test to the dearest and returns the first failure, or nullopt if the file
// is accepted. Without a declared length or digest those tests are skipped, and the GGUF check
// alone decides.
std::optional<NSError> DownloadAndRenameTask::checkDownloadedFile(const std::filesystem::path& file,
                                                                  const HTTPURLResponse& response,
                                                                  const std::vector<HTTPHeaderFields>& redirectHeaders,
                                                                  const std::optional<std::string>& sha256Hex) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return fileSystemError(error, "the downloaded file cannot be read");
    if (const auto expected = contentLength(response); expected && static_cast<std::int64_t>(size) != *expected) {
        return incompleteModel();
    }
    // The checksum before the parse: a file that is not what the server declared is never
    // opened as a model. The final response's declaration counts first, then the redirects'
    // from the last.
    std::optional<std::string> declared = declaredSHA256(response.headers);
    for (auto it = redirectHeaders.rbegin(); !declared && it != redirectHeaders.rend(); ++it) {
        declared = declaredSHA256(*it);
    }
    // If a digest was declared but none was computed, the empty optional compares unequal and the
    // file is refused.
    if (declared && declared != sha256Hex) {
        return NSError(ModelDownloadErrorDomain, checksumMismatch,
                       "the downloaded file does not match the server's checksum");
    }
    if (!isWholeGGUF(file)) return incompleteModel();
    return std::nullopt;
}

std::optional<NSError> DownloadAndRenameTask::moveIntoPlace(const std::filesystem::path& file,
                                                            const std::filesystem::path& destination) {
    // The part file sits in the destination's own folder, so the final rename stays on one file
    // system and replaces any old model in a single step. For models/a.gguf it is
    // models/.a.gguf.part.
    const std::filesystem::path part = destination.parent_path() / ("." + destination.filename().string() + ".part");
    std::error_code error;
    std::filesystem::rename(file, part, error);
    // Rename cannot cross file systems, for instance from a temporary folder on another volume, so
    // the data is copied instead; other errors fall through to the cleanup.
    if (error == std::errc::cross_device_link) {
        error = copyAndSync(file, part);
    } else if (!error) {
        // The data reaches the disk before the name does, so that a crash cannot leave a
        // short file under the model's name.
        error = syncToDisk(part, false);
    }
    if (!error) std::filesystem::rename(part, destination, error);
    if (error) {
        // A separate error code, so the cleanup does not overwrite the failure that is returned.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return fileSystemError(error, "the model file cannot be put in place");
    }
    // The rename lasts once the folder is flushed; the new file is in place either way.
    const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    if (const auto folderError = syncToDisk(folder, true)) {
        Log::log(LogLevel::info,
                 [&] { return "The model folder could not be flushed after the rename: " + folderError.message(); });
    }
    return std::nullopt;
}

}  // namespace quillet
