// Fields the completion cycle's scenarios type into, each in an application that is launched,
// frontmost and focused on the field when the call returns: a document editor's page whose
// field reports no window, a field without a caret rectangle, an editor that adds a space
// before pasted text, a terminal showing an agent's prompt, a right-to-left field and a
// password field. Texts and names a Part fixes are the caller's to pass.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_app.h"
#include "platform/sim/sim_docs_page.h"
#include "platform/sim/sim_terminal.h"

namespace quillet::sim {

class SimDesktop;

struct FixtureField {
    SimApp* app = nullptr;
    SimWindow* window = nullptr;
    SimElement* field = nullptr;
};

struct DocsPageWithoutWindow {
    FixtureField fixture;
    DocsPage page;
};
// The page in a browser window, the caret at the end of the field's text; the field (only
// it) answers its "AXWindow" with no value, as pages whose element is detached from the window do.
DocsPageWithoutWindow openDocsPageWithoutWindow(SimDesktop& desktop, const std::string& browserBundleIdentifier,
                                                const DocsPageSpec& shape);

// A text area that can give no caret box: "AXBoundsForRange" and "AXBoundsForTextMarkerRange"
// are unsupported, so neither the caret nor any character has a rectangle. The caret is at the
// end of the text.
FixtureField openFieldWithoutCaretRect(SimDesktop& desktop, const std::string& bundleIdentifier,
                                       const std::string& text);

// An editor with smart insert: a paste right after a character that is not white space gets
// a space before it.
FixtureField openSmartInsertEditor(SimDesktop& desktop, const std::string& bundleIdentifier, const std::string& text);

// A terminal whose agent shows its output and a prompt, with `typed` entered at the prompt.
std::unique_ptr<SimTerminal> openTerminalWithAgentPrompt(SimDesktop& desktop, const std::vector<std::string>& output,
                                                         const std::string& typed,
                                                         AgentInterface kind = AgentInterface::borderedPrompt);

// A text area whose line runs right to left (Hebrew unless told), the caret at its end.
FixtureField openRightToLeftField(SimDesktop& desktop, const std::string& bundleIdentifier,
                                  const std::string& text = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd");

// A secure text field holding `text`: secure input is on while it has the focus.
FixtureField openPasswordField(SimDesktop& desktop, const std::string& bundleIdentifier, const std::string& text);

}  // namespace quillet::sim
