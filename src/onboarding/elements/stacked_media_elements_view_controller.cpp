/*
 * Builds a page of media rows and reports when a row's video has finished. The controller's
 * constructor turns each Row into an element, places the elements in the page's list and keeps the
 * same pointers for allMediaRowElements. makeView later builds a row's views, and setMediaView
 * connects the player to the element's callback. Elements refer to their views only weakly, so
 * whoever holds the row decides how long the views live.
 */
#include "onboarding/elements/stacked_media_elements_view_controller.h"

#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "platform/appkit/ns_stack_view.h"
#include "ui/appearance.h"
#include "ui/light_markdown.h"
#include "ui/text_field_with_link_support.h"

namespace quillet {

void LabeledMediaRowElement::setMediaView(const std::shared_ptr<StillFramedVideoPlayerView>& view) const {
    // The earlier thumbnail may still be alive in an old row. Dropping its hook keeps it from
    // reporting for this element as well.
    if (const auto previous = mediaView_.lock(); previous && previous->videoPlayerView()) {
        previous->videoPlayerView()->setPlaybackDidFinishCallback(nullptr);
    }
    mediaView_ = view;
    // The new view is remembered even when it has no player; there is just nothing to hook up
    // then.
    if (!view || !view->videoPlayerView()) return;
    view->videoPlayerView()->setPlaybackDidFinishCallback(
        [weak = std::weak_ptr<const LabeledMediaRowElement>(shared_from_this())] {
            const auto self = weak.lock();
            if (self && self->videoPlaybackDidFinishCallback_) self->videoPlaybackDidFinishCallback_();
        });
}

std::shared_ptr<NSView> LabeledMediaRowElement::makeView() const {
    auto row = std::make_shared<NSStackView>();
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    row->setOrientation(NSView::Orientation::horizontal);
    row->setAlignment(NSStackView::Alignment::centerY);
    row->setDistribution(NSStackView::Distribution::fill);

    std::shared_ptr<StillFramedVideoPlayerView> media;
    if (const auto* image = std::get_if<NSImage>(&medium_)) {
        media = StillFramedVideoPlayerView::make(nullptr, NSImageView::withImage(*image), false);
    } else if (const auto* video = std::get_if<Video>(&medium_)) {
        media = StillFramedVideoPlayerView::make(video->video, video->autoplay);
    } else {
        media = StillFramedVideoPlayerView::make(nullptr, nullptr, false);
    }
    // The thumbnail hugs its content at 750 and the label below at 250, so spare width in the row
    // goes to the text and does not stretch the thumbnail.
    media->setContentHuggingPriority(750, NSView::Orientation::horizontal);
    media->setContentHuggingPriority(750, NSView::Orientation::vertical);
    row->addArrangedSubview(media);
    // Only a weak reference is kept, so the thumbnail lives on through the row it was just added
    // to.
    setMediaView(media);

    NSParagraphStyle paragraph;
    paragraph.alignment = NSTextAlignment::left;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.paragraphSpacing = 0;
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, NSFont::monospacedDigitSystemFont(15, NSFont::Weight::semibold())},
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::textColor()},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph},
    };
    auto label = std::make_shared<TextFieldWithLinkSupport>();
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setEditable(false);
    label->setMaximumNumberOfLines(0);
    label->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    // The base attributes apply to the whole text, and fromLightMarkdown works the markup in text_
    // into them.
    label->setAttributedStringValue(fromLightMarkdown(base, text_));
    label->setContentHuggingPriority(250, NSView::Orientation::horizontal);
    row->addArrangedSubview(label);

    row->setCustomSpacing(32, *media);
    // Calling makeView again moves this reference and mediaView_ to the newest row; an older row
    // stays usable but is no longer tracked.
    currentlyUsedView_ = row;
    return row;
}

namespace {

// The elements are not const here, because setVideoPlaybackDidFinishCallback has to be callable on
// them later through allMediaRowElements.
std::vector<std::shared_ptr<LabeledMediaRowElement>> rowElements(
    const std::vector<StackedMediaElementsViewController::Row>& rows) {
    std::vector<std::shared_ptr<LabeledMediaRowElement>> elements;
    for (const auto& row : rows) {
        elements.push_back(std::make_shared<LabeledMediaRowElement>(row.medium, row.text, kTextElementProperties));
    }
    return elements;
}

// With a subtitle and two rows this gives seven elements: title, 24, subtitle, 40, row, 24, row.
// Without the subtitle its spacer goes too, leaving five. No spacer follows the last row.
StackedElements pageElements(const std::vector<std::shared_ptr<LabeledMediaRowElement>>& rows, const std::string& title,
                             const std::optional<std::string>& subtitle) {
    StackedElements elements{TextElement::title(title, NSStackView::Gravity::top)};
    if (subtitle) {
        elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(TextElement::subtitle(*subtitle, NSStackView::Gravity::top));
    }
    elements.push_back(std::make_shared<const SpacerElement>(40));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(rows[i]);
    }
    return elements;
}

}  // namespace

// Delegates so that the row elements are made once and both the page's list and
// allMediaRowElements_ refer to the same objects.
StackedMediaElementsViewController::StackedMediaElementsViewController(const std::string& title,
                                                                       const std::optional<std::string>& subtitle,
                                                                       const std::vector<Row>& rows)
    : StackedMediaElementsViewController(rowElements(rows), title, subtitle) {}

// The base class is initialised first, so pageElements copies the pointers out of rows before the
// vector is moved into the member.
StackedMediaElementsViewController::StackedMediaElementsViewController(
    std::vector<std::shared_ptr<LabeledMediaRowElement>> rows, const std::string& title,
    const std::optional<std::string>& subtitle)
    : StackedElementsViewController(pageElements(rows, title, subtitle), false),
      allMediaRowElements_(std::move(rows)) {}

}  // namespace quillet
