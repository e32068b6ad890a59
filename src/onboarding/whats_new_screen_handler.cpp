/*
 * Chooses the pages a launch offers after an update and keeps the records that choice rests on.
 * controllerForLaunch reads the last launched build from the preferences, holds it and the running
 * build against each table row, and collects the pages the rows agree to make. recordLaunch
 * overwrites that stored build, so the choice has to come first: afterwards the two builds are
 * equal and no row lies between them. recordShownPages writes to a key of its own, which the
 * choice does not read.
 */
#include "onboarding/whats_new_screen_handler.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/pages/inline_prediction_disable_controller.h"
#include "onboarding/pages/permission_refresh_controller.h"
#include "onboarding/pages/recommended_model_update_controller.h"
#include "onboarding/window/onboarding_window_controller_v2_element.h"
#include "platform/system/bundle.h"
#include "preferences/preferences_holder.h"
#include "preferences/user_prompt.h"

namespace quillet {

namespace {

// One instance shared by installing and asking, constructed at the first call and so independent
// of static initialization order.
Installed<WhatsNewScreenHandler::PresentationSource>& presentationSource() {
    static Installed<WhatsNewScreenHandler::PresentationSource> source;
    return source;
}

// The sentence older versions wrote into the instructions, with the white space around it.
constexpr char16_t kTypographySentencePattern[] = u"(?s)(?:^|\\s+)\\bUse typographically.*?\\.(?:\\s+|$)";

}  // namespace

std::vector<WhatsNewScreenHandler::Screen> WhatsNewScreenHandler::screens(const OnboardingServices& services) {
    return {
        {21, "PermissionRefreshController",
         []() -> std::shared_ptr<NSViewController> { return PermissionRefreshController::makeIfNeeded(); }},
        {63, "RecommendedModelUpdateController",
         [services]() -> std::shared_ptr<NSViewController> {
             // The lambda holds its own copy of the services, because the returned table can
             // outlive the caller's reference.
             return RecommendedModelUpdateController::makeIfNeeded(services);
         }},
        {67, "InlinePredictionDisableController",
         []() -> std::shared_ptr<NSViewController> { return InlinePredictionDisableController::makeIfNeeded(); }},
    };
}

std::optional<WhatsNewScreenHandler::WhatsNewController> WhatsNewScreenHandler::controllerForLaunch(
    const OnboardingServices& services) {
    // Both the pointer and the function inside it may be empty. Once a source is called its answer
    // is final: none from it does not fall back to the table.
    if (const auto source = presentationSource().get(); source && *source) return (*source)();
    return controllerForLaunch(screens(services));
}

std::optional<WhatsNewScreenHandler::WhatsNewController> WhatsNewScreenHandler::controllerForLaunch(
    std::span<const Screen> table) {
    // Without a running build no row can be reached, so nothing is offered.
    const auto running = Bundle::main().buildNumber();
    if (!running) return std::nullopt;
    const std::int64_t last = lastLaunchedBuildNumber(MainAppPreferences::sharedInstance());
    OnboardingPages pages;
    for (const Screen& screen : table) {
        // The lower bound is exclusive and the upper one inclusive. From build 20 to 64, rows 21
        // and 63 pass and 67 waits; from 63 to 70, only 67 is left.
        if (screen.build <= last || screen.build > *running) continue;
        if (auto page = screen.makeIfNeeded ? screen.makeIfNeeded() : nullptr) pages.push_back(std::move(page));
    }
    // An empty list becomes none, so a caller can go by has_value alone.
    if (pages.empty()) return std::nullopt;
    return WhatsNewController(std::move(pages));
}

std::shared_ptr<WhatsNewScreenHandler::PresentationSource> WhatsNewScreenHandler::installPresentationSource(
    std::shared_ptr<PresentationSource> source) {
    return presentationSource().install(std::move(source));
}

std::int64_t WhatsNewScreenHandler::lastLaunchedBuildNumber(const PreferencesHolder& preferences) {
    const auto stored = preferences.storedString(OnboardingPreferenceKeys::lastLaunchedBuildNumber);
    if (!stored) return 0;
    // Text that is no number acts like a first launch: rows up to the running build are offered
    // and recordLaunch migrates the instructions.
    return decimalInteger(*stored).value_or(0);
}

void WhatsNewScreenHandler::recordShownPages(const WhatsNewController& shown) {
    const auto version = Bundle::main().shortVersionString();
    if (!version) return;
    const PreferencesHolder& preferences = MainAppPreferences::sharedInstance();
    // The whole dictionary is read, extended and written back, so entries from earlier versions
    // survive.
    auto record = preferences.storedStringDictionary(OnboardingPreferenceKeys::shownWhatsNewScreens)
                      .value_or(std::map<std::string, std::string>{});
    if (const auto* pages = std::get_if<OnboardingPages>(&shown)) {
        for (const auto& page : *pages) {
            // A page that is not such an element has no type name to file it under and is passed
            // over.
            if (const auto* element = dynamic_cast<const OnboardingWindowControllerV2Element*>(page.get())) {
                record.insert_or_assign(element->typeName(), *version);
            }
        }
    } else if (const auto& window = std::get<std::shared_ptr<ClosableWindowController>>(shown)) {
        record.insert_or_assign(window->typeName(), *version);
    }
    preferences.setStringDictionary(std::move(record), OnboardingPreferenceKeys::shownWhatsNewScreens);
}

std::string WhatsNewScreenHandler::removingTypographySentences(const std::string& instructions) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must stay a named local that
    // outlives the matcher. Match offsets count its UTF-16 units, not the bytes of the UTF-8
    // input.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(instructions);
    icu::RegexMatcher matcher(icu::UnicodeString(kTypographySentencePattern), subject, 0, status);
    if (U_FAILURE(status)) {
        Log::log(LogLevel::error, "The instructions' typography migration could not compile its expression");
        return instructions;
    }
    icu::UnicodeString result;
    std::int32_t copiedUpTo = 0;
    while (matcher.find(status) && U_SUCCESS(status)) {
        const std::int32_t start = matcher.start(status);
        const std::int32_t end = matcher.end(status);
        // Copies the text between the previous match and this one. In "A. Use typographically x.
        // B." the match runs from 2 to 26 with its white space, so "A." is copied, one space is
        // added and "B." follows after the loop.
        result.append(subject, copiedUpTo, start - copiedUpTo);
        // Neighbours on both sides stay apart; at either end the text simply ends.
        if (start > 0 && end < subject.length()) result.append(u' ');
        copiedUpTo = end;
    }
    if (U_FAILURE(status)) {
        Log::log(LogLevel::error, "The instructions' typography migration stopped on a matching error");
        // The partial result is dropped, so a failed search leaves the instructions as they were.
        return instructions;
    }
    result.append(subject, copiedUpTo, subject.length() - copiedUpTo);
    std::string text;
    result.toUTF8String(text);
    return text;
}

