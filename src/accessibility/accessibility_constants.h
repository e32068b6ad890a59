// The program's own values for other applications' fields: identifiers, page classes and
// page ids the category tables name, the document editor's identifier and subrole, the
// caret element's id, and the hosts of the web mail and online document services. The
// simulated applications of the tests are built from the same constants.
#pragma once

#include "platform/accessibility/ax_names.h"

namespace quillet::AccessibilityConstants {

// Accessibility identifiers of the mail application's fields that never get completions.
inline constexpr const char kMailSearchFieldIdentifier[] = "mail-search-field";
inline constexpr const char kMailAddressFieldIdentifier[] = "mail-address-field";
inline constexpr const char kMailSubjectFieldIdentifier[] = "mail-subject-field";
inline constexpr const char kMailFindFieldIdentifier[] = "mail-find-field";
// The browser address field of Safari and Safari Technology Preview.
inline constexpr const char kSafariAddressFieldIdentifier[] = "safari-address-field";
// The page class of the Chrome family's address field.
inline constexpr const char kChromeAddressFieldClass[] = "browser-address-field";

// Page classes of the fields that may get completions in the class-restricted applications.
inline constexpr const char kAgentEditorInputClass[] = "agent-editor-input";
inline constexpr const char kAgentChatInputClass[] = "agent-chat-input";
inline constexpr const char kSparkComposerClass[] = "spark-composer-body";
inline constexpr const char kSparkReplyClass[] = "spark-reply-body";
inline constexpr const char kSparkQuickReplyClass[] = "spark-quick-reply";
inline constexpr const char kCodeEditorChatInputClass[] = "code-editor-chat-input";
inline constexpr const char kWindsurfChatInputClass[] = "windsurf-chat-input";

// Page ids of the containers of such fields in the code editors.
inline constexpr const char kCodeEditorWorkbenchId[] = "code-editor-workbench";
inline constexpr const char kCodeEditorChatPanelId[] = "code-editor-chat-panel";
inline constexpr const char kWindsurfCascadePanelId[] = "windsurf-cascade-panel";

// The page class of a code editor's editing region, and the classes of its text areas.
inline constexpr const char kEditorRegionClass[] = "code-editor-region";
inline constexpr const char kEditorTextAreaClass[] = "code-editor-text-area";
inline constexpr const char kEditorNativeEditContextClass[] = "code-editor-edit-context";
inline constexpr const char kEditorInputAreaClass[] = "code-editor-input-area";
// The page id of a code editor's own input field, and of the container of its text areas.
inline constexpr const char kEditorFieldIdentifier[] = "code-editor-composer-input";
inline constexpr const char kEditorTextAreaContainerIdentifier[] = "code-editor-text-area-container";

// The online document editor: its editing element's page id, the subrole of the field's
// grandparent, and the page id of the element that draws its caret.
inline constexpr const char kDocumentEditorIdentifier[] = "document-editor";
inline constexpr const char kDocumentEditorSubrole[] = "AXDocumentEditorContainer";
inline constexpr const char kCaretIdentifier[] = "document-caret";
// The page structure that leads from the field's grandparent to the caret element: three page
// ids on the way, three classes below them, and the class of the caret's containers.
inline constexpr const char kDocumentPaneIdentifier[] = "document-pane";
inline constexpr const char kDocumentPagesIdentifier[] = "document-pages";
inline constexpr const char kDocumentCanvasIdentifier[] = "document-canvas";
inline constexpr const char kDocumentPageClass[] = "document-page";
inline constexpr const char kDocumentPageContentClass[] = "document-page-content";
inline constexpr const char kDocumentOverlayClass[] = "document-overlay";
inline constexpr const char kCaretContainerClass[] = "document-caret-container";

// The online document editor's own accessibility switch, which the prompt presses for the
// person: the focused text target's parent has the first role, that parent's grandparent the
// subrole and a "docs" class, and the switch is one of its children with the page id below.
// Without that shape the switch is looked for by the same page id near the top of the page.
inline constexpr const char* kDocsTextTargetParentRole = kAXWebAreaRole;
inline constexpr const char kDocsTextTargetFrameSubrole[] = "AXDocumentTextTargetFrame";
inline constexpr const char kDocsClassPrefix[] = "docs";
inline constexpr const char* kDocsMarkerAttribute = kAXDOMIdentifierAttribute;
inline constexpr const char kDocsAccessibilitySwitchIdentifier[] = "document-accessibility-switch";
// How deep below the page the switch is looked for.
inline constexpr int kDocsAccessibilitySwitchSearchDepth = 4;

// Hosts, lower case, without "www.".
using ::quillet::kDocsHost;
inline constexpr const char kWebMailHost[] = "mail.google.com";

// The enhanced accessibility interface of an application: one attribute takes the string "1",
// the other the Boolean true. The trigger application's web content lives in its companion
// process, which gets the string attribute too.
inline constexpr const char* kEnhancedInterfaceStringAttribute = kAXEnhancedUserInterfaceAttribute;
inline constexpr const char* kEnhancedInterfaceBooleanAttribute = kAXManualAccessibilityAttribute;
inline constexpr const char kEnhancedInterfaceTriggerBundleIdentifier[] = "com.microsoft.teams2";
inline constexpr const char kEnhancedInterfaceCompanionBundleIdentifier[] = "com.microsoft.teams2.helper";
// The git client whose diff views show lines beginning with "@@".
inline constexpr const char kForkBundleIdentifier[] = "com.DanPristupov.Fork";
// The tag and formats of the focus tracking's diagnostic-capture lines; the application is its
// bundle identifier or, without one, its process identifier.
inline constexpr const char kFocusCaptureTag[] = "FOCUS";
inline constexpr const char kFocusCaptureAttachFormat[] = "attach app=%s";
inline constexpr const char kFocusCaptureFocusChangeFormat[] = "focus changed app=%s role=%s";
inline constexpr const char kFocusCaptureWaitingFieldFormat[] = "waiting field app=%s role=%s";

}  // namespace quillet::AccessibilityConstants
