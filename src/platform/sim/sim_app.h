// The simulated applications of the desktop: each is a tree of elements (its windows and
// their contents) that the accessibility calls read, with the behaviour and faults a test
// scripts. Frames are in top-left coordinates, as the accessibility interface gives them.
// Every member takes the desktop's lock for its one call; references stay valid for the
// desktop's life.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "platform/accessibility/ax_error.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"
#include "platform/concurrency/clock.h"
#include "platform/geometry.h"
#include "platform/sim/sim_text_model.h"

namespace quillet::sim {

class SimDesktop;
class SimApp;
class SimWindow;

// How an application answers.
struct AppBehaviour {
    Duration responseTime{0};  // charged to every call on its elements
    bool hung = false;         // every call costs the messaging time-out and cannot complete
    Duration notificationDelay{0};
    // When set, only these notifications can be registered.
    std::optional<std::set<std::string>> supportedNotifications{};
    // Registered, but never posted.
    std::set<std::string> droppedNotifications{};
    // Web areas show no children, and a focus inside one cannot be read, until
    // "AXEnhancedUserInterface" or "AXManualAccessibility" is written true on the application
    // element.
    bool webContentNeedsEnhancedInterface = false;
    // Ends right after the first enhanced-interface write, as an application that quits in the
    // middle of being attached to.
    bool quitsAfterEnhancedInterfaceWrite = false;
    // Smart insert: a paste right after a character that is not white space gets a space
    // before it, unless the pasted text begins with white space.
    bool smartInsert = false;
    // Keys that reach the application are applied this long after they arrive (the
    // pasteboard is read when a paste is applied).
    Duration eventApplyDelay{0};
};

struct AppSpec {
    std::optional<std::string> bundleIdentifier{};
    std::string name{};
    std::optional<pid_t> pid{};        // from 1000 up when absent
    std::optional<Date> launchDate{};  // now when absent
    int activationPolicy = 0;          // regular 0, accessory 1, prohibited 2
    std::string version{};
    std::optional<std::string> bundleURL{};
    AppBehaviour behaviour{};
};

struct WindowSpec {
    std::string title{};
    CGRect frame{};
    std::string subrole = "AXStandardWindow";
    int layer = 0;
    int sharingState = 1;
};

struct ElementSpec {
    std::string role{};
    std::optional<std::string> subrole{};
    std::optional<CGRect> frame{};
    std::map<std::string, CFType> attributes{};
    std::set<std::string> settable{};
    std::map<std::string, std::function<void()>> actions{};
    std::vector<ElementSpec> children{};
};

struct TextFieldSpec {
    std::optional<CGRect> frame{};
    std::string text{};
    std::optional<std::string> placeholder{};
    CGFloat fontSize = 13;  // of the Grid metric
    NSEdgeInsets insets{};
    std::map<std::string, CFType> attributes{};  // an identifier, DOM classes, …
    // Lays the text out in this font with the text engine instead of the Grid.
    std::optional<SimFont> font{};
    bool terminalCells = false;  // a terminal's rows (SimTextLayoutSpec::terminalCells)
};

// A menu item of another application's menu bar. With `checked` set it is a checkable item
// whose press flips its check mark ("AXMenuItemMarkChar") before onPress runs.
struct MenuItemSpec {
    std::string title{};
    std::optional<std::string> identifier{};  // "AXIdentifier"
    std::optional<bool> checked{};
    std::function<void()> onPress{};
};

class SimElement {
public:
    SimElement(const SimElement&) = delete;
    SimElement& operator=(const SimElement&) = delete;
    virtual ~SimElement();

    // A fresh handle to this node (equal to every other handle to it).
    AXUIElement element() const;
    SimApp& app() const { return app_; }
    std::uint64_t node() const { return node_; }

    SimElement& add(const ElementSpec& shape);
    SimElement& addTextField(const TextFieldSpec& shape);
    SimElement& addTextArea(const TextFieldSpec& shape);
    SimElement& addSecureField(const TextFieldSpec& shape);
    SimElement& addSearchField(const TextFieldSpec& shape);
    SimElement& addComboBox(const TextFieldSpec& shape);
    SimElement& addStaticText(const std::string& text, std::optional<CGRect> frame = std::nullopt);
    SimElement& addButton(const std::string& title, std::function<void()> onPress = {},
                          std::optional<CGRect> frame = std::nullopt);
    SimElement& addGroup(std::optional<CGRect> frame = std::nullopt);
    // Menus. On the menu bar: a menu-bar item with that title and its menu, which is returned.
    // On a menu item: its submenu, returned.
    SimElement& addMenu(const std::string& title);
    // On a menu: an item that "AXPress" presses.
    SimElement& addMenuItem(const MenuItemSpec& shape);
    SimElement& addScrollArea(std::optional<CGRect> frame = std::nullopt);
    // A vertical scroll bar of a scroll area, at the top ("AXValue" 0).
    SimElement& addScrollBar(std::optional<CGRect> frame = std::nullopt);
    // A web page; its address is an "AXURL" value (none: no address).
    SimElement& addWebArea(std::optional<std::string> url, std::optional<CGRect> frame = std::nullopt);
    // A page that is itself editable (a mail composer's body): a web area with a text model.
    SimElement& addEditableWebArea(std::optional<std::string> url, const TextFieldSpec& shape);

    void setAttribute(const std::string& attribute, CFType value);
    void removeAttribute(const std::string& attribute);
    void setFrame(const CGRect& frame);

