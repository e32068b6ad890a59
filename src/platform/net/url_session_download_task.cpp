/*
 * Downloads a request's body into a temporary file and reports progress and the outcome to a
 * weakly held delegate. resume opens a FileSink and gives it to the transport, which writes chunks
 * into it; each chunk reaches the task through wrote, and the end of the transfer through
 * complete. The task owns the sink while the sink refers back weakly, so the two form no ownership
 * cycle. Delegate calls are posted through the session's deliver, and the file lasts only until
 * didFinishDownloadingTo returns unless the delegate moves it.
 */
#include "platform/net/url_session_download_task.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include "foundation/codecs/hex.h"
#include "platform/net/url_session.h"
#include "platform/system/directories.h"

namespace quillet {

// Writes the body into a new file of the temporary folder and hashes it on the way; used
// on the transport's thread only, but for the results read once the transfer ended.
class URLSessionDownloadTask::FileSink final : public HTTPBodySink {
public:
    // Failures do not throw: a file that could not be made shows in isOpen(), and a digest that
    // could not be set up leaves digestHex() empty.
    FileSink(std::weak_ptr<URLSessionDownloadTask> task, bool hashes) : task_(std::move(task)) {
        std::error_code error;
        const auto folder = FileManager::defaultManager().url(SearchPathDirectory::temporary);
        std::filesystem::create_directories(folder, error);
        std::string name = (folder / "quillet-download-XXXXXX").string();
        // mkstemp replaces the X characters in place, so name holds the real file name afterwards.
        fd_ = ::mkstemp(name.data());
        // Left empty on failure, so that removeFile has nothing to delete.
        if (fd_ >= 0) path_ = name;
        if (hashes) {
            digest_ = EVP_MD_CTX_new();
            if (digest_ && EVP_DigestInit_ex(digest_, EVP_sha256(), nullptr) != 1) {
                EVP_MD_CTX_free(digest_);
                digest_ = nullptr;
            }
        }
    }
    // Removes the file even when the final delivery job is dropped without running.
    ~FileSink() override {
        closeFile();
        if (digest_) EVP_MD_CTX_free(digest_);
        removeFile();
    }

    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    bool write(const std::uint8_t* data, std::size_t size, std::int64_t expectedTotal) override {
        if (fd_ < 0) return false;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            // write may take fewer bytes than asked: of 1000 bytes it may accept 600, and the next
            // round then sends the 400 left from offset 600.
            done += static_cast<std::size_t>(n);
        }
        // Hashed only after the whole chunk is written, so the digest covers the same bytes in the
        // same order as the file.
        if (digest_) EVP_DigestUpdate(digest_, data, size);
        total_ += static_cast<std::int64_t>(size);
        // If the task is gone, the chunk still counts as written and only the progress report is
        // skipped.
        if (auto task = task_.lock()) task->wrote(static_cast<std::int64_t>(size), total_, expectedTotal);
        return true;
    }

    // Flushes and closes; false when the file system refused the last of it.
    bool finish() {
        if (fd_ < 0) return false;
        // fsync gives EINVAL for a descriptor that does not support syncing, which is not counted
        // as lost data.
        const bool ok = ::fsync(fd_) == 0 || errno == EINVAL;
        closeFile();
        return ok;
    }

    // Finalizing ends the digest, so this can give the hash only once, after the last write.
    std::optional<std::string> digestHex() {
        if (!digest_) return std::nullopt;
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(digest_, out, &length) != 1) return std::nullopt;
        return hexString(std::span<const std::uint8_t>(out, length));
    }

    // Clearing the path makes a second call do nothing, and a file the delegate has already moved
    // away is no error.
    void removeFile() {
        if (path_.empty()) return;
        std::error_code error;
        std::filesystem::remove(path_, error);
        path_.clear();
    }

private:
    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        // Marks the descriptor as closed, so its number, which the system may reuse, is not closed
        // twice.
        fd_ = -1;
    }

    std::weak_ptr<URLSessionDownloadTask> task_;
    int fd_ = -1;
    std::filesystem::path path_;
    EVP_MD_CTX* digest_ = nullptr;
    std::int64_t total_ = 0;
};

URLSessionDownloadTask::URLSessionDownloadTask(std::shared_ptr<const URLSession> session, URLRequest request)
    : session_(std::move(session)), request_(std::move(request)) {}

URLSessionDownloadTask::~URLSessionDownloadTask() = default;

void URLSessionDownloadTask::setDelegate(std::weak_ptr<URLSessionDownloadDelegate> delegate) {
    std::lock_guard<std::mutex> lock(m_);
    delegate_ = std::move(delegate);
}

