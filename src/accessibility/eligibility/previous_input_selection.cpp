// The earlier inputs a focused field's prompt may show.
#include "accessibility/eligibility/previous_input_selection.h"

#include <algorithm>
#include <unordered_set>

#include "diagnostics/signposts/field_tracking_signposts.h"
#include "foundation/similarity/shingle_fingerprint.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "storage/database_manager.h"

namespace quillet {

namespace {

// A cross-application text this close to a chosen one adds nothing new.
constexpr double kOverlapThreshold = 0.9;

std::vector<std::string> lastOf(const std::vector<std::string>& texts, std::size_t count) {
    count = std::min(count, texts.size());
    return {texts.end() - static_cast<std::ptrdiff_t>(count), texts.end()};
}

}  // namespace

UserInputRecord::PreviousInputs PreviousInputSelection::fetchPreviousInputs(
    DatabaseManager& database, Date cutOffDate, std::int64_t limit, const std::optional<std::string>& bundleIdentifier,
    const std::optional<std::string>& typingContext, const std::optional<std::string>& currentText) {
    return database.databaseQueue().read([&](Database& db) {
        return UserInputRecord::fetchPreviousInputs(db, cutOffDate, limit, bundleIdentifier, typingContext,
                                                    currentText);
    });
}

Task<PreviousInputSelection::Result> PreviousInputSelection::selectPreviousInputs(
    Request request, std::optional<CursorAttributes> caret, std::optional<PreviousInputMatcher> matcher,
    std::shared_ptr<DatabaseManager> database, Reader reader) {
    if (request.fetchSize <= 0 || !database) co_return Result{};
    if (!reader) reader = &PreviousInputSelection::fetchPreviousInputs;
    const std::optional<std::string> currentText =
        caret ? std::optional<std::string>(caret->textUpToCursorSanitized) : std::nullopt;

    // A failing read counts as empty; the others still contribute. Each child holds what it
    // reads with, so none depends on this frame.
    auto read = [&](bool wanted, std::int64_t limit, std::optional<std::string> bundle,
                    std::optional<std::string> context, std::optional<std::string> current) {
        return Task<UserInputRecord::PreviousInputs>::spawnChild(
            globalExecutor(), [=]() -> UserInputRecord::PreviousInputs {
                if (!wanted) return {};
                try {
                    return reader(*database, request.cutOffDate, limit, bundle, context, current);
                } catch (...) {
                    return {};
                }
            });
    };
    auto sameContextRead =
        read(request.typingContext.has_value(), request.fetchSize, std::nullopt, request.typingContext, currentText);
    auto sameApplicationRead = read(true, request.fetchSize, request.bundleIdentifier, std::nullopt, currentText);
    auto everywhereRead =
        read(request.acrossAppsCount > 0, request.acrossAppsCount + 5, std::nullopt, std::nullopt, std::nullopt);

    const double start = CACurrentMediaTime();
    UserInputRecord::PreviousInputs sameContext;
    UserInputRecord::PreviousInputs sameApplication;
    UserInputRecord::PreviousInputs everywhere;
    // Cancellation of the caller reaches the children; what they had is kept as empty.
    try {
        sameContext = co_await sameContextRead;
    } catch (...) {
    }
    try {
        sameApplication = co_await sameApplicationRead;
    } catch (...) {
    }
    try {
        everywhere = co_await everywhereRead;
    } catch (...) {
    }
    Signposts::previousInputEvent(start, request.typingContext, sameContext.texts, sameApplication.texts,
                                  everywhere.texts);
    co_return choose(sameContext, sameApplication, everywhere.texts, request, caret, matcher);
}

PreviousInputSelection::Result PreviousInputSelection::choose(const UserInputRecord::PreviousInputs& sameContext,
                                                              const UserInputRecord::PreviousInputs& sameApplication,
                                                              const std::vector<std::string>& everywhere,
                                                              const Request& request,
                                                              const std::optional<CursorAttributes>& caret,
                                                              const std::optional<PreviousInputMatcher>& matcher) {
    Result result;
    if (sameContext.language) result.languages.insert(*sameContext.language);
    if (sameApplication.language) result.languages.insert(*sameApplication.language);

    const std::vector<std::string> d1 = UserInputRecord::removeNearDuplicates(sameContext.texts);
    const std::vector<std::string> d2 = UserInputRecord::removeNearDuplicates(sameApplication.texts);

    // Texts that failed a language filter are never preferred.
    std::unordered_set<std::string> other;
    for (const auto* read : {&sameContext, &sameApplication})
        for (const std::string& text : read->texts)
            if (!read->languageMatchedTexts.contains(text)) other.insert(text);
    std::unordered_set<std::string> preferred;
    for (const auto* read : {&sameContext, &sameApplication})
        for (const std::string& text : read->languageMatchedTexts)
            if (!other.contains(text)) preferred.insert(text);

    std::vector<std::string> selection;
    const std::int64_t longestCount = std::max<std::int64_t>(request.longestCount, 0);
    const std::size_t recentCount = static_cast<std::size_t>(std::max<std::int64_t>(request.recentCount, 0));
    if (longestCount + static_cast<std::int64_t>(recentCount) > 0 && !(d1.empty() && d2.empty())) {
        // Both lists come newest first, so their ends hold the least recently updated texts.
        std::vector<std::string> recent;
        if (d1.empty()) {
            recent = lastOf(d2, recentCount);
        } else if (recentCount <= d1.size()) {
            recent = lastOf(d1, recentCount);
        } else {
            recent = lastOf(d2, recentCount - d1.size());
            recent.insert(recent.end(), d1.begin(), d1.end());
        }
        const std::unordered_set<std::string> inRecent(recent.begin(), recent.end());
        std::vector<std::string> rest;
        std::unordered_set<std::string> seen;
        for (const auto* list : {&d1, &d2})
            for (const std::string& text : *list)
                if (!inRecent.contains(text) && seen.insert(text).second) rest.push_back(text);
        selection = UserInputRecord::pickLongestInputs(rest, longestCount, preferred);
        selection.insert(selection.end(), recent.begin(), recent.end());
    }

    result.texts = UserInputRecord::selectPromptInputs(selection, caret, matcher,
                                                       request.promptConfiguration.previousInputCounts());
    if (request.acrossAppsCount <= 0 || everywhere.empty()) return result;

    const std::optional<std::string> currentText =
        caret ? std::optional<std::string>(caret->textUpToCursorSanitized) : std::nullopt;
    const std::vector<std::string> candidates =
        UserInputRecord::filterSimilarToCurrentText(everywhere, 0, true, currentText, matcher);
    std::vector<SFP> chosen;
    chosen.reserve(result.texts.size());
    for (const std::string& text : result.texts) chosen.emplace_back(text);
    const std::unordered_set<std::string> selectedSet(result.texts.begin(), result.texts.end());

    std::vector<std::string> additions;
    for (const std::string& candidate : candidates) {
        if (selectedSet.contains(candidate)) continue;
        const SFP fingerprint(candidate);
        const bool overlaps = std::any_of(chosen.begin(), chosen.end(), [&](const SFP& s) {
            return SFP::similarity(fingerprint, s) >= kOverlapThreshold;
        });
        if (!overlaps) additions.push_back(candidate);
    }
    const std::vector<std::string> kept = lastOf(additions, static_cast<std::size_t>(request.acrossAppsCount));
    result.texts.insert(result.texts.end(), kept.begin(), kept.end());
    return result;
}

}  // namespace quillet
