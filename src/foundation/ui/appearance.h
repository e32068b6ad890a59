// Appearance: the program's shared look, values computed once on first use and kept for the
// life of the process. Each group is a scope of its own.
#pragma once

namespace quillet {

struct Appearance {
    Appearance() = delete;

    struct opacity {
        opacity() = delete;
        // The opacity of suggestion text: the stored double, read once; 0.5 when the store
        // holds no double.
        static double completionText();
    };
};

}  // namespace quillet
