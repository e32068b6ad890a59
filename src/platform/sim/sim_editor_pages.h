// Pages of web-content applications whose fields only page classes and ids tell apart: a code
// editor's workbench (its editing region, a text area, the chat panel, the composer and an
// agent panel with a web page of its own) and a web-mail page; and chains of nested elements
// for bounded walks. The class and id names are the program's choice, so the test passes
// them in.
#pragma once

#include <string>

#include "platform/geometry.h"
#include "platform/sim/sim_app.h"

namespace quillet::sim {

struct CodeEditorPageNames {
    std::string workbenchIdentifier{};
    std::string editorRegionClass{};
    std::string editorTextAreaClass{};
    std::string textAreaContainerIdentifier{};
    std::string chatPanelIdentifier{};
    std::string chatInputClass{};
    std::string composerIdentifier{};
};

struct CodeEditorPageSpec {
    std::string url = "vscode-file://vscode-app/workbench.html";
    CGRect frame{0, 30, 1200, 800};
    // The description of the agent panel's element, the parent of its web area.
    std::string agentPanelDescription = "Codex";
    // Elements between the agent's web area and its input field (1: the field is its child).
    int agentFieldDepth = 1;
    CodeEditorPageNames names{};
};

// Every field holds "two words" and is 600 by 80 points.
struct CodeEditorPage {
    SimElement* webArea = nullptr;
    SimElement* workbench = nullptr;          // carries the workbench id
    SimElement* editorRegion = nullptr;       // carries the editing region's class
    SimElement* editorTextArea = nullptr;     // a text area with the editor text-area class
    SimElement* containedTextArea = nullptr;  // a text area without classes in the text-area container
    SimElement* chatInput = nullptr;          // a text area with the chat input class in the chat panel
    SimElement* strayChatInput = nullptr;     // the same class outside every allowed container
    SimElement* composer = nullptr;           // a text area with the composer's id
    SimElement* agentPanel = nullptr;
    SimElement* agentWebArea = nullptr;
    SimElement* agentField = nullptr;
    SimElement* plainField = nullptr;  // a text field no rule names
};

CodeEditorPage addCodeEditorPage(SimElement& container, const CodeEditorPageSpec& shape);

struct WebMailPageSpec {
    std::string url{};
    CGRect frame{0, 30, 1200, 800};
};

struct WebMailPage {
    SimElement* webArea = nullptr;
    SimElement* body = nullptr;     // the message body, a text area
    SimElement* subject = nullptr;  // a text field
};

WebMailPage addWebMailPage(SimElement& container, const WebMailPageSpec& shape);

// `depth` nested groups below the container; the innermost.
SimElement& addElementChain(SimElement& container, int depth);

// A page's class list as the web engines give it.
CFType domClasses(std::initializer_list<const char*> classes);

}  // namespace quillet::sim
