#include "completion/acceptance/completion_inserter.h"

namespace quillet {

CompletionInserter::CompletionInserter(double pasteDelay, double restoreDelay)
    : pasteDelay_(pasteDelay), restoreDelay_(restoreDelay) {}

}  // namespace quillet
