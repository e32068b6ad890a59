// The errors the generation engine throws (GenerationManager::Error).
#pragma once

#include <string>

#include "foundation/error.h"

namespace quillet {

// Couples an enumerator for code that branches on the failure with a text for the log. The base
// class is initialised before any member here, so describe is static and works only from the
// constructor's parameters.
class GenerationManagerError : public Error {
public:
    enum class Case {
        completionWidthExceedsMaximum,
        prefixWidthExceedsMaximum,
        emptyPrompt,
        maxBatchSizeExceeded,
        llamaDecodeFailed,
    };

    // The widths default to 0 for the cases that do not concern a width, and describe leaves them
    // out of those texts.
    GenerationManagerError(Case c, int requestedWidth = 0, int maximumWidth = 0)
        : Error(describe(c, requestedWidth, maximumWidth)),
          errorCase(c),
          requested(requestedWidth),
          maximum(maximumWidth) {}

    Case errorCase;
    int requested;  // the width cases' payload
    int maximum;

private:
    static std::string describe(Case c, int requested, int maximum) {
        switch (c) {
            case Case::completionWidthExceedsMaximum:
                return "completion width " + std::to_string(requested) + " exceeds " + std::to_string(maximum);
            case Case::prefixWidthExceedsMaximum:
                return "prefix width " + std::to_string(requested) + " exceeds " + std::to_string(maximum);
            case Case::emptyPrompt:
                return "empty prompt";
            case Case::maxBatchSizeExceeded:
                return "the decode step does not fit the batch";
            case Case::llamaDecodeFailed:
                return "llama_decode failed";
        }
        // Reached only with a value outside the enumerators, since each case above returns.
        return "generation error";
    }
};

}  // namespace quillet
