// The user-defaults keys of the language-model runtime's settings. Stored settings are found by
// their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct RuntimePreferenceKeys {
    // Read once at launch, before the library starts: Boolean, optional integer (seconds) and
    // a dictionary of variable names to values.
    static constexpr std::string_view metalResidencyDisabled = "LlamaRuntime_metalResidencyDisabled";
    static constexpr std::string_view metalResidencyKeepAliveSeconds = "LlamaRuntime_metalResidencyKeepAliveSeconds";
    static constexpr std::string_view llamaEnvironment = "LlamaRuntime_llamaEnvironment";
    // Boolean, read for every library message.
    static constexpr std::string_view llamaLogFilterEnabled = "LlamaRuntime_llamaLogFilterEnabled";

    // The tokenization cache's size and eviction batch (integers, read once).
    static constexpr std::string_view tokenizationCacheMaxEntries = "TC_maxEntries";
    static constexpr std::string_view tokenizationCacheEvictionBatch = "TC_evictionBatch";

    // The character count from which the tokenizer caches a long text's head. One setting with
    // the prompt builder's fragment-line threshold (integer, read once, default 200).
    static constexpr std::string_view contextCharacterThreshold = "contextCharacterThreshold";

    // Environment variables can load code into the process, the residency settings are timing
    // bounds and the log filter decides what diagnostics see: none is changed from outside.
    static constexpr OutsideInputKey outsideInput[] = {
        {metalResidencyDisabled, OutsideInput::refused},
        {metalResidencyKeepAliveSeconds, OutsideInput::refused},
        {llamaEnvironment, OutsideInput::refused},
        {llamaLogFilterEnabled, OutsideInput::refused},
        {tokenizationCacheMaxEntries, OutsideInput::confirmFirst},
        {tokenizationCacheEvictionBatch, OutsideInput::confirmFirst},
        {contextCharacterThreshold, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
