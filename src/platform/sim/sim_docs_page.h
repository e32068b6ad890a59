// A page of an online document editor as the three browser families show it: the field, its
// parent and its grandparent (with the editor's subrole), the page's chain of identifiers and
// classes, several caret containers and the caret element, which draws the field's caret and
// has a text-marker range of its own. The page's names are the program's choice, so the test
// passes them in.
#pragma once

#include <memory>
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
    // The page's accessibility switch, a button with this page id (none without one), and the
    // subrole of the frame that holds the hidden text target while the page's accessibility
    // support is off.
    std::string accessibilitySwitchIdentifier{};
    std::string textTargetFrameSubrole{};
    std::vector<std::string> textTargetFrameClasses{};
};

struct DocsPageSpec {
    BrowserFamily family = BrowserFamily::chrome;
    std::string url = "https://docs.google.com/document/d/1/edit";
    CGRect frame{0, 80, 1000, 700};
    TextFieldSpec field{};
    DocsPageNames names{};
    // Accessibility support off: typing goes to a hidden text target in a frame of its own,
    // and the switch sits beside it in that frame. On: the switch sits near the top of the page.
    bool accessibilitySupportOff = false;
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
    // With a switch identifier: the switch, whose "AXPress" turns its "AXValue" to 1 and back,
    // and how often it was pressed.
    SimElement* accessibilitySwitch = nullptr;
    std::shared_ptr<int> switchPresses = std::make_shared<int>(0);
    // With accessibility support off: the hidden text target (focused by the page), its web
    // area and the frame element two levels above that.
    SimElement* textTarget = nullptr;
    SimElement* textTargetFrame = nullptr;
};

// Adds the page (in a scroll area) to the window or other container.
DocsPage addDocsPage(SimElement& container, const DocsPageSpec& shape);

}  // namespace quillet::sim
