/*
 * Turns the accept preferences into the options a next word is cut with. Each accessor keeps its
 * observer in a function-local static, so the default given here counts only at the first call and
 * later calls return the same object by reference. nextWordOptions goes through these accessors
 * and holds no state of its own.
 */
#include "completion/acceptance/accept_settings.h"

#include "completion/manager/completion_manager.h"

namespace quillet {

using Keys = AcceptPreferenceKeys;

PreferenceObserver<bool>& AcceptSettings::splitCamelCaseWords() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::splitCamelCaseWords, true);
    return *observer;
}

PreferenceObserver<bool>& AcceptSettings::addSpaceAfterAcceptedWord() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::addSpaceAfterAcceptedWord, false);
    return *observer;
}

PreferenceObserver<bool>& AcceptSettings::addSpaceAfterTrimmedWord() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::addSpaceAfterTrimmedWord, false);
    return *observer;
}

PreferenceObserver<bool>& AcceptSettings::includeTrailingPunctuation() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::includeTrailingPunctuation, false);
    return *observer;
}

FirstWordOptions AcceptSettings::nextWordOptions(bool trimmed) {
    const bool addSpace = addSpaceAfterAcceptedWord().value();
    FirstWordOptions options;
    options.splitCamelCase = splitCamelCaseWords().value();
    // The general setting wins. With it off, the space is taken only if the suggestion was trimmed
    // and the trimmed setting is on.
    options.includeTrailingSpace = addSpace || (trimmed && addSpaceAfterTrimmedWord().value());
    options.includeTrailingPunctuation = includeTrailingPunctuation().value();
    options.segmenters = CompletionManager::enabledWordSegmentationSchemes();
    return options;
}

}  // namespace quillet
