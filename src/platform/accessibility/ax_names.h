// The accessibility interface's names: attributes, parameterised attributes, roles,
// subroles, notifications and actions, shared by the program and the simulator. Names the
// platform keeps private take the web engines' public names.
#pragma once

namespace quillet {

// Attributes.
inline constexpr const char NSAccessibilityRoleAttribute[] = "AXRole";
// These are arrays, so == between two of them, or with a char pointer, compares addresses; compare
// the text through std::string instead. Being inline, each has one definition however many files
// include it.
inline constexpr const char NSAccessibilitySubroleAttribute[] = "AXSubrole";
// Wording meant for the user, in the user's language. Match on the role, not on this.
inline constexpr const char NSAccessibilityRoleDescriptionAttribute[] = "AXRoleDescription";
inline constexpr const char NSAccessibilityTitleAttribute[] = "AXTitle";
// A spoken label for elements whose purpose isn't shown as text, such as an icon button; the title
// is the text on display.
inline constexpr const char NSAccessibilityDescriptionAttribute[] = "AXDescription";
inline constexpr const char NSAccessibilityHelpAttribute[] = "AXHelp";
// The type depends on the role: a string for a text field, a number for a scroll bar. Check the
// type before use.
inline constexpr const char NSAccessibilityValueAttribute[] = "AXValue";
// The hint shown while a field is empty; it is not part of what the user typed.
inline constexpr const char NSAccessibilityPlaceholderValueAttribute[] = "AXPlaceholderValue";
// Set by the program's developer and not translated, so it holds across languages where a title
// doesn't.
inline constexpr const char NSAccessibilityIdentifierAttribute[] = "AXIdentifier";
inline constexpr const char NSAccessibilityParentAttribute[] = "AXParent";
// Can be a long array; AXUIElementGetAttributeValueCount gives its size without copying it.
inline constexpr const char NSAccessibilityChildrenAttribute[] = "AXChildren";
inline constexpr const char NSAccessibilityRowsAttribute[] = "AXRows";
// Spelled the same as NSAccessibilityWindowRole. As an attribute it holds the element of the
// containing window.
inline constexpr const char NSAccessibilityWindowAttribute[] = "AXWindow";
inline constexpr const char NSAccessibilityFocusedWindowAttribute[] = "AXFocusedWindow";
// May differ from the focused window, for instance while a panel has the keyboard.
inline constexpr const char NSAccessibilityMainWindowAttribute[] = "AXMainWindow";
// Asked of an application or the system-wide element and answers with an element, while AXFocused
// below is a boolean on the element itself.
inline constexpr const char NSAccessibilityFocusedUIElementAttribute[] = "AXFocusedUIElement";
inline constexpr const char NSAccessibilityFocusedAttribute[] = "AXFocused";
// The top-left corner in screen points, measured from the top left of the main display with y
// growing downwards.
inline constexpr const char NSAccessibilityPositionAttribute[] = "AXPosition";
inline constexpr const char NSAccessibilitySizeAttribute[] = "AXSize";
inline constexpr const char NSAccessibilityURLAttribute[] = "AXURL";
// A string holding the address of the window's document, whereas AXURL holds a URL value.
inline constexpr const char NSAccessibilityDocumentAttribute[] = "AXDocument";
// Points to a separate element that serves as the label; the labelled element's own title may then
// be empty.
inline constexpr const char NSAccessibilityTitleUIElementAttribute[] = "AXTitleUIElement";
// Spelled the same as the menu bar role, though here it is an attribute of the application.
inline constexpr const char NSAccessibilityMenuBarAttribute[] = "AXMenuBar";
// A menu item's check mark ("✓" when on; absent when off).
inline constexpr const char NSAccessibilityMenuItemMarkCharAttribute[] = "AXMenuItemMarkChar";
inline constexpr const char NSAccessibilityVerticalScrollBarAttribute[] = "AXVerticalScrollBar";
inline constexpr const char NSAccessibilityHorizontalScrollBarAttribute[] = "AXHorizontalScrollBar";
// Text lengths and ranges on the platform count UTF-16 units, so an emoji outside the basic plane
// counts as two.
inline constexpr const char NSAccessibilityNumberOfCharactersAttribute[] = "AXNumberOfCharacters";
// Where it is settable, writing it replaces the selection, or inserts at the caret when nothing is
// selected.
inline constexpr const char NSAccessibilitySelectedTextAttribute[] = "AXSelectedText";
// A location and a length. Length 0 is a bare caret: location 5, length 0 puts it after the fifth
// unit.
inline constexpr const char NSAccessibilitySelectedTextRangeAttribute[] = "AXSelectedTextRange";
inline constexpr const char NSAccessibilitySharedCharacterRangeAttribute[] = "AXSharedCharacterRange";
// Counts from 0, as AXRangeForLine and AXLineForIndex do.
inline constexpr const char NSAccessibilityInsertionPointLineNumberAttribute[] = "AXInsertionPointLineNumber";
// Covers the part scrolled into view, which can be much shorter than the text.
inline constexpr const char NSAccessibilityVisibleCharacterRangeAttribute[] = "AXVisibleCharacterRange";
// Set on the application element to tell a program that assistive software is present; some
// programs build their full element tree only then.
inline constexpr const char kAXEnhancedUserInterfaceAttribute[] = "AXEnhancedUserInterface";
inline constexpr const char kAXManualAccessibilityAttribute[] = "AXManualAccessibility";
// An array with the class names of the HTML element; AXDOMIdentifier holds its id as one string.
inline constexpr const char kAXDOMClassListAttribute[] = "AXDOMClassList";
inline constexpr const char kAXDOMIdentifierAttribute[] = "AXDOMIdentifier";
// Text markers are opaque positions in web content. They can't be computed with like integer
// indexes; the marker attributes below convert and move them.
inline constexpr const char kAXSelectedTextMarkerRangeAttribute[] = "AXSelectedTextMarkerRange";
// The labels a field's user-input labels list (an array of strings), and the field's language.
inline constexpr const char kAXUserInputLabelsAttribute[] = "AXUserInputLabels";
inline constexpr const char kAXLanguageAttribute[] = "AXLanguage";

// Parameterised attributes.
inline constexpr const char NSAccessibilityStringForRangeParameterizedAttribute[] = "AXStringForRange";
// Takes the same range as AXStringForRange, but the result also carries font and other attributes
// for each run.
inline constexpr const char NSAccessibilityAttributedStringForRangeParameterizedAttribute[] =
    "AXAttributedStringForRange";
// Gives a rectangle in screen coordinates for a character range, so a caret or selection can be
// located.
inline constexpr const char NSAccessibilityBoundsForRangeParameterizedAttribute[] = "AXBoundsForRange";
inline constexpr const char NSAccessibilityRangeForLineParameterizedAttribute[] = "AXRangeForLine";
inline constexpr const char NSAccessibilityLineForIndexParameterizedAttribute[] = "AXLineForIndex";
// The way from an element to markers: the parameter is the element, the result the marker range of
// its content.
inline constexpr const char kAXTextMarkerRangeForUIElementParameterizedAttribute[] = "AXTextMarkerRangeForUIElement";
inline constexpr const char kAXLengthForTextMarkerRangeParameterizedAttribute[] = "AXLengthForTextMarkerRange";
inline constexpr const char kAXStringForTextMarkerRangeParameterizedAttribute[] = "AXStringForTextMarkerRange";
inline constexpr const char kAXAttributedStringForTextMarkerRangeParameterizedAttribute[] =
    "AXAttributedStringForTextMarkerRange";
inline constexpr const char kAXBoundsForTextMarkerRangeParameterizedAttribute[] = "AXBoundsForTextMarkerRange";
inline constexpr const char kAXPreviousTextMarkerForTextMarkerParameterizedAttribute[] =
    "AXPreviousTextMarkerForTextMarker";
inline constexpr const char kAXNextTextMarkerForTextMarkerParameterizedAttribute[] = "AXNextTextMarkerForTextMarker";
// The parameter is a screen point, not a text index.
inline constexpr const char kAXTextMarkerForPositionParameterizedAttribute[] = "AXTextMarkerForPosition";
// Leads back from a marker to the element that holds it.
inline constexpr const char kAXUIElementForTextMarkerParameterizedAttribute[] = "AXUIElementForTextMarker";
inline constexpr const char kAXIndexForTextMarkerParameterizedAttribute[] = "AXIndexForTextMarker";
// The marker at an index of the marker space, as AXIndexForTextMarker counts (a number).
inline constexpr const char kAXTextMarkerForIndexParameterizedAttribute[] = "AXTextMarkerForIndex";
// A line here is one as laid out, so a wrapped paragraph holds several; the paragraph variant
// below spans them all.
inline constexpr const char kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute[] =
    "AXLineTextMarkerRangeForTextMarker";
inline constexpr const char kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute[] =
    "AXParagraphTextMarkerRangeForTextMarker";
// Where the line or paragraph that holds a marker starts; at its start, where the one before starts.
inline constexpr const char kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute[] =
    "AXPreviousLineStartTextMarkerForTextMarker";
inline constexpr const char kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute[] =
    "AXPreviousParagraphStartTextMarkerForTextMarker";
// Text for people to read while debugging; nothing should depend on its format.
inline constexpr const char kAXTextMarkerDebugDescriptionParameterizedAttribute[] = "AXTextMarkerDebugDescription";
inline constexpr const char kAXTextMarkerNodeDebugDescriptionParameterizedAttribute[] =
    "AXTextMarkerNodeDebugDescription";
// A text of the style of a range ("font_weight=700; font_size=13"); the parameter is a
// text-marker range.
inline constexpr const char kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute[] =
    "AXStyleDescriptionForTextMarkerRange";

// Text attributes of attributed strings, and the keys of the font attribute's dictionary.
inline constexpr const char kAXFontTextAttribute[] = "AXFontText";
inline constexpr const char kAXForegroundColorTextAttribute[] = "AXForegroundColorText";
inline constexpr const char kAXListItemLevelTextAttribute[] = "AXListItemLevelText";
// A key inside the dictionary under AXFontText, not an attribute of the string itself. It names
// the exact face, such as "Helvetica-Bold", where the family would be "Helvetica".
inline constexpr const char kAXFontNameKey[] = "AXFontName";
inline constexpr const char kAXFontFamilyKey[] = "AXFontFamily";
inline constexpr const char kAXVisibleNameKey[] = "AXVisibleName";
inline constexpr const char kAXFontSizeKey[] = "AXFontSize";

// Roles.
inline constexpr const char NSAccessibilityApplicationRole[] = "AXApplication";
inline constexpr const char NSAccessibilitySystemWideRole[] = "AXSystemWide";
inline constexpr const char NSAccessibilityWindowRole[] = "AXWindow";
// One line of text; AXTextArea is the role for several lines.
inline constexpr const char NSAccessibilityTextFieldRole[] = "AXTextField";
inline constexpr const char NSAccessibilityTextAreaRole[] = "AXTextArea";
inline constexpr const char NSAccessibilityComboBoxRole[] = "AXComboBox";
// Often wraps a text area, in which case the text belongs to a child and not to this element.
inline constexpr const char NSAccessibilityScrollAreaRole[] = "AXScrollArea";
inline constexpr const char NSAccessibilityScrollBarRole[] = "AXScrollBar";
// A scroll bar's orientation and its value.
inline constexpr const char NSAccessibilityOrientationAttribute[] = "AXOrientation";
// A value that AXOrientation takes, not a role, although it stands among them.
inline constexpr const char NSAccessibilityVerticalOrientationValue[] = "AXVerticalOrientation";
inline constexpr const char NSAccessibilityLayoutAreaRole[] = "AXLayoutArea";
// The root of a page's content; the elements above it belong to the surrounding program.
inline constexpr const char kAXWebAreaRole[] = "AXWebArea";
// A generic container, common in web content, so the role alone says little about what is inside.
inline constexpr const char NSAccessibilityGroupRole[] = "AXGroup";
inline constexpr const char NSAccessibilityToolbarRole[] = "AXToolbar";
// The text shown is usually in AXValue rather than in AXTitle.
inline constexpr const char NSAccessibilityStaticTextRole[] = "AXStaticText";
inline constexpr const char NSAccessibilityButtonRole[] = "AXButton";
inline constexpr const char NSAccessibilityMenuBarRole[] = "AXMenuBar";
// The levels run from menu bar to menu bar item to menu to menu item, so a search for a command
// must step through the menu between the last two.
inline constexpr const char NSAccessibilityMenuBarItemRole[] = "AXMenuBarItem";
inline constexpr const char NSAccessibilityMenuRole[] = "AXMenu";
inline constexpr const char NSAccessibilityMenuItemRole[] = "AXMenuItem";

// Subroles.
inline constexpr const char NSAccessibilitySecureTextFieldSubrole[] = "AXSecureTextField";
// A subrole refines a role: a search field still reports AXTextField as its role, so a test of the
// role alone can't tell the two apart.
inline constexpr const char NSAccessibilitySearchFieldSubrole[] = "AXSearchField";
inline constexpr const char NSAccessibilityStandardWindowSubrole[] = "AXStandardWindow";
inline constexpr const char NSAccessibilityDialogSubrole[] = "AXDialog";
inline constexpr const char NSAccessibilitySystemDialogSubrole[] = "AXSystemDialog";
inline constexpr const char NSAccessibilitySystemFloatingWindowSubrole[] = "AXSystemFloatingWindow";
// Accompanies the button role and picks out the one in a window's title bar that closes it.
inline constexpr const char NSAccessibilityCloseButtonSubrole[] = "AXCloseButton";

// Notifications.
inline constexpr const char NSAccessibilityFocusedUIElementChangedNotification[] = "AXFocusedUIElementChanged";
inline constexpr const char NSAccessibilityFocusedWindowChangedNotification[] = "AXFocusedWindowChanged";
// Says only that the value changed; the new value has to be read separately.
inline constexpr const char NSAccessibilityValueChangedNotification[] = "AXValueChanged";
// Sent for caret moves too, not just when text becomes selected.
inline constexpr const char NSAccessibilitySelectedTextChangedNotification[] = "AXSelectedTextChanged";
inline constexpr const char NSAccessibilityLayoutChangedNotification[] = "AXLayoutChanged";
// The element is already gone, so it serves for matching stored handles, not for reading
// attributes.
inline constexpr const char NSAccessibilityUIElementDestroyedNotification[] = "AXUIElementDestroyed";
inline constexpr const char NSAccessibilityWindowMovedNotification[] = "AXWindowMoved";
inline constexpr const char NSAccessibilityWindowResizedNotification[] = "AXWindowResized";
inline constexpr const char NSAccessibilityWindowMiniaturizedNotification[] = "AXWindowMiniaturized";
inline constexpr const char NSAccessibilityWindowDeminiaturizedNotification[] = "AXWindowDeminiaturized";
// This and the three below concern a whole program, so they are registered on its application
// element.
inline constexpr const char NSAccessibilityApplicationActivatedNotification[] = "AXApplicationActivated";
inline constexpr const char NSAccessibilityApplicationDeactivatedNotification[] = "AXApplicationDeactivated";
inline constexpr const char NSAccessibilityApplicationHiddenNotification[] = "AXApplicationHidden";
inline constexpr const char NSAccessibilityApplicationShownNotification[] = "AXApplicationShown";
inline constexpr const char NSAccessibilityTitleChangedNotification[] = "AXTitleChanged";

// The host under which the online word processor serves its documents (lower case, no "www.").
inline constexpr const char kDocsHost[] = "docs.google.com";

// Actions.
inline constexpr const char NSAccessibilityPressAction[] = "AXPress";
// Brings a window in front of its program's other windows; making that program active is a
// separate step.
inline constexpr const char NSAccessibilityRaiseAction[] = "AXRaise";
inline constexpr const char NSAccessibilityShowMenuAction[] = "AXShowMenu";

}  // namespace quillet
