/*
 * Draws a text with a faded suggestion behind it and keeps a blinking caret at the border between
 * the two. The label is rebuilt from the stored strings after every change, and accepting a
 * component just moves it from the list to the text before such a rebuild. While the field is
 * active, a rebuild also measures the new border and places the caret there again. The owner
 * starts this by setting the field active and calling positionCaret; taking the last component
 * ends it.
 */
#include "onboarding/pages/completion_demo_text_field.h"

#include <utility>

#include "diagnostics/logging/log.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "platform/concurrency/executor.h"
#include "ui/appearance.h"
#include "ui/light_markdown.h"
#include "ui/pinned_edges.h"

namespace quillet {

namespace {

constexpr CGFloat kParagraphSpacing = 16;

// Spells out NSNotFound, which would otherwise be printed as a huge number: a failed search reads
// {NSNotFound, 0}.
std::string describe(NSRange range) {
    return "{" + (range.location == NSNotFound ? std::string("NSNotFound") : std::to_string(range.location)) + ", " +
           std::to_string(range.length) + "}";
}

// The attributed string's text and its runs' ranges: the page's own scripted texts only.
std::string describe(const NSAttributedString& text) {
    // For example, "ab" in a single run gives: ab { {0, 2} }
    std::string out = text.string() + " {";
    for (const auto& run : text.runs()) out += " " + describe(run.range);
    return out + " }";
}

}  // namespace

// ---- CaretView ----

CaretView::CaretView(CGRect frame) : NSView(frame), cursorColor_(NSColor::textInsertionPointColor()) {
    // Gives every caret a timer from birth, even before it is in a view; positionCaret stops and
    // restarts it when placing the caret.
    startBlinking();
    setTranslatesAutoresizingMaskIntoConstraints(false);
}

std::shared_ptr<CaretView> CaretView::make(CGRect frame) {
    auto caret = std::make_shared<CaretView>(frame);
    // Anchors need the shared pointer.
    caret->widthAnchor().constraintEqualToConstant(1)->setActive(true);
    return caret;
}

CaretView::~CaretView() {
    if (blinkTimer_) blinkTimer_->invalidate();
}

// Works without a timer too. Forgetting it after invalidating makes blinkTimer() null, which tells
// a stopped caret from a blinking one.
void CaretView::stopBlinkTimer() {
    if (blinkTimer_) blinkTimer_->invalidate();
    blinkTimer_.reset();
}

void CaretView::startBlinking() {
    // Showing the caret and replacing the timer together gives it a full interval of visibility.
    // With the old timer kept, a caret restarted 0.2 seconds into an interval would vanish after
    // 0.3 seconds instead of 0.5.
    isVisible_ = true;
    setNeedsDisplay(true);
    if (blinkTimer_) blinkTimer_->invalidate();
    // The caret keeps its timer and invalidates it when it goes (both on the main thread), so
    // the timer never outlives it.
    blinkTimer_ = Timer::scheduled(mainQueue(), fromSeconds(blinkInterval_), true, [this](Timer&) {
        isVisible_ = !isVisible_;
        setNeedsDisplay(true);
    });
}

void CaretView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    // In the hidden half of the blink the bar is simply not filled; the view stays in place and
    // keeps its constraints.
    if (!isVisible_) return;
    const auto current = NSGraphicsContext::current();
    if (!current) return;
    current->cgContext().setFillColor(cursorColor_.cgColor());
    current->cgContext().fill(bounds());
}

// ---- CompletionDemoTextField ----

CompletionDemoTextField::CompletionDemoTextField(std::string opaqueText, std::vector<std::string> suggestionComponents)
    : NSView(CGRect::zero()),
      textField_(std::make_shared<TextFieldWithLinkSupport>()),
      caretView_(CaretView::make()),
      opaqueText_(std::move(opaqueText)),
      remainingSuggestionComponents_(std::move(suggestionComponents)) {}

std::shared_ptr<CompletionDemoTextField> CompletionDemoTextField::create(std::string opaqueText,
                                                                         std::vector<std::string> suggestionComponents,
                                                                         const NSFont& font) {
    auto field = std::make_shared<CompletionDemoTextField>(std::move(opaqueText), std::move(suggestionComponents));
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    field->textField_->setFont(font);
    // The texts are paragraphs: they wrap at the field's width.
    field->textField_->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    // Zero means no limit on the number of lines.
    field->textField_->setMaximumNumberOfLines(0);
    field->addSubview(field->textField_);
    // Has to follow addSubview, since pinning needs a superview. It also makes the label fill this
    // view, so that positions measured in the one hold in the other.
    View::pinToSuperviewEdges(*field->textField_, PinnedEdges::all());
    // Comes after setFont, because updateDisplay copies the label's font into the attributes of
    // the text.
    field->updateDisplay();
    return field;
}