void WhatsNewScreenHandler::recordLaunch() {
    const auto build = Bundle::main().buildNumber();
    const auto version = Bundle::main().shortVersionString();
    if (!build || !version) return;
    const PreferencesHolder& preferences = MainAppPreferences::sharedInstance();
    const std::int64_t last = lastLaunchedBuildNumber(preferences);
    // Any difference counts, so going back to a lower build also adds a history entry.
    if (*build != last) {
        auto history = preferences.storedStringList(OnboardingPreferenceKeys::launchedVersionHistory)
                           .value_or(std::vector<std::string>{});
        // Gives, for example, "2025-03-01T09:15:00Z, 1.4.2/67".
        history.push_back(ISO8601DateFormatter().string(Date::now()) + ", " + *version + "/" + std::to_string(*build));
        if (history.size() > kMaximumHistoryEntries) {
            history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kMaximumHistoryEntries));
        }
        preferences.setStringArray(std::move(history), OnboardingPreferenceKeys::launchedVersionHistory);
        // Uses the build read before it is overwritten below: 17 or 0 migrates, 18 does not.
        if (last < kTypographySentenceMigrationBuild) {
            if (const auto instructions = userPrompt(preferences)) {
                setUserPrompt(preferences, removingTypographySentences(*instructions));
            }
        }
    }
    // Stored after the work above, so a process that ends before this point still counts as coming
    // from the old build next time.
    preferences.setString(std::to_string(*build), OnboardingPreferenceKeys::lastLaunchedBuildNumber);
    preferences.setString(*version, OnboardingPreferenceKeys::lastLaunchedVersion);
}

}  // namespace quillet
