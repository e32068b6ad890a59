/*
 * Lets tests find hosted views by what they show and work them as a user would. Lookups scan the
 * host's records in order and, when nothing matches, ask the host to bring in rows it had left
 * out, then search again. A record found becomes a Control, whose methods cast the view to the
 * AppKit class they need and throw when it is another kind. Alerts and dialogs are read from the
 * host's separate lists. Most failed lookups put the whole dump() into their error, so a failing
 * test shows what was on screen.
 */
#include "support/view_inspector.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <variant>

#include "foundation/error.h"
#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_slider.h"
#include "platform/appkit/ns_switch.h"
#include "platform/swiftui/charts/chart_view.h"
#include "platform/swiftui/hosted_views.h"

namespace quillet {

namespace {

std::string number(CGFloat v) {
    std::ostringstream out;
    out << (std::abs(v - std::round(v)) < 1e-9 ? std::round(v) : v);
    return out.str();
}

std::string rect(const CGRect& r) {
    return "(" + number(r.minX()) + ", " + number(r.minY()) + ", " + number(r.width()) + ", " + number(r.height()) +
           ")";
}

// Weights without a name here print as their raw number, so a dump still tells them apart.
std::string weightName(NSFont::Weight w) {
    if (w == NSFont::Weight::semibold()) return "semibold";
    if (w == NSFont::Weight::bold()) return "bold";
    if (w == NSFont::Weight::medium()) return "medium";
    if (w == NSFont::Weight::regular()) return "regular";
    return number(w.rawValue);
}

// The emphasis and link runs of a text: "bold 0-4", "italic 5-9", "code …", "link 2-6 → url".
std::string runs(const NSAttributedString& text, const Font& base) {
    std::string out;
    for (const auto& run : text.runs()) {
        // The end is exclusive: a run at location 5 with length 4 prints as "5-9".
        const std::string span =
            std::to_string(run.range.location) + "-" + std::to_string(run.range.location + run.range.length);
        if (auto it = run.attributes.find(NSAttributedString::NSFontAttributeName); it != run.attributes.end()) {
            if (const auto* font = std::get_if<NSFont>(&it->second)) {
                // Fixed pitch and bold count only where they differ from the text's base font;
                // otherwise a text that is bold throughout would report a bold run. Italic is
                // reported wherever it occurs.
                if (font->isFixedPitch() && base.design != Font::Design::monospaced) out += " code " + span;
                if (font->weight() == NSFont::Weight::bold() && base.weight != NSFont::Weight::bold()) {
                    out += " bold " + span;
                }
                if (font->fontDescriptor().symbolicTraits() & NSFontDescriptor::italicTrait) out += " italic " + span;
            }
        }
        if (auto it = run.attributes.find(NSAttributedString::NSLinkAttributeName); it != run.attributes.end()) {
            if (const auto* url = std::get_if<std::string>(&it->second)) out += " link " + span + " → " + *url;
        }
    }
    return out;
}

}  // namespace

CGPoint ViewInspector::Control::centerInWindow() const {
    // Converting to a null view gives window coordinates, the same ones dump() prints.
    const CGRect r = view().convertTo(view().bounds(), nullptr);
    return CGPoint{r.midX(), r.midY()};
}

void ViewInspector::Control::tap() const {
    auto* button = dynamic_cast<NSButton*>(&view());
    if (!button) throw Error("not a button: " + record_->identity);
    button->performClick();
}

void ViewInspector::Control::set(bool on) const {
    auto* control = dynamic_cast<NSSwitch*>(&view());
    if (!control) throw Error("not a toggle: " + record_->identity);
    // Clicks only when the state differs, so asking for the present state runs no action. The
    // change goes through a click rather than a write to the state, so the control's own handling
    // takes part.
    if (control->isOn() != on) control->performClick();
}

void ViewInspector::Control::select(std::int64_t tag) const {
    auto* popUp = dynamic_cast<NSPopUpButton*>(&view());
    if (!popUp) throw Error("not a picker: " + record_->identity);
    for (const auto& item : popUp->menu()->items()) {
        // Rows without an action are passed over, so a heading that happens to carry the same tag
        // is not chosen. The first match wins.
        if (item->tag == tag && item->action) {
            item->action(*item);
            return;
        }
    }
    throw Error("no option with tag " + std::to_string(tag));
}

void ViewInspector::Control::selectTitle(const std::string& title) const {
    auto* popUp = dynamic_cast<NSPopUpButton*>(&view());
    if (!popUp) throw Error("not a picker: " + record_->identity);
    for (const auto& item : popUp->menu()->items()) {
        // A disabled row counts as absent: asking for it ends in the error below, as does asking
        // for a heading.
        if (item->title == title && item->action && item->isEnabled) {
            item->action(*item);
            return;
        }
    }
    throw Error("no option titled \"" + title + "\"");
}

std::vector<std::string> ViewInspector::Control::menuRows() const {
    auto* popUp = dynamic_cast<NSPopUpButton*>(&view());
    if (!popUp) throw Error("not a picker: " + record_->identity);
    std::vector<std::string> out;
    for (const auto& item : popUp->menu()->items()) {
        // Separators are tested first, or one without an action would be listed as a heading. A
        // menu with a heading, an option and a separator gives "[Models]", "Small", "-".
        if (item->isSeparatorItem()) {
            out.push_back("-");
        } else if (!item->action) {
            out.push_back("[" + item->title + "]");
        } else {
            out.push_back(item->title);
        }
    }
    return out;
}

std::string ViewInspector::Control::selectedTitle() const {
    auto* popUp = dynamic_cast<NSPopUpButton*>(&view());
    if (!popUp) throw Error("not a picker: " + record_->identity);
    return popUp->titleOfSelectedItem();
}

void ViewInspector::Control::click() const {
    auto* label = dynamic_cast<HostedLabel*>(&view());
    if (!label) throw Error("not a link: " + record_->identity);
    const auto link = label->firstLink();
    // Opens the first link of the label. With no link, or no handler to open it, the click does
    // nothing and doesn't throw.
    if (link && label->openLink) label->openLink(*link);
}

void ViewInspector::Control::slide(double value) const {
    auto* slider = dynamic_cast<NSSlider*>(&view());
    if (!slider) throw Error("not a slider: " + record_->identity);
    // A disabled slider ignores the drag silently, as it would for a user; a test must check the
    // value to notice.
    if (!slider->isEnabled()) return;
    slider->setDoubleValue(value);
    // Setting the value from code doesn't send the action, so it is sent explicitly for the bound
    // value to follow.
    slider->sendAction();
}

std::vector<std::string> ViewInspector::Alert::buttonTitles() const {
    std::vector<std::string> out;
    for (const auto& b : alert_.content.buttons) out.push_back(b.title);
    return out;
}

ButtonRole ViewInspector::Alert::role(const std::string& title) const {
    for (const auto& b : alert_.content.buttons)
        if (b.title == title) return b.role;
    throw Error("no alert button \"" + title + "\"");
}

void ViewInspector::Alert::press(const std::string& title) const {
    // The press goes to the host with the identity saved when the alert was looked up. If the host
    // turns it down, the test gets an error rather than a press that did nothing.
    if (!host_->pressAlertButton(alert_.identity, title)) throw Error("no alert button \"" + title + "\" shown");
}

std::optional<ViewInspector::Alert> ViewInspector::presentedAlert() const {
    auto alerts = host_.presentedAlerts();
    if (alerts.empty()) return std::nullopt;
    // The last in the host's list is taken when several are presented. The Alert holds its own
    // copy of the content, so titles and roles stay readable after the list changes.
    return Alert(host_, std::move(alerts.back()));
}

const ChartLayout& ViewInspector::chart() const {
    for (const auto* r : host_.records()) {
        if (const auto* view = dynamic_cast<const ChartView*>(r->view.get())) return view->chartLayout();
    }
    throw Error("no chart is shown\n" + dump());
}

// Returns true when rows were left out and have now been brought in, which tells the caller to
// search once more. Callers repeat themselves on true, so their recursion ends only because
// leftRowsOut() is expected to be false after the update.
bool ViewInspector::bringInEveryRow() const {
    if (!host_.leftRowsOut()) return false;
    host_.updateWithEveryRow();
    return true;
}

const HostedViewRecord& ViewInspector::find(const std::string& text) const {
    for (const auto* r : host_.records())
        if (r->text == text) return *r;
    // The costly full update runs only after the rows already present had no match. The second
    // pass fetches the records afresh, as the update may have changed them.
    if (bringInEveryRow()) return find(text);
    throw Error("no view shows \"" + text + "\"\n" + dump());
}

bool ViewInspector::shows(const std::string& text) const {
    const auto records = host_.records();
    if (std::any_of(records.begin(), records.end(), [&](const HostedViewRecord* r) { return r->text == text; })) {
        return true;
    }
    // False is returned only once no rows are left out, so a test that a text is absent covers the
    // rows beyond the visible ones too.
    return bringInEveryRow() && shows(text);
}

// Unlike the single lookups, this doesn't bring in rows left out: the result covers the records
// the host has now, and may be empty.
std::vector<const HostedViewRecord*> ViewInspector::findAll(const std::string& kind) const {
    std::vector<const HostedViewRecord*> out;
    for (const auto* r : host_.records())
        if (r->kind == kind) out.push_back(r);
    return out;
}

const HostedViewRecord& ViewInspector::control(const std::string& kind, const std::string& text) const {
    const auto records = host_.records();
    // A control that carries the text itself is preferred to one that merely stands beside a label
    // with that text.
    for (const auto* r : records)
        if (r->kind == kind && r->text == text) return *r;
    for (const auto* label : records) {
        if (label->kind != "Text" || label->text != text) continue;
        for (const auto* r : records) {
            // The label's container must be a prefix of the control's. With a label in "form/row",
            // a switch in "form/row/trailing" matches and one in "form/other" doesn't. A label
            // with no such control is skipped, and the next label with the same text is tried.
            if (r->kind == kind && r->container.starts_with(label->container)) return *r;
        }
    }
    if (bringInEveryRow()) return control(kind, text);
    throw Error("no " + kind + " for \"" + text + "\"\n" + dump());
}

ViewInspector::Control ViewInspector::link(const std::string& text) const {
    const auto records = host_.records();
    // Views that are links themselves are tried before links inside running text.
    for (const auto* r : records)
        if (r->kind == "Link" && r->text == text) return Control(*r);
    for (const auto* r : records) {
        if (r->kind != "Text" || !r->attributed) continue;
        const auto& value = *r->attributed;
        bool found = false;
        value.enumerateAttribute(NSAttributedString::NSLinkAttributeName, NSRange{0, value.length()},
                                 [&](const NSAttributedString::Value* link, NSRange range, bool& stop) {
                                     // Stretches of the text without a link are enumerated too,
                                     // with a null value.
                                     if (!link) return;
                                     const auto& u16 = value.substringWithRange(range);
                                     // Compares the words the link covers, not its address, and
                                     // they must match in full: "terms" doesn't find a link over
                                     // "the terms". Setting stop ends the enumeration at the first
                                     // match.
                                     if (NSAttributedString::fromUtf16(u16).string() == text) found = stop = true;
                                 });
        if (found) return Control(*r);
    }
    if (bringInEveryRow()) return link(text);
    throw Error("no link \"" + text + "\"\n" + dump());
}

std::vector<std::string> ViewInspector::Dialog::buttonTitles() const {
    std::vector<std::string> out;
    for (const auto& button : presentation_.buttons) out.push_back(button.title);
    return out;
}

void ViewInspector::Dialog::press(const std::string& title) const {
    for (const auto* r : inspector_->host_.records()) {
        // The identity prefix limits the search to buttons inside this dialog, so one with the
        // same title on the page behind is not pressed.
        if (r->kind == "Button" && r->text == title && r->identity.starts_with(presentation_.identity)) {
            Control(*r).tap();
            return;
        }
    }
    throw Error("the dialog has no button \"" + title + "\"\n" + inspector_->dump());
}

void ViewInspector::Dialog::dismiss() const { inspector_->host_.dismissPresentation(presentation_.identity); }

ViewInspector::Dialog ViewInspector::presentedDialog() const {
    auto shown = host_.presentations();
    // A missing dialog is an error here, while presentedAlert() returns nothing for a missing
    // alert; a test that expects no dialog can't use this call.
    if (shown.empty()) throw Error("no dialog is presented\n" + dump());
    return Dialog(*this, std::move(shown.back()));
}

// Writes one line per record, then one per alert. It reads only what the host holds now and brings
// in no rows, so the lookups can call it while failing without starting another search. A line may
// read: Button, its identity, (10, 20, 80, 24) "Save" font 13 regular disabled.
std::string ViewInspector::dump() const {
    std::ostringstream out;
    for (const auto* r : host_.records()) {
        NSView& v = *r->view;
        out << r->kind << " " << r->identity << " " << rect(v.convertTo(v.bounds(), nullptr));
        if (!r->text.empty()) out << " \"" << r->text << "\"";
        // Runs are described relative to the record's font, so a text without one gets no run
        // list.
        if (r->attributed && r->font) out << runs(*r->attributed, *r->font);
        if (r->font) out << " font " << number(r->font->size) << " " << weightName(r->font->weight);
        if (r->kind == "Text" || r->kind == "Image") out << " " << r->style;
        if (r->symbolFill) out << " fill";
        // Flags appear only for the less usual state: an enabled view prints nothing, which keeps
        // the lines short.
        if (!r->enabled) out << " disabled";
        if (!r->help.empty()) out << " help \"" << r->help << "\"";
        if (!r->accessibilityLabel.empty()) out << " label \"" << r->accessibilityLabel << "\"";
        if (r->accessibilityHidden) out << " hidden";
        if (!r->focusable) out << " unfocusable";
        if (const auto* slider = dynamic_cast<const NSSlider*>(&v)) {
            // A slider at 5 between 0 and 10 with three tick marks adds "value 5 of 0-10 ticks 3".
            out << " value " << number(slider->doubleValue()) << " of " << number(slider->minValue()) << "-"
                << number(slider->maxValue());
            if (slider->numberOfTickMarks() > 0) out << " ticks " << slider->numberOfTickMarks();
        }
        if (const auto* chart = dynamic_cast<const ChartView*>(&v)) {
            const auto& layout = chart->chartLayout();
            // Only the number of bars is given, followed by the tick labels of each axis, such as:
            // bars 2 x "Mon" "Tue" y "0" "10".
            out << " bars " << layout.bars.size() << " x";
            for (const auto& t : layout.xTicks) out << " \"" << t.label << "\"";
            out << " y";
            for (const auto& t : layout.yTicks) out << " \"" << t.label << "\"";
        }
        out << "\n";
    }
    for (const auto& alert : host_.presentedAlerts()) {
        out << "Alert " << alert.identity << " \"" << alert.content.title << "\"";
        if (!alert.content.message.empty()) out << " \"" << alert.content.message << "\"";
        for (const auto& b : alert.content.buttons) {
            // Each button prints in brackets with its role, if destructive or cancel: "[Delete
            // destructive] [Keep cancel]". Other roles print the title alone.
            out << " [" << b.title
                << (b.role == ButtonRole::destructive ? " destructive"
                    : b.role == ButtonRole::cancel    ? " cancel"
                                                      : "")
                << "]";
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace quillet
