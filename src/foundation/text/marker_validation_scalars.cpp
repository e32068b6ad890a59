/*
 * Scalars are produced lazily: white space met after a visible scalar is held in a run until
 * another visible scalar proves it lies between two. That scalar then waits in pendingCore while
 * successive next() calls hand out the run first.
 */
#include "foundation/text/marker_validation_scalars.h"

#include "foundation/text/scalar_set.h"

namespace quillet {

std::optional<unicode::Scalar> MarkerValidationScalars::next() {
    if (pendingCore) {
        if (runEmitIndex < whitespaceRun.size()) return whitespaceRun[runEmitIndex++];
        const unicode::Scalar core = *pendingCore;
        pendingCore.reset();
        whitespaceRun.clear();  // keeps its storage for the next run
        runEmitIndex = 0;
        return core;
    }
    const ScalarSet& whitespace = ScalarSet::whitespaceAndNewlines();
    while (iterator < text_.size()) {
        const unicode::DecodedScalar decoded = unicode::decodeScalarFast(text_, iterator);
        iterator += decoded.length;
        const unicode::Scalar c = decoded.value;
        // Skipped before the white-space test, so these never enter the run: "a \tb" and "a\tb"
        // give the same scalars.
        if (c == 0x0020 || c == 0x000A || c == 0xFFFC) continue;
        const bool isWhitespace = c == 0x0009 || c == 0x000D || ((c < 0x21 || c > 0x7E) && whitespace.contains(c));
        if (isWhitespace) {
            if (started) whitespaceRun.push_back(c);
            continue;
        }
        started = true;
        if (whitespaceRun.empty()) return c;
        // For "a\t\rb" this call returns the tab, the next one the CR, and the one after that the
        // held 'b'.
        pendingCore = c;
        runEmitIndex = 1;
        return whitespaceRun[0];
    }
    return std::nullopt;
}

bool MarkerValidationScalars::equivalent(std::string_view a, std::string_view b) {
    MarkerValidationScalars left(a);
    MarkerValidationScalars right(b);
    while (true) {
        const std::optional<unicode::Scalar> x = left.next();
        const std::optional<unicode::Scalar> y = right.next();
        // Equal only when both sides end on the same step.
        if (!y) return !x;
        if (!x || *x != *y) return false;
    }
}

}  // namespace quillet
