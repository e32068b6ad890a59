#include "accessibility/app_categories.h"

#include "accessibility/accessibility_constants.h"
#include "platform/accessibility/ax_names.h"
#include "platform/system/process_info.h"

namespace quillet {

namespace C = AccessibilityConstants;

const char* const webAreaRole = kAXWebAreaRole;
const char* const domClassListAttribute = kAXDOMClassListAttribute;
const char* const domIdentifierAttribute = kAXDOMIdentifierAttribute;

const StringSet& acceptedTextRoles() {
    static const StringSet table{NSAccessibilityTextFieldRole, NSAccessibilityTextAreaRole, NSAccessibilityComboBoxRole,
                                 webAreaRole, NSAccessibilityScrollAreaRole};
    return table;
}

const StringSet& rejectedTextSubroles() {
    static const StringSet table{NSAccessibilitySecureTextFieldSubrole, NSAccessibilitySearchFieldSubrole};
    return table;
}

const StringSetMap& roleRestrictedApplications() {
    static const StringSetMap table = [] {
        const StringSet roles{NSAccessibilityTextAreaRole, webAreaRole};
        StringSetMap t;
        for (const char* id :
             {"com.apple.mail", "com.mimestream.Mimestream", "com.freron.MailMate", "com.microsoft.Outlook",
              "com.raycast.macos", "com.raycast.macos.internal", "com.raycast.macos.debug"}) {
            t.emplace(id, roles);
        }
        return t;
    }();
    return table;
}

const StringSet& mailClientBundleIdentifiers() {
    static const StringSet table{"com.apple.mail", "com.mimestream.Mimestream", "com.freron.MailMate",
                                 "com.microsoft.Outlook"};
    return table;
}

const StringSetMap& roleRestrictedDomains() {
    static const StringSetMap table{{C::kWebMailHost, StringSet{NSAccessibilityTextAreaRole, webAreaRole}}};
    return table;
}

const StringSetMap& excludedIdentifiersByApplication() {
    static const StringSetMap table{
        {"com.apple.mail", StringSet{C::kMailSearchFieldIdentifier, C::kMailAddressFieldIdentifier,
                                     C::kMailSubjectFieldIdentifier, C::kMailFindFieldIdentifier}},
        {"com.apple.Safari", StringSet{C::kSafariAddressFieldIdentifier}},
        {"com.apple.SafariTechnologyPreview", StringSet{C::kSafariAddressFieldIdentifier}},
    };
    return table;
}

const StringSetMap& excludedClassesByApplication() {
    static const StringSetMap table = [] {
        StringSetMap t;
        for (const char* id : {"com.google.Chrome", "com.google.Chrome.canary", "com.google.Chrome.beta",
                               "com.google.Chrome.dev", "org.chromium.Chromium"}) {
            t.emplace(id, StringSet{C::kChromeAddressFieldClass});
        }
        return t;
    }();
    return table;
}

const StringSetMap& classRestrictedApplications() {
    static const StringSetMap table{
        {"com.todesktop.230313mzl4w4u92", StringSet{C::kAgentEditorInputClass, C::kAgentChatInputClass}},
        {"com.readdle.SparkDesktop", StringSet{C::kSparkComposerClass, C::kSparkReplyClass, C::kSparkQuickReplyClass}},
        {"com.readdle.SparkDesktop-setapp",
         StringSet{C::kSparkComposerClass, C::kSparkReplyClass, C::kSparkQuickReplyClass}},
        {"com.microsoft.VSCode", StringSet{C::kCodeEditorChatInputClass}},
        {"com.microsoft.VSCodeInsiders", StringSet{C::kCodeEditorChatInputClass}},
        {"com.exafunction.windsurf", StringSet{C::kWindsurfChatInputClass}},
    };
    return table;
}

const StringSetMap& ancestorIdentifierRestrictedApplications() {
    static const StringSetMap table{
        {"com.microsoft.VSCode", StringSet{C::kCodeEditorWorkbenchId, C::kCodeEditorChatPanelId}},
        {"com.microsoft.VSCodeInsiders", StringSet{C::kCodeEditorWorkbenchId, C::kCodeEditorChatPanelId}},
        {"com.exafunction.windsurf", StringSet{C::kWindsurfCascadePanelId}},
    };
    return table;
}

const StringSet& codeEditorFamilyBundleIdentifiers() {
    static const StringSet table{"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.exafunction.windsurf",
                                 "com.todesktop.230313mzl4w4u92"};
    return table;
}

const StringSet& editorRegionClasses() {
    static const StringSet table{C::kEditorRegionClass};
    return table;
}

const StringSet& editorTextAreaClasses() {
    static const StringSet table{C::kEditorTextAreaClass, C::kEditorNativeEditContextClass, C::kEditorInputAreaClass};
    return table;
}

const StringSet& editorFieldIdentifiers() {
    static const StringSet table{C::kEditorFieldIdentifier};
    return table;
}

const char* const editorTextAreaContainerIdentifier = C::kEditorTextAreaContainerIdentifier;

const StringSet* lookup(const StringSetMap& table, std::string_view key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

bool isMacOS14() {
    static const bool value = ProcessInfo::processInfo().operatingSystemVersion().majorVersion == 14;
    return value;
}

}  // namespace quillet
