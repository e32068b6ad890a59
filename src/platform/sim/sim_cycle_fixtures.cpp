/*
 * Builds ready-to-type fields on a simulated desktop. Most openers follow one path: editorWindow
 * launches an application with one window, the opener adds the field and scripts the reads that
 * must fail, and focused brings it all to the front. The terminal differs, since SimTerminal
 * brings its own application and field. The pointers in a FixtureField do not own what they point
 * to.
 */
#include "platform/sim/sim_cycle_fixtures.h"

#include "platform/accessibility/ax_error.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_text_model.h"

namespace quillet::sim {

namespace {

constexpr CGRect kWindowFrame{100, 100, 800, 500};
constexpr CGRect kFieldFrame{120, 160, 760, 400};

// Launching alone does not bring an application forward, so it is activated here and the field
// focused after that.
FixtureField focused(SimDesktop& desktop, SimApp& app, SimWindow& window, SimElement& field) {
    desktop.activate(app);
    app.focus(field);
    return {&app, &window, &field};
}

SimWindow& editorWindow(SimDesktop& desktop, const std::string& bundleIdentifier, const std::string& name,
                        const AppBehaviour& behaviour = {}) {
    SimApp& app = desktop.launch({.bundleIdentifier = bundleIdentifier, .name = name, .behaviour = behaviour});
    return app.addWindow({.title = name, .frame = kWindowFrame});
}

}  // namespace

DocsPageWithoutWindow openDocsPageWithoutWindow(SimDesktop& desktop, const std::string& browserBundleIdentifier,
                                                const DocsPageSpec& shape) {
    SimWindow& window = editorWindow(desktop, browserBundleIdentifier, "Browser");
    DocsPage page = addDocsPage(window, shape);
    // Scripted before the field gets the focus, so that a reader reacting to the focus change
    // already meets the failure.
    page.field->failRead(NSAccessibilityWindowAttribute, kAXErrorNoValue);
    return {focused(desktop, window.app(), window, *page.field), page};
}

FixtureField openFieldWithoutCaretRect(SimDesktop& desktop, const std::string& bundleIdentifier,
                                       const std::string& text) {
    SimWindow& window = editorWindow(desktop, bundleIdentifier, "Canvas");
    SimElement& field = window.addTextArea({.frame = kFieldFrame, .text = text});
    // Both ways to a rectangle are closed, by character range and by text marker; with one left
    // open a caller could still find the caret.
    field.failRead(NSAccessibilityBoundsForRangeParameterizedAttribute, kAXErrorParameterizedAttributeUnsupported);
    field.failRead(kAXBoundsForTextMarkerRangeParameterizedAttribute, kAXErrorParameterizedAttributeUnsupported);
    return focused(desktop, window.app(), window, field);
}

FixtureField openSmartInsertEditor(SimDesktop& desktop, const std::string& bundleIdentifier, const std::string& text) {
    SimWindow& window = editorWindow(desktop, bundleIdentifier, "Writer", {.smartInsert = true});
    SimElement& field = window.addTextArea({.frame = kFieldFrame, .text = text});
    return focused(desktop, window.app(), window, field);
}

std::unique_ptr<SimTerminal> openTerminalWithAgentPrompt(SimDesktop& desktop, const std::vector<std::string>& output,
                                                         const std::string& typed, AgentInterface kind) {
    // The caller owns the terminal, and the references to its application and field are taken from
    // it.
    auto terminal = std::make_unique<SimTerminal>(desktop);
    terminal->print("$ agent");
    terminal->showAgent({.kind = kind, .output = output});
    // Typed after the agent is shown, so that the text lands at its prompt and not on the shell
    // line.
    terminal->type(typed);
    desktop.activate(terminal->app());
    terminal->app().focus(terminal->field());
    return terminal;
}

// No direction is set here: the letters of the text alone make the line run right to left, so
// Latin text would give an ordinary field.
FixtureField openRightToLeftField(SimDesktop& desktop, const std::string& bundleIdentifier, const std::string& text) {
    SimWindow& window = editorWindow(desktop, bundleIdentifier, "Notes");
    SimElement& field = window.addTextArea({.frame = kFieldFrame, .text = text});
    return focused(desktop, window.app(), window, field);
}

// Nothing switches secure input on explicitly: the desktop derives it from the frontmost
// application's focused field being secure.
FixtureField openPasswordField(SimDesktop& desktop, const std::string& bundleIdentifier, const std::string& text) {
    SimWindow& window = editorWindow(desktop, bundleIdentifier, "Sign In");
    SimElement& field = window.addSecureField({.frame = CGRect{120, 160, 300, 24}, .text = text});
    return focused(desktop, window.app(), window, field);
}

}  // namespace quillet::sim