void URLSessionDownloadTask::setComputesSHA256(bool on) {
    std::lock_guard<std::mutex> lock(m_);
    computesSHA256_ = on;
}

void URLSessionDownloadTask::resume() {
    bool hashes = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (state_ != State::suspended) return;
        state_ = State::running;
        // Read once here: turning hashing on or off later does not affect this download.
        hashes = computesSHA256_;
    }
    auto sink = std::make_shared<FileSink>(weak_from_this(), hashes);
    if (!sink->isOpen()) {
        complete(HTTPTransferResult::failure(URLError::cannotCreateFile));
        return;
    }
    {
        // The sink must be in place before start, since complete may run on another thread at once
        // and takes it from the task.
        std::lock_guard<std::mutex> lock(m_);
        sink_ = sink;
    }
    const double requested = request_.timeoutInterval.value_or(session_->configuration().timeoutIntervalForRequest);
    HTTPTransferOptions options;
    options.timeout = std::isfinite(requested) && requested > 0 ? requested : 60;
    options.idleTimeout = true;
    options.tlsMaximumSupportedProtocolVersion = session_->configuration().tlsMaximumSupportedProtocolVersion;
    options.sink = sink;
    // The task keeps itself alive through the transport's completion until it completes.
    auto transfer = session_->transport()->start(
        request_, options, [self = shared_from_this()](HTTPTransferResult r) { self->complete(std::move(r)); });
    adoptTransfer(transfer);
}

std::optional<HTTPURLResponse> URLSessionDownloadTask::response() const {
    std::lock_guard<std::mutex> lock(m_);
    return response_;
}

std::vector<HTTPHeaderFields> URLSessionDownloadTask::redirectHeaders() const {
    std::lock_guard<std::mutex> lock(m_);
    return redirectHeaders_;
}

std::optional<std::string> URLSessionDownloadTask::sha256Hex() const {
    std::lock_guard<std::mutex> lock(m_);
    return sha256_;
}

// Runs for each chunk: after chunks of 1000 and 500 bytes, the second call has bytes 500 and total
// 1500.
void URLSessionDownloadTask::wrote(std::int64_t bytes, std::int64_t total, std::int64_t expected) {
    received_.store(total);
    expected_.store(expected);
    session_->deliver([self = shared_from_this(), bytes, total, expected] {
        std::shared_ptr<URLSessionDownloadDelegate> delegate;
        {
            // Held only while the delegate is looked up. The delegate may call response() or
            // sha256Hex(), which take the same non-recursive mutex and would deadlock if it were
            // still locked.
            std::lock_guard<std::mutex> lock(self->m_);
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->didWriteData(*self, bytes, total, expected);
    });
}

void URLSessionDownloadTask::complete(HTTPTransferResult result) {
    std::shared_ptr<FileSink> sink;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Keeps a late cancel or a second result from ending the task twice.
        if (state_ == State::completed) return;
        state_ = State::completed;
        transfer_.reset();
        sink = std::move(sink_);
    }
    std::optional<URLError> error = std::move(result.error);
    // The file is flushed and closed before the delegate sees its path, and a failed flush turns a
    // successful transfer into an error. This runs outside the lock because fsync can block.
    if (!error && sink && !sink->finish()) error = URLError(URLError::cannotWriteToFile);
    if (!error && !sink) error = URLError(URLError::cannotCreateFile);
    if (!error) {
        // Stored before the job is posted, so the delegate finds response, redirect headers and
        // hash ready. After an error they stay unset.
        std::lock_guard<std::mutex> lock(m_);
        response_ = std::move(result.response);
        redirectHeaders_ = std::move(result.redirectHeaders);
        sha256_ = sink->digestHex();
    }
    session_->deliver([self = shared_from_this(), sink = std::move(sink), error = std::move(error)]() mutable {
        std::shared_ptr<URLSessionDownloadDelegate> delegate;
        {
            std::lock_guard<std::mutex> lock(self->m_);
            delegate = self->delegate_.lock();
        }
        // The delegate has to move or read the file within this call.
        if (!error && delegate && sink) delegate->didFinishDownloadingTo(*self, sink->path());
        // What the delegate did not move away goes now.
        if (sink) sink->removeFile();
        // Comes last on success and on failure alike, and an empty error means success.
        if (delegate) delegate->didCompleteWithError(*self, error);
    });
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request) const {
    return std::shared_ptr<URLSessionDownloadTask>(new URLSessionDownloadTask(shared_from_this(), std::move(request)));
}

}  // namespace quillet
