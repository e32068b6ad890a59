/*
 * Prepares the process for the language-model library and turns its log output into the program's
 * own. Settings become environment variables first, since the library reads them as it starts;
 * then the log callback and the backend are set up once each. From there every library line passes
 * through logCallback to bridge, which repairs, trims, filters and prefixes it before it is
 * logged.
 */
#include "runtime/llama_runtime.h"

#include <llama.h>
#include <unicode/uchar.h>

#include <atomic>
#include <mutex>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "platform/system/process_info.h"
#include "preferences/preference_observer.h"
#include "runtime/runtime_preference_keys.h"

namespace quillet {

namespace {

// Two flags, because ensureBackend installs the log callback from inside its own call_once;
// waiting there on the same flag would never end.
std::once_flag logCallbackOnce;
std::once_flag backendOnce;
// Relaxed order is enough: the number is only reported and guards no other data.
std::atomic<int> backendStarts{0};

constexpr std::string_view kCaptureLabel = "LLAMA";

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whitespace and newlines off both ends, by Unicode's White_Space property.
std::string_view trimmed(std::string_view text) {
    // Steps by whole scalars, so a multi-byte space is removed entirely or not at all. The result
    // is a view into text and must not outlive it.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto scalar = unicode::decodeScalar(text, begin);
        if (!u_isUWhiteSpace(static_cast<UChar32>(scalar.value))) break;
        begin += scalar.length;
    }
    std::size_t end = text.size();
    // For text that is all whitespace the first loop has already moved begin to the end, so this
    // one does not run and the result is empty.
    while (end > begin) {
        const auto scalar = unicode::decodeScalarBefore(text, end);
        if (!u_isUWhiteSpace(static_cast<UChar32>(scalar.value))) break;
        end -= scalar.length;
    }
    return text.substr(begin, end - begin);
}

// Only the name of a refused variable is passed in, not its value, and it is recorded only while a
// capture runs.
void captureLine(const std::string& message) {
    auto& capture = DLS::shared();
    if (capture.isCapturing()) capture.append(kCaptureLabel, message);
}

}  // namespace

LlamaRuntime::EnvironmentSettings LlamaRuntime::EnvironmentSettings::stored() {
    const auto& preferences = MainAppPreferences::sharedInstance();
    EnvironmentSettings settings;
    settings.metalResidencyDisabled =
        preferences.storedBool(RuntimePreferenceKeys::metalResidencyDisabled).value_or(false);
    // Stays empty when nothing is stored, so the variable is then left untouched instead of being
    // set to a default.
    settings.metalResidencyKeepAliveSeconds =
        preferences.storedInt(RuntimePreferenceKeys::metalResidencyKeepAliveSeconds);
    settings.llamaEnvironment = preferences.storedStringStringDictionary(RuntimePreferenceKeys::llamaEnvironment)
                                    .value_or(std::map<std::string, std::string>{});
    return settings;
}

void LlamaRuntime::configureEnvironment() { configureEnvironment(EnvironmentSettings::stored()); }

void LlamaRuntime::configureEnvironment(const EnvironmentSettings& settings) {
    const auto& process = ProcessInfo::processInfo();
    // When the setting is off nothing is written, so a value already in the environment stays.
    if (settings.metalResidencyDisabled) process.setEnvironmentVariable(std::string(kNoResidencyVariable), "1");
    if (settings.metalResidencyKeepAliveSeconds) {
        process.setEnvironmentVariable(std::string(kKeepAliveVariable),
                                       std::to_string(*settings.metalResidencyKeepAliveSeconds));
    }
    // These run last, so a user entry for one of the two variables above replaces the value just
    // set.
    for (const auto& [name, value] : settings.llamaEnvironment) {
        if (acceptsEnvironmentName(name)) {
            process.setEnvironmentVariable(name, value);
        } else {
            captureLine("environment variable refused: " + name);
        }
    }
}

// Case matters and the prefix must come first: "GGML_X" passes, while "ggml_X", "MY_GGML_X" and
// "GGML_DYLD_X" are refused.
bool LlamaRuntime::acceptsEnvironmentName(std::string_view name) {
    return (startsWith(name, "GGML_") || startsWith(name, "LLAMA_")) && !contains(name, "DYLD");
}

void LlamaRuntime::installLogCallback() {
    std::call_once(logCallbackOnce, [] {
        llama_log_set([](ggml_log_level level, const char* text,
                         void* userData) { logCallback(static_cast<int>(level), text, userData); },
                      nullptr);
    });
}

void LlamaRuntime::ensureBackend() {
    std::call_once(backendOnce, [] {
        // Comes before the start so that lines logged during it already reach the bridge.
        installLogCallback();
        llama_backend_init();
        backendStarts.fetch_add(1, std::memory_order_relaxed);
    });
}

int LlamaRuntime::backendStartCount() { return backendStarts.load(std::memory_order_relaxed); }

bool LlamaRuntime::logFilterEnabled() {
    // Created on the first call and kept, so later lines only read the current value.
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(RuntimePreferenceKeys::llamaLogFilterEnabled, true);
    return observer->value();
}

void LlamaRuntime::logCallback(int level, const char* text, void*) {
    if (!text) return;
    const auto line = bridge(level, text, logFilterEnabled(), DLS::shared().isCapturing());
    if (line) Log::log(line->level, line->message);
}

std::optional<LlamaRuntime::BridgedLine> LlamaRuntime::bridge(int level, const char* text, bool filterEnabled,
                                                              bool capturing) {
    if (!text) return std::nullopt;
    // Repair comes before trimming, which decodes scalars. The view below points into this string,
    // and the returned message is a copy.
    const std::string decoded = unicode::repairUtf8(text);
    const std::string_view message = trimmed(decoded);
    if (message.empty() || message == ".") return std::nullopt;
    // A running capture turns the filter off, so it also gets the lines that are normally dropped.
    // "  done\n" comes out as "[llama] done".
    if (filterEnabled && !capturing && isFilteredOut(message)) return std::nullopt;
    return BridgedLine{logLevel(level), std::string(kLogPrefix) + std::string(message)};
}

// The prefixes match only at the very start, hence the trimmed text. Some rules spare useful
// lines: "print_info: file size = 4 GiB" is kept, while "print_info: n_layer = 32" is dropped.
bool LlamaRuntime::isFilteredOut(std::string_view m) {
    if (startsWith(m, "create_tensor: loading tensor ")) return true;
    if (startsWith(m, "load_tensors: layer ") && contains(m, "assigned to device")) return true;
    if (startsWith(m, "llama_model_loader: - kv ")) return true;
    if (startsWith(m, "llama_model_loader: - type ")) return true;
    if (startsWith(m, "print_info: ") && !contains(m, "file format") && !contains(m, "file type") &&
        !contains(m, "file size")) {
        return true;
    }
    if (startsWith(m, "ggml_metal_device_init: ") && !contains(m, "GPU name:")) return true;
    return contains(m, "control token:") && contains(m, "is not marked as EOG");
}

LogLevel LlamaRuntime::logLevel(int libraryLevel) {
    switch (libraryLevel) {
        case GGML_LOG_LEVEL_DEBUG:
            return LogLevel::debug;
        case GGML_LOG_LEVEL_INFO:
            return LogLevel::info;
        case GGML_LOG_LEVEL_WARN:
            return LogLevel::warning;
        case GGML_LOG_LEVEL_ERROR:
            return LogLevel::error;
        // Levels without a counterpart here, such as the library's continuation level, are logged
        // as info.
        default:
            return LogLevel::info;
    }
}

}  // namespace quillet
