// CompletionInserter: puts accepted text into the other application. In this form it keeps the
// two delays its paste path waits: after writing the pasteboard before the paste keystroke,
// and before the person's own pasteboard contents are put back.
#pragma once

namespace quillet {

class CompletionInserter {
public:
    // Seconds; the completion manager passes its two settings.
    CompletionInserter(double pasteDelay, double restoreDelay);

    double pasteDelay() const { return pasteDelay_; }
    double restoreDelay() const { return restoreDelay_; }

private:
    double pasteDelay_;
    double restoreDelay_;
};

}  // namespace quillet