    // Faults.
    void failRead(const std::string& attribute, AXError error);
    void failWrite(const std::string& attribute, AXError error);
    // The action fails with this error and does nothing (kAXErrorSuccess: it works again).
    void failAction(const std::string& action, AXError error);
    // Each of the next `times` reads of its value posts "AXValueChanged", as a page that
    // renders the field afresh whenever it is asked for it (the text stays as it is).
    void changeValueWhenRead(int times);
    // The attribute answers this value, whatever its kind.
    void answerWith(const std::string& attribute, CFType value);
    // The parameterised attribute answers this value for this parameter.
    void answerWith(const std::string& attribute, const CFType& parameter, CFType value);
    // The parent attribute names `other` (a cycle when other is below this one).
    void setParent(SimElement& other);
    // The element and its subtree go; observers of it get "AXUIElementDestroyed".
    void remove();

    // The text model of a text element, else none.
    SimTextModel* text() { return text_.get(); }

    // The element is where a web page draws the field's caret: its frame follows the field's
    // caret, and its text-marker range for itself is the field's collapsed selection end.
    void drawsCaretOf(SimElement& field);

protected:
    friend class SimDesktop;
    friend class SimApp;
    friend class SimTextModel;
    friend class SimWindowServer;
    SimElement(SimDesktop& desktop, SimApp& app, std::uint64_t node, ElementSpec shape);
    SimElement& addTextElement(const std::string& role, std::optional<std::string> subrole, const TextFieldSpec& shape,
                               bool singleLine, bool secure);

    SimDesktop& desktop_;
    SimApp& app_;
    std::uint64_t node_;
    std::string role_;
    std::optional<std::string> subrole_;
    std::optional<CGRect> frame_;
    std::map<std::string, CFType> attributes_;
    std::set<std::string> settable_;
    std::map<std::string, std::function<void()>> actions_;
    std::uint64_t parent_ = 0;  // a node; the application's node for a window
    std::optional<std::uint64_t> parentOverride_;
    std::vector<std::uint64_t> children_;
    std::map<std::string, AXError> readFaults_;
    std::map<std::string, AXError> writeFaults_;
    std::map<std::string, AXError> actionFaults_;
    std::map<std::string, CFType> answers_;
    int valueChangesWhenRead_ = 0;
    std::map<std::string, std::vector<std::pair<CFType, CFType>>> parameterizedAnswers_;
    std::unique_ptr<SimTextModel> text_;
    std::uint32_t windowNumber_ = 0;  // of its window
    std::uint64_t caretOf_ = 0;       // the field whose caret it draws
    CGFloat scrollOffset_ = 0;        // of a scroll area: how far its content has moved up
    bool removed_ = false;
};

class SimWindow final : public SimElement {
public:
    std::uint32_t windowNumber() const { return windowNumber_; }
    int layer() const { return layer_; }
    int sharingState() const { return sharingState_; }
    // Post "AXWindowMoved", "AXWindowResized", "AXWindowMiniaturized". A minimised window
    // leaves the screen; brought back ("AXWindowDeminiaturized") it comes to the front of its
    // layer.
    void move(CGPoint origin);
    void resize(CGSize size);
    void minimize();
    void unminimize();
    // To the front of its layer and its application's focused window, as "AXRaise" does.
    void raise();

private:
    friend class SimApp;
    friend class SimDesktop;
    friend class SimWindowServer;
    using SimElement::SimElement;
    int layer_ = 0;
    int sharingState_ = 1;
    bool minimized_ = false;
};

class SimApp {
public:
    SimApp(const SimApp&) = delete;
    SimApp& operator=(const SimApp&) = delete;

    pid_t pid() const { return pid_; }
    const std::optional<std::string>& bundleIdentifier() const { return spec_.bundleIdentifier; }
    const std::string& name() const { return spec_.name; }
    const AppSpec& shape() const { return spec_; }
    bool isTerminated() const;
    // The application element (AXUIElementCreateApplication of its pid).
    AXUIElement element() const;

    SimWindow& addWindow(const WindowSpec& shape);
    // The application's menu bar, its "AXMenuBar" (made on the first call; later calls give
    // the same one). Without one the attribute is unsupported, as for a background program.
    SimElement& addMenuBar();
    // Moves the application's focus (and its focused window, which comes to the front of its
    // layer) and posts "AXFocusedUIElementChanged" (and "AXFocusedWindowChanged" when the
    // window changes).
    void focus(SimElement& element);
    void setResponseTime(Duration d);
    void hang();
    void unhang();

    // The application copies text: the general pasteboard is cleared, the text written as a
    // plain string, then each marker type (transient, concealed, …) added with no data.
    void copy(std::string_view text, const std::vector<std::string>& markerTypes = {});

private:
    friend class SimDesktop;
    friend class SimElement;
    friend class SimWindowServer;
    SimApp(SimDesktop& desktop, pid_t pid, AppSpec shape, Date launchDate);

    SimDesktop& desktop_;
    pid_t pid_;
    AppSpec spec_;
    Date launchDate_;
    std::vector<std::uint64_t> windows_;  // in the order they were added
    std::uint64_t focusedWindow_ = 0;
    std::uint64_t focused_ = 0;
    std::uint64_t menuBar_ = 0;
    std::map<std::string, CFType> attributes_;  // written ones ("AXEnhancedUserInterface")
    bool terminated_ = false;
    bool hidden_ = false;
};

}  // namespace quillet::sim
