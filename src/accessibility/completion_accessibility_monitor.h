// CompletionAccessibilityMonitor: a completion manager's tracking of the focused field. In this
// form it keeps why its monitoring is suspended, and has the questions it asks about a field:
// which application rules recognise it, whether it is big enough for completions to start by
// themselves, and its signature. Following the field arrives with the focus tracking itself.
// Any thread, except the field questions, which read other applications on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "accessibility/app_categories.h"
#include "accessibility/sticky_field_signature.h"
#include "foundation/locked.h"
#include "platform/accessibility/ax_ui_element.h"

namespace quillet {

class AppOverridesStore;

class CompletionAccessibilityMonitor {
public:
    enum class MonitoringSuspensionReason { battery };

    // Adds the reason; monitoring stays suspended while any reason is left.
    void suspend(MonitoringSuspensionReason reason);
    // Removes the reason.
    void resume(MonitoringSuspensionReason reason);

    std::set<MonitoringSuspensionReason> suspensionReasons() const { return suspensionReasons_.value(); }
    bool isSuspended() const {
        return suspensionReasons_.withLock([](const auto& reasons) { return !reasons.empty(); });
    }

    // ---- Field questions (field_rules.cpp) ------------------------------------------------------
    //
    // Every read goes through the element utilities; a failed or mistyped read counts as
    // absent. Every upward walk looks at the element and at most 49 ancestors, and each rule
    // looks up the bundle identifier or host before it reads anything, so an application
    // without a rule costs no read.

    // Page classes that only say what state a field is in, left out of signatures.
    static const StringSet& ignoredStateClasses();

    // The field's page classes without the state classes, else its page identifier (or, when it
    // has none, its accessibility identifier); none when neither gives a discriminator.
    static std::optional<StickyFieldSignature> fieldSignature(const AXUIElement& element,
                                                              std::string_view bundleIdentifier);

    // A field an application or site rule recognises although its role alone might not.
    static bool isRecognizedEditorField(const AXUIElement& element, std::optional<std::string_view> bundleIdentifier,
                                        std::optional<std::string_view> host);
    // A code editor's agent panel: the nearest web area's parent is described "Codex" or
    // "Claude Code" (exactly).
    static bool agentFieldParentWalk(const AXUIElement& element, std::string_view bundleIdentifier);
    // A code editor's field carrying, or inside an element carrying, the editor field's page id.
    static bool editorIdentifierAncestorWalk(const AXUIElement& element, std::string_view bundleIdentifier);
    // None: the application restricts no classes; false: the field carries an allowed class
    // (and sits under an allowed page id where the application asks for one); true otherwise.
    static std::optional<bool> classRestrictionViolated(const AXUIElement& element, std::string_view bundleIdentifier);
    // None: the table has no entry for the application; false: the field's role is allowed.
    static std::optional<bool> roleRestrictionViolated(const AXUIElement& element, std::string_view bundleIdentifier,
                                                       const StringSetMap& table);
    // A code editor's text area with an editor text-area class or inside the text-area container.
    static bool textAreaEditorRule(const AXUIElement& element, std::string_view bundleIdentifier);
    // A code editor's element inside its editing region.
    static bool editorClassAncestorWalk(const AXUIElement& element, std::optional<std::string_view> bundleIdentifier);

    // The field's value when it is a non-empty string, else the non-empty text of the text-marker
    // range that covers it; none otherwise.
    static std::optional<std::string> fieldTextForThresholds(const AXUIElement& element);
    // A line, among the last 5000 UTF-16 units, that starts with blanks, "❯", a space or
    // no-break space, one or two digits, a full stop and a space: a choice menu's selected entry.
    static bool hasNumberedChoiceLine(std::u16string_view text);

    // ---- Size thresholds (eligibility/size_thresholds.cpp) -------------------------------------
    //
    // Defined with the eligibility checks: they read the field context and the overrides, which
    // stand above this folder.

    // Whether completions may start in the field by themselves: a recognised field, a terminal
    // as its mode says, a line ending in an emoji trigger, a long enough text with a space, or a
    // text of a few words in a field big enough (unless the application's overrides ignore the
    // size). The overrides are the shared store's, or the given store's.
    static bool passesSizeThresholds(const AXUIElement& element);
    static bool passesSizeThresholds(const AXUIElement& element, const AppOverridesStore& overridesStore);

private:
    Locked<std::set<MonitoringSuspensionReason>> suspensionReasons_;
};

// The operating system's major version, read once, is 14 and the process is the mail
// application.
bool isMailOnMacOS14(std::int32_t processIdentifier);

}  // namespace quillet
