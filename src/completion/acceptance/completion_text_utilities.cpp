#include "completion/acceptance/completion_text_utilities.h"

#include "completion/acceptance/autocorrection_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/script_segmenters.h"
#include "foundation/text/unicode.h"
#include "overlays/overlay_preference_keys.h"
#include "preferences/preference_observer.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace {

PreferenceObserver<bool>& textMirrorEnabledSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(OverlayPreferenceKeys::textMirrorEnabled, true);
    return *observer;
}

}  // namespace

// One test with the word units of the accept path, which rest on the same separator set.
bool containsWordScalar(std::string_view text) { return isWordlike(text); }

bool containsScalarFromSet(std::string_view text, std::u32string_view scalars) {
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (scalars.find(c) != std::u32string_view::npos) return true;
    }
    return false;
}

std::optional<std::string> ACS::lastWordBeforeCaret(const std::vector<std::string>& words, std::string_view text) {
    bool anyWord = false;
    for (const std::string& word : words) {
        if (!word.empty() && containsWordScalar(unicode::graphemeAt(word, 0))) {
            anyWord = true;
            break;
        }
    }
    if (!anyWord) return std::nullopt;
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    std::size_t start = boundaries.size() - 1;  // the index of the boundary the word starts at
    while (start > 0 &&
           containsWordScalar(text.substr(boundaries[start - 1], boundaries[start] - boundaries[start - 1])))
        --start;
    if (boundaries[start] == text.size()) return std::nullopt;
    return std::string(text.substr(boundaries[start]));
}

bool CompletionManager::isTextMirroringEnabled(const PromptCoordinator::Context& context,
                                               const std::optional<CursorAttributes>& cursorAttributes) {
    if (!textMirrorEnabledSetting().value()) return false;
    if (!cursorAttributes || cursorAttributes->cursorRect) return false;
    const std::string bundleIdentifier =
        AppOverridesManager::canonicalBundleIdentifier(context.appProperties.bundleIdentifier);
    return AppOverridesManager::shared()
        .resolvedValue(&AppOverrides::textMirroringEnabled, bundleIdentifier, std::nullopt)
        .value_or(false);
}

}  // namespace quillet
