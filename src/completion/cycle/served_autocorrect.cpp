// The correction served beside a result that the cycle serves without a decode job: shown,
// none, or the suggestion held back because corrections are not to be shown.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/manager/completion_manager.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

Task<CompletionManager::ServedAutocorrectResolution> CompletionManager::resolveServedAutocorrect(
    std::string referenceText, EmojiCompletionSupport::CompletionType completionType,
    std::optional<std::vector<std::int32_t>> scoringPrompt, CursorAttributes cursorAttributes,
    PromptCoordinator::Context fieldContext) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    if (completionType.kind != EmojiCompletionSupport::CompletionType::Kind::regular) {
        co_return ServedAutocorrectResolution::none();
    }
    if (!autocorrectChecksAllowed(fieldContext)) co_return ServedAutocorrectResolution::none();
    const Bytes line = cursorAttributes.textUpToCursorSanitizedLastLineUTF8;
    // The previous-word check's correction is held to the current line as well.
    const Correction found =
        co_await resolveAutocorrect(cursorAttributes.textUpToCursorSanitized, line, std::move(referenceText),
                                    std::move(scoringPrompt), std::move(fieldContext), cursorAttributes);
    const Correction correction = ACS::ACR::revalidated(found, line);
    if (!correction) co_return ServedAutocorrectResolution::none();
    if (!AutocorrectSettings::autocorrectDisplayEnabled().value()) {
        co_return ServedAutocorrectResolution::suppressCompletion();
    }
    co_return ServedAutocorrectResolution::display(*correction);
}

}  // namespace quillet
