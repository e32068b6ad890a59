/*
 * Turns signposter calls into SignpostRecords and hands them to one process-wide sink, if that
 * sink says it is recording. Events and interval begins go straight to emit, while both
 * endInterval overloads pass through end, which first settles whether the interval was still open.
 * The sink is looked up again for each emission, so installing another takes effect on existing
 * signposters at once.
 */
#include "platform/system/os_signposter.h"

#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

// None installed: nothing records.
Installed<SignpostSink>& slot() {
    // Built on first use, so signposters used during static initialisation of other files find it
    // ready.
    static Installed<SignpostSink> sink;
    return sink;
}

// The returned shared_ptr keeps the sink alive for the caller even if another thread installs a
// new one meanwhile.
std::shared_ptr<SignpostSink> currentSink() { return slot().get(); }

// Starts above the reserved values; never wraps in practice.
std::atomic<std::uint64_t> nextSignpostID{1};

}  // namespace

// One flag covers every subsystem and category, so the arguments are ignored. The acquire load
// pairs with the release store in setRecording.
bool RecordingSignpostSink::isRecording(std::string_view, std::string_view) const {
    return recording_.load(std::memory_order_acquire);
}

void RecordingSignpostSink::record(SignpostRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

// Returns a copy made under the lock, so a caller can walk it while other threads go on recording.
std::vector<SignpostRecord> RecordingSignpostSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void RecordingSignpostSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

OSSignposter::OSSignposter(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

OSSignposter OSSignposter::disabled() { return OSSignposter(DisabledTag{}); }

std::shared_ptr<SignpostSink> OSSignposter::install(std::shared_ptr<SignpostSink> sink) {
    return slot().install(std::move(sink));
}

bool OSSignposter::isEnabled() const {
    if (disabled_) return false;
    auto sink = currentSink();
    return sink && sink->isRecording(subsystem_, category_);
}

// Relaxed order is enough: the atomic increment alone makes the values distinct, and no other data
// is published through them. Counting from 1 skips kNull.
OSSignpostID OSSignposter::makeSignpostID() const { return {nextSignpostID.fetch_add(1, std::memory_order_relaxed)}; }

void OSSignposter::emit(OSSignpostType type, std::string_view name, OSSignpostID id, std::string_view format,
                        std::optional<std::string_view> argument) const {
    if (disabled_) return;
    auto sink = currentSink();
    // Tested before the record is built, so no strings are copied while nothing records.
    if (!sink || !sink->isRecording(subsystem_, category_)) return;
    // The views may point at the caller's temporaries, so the record takes copies of its own.
    sink->record({subsystem_, category_, type, std::string(name), id, std::string(format),
                  argument ? std::optional<std::string>(std::string(*argument)) : std::nullopt});
}

void OSSignposter::emitEvent(std::string_view name, OSSignpostID id, std::string_view message) const {
    emit(OSSignpostType::event, name, id, "%s", message);
}

OSSignpostIntervalState OSSignposter::beginInterval(std::string_view name, OSSignpostID id) const {
    if (disabled_) return OSSignpostIntervalState::untracked(id);
    emit(OSSignpostType::intervalBegin, name, id, "", std::nullopt);
    // Tracked even if the begin was not recorded, so an end made after recording starts can still
    // be reported.
    return OSSignpostIntervalState::begin(id);
}

OSSignpostIntervalState OSSignposter::beginInterval(std::string_view name, OSSignpostID id,
                                                    std::string_view message) const {
    if (disabled_) return OSSignpostIntervalState::untracked(id);
    emit(OSSignpostType::intervalBegin, name, id, "%s", message);
    return OSSignpostIntervalState::begin(id);
}

void OSSignposter::end(std::string_view name, const OSSignpostIntervalState& state,
                       std::optional<std::string_view> message) const {
    // The state is consumed only when the end is recorded: an unrecorded end leaves it open.
    if (!isEnabled()) return;
    // consume swaps the flag atomically, so of several threads ending one interval a single one
    // gets true and the rest take this branch. Their message is dropped.
    if (!state.consume()) {
        emit(OSSignpostType::intervalEnd, name, state.signpostID(), kAlreadyEndedFormat, std::nullopt);
        return;
    }
    // Presence decides the format, not length: an empty message still gives "%s" with "" as its
    // argument, while no message gives an empty format and no argument.
    emit(OSSignpostType::intervalEnd, name, state.signpostID(), message ? "%s" : "", message);
}

void OSSignposter::endInterval(std::string_view name, const OSSignpostIntervalState& state) const {
    end(name, state, std::nullopt);
}

void OSSignposter::endInterval(std::string_view name, const OSSignpostIntervalState& state,
                               std::string_view message) const {
    end(name, state, message);
}

}  // namespace quillet
