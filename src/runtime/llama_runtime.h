// LlamaRuntime: the process-wide set-up of the language-model library: the environment it
// reads when it starts, the bridge of its log lines into ours, and the once-only backend start.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/logging/log_level.h"

namespace quillet {

class LlamaRuntime {
public:
    LlamaRuntime() = delete;

    struct EnvironmentSettings {
        bool metalResidencyDisabled = false;
        std::optional<std::int64_t> metalResidencyKeepAliveSeconds;
        std::map<std::string, std::string> llamaEnvironment;

        // The stored settings of the shared preference store.
        static EnvironmentSettings stored();
    };

    static constexpr std::string_view kNoResidencyVariable = "GGML_METAL_NO_RESIDENCY";
    static constexpr std::string_view kKeepAliveVariable = "GGML_METAL_RESIDENCY_KEEP_ALIVE_S";
    static constexpr std::string_view kLogPrefix = "[llama] ";

    // Once at launch from the composition root, before any model can load. Sets the variables
    // through ProcessInfo, with overwrite, user entries last; never fails.
    static void configureEnvironment();
    static void configureEnvironment(const EnvironmentSettings& settings);
    // A user-supplied name: begins with "GGML_" or "LLAMA_" and contains no "DYLD". Our static
    // CPU build loads no backend libraries, so no accepted name can make it load code.
    static bool acceptsEnvironmentName(std::string_view name);

    // The log callback, then llama_backend_init, once per process; later calls return at once.
    static void ensureBackend();
    static void installLogCallback();
    // How many times the backend was started in this process (0 or 1).
    static int backendStartCount();

    // The function the library calls for each line, on any of its threads.
    static void logCallback(int level, const char* text, void* userData);

    // What the bridge logs for one library line: none when it drops the line. The filter
    // applies only when it is on and no capture runs. Text that is not UTF-8 is repaired.
    struct BridgedLine {
        LogLevel level;
        std::string message;
        friend bool operator==(const BridgedLine&, const BridgedLine&) = default;
    };
    static std::optional<BridgedLine> bridge(int level, const char* text, bool filterEnabled, bool capturing);
    // The filter's table, on the trimmed text.
    static bool isFilteredOut(std::string_view trimmed);
    static LogLevel logLevel(int libraryLevel);
    // The filter setting (default on), through its observer.
    static bool logFilterEnabled();
};

}  // namespace quillet
