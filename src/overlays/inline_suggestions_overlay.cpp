/*
 * Chooses which of two panels the overlay shows, the suggestions list or the message view, and
 * feeds it. A show call stores the content, makes its panel the active one and returns the size it
 * wants, or zero by zero when there is nothing to show. layoutActivePanel() has to follow with a
 * frame, since the show calls don't unhide a panel themselves. The window at the end owns the
 * controller, which holds both panels.
 */
#include "overlays/inline_suggestions_overlay.h"

#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_style.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "ui/flipped_view.h"

namespace quillet {

namespace {

bool sameInfo(const std::optional<ADI>& a, const std::optional<ADI>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Past the first check both are set or both are missing, so testing one is enough before
    // reading the two.
    return !a || (a->correctionText == b->correctionText && a->continuationText == b->continuationText);
}

}  // namespace

std::string trimForDisplay(std::string_view text, bool trimLeading, bool trimTrailing) {
    std::size_t begin = 0, end = text.size();
    if (trimLeading && trimTrailing) {
        // Both ends by scalars, as white space and newlines are trimmed from a
        // whole text.
        while (begin < end) {
            const unicode::DecodedScalar c = unicode::decodeScalarFast(text, begin);
            if (!unicode::isWhitespaceOrNewline(c.value)) break;
            begin += c.length;
        }
        // Stops at begin: a text of nothing but white space was used up by the first loop and
        // gives an empty string.
        while (end > begin) {
            const unicode::DecodedScalar c = unicode::decodeScalarBefore(text, end);
            if (!unicode::isWhitespaceOrNewline(c.value)) break;
            end -= c.length;
        }
        return std::string(text.substr(begin, end - begin));
    }
    if (!trimLeading && !trimTrailing) return std::string(text);
    // One end by characters: a space carrying a combining mark is a character of
    // its own.
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
    if (trimLeading) {
        std::size_t i = 0;
        while (i + 1 < bounds.size() &&
               unicode::isWhitespaceCharacter(text.substr(bounds[i], bounds[i + 1] - bounds[i]))) {
            ++i;
        }
        begin = bounds[i];
    } else {
        std::size_t i = bounds.size() - 1;
        while (i > 0 && unicode::isWhitespaceCharacter(text.substr(bounds[i - 1], bounds[i] - bounds[i - 1]))) --i;
        end = bounds[i];
    }
    return std::string(text.substr(begin, end - begin));
}

InlineSuggestionsOverlayViewController::InlineSuggestionsOverlayViewController()
    : listView(InlineSuggestionsListView::make()), wordAlternativesView(WordAlternativesListView::make()) {}

CGSize InlineSuggestionsOverlayViewController::showSuggestions(const std::vector<std::string>& suggestions,
                                                               bool forceHideBadges,
                                                               const std::optional<std::string>& typedPrefix,
                                                               const std::optional<NSFont>& displayFont, bool isRTL,
                                                               const std::optional<ADI>& autocorrectInfo) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Returns before anything is stored, so the list and the active panel stay as they were.
    if (suggestions.empty() && !autocorrectInfo) return {0, 0};

    std::vector<std::string> texts;
    if (autocorrectInfo) {
        // The list shows the correction instead of these, so they are stored untrimmed.
        texts = suggestions;
    } else {
        // The side that touches the badge keeps its spaces.
        bool trimLeading = true, trimTrailing = true;
        const bool singleWithoutBadge = suggestions.size() == 1 && OverlaySettings::inlineListHideSingleBadge().value();
        if (typedPrefix && !typedPrefix->empty()) {
            // The suggestion continues the typed prefix, so the space where they meet must
            // survive: after "good", " morning " becomes " morning". Right to left, the other end
            // is kept.
            trimLeading = isRTL;
            trimTrailing = !isRTL;
        } else if (!forceHideBadges && !singleWithoutBadge) {
            const bool trailing =
                OverlaySettings::inlineListBadgePosition().value() == InlineSuggestionBadgePosition::trailing;
            trimLeading = trailing;
            trimTrailing = !trailing;
        }
        texts.reserve(suggestions.size());
        for (const std::string& suggestion : suggestions) {
            texts.push_back(trimForDisplay(suggestion, trimLeading, trimTrailing));
        }
    }

    InlineSuggestionsListView& list = *listView;
    // Compared before the fields are overwritten, and with the trimmed texts, since those are what
    // the list holds. An equal call keeps the rows and their measures.
    const bool changed = texts != list.suggestions || typedPrefix != list.typedPrefix ||
                         forceHideBadges != list.forceHideBadges || displayFont != list.displayFont ||
                         isRTL != list.isRTL || !sameInfo(autocorrectInfo, list.autocorrectInfo);
    list.suggestions = std::move(texts);
    list.typedPrefix = typedPrefix;
    list.forceHideBadges = forceHideBadges;
    list.displayFont = displayFont;
    list.isRTL = isRTL;
    list.autocorrectInfo = autocorrectInfo;
    if (changed) {
        // The cache would notice a new font but not new texts, and the size asked for below would
        // come from the old rows.
        list.rowMetricsCache.reset();
        list.rebuildRows();
        list.invalidateIntrinsicContentSize();
    }
    activePanel = listView;
    const CGSize size = list.intrinsicContentSize();
    if (size.width > 0 && size.height > 0) return size;
    return {0, 0};
}

CGSize InlineSuggestionsOverlayViewController::showMessage(const std::string& message,
                                                           const std::optional<NSFont>& font) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // An empty message leaves the previous panel active.
    if (message.empty()) return {0, 0};
    wordAlternativesView->setMessage(message, font);
    activePanel = wordAlternativesView;
    const CGSize size = wordAlternativesView->fittingSize();
    if (size.width > 0 && size.height > 0) return size;
    return {0, 0};
}

void InlineSuggestionsOverlayViewController::layoutActivePanel(const CGRect& frame) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!activePanel) return;
    // The other panel is hidden first, so the two are not visible together; the active one is
    // shown last, when its frame is set.
    if (activePanel != listView) listView->setHidden(true);
    if (activePanel != wordAlternativesView) wordAlternativesView->setHidden(true);
    activePanel->setFrame(frame);
    activePanel->setNeedsDisplay(true);
    activePanel->setHidden(false);
}

// The active panel is remembered, so a later layoutActivePanel() brings it back with its content.
void InlineSuggestionsOverlayViewController::hidePanels() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    listView->setHidden(true);
    wordAlternativesView->setHidden(true);
}

void InlineSuggestionsOverlayViewController::loadView() {
    auto root = std::make_shared<FlippedView>();
    for (const std::shared_ptr<NSView>& panel :
         {std::static_pointer_cast<NSView>(listView), std::static_pointer_cast<NSView>(wordAlternativesView)}) {
        // The panels are placed by the frames that layoutActivePanel() sets, not by constraints.
        // They exist since the constructor, so content may be set before this view is loaded.
        panel->setTranslatesAutoresizingMaskIntoConstraints(true);
        panel->setHidden(true);
        root->addSubview(panel);
    }
    setView(std::move(root));
}

InlineSuggestionsOverlayWindow::InlineSuggestionsOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask,
                                                               bool defer)
    : NSWindow(contentRect, styleMask | NSWindow::fullSizeContentView, defer),
      overlayViewController(std::make_shared<InlineSuggestionsOverlayViewController>()) {
    applySuggestionWindowStyle(*this);
    // The controller is made in the initializer list, so it is ready here, where the window takes
    // its view as the content.
    setContentViewController(overlayViewController);
}

}  // namespace quillet