void CompletionDemoTextField::updateDisplay() {
    textField_->setBezeled(false);
    textField_->setDrawsBackground(false);
    textField_->setEditable(false);
    NSParagraphStyle paragraph;
    paragraph.paragraphSpacing = kParagraphSpacing;
    const NSColor& text = Appearance::colors::primaryText();
    NSAttributedString::Attributes attributes{
        {NSAttributedString::NSFontAttributeName, textField_->font()},
        {NSAttributedString::NSForegroundColorAttributeName, text},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph},
    };
    // opaqueText_ keeps its markdown and is parsed again on each rebuild. The suggestion is parsed
    // separately, so markup cannot begin in the text and end in the suggestion.
    NSMutableAttributedString result = fromLightMarkdown(attributes, opaqueText_);
    std::string suggestion;
    for (const std::string& component : remainingSuggestionComponents_) suggestion += component;
    // With nothing left no faded run is added, and the normal colour reaches to the end of the
    // text.
    if (!suggestion.empty()) {
        NSAttributedString::Attributes faded = attributes;
        faded[NSAttributedString::NSForegroundColorAttributeName] =
            text.withAlphaComponent(Appearance::opacity::completionText());
        result.append(fromLightMarkdown(faded, suggestion));
    }
    textField_->setAttributedStringValue(std::move(result));
    // Must follow the new string, which positionCaret reads back from the label.
    if (isActive_) positionCaret();
}

bool CompletionDemoTextField::acceptNextSuggestionComponent() {
    if (remainingSuggestionComponents_.empty()) {
        Log::log(LogLevel::error, "No more suggestions available");
        return false;
    }
    opaqueText_ += remainingSuggestionComponents_.front();
    remainingSuggestionComponents_.erase(remainingSuggestionComponents_.begin());
    // isActive_ has to be cleared before updateDisplay, which would otherwise put the caret back
    // at the end of the text.
    if (remainingSuggestionComponents_.empty()) {
        isActive_ = false;
        stopCaret();
    }
    updateDisplay();
    // With five components the answers are true four times, then false. False also comes from the
    // early return above, but that one logs.
    return !remainingSuggestionComponents_.empty();
}

void CompletionDemoTextField::stopCaret() {
    caretView_->removeFromSuperview();
    caretView_->stopBlinkTimer();
    // Set after the timer is stopped, so no late tick can turn the caret visible again.
    caretView_->setVisible(false);
    caretView_->setNeedsDisplay(true);
}

void CompletionDemoTextField::positionCaret() {
    stopCaret();
    const NSAttributedString text = textField_->attributedStringValue();
    NSRange normal{NSNotFound, 0};
    // Finds how far the colour of the first character reaches. Only the colour is compared, so
    // bold and regular text count as one stretch: "ab" followed by a faded "cd" gives {0, 2}.
    text.attribute(NSAttributedString::NSForegroundColorAttributeName, 0, &normal, NSRange{0, text.length()});
    // An empty text ends here. A text without a suggestion does not: its normal stretch covers
    // everything, and the caret goes to the end.
    if (normal.location == NSNotFound || normal.length == 0) {
        Log::log(LogLevel::error, [&] {
            return "No greyed text found in attributed string (longestEffectiveRange: " + describe(normal) +
                   "): " + describe(text);
        });
        return;
    }
    const CGRect title = textField_->cell()->titleRect(bounds());

    // The label's text is laid out a second time in a container as large as the label's title
    // area, which wraps the lines at the same width and lets the border be measured.
    auto container = std::make_shared<NSTextContainer>(title.size);
    container->setLineFragmentPadding(2);
    auto layoutManager = std::make_shared<NSLayoutManager>();
    layoutManager->setTypesetterBehavior(NSLayoutManager::TypesetterBehavior::behavior_10_2_WithCompatibility);
    NSTextStorage storage;
    storage.beginEditing();
    storage.setAttributedString(text);
    storage.endEditing();
    layoutManager->addTextContainer(container);
    storage.addLayoutManager(layoutManager);

    // Stays zero if no rectangle is reported, which the check below takes as not found. The range
    // asked for is empty and lies at normal.length, like an insertion point before the first faded
    // character.
    CGRect rect = CGRect::zero();
    // Where the faded suggestion begins; the last rectangle wins.
    layoutManager->enumerateEnclosingRects(NSRange{normal.length, 0}, NSRange{NSNotFound, 0}, *container,
                                           [&](CGRect r, bool&) { rect = r.offsetBy(title.minX(), title.minY()); });
    if (rect == CGRect::zero()) {
        Log::log(LogLevel::error, "Could not determine rect for cursor");
        return;
    }
    // The caret must be in this view before constraints can tie it to the view's anchors.
    addSubview(caretView_);
    // Text layout counts y from the top downwards, so rect.minY() can be used directly as the
    // distance from the top anchor.
    NSLayoutConstraint::activate({
        caretView_->heightAnchor().constraintEqualToConstant(rect.height()),
        caretView_->topAnchor().constraintEqualTo(topAnchor(), rect.minY()),
        caretView_->leadingAnchor().constraintEqualTo(leadingAnchor(), rect.minX()),
    });
    // Needed because stopCaret, called at the beginning, has hidden the caret and dropped its
    // timer.
    caretView_->startBlinking();
}

}  // namespace quillet
