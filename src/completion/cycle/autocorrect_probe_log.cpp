/*
 * Builds the pieces of the autocorrect probes' debug lines and writes them out. The probes pass
 * closures to line, which calls them only while the debug setting is on, so a quiet run builds no
 * strings. Elapsed time, task state and failure kind feed the plain log line; the second closure
 * is called only while a capture runs, and its text goes to that capture alone.
 */
#include "completion/cycle/autocorrect_probe_log.h"

#include <cmath>
#include <exception>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "generation/generation_error.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"

namespace quillet {

PreferenceObserver<bool>& CompletionManager::autocorrectProbeDebugLogSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(CyclePreferenceKeys::autocorrectProbeDebugLog, false);
    return *observer;
}

// Catches run from specific to general, so the narrowest kind is named; for other exceptions the
// message itself is left out.
std::string CompletionManager::errorDescription(const std::exception_ptr& error) {
    if (!error) return "none";
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const GenerationManagerError& e) {
        return e.what();  // the engine's case name
    } catch (const Error&) {
        return "error";
    } catch (const std::exception&) {
        return "exception";
    } catch (...) {
        return "unknown error";
    }
}

namespace AutocorrectProbeLog {

double elapsedMs(double startMediaTime) { return std::round((CACurrentMediaTime() - startMediaTime) * 10000.0) / 10.0; }

std::string_view taskState() { return TaskBase::isCurrentCancelled() ? "cancelled" : "running"; }

std::string lastCharacters(std::string_view text, std::size_t count) {
    return std::string(unicode::graphemeSuffix(text, count));
}

void line(const std::function<std::string()>& plain, const std::function<std::string()>& sealed) {
    if (!CompletionManager::autocorrectProbeDebugLogSetting().value()) return;
    Log::log(LogLevel::info, [&] { return plain(); });
    if (!sealed) return;
    DLS& capture = DLS::shared();
    if (capture.isCapturing()) capture.append("AUTOCORRECT", sealed());
}

}  // namespace AutocorrectProbeLog
}  // namespace quillet
