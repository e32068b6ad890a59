/*
 * Builds two pages for telling editable fields apart: a code editor with a chat panel and an agent
 * panel, and a web mail form. The fields share one frame and one text, so what separates them is
 * role, identifier, class and position in the tree. Elements are added from the outside in, and
 * the returned page points to those that tests look up.
 */
#include "platform/sim/sim_editor_pages.h"

#include "platform/accessibility/ax_names.h"

namespace quillet::sim {

namespace {

constexpr CGRect kFieldFrame{100, 100, 600, 80};

ElementSpec group(std::map<std::string, CFType> attributes) {
    return ElementSpec{.role = NSAccessibilityGroupRole, .attributes = std::move(attributes)};
}

TextFieldSpec field(std::map<std::string, CFType> attributes) {
    return TextFieldSpec{.frame = kFieldFrame, .text = "two words", .attributes = std::move(attributes)};
}

std::map<std::string, CFType> identified(const std::string& identifier) {
    return {{kAXDOMIdentifierAttribute, identifier}};
}

std::map<std::string, CFType> classed(const std::string& name) {
    // The wanted class comes second, so a check of the first entry alone would miss it.
    return {{kAXDOMClassListAttribute, CFArray{CFType("monaco"), CFType(name)}}};
}

}  // namespace

CFType domClasses(std::initializer_list<const char*> classes) {
    CFArray array;
    for (const char* c : classes) array.emplace_back(c);
    return array;
}

CodeEditorPage addCodeEditorPage(SimElement& container, const CodeEditorPageSpec& shape) {
    const CodeEditorPageNames& n = shape.names;
    CodeEditorPage page;
    page.webArea = &container.addWebArea(shape.url, shape.frame);
    page.workbench = &page.webArea->add(group(identified(n.workbenchIdentifier)));

    page.editorRegion = &page.workbench->add(group(classed(n.editorRegionClass)));
    page.editorTextArea = &page.editorRegion->addTextArea(field(classed(n.editorTextAreaClass)));
    // Here the identifier is on a container two levels above a text area that has no attributes of
    // its own, so it is found through its ancestors.
    SimElement& textAreaContainer = page.editorRegion->add(group(identified(n.textAreaContainerIdentifier)));
    page.containedTextArea = &textAreaContainer.addGroup().addTextArea(field({}));

    SimElement& chatPanel = page.workbench->add(group(identified(n.chatPanelIdentifier)));
    page.chatInput = &chatPanel.addGroup().addTextArea(field(classed(n.chatInputClass)));
    // Unlike the chat input, which has a class and sits one group deeper, this one carries an
    // identifier and is a direct child of the panel.
    page.composer = &chatPanel.addTextArea(field(identified(n.composerIdentifier)));
    // Inside the workbench, but with neither a class nor an identifier of its own.
    page.plainField = &page.workbench->addTextField(field({}));

    // Added beside the main web area, not within it, so the workbench is not among its ancestors.
    page.agentPanel =
        &container.add(ElementSpec{.role = NSAccessibilityGroupRole,
                                   .attributes = {{NSAccessibilityDescriptionAttribute, shape.agentPanelDescription}}});
    page.agentWebArea = &page.agentPanel->addWebArea("vscode-webview://agent/index.html");
    // The field itself is the last level, hence the minus one: a depth of 4 gives three groups
    // with the field in the innermost.
    SimElement& innermost = addElementChain(*page.agentWebArea, shape.agentFieldDepth - 1);
    page.agentField = &innermost.addTextArea(field({}));

    // Outside the workbench: the allowed class without an allowed container above it.
    page.strayChatInput = &container.addGroup().addTextArea(field(classed(n.chatInputClass)));
    return page;
}

WebMailPage addWebMailPage(SimElement& container, const WebMailPageSpec& shape) {
    WebMailPage page;
    page.webArea = &container.addWebArea(shape.url, shape.frame);
    SimElement& compose = page.webArea->addGroup();
    // Subject and body share a parent, and differ in role and class.
    page.subject = &compose.addTextField(field({{kAXDOMClassListAttribute, CFArray{CFType("subject")}}}));
    page.body = &compose.addTextArea(field({{kAXDOMClassListAttribute, CFArray{CFType("editable")}}}));
    return page;
}

SimElement& addElementChain(SimElement& container, int depth) {
    SimElement* current = &container;
    // Moves one level down per round. A depth of zero or less adds nothing and returns the
    // container itself.
    for (int i = 0; i < depth; ++i) current = &current->addGroup();
    return *current;
}

}  // namespace quillet::sim
