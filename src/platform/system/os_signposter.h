// Signposts: the stand-in for the unified log's OSSignposter. Nothing on Linux records
// signposts, so a signposter is enabled only while an installed sink says a tool records;
// tests install a RecordingSignpostSink (ScopedInstall) and read what was emitted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Identifies the signposts of one interval. The platform's reserved values are kept.
struct OSSignpostID {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t kNull = 0;
    static constexpr std::uint64_t kInvalid = ~std::uint64_t{0};
    static constexpr std::uint64_t kExclusive = 0xEEEEB0B5B2B2EEEEull;

    // For intervals that never overlap another of the same name.
    static constexpr OSSignpostID exclusive() { return {kExclusive}; }

    friend constexpr bool operator==(OSSignpostID, OSSignpostID) = default;
};

// The open flag of one interval, shared by copies. A state from the disabled signposter
// (and a default one) is untracked: it allocates nothing and keeps its flag in place, so a
// second end of the same state is still a double end, while copies taken before the first
// end each keep a flag of their own.
class OSSignpostIntervalState {
public:
    // A tracked state, open.
    static OSSignpostIntervalState begin(OSSignpostID id) {
        return OSSignpostIntervalState(id, std::make_shared<std::atomic<bool>>(true));
    }
    static OSSignpostIntervalState untracked(OSSignpostID id) { return OSSignpostIntervalState(id, nullptr); }

    OSSignpostIntervalState() = default;
    OSSignpostIntervalState(const OSSignpostIntervalState& other)
        : id_(other.id_), open_(other.open_), openInPlace_(other.openInPlace_.load(std::memory_order_acquire)) {}
    OSSignpostIntervalState& operator=(const OSSignpostIntervalState& other) {
        id_ = other.id_;
        open_ = other.open_;
        openInPlace_.store(other.openInPlace_.load(std::memory_order_acquire), std::memory_order_release);
        return *this;
    }

    OSSignpostID signpostID() const { return id_; }
    bool isOpen() const { return (open_ ? *open_ : openInPlace_).load(std::memory_order_acquire); }
    // Ends the interval for good; false when an earlier end already did.
    bool consume() const { return (open_ ? *open_ : openInPlace_).exchange(false, std::memory_order_acq_rel); }

private:
    OSSignpostIntervalState(OSSignpostID id, std::shared_ptr<std::atomic<bool>> open)
        : id_(id), open_(std::move(open)) {}

    OSSignpostID id_{OSSignpostID::kExclusive};
    std::shared_ptr<std::atomic<bool>> open_;
    mutable std::atomic<bool> openInPlace_{true};  // the flag of an untracked state
};

// The platform's signpost types, with their raw values.
enum class OSSignpostType : std::uint8_t {
    event = 0x00,
    intervalBegin = 0x01,
    intervalEnd = 0x02,
};

// One emitted signpost.
struct SignpostRecord {
    std::string subsystem;
    std::string category;
    OSSignpostType type = OSSignpostType::event;
    std::string name;
    OSSignpostID id;
    std::string format;                   // "%s", "" or a fixed text
    std::optional<std::string> argument;  // the one string argument, when the format takes it

    bool operator==(const SignpostRecord&) const = default;
};

// Where signposts go. Implementations are safe to call from any thread.
class SignpostSink {
public:
    virtual ~SignpostSink() = default;
    // Whether a tool records this subsystem's and category's signposts now.
    virtual bool isRecording(std::string_view subsystem, std::string_view category) const = 0;
    virtual void record(SignpostRecord record) = 0;
};

// Keeps what is emitted while recording is on (off at first), for tests to read.
class RecordingSignpostSink final : public SignpostSink {
public:
    bool isRecording(std::string_view subsystem, std::string_view category) const override;
    void record(SignpostRecord record) override;

    void setRecording(bool recording) { recording_.store(recording, std::memory_order_release); }
    std::vector<SignpostRecord> records() const;
    void clear();

private:
    std::atomic<bool> recording_{false};
    mutable std::mutex mutex_;
    std::vector<SignpostRecord> records_;
};

class OSSignposter {
public:
    OSSignposter(std::string subsystem, std::string category);

    // Never enabled; its begins return untracked states.
    static OSSignposter disabled();

    // Installs the sink every signposter emits to and returns the previous one (none: nothing
    // records). Tests install theirs with ScopedInstall.
    static std::shared_ptr<SignpostSink> install(std::shared_ptr<SignpostSink> sink);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Whether a tool records this signposter's signposts.
    bool isEnabled() const;

    // A new ID, unique in the process.
    OSSignpostID makeSignpostID() const;

    // With the format "%s" and the message as its argument; nothing unless enabled.
    void emitEvent(std::string_view name, OSSignpostID id, std::string_view message) const;

    // Begins with an empty format, or "%s" and the message. The state is open either way.
    OSSignpostIntervalState beginInterval(std::string_view name, OSSignpostID id) const;
    OSSignpostIntervalState beginInterval(std::string_view name, OSSignpostID id, std::string_view message) const;

    // When enabled, consumes the state and emits the end (empty format, or "%s" and the
    // message); an end of a consumed state emits "[Error] Interval already ended" instead.
    // When not enabled, nothing happens and the state stays open.
    void endInterval(std::string_view name, const OSSignpostIntervalState& state) const;
    void endInterval(std::string_view name, const OSSignpostIntervalState& state, std::string_view message) const;

    static constexpr std::string_view kAlreadyEndedFormat = "[Error] Interval already ended";

private:
    struct DisabledTag {};
    explicit OSSignposter(DisabledTag) : disabled_(true) {}

    void emit(OSSignpostType type, std::string_view name, OSSignpostID id, std::string_view format,
              std::optional<std::string_view> argument) const;
    void end(std::string_view name, const OSSignpostIntervalState& state,
             std::optional<std::string_view> message) const;

    std::string subsystem_;
    std::string category_;
    bool disabled_ = false;
};

}  // namespace quillet
