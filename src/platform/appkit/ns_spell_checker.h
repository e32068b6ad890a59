// NSSpellChecker: for now only the class flag that says whether the system offers inline
// predictions of its own.
#pragma once

namespace quillet {

class NSSpellChecker {
public:
    // "NSAutomaticInlinePredictionEnabled" of the global defaults domain; true unless it
    // holds false. Any thread.
    static bool isAutomaticInlinePredictionEnabled();
};

}  // namespace quillet
