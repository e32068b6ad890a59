// A page of an online document editor as the three browser families show it: the field, its
// parent and its grandparent (with the editor's subrole), the page's chain of identifiers and
// classes, several caret containers and the caret element, which draws the field's caret and
// has a text-marker range of its own. The page's names are the program's choice, so the test
// passes them in.
#pragma once

#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/sim/sim_app.h"

namespace quillet::sim {

enum class BrowserFamily { safari, chrome, firefox };

struct DocsPageNames {
    std::string grandparentSubrole{};
    std::string fieldIdentifier{};
    // The page ids and classes on the way from the grandparent to the caret containers (the
    // Safari family puts the containers straight under the grandparent).
    std::string paneIdentifier{};
    std::string pagesIdentifier{};
    std::string canvasIdentifier{};
    std::string pageClass{};
    std::string pageContentClass{};
    std::string overlayClass{};
    std::string caretContainerClass{};
    std::string caretIdentifier{};
};

struct DocsPageSpec {
    BrowserFamily family = BrowserFamily::chrome;
    std::string url = "https://docs.google.com/document/d/1/edit";
    CGRect frame{0, 80, 1000, 700};
    TextFieldSpec field{};
    DocsPageNames names{};
};

struct DocsPage {
    SimElement* webArea = nullptr;
    SimElement* grandparent = nullptr;
    SimElement* parent = nullptr;
    SimElement* field = nullptr;
    // In page order: one without a caret element, the one with the live caret, one with a stale
    // caret element left at the start of the text.
    std::vector<SimElement*> caretContainers;
    SimElement* caret = nullptr;
    SimElement* staleCaret = nullptr;
};

// Adds the page (in a scroll area) to the window or other container.
DocsPage addDocsPage(SimElement& container, const DocsPageSpec& shape);

}  // namespace quillet::sim
