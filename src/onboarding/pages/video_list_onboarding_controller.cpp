/*
 * Walks an onboarding page through its rows, one active row at a time. Activation starts in
 * didBecomeCurrent after a short delay and goes through activateRow to RowHighlighter, which moves
 * Core Animation plates and calls back once the cross-fade ends. That callback plays the row's
 * video, whose finish callback marks the row and activates the next; a row without a video uses a
 * timer instead. The timers compare a captured visit number with visit_, which changes on entering
 * and on leaving, so work scheduled in an earlier visit is dropped.
 */
#include "onboarding/pages/video_list_onboarding_controller.h"

#include <algorithm>
#include <utility>

#include "platform/appkit/ca_transaction.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "ui/appearance.h"
#include "ui/view_effective_appearance.h"

namespace quillet {

namespace {

// A standalone plate: invisible and without a frame until it first highlights a row.
std::shared_ptr<CALayer> makePlate() {
    auto layer = std::make_shared<CALayer>();
    layer->setOpacity(0);
    // RowHighlighter::highlight reads a zero frame as "not on any row yet" and then places the
    // background plate without a slide; hideBackground restores this state.
    layer->setFrame(CGRect::zero());
    return layer;
}

// Adds a fade of the row fades' length under the key, as the layer's opacity changes to alpha.
void fade(NSView& view, const std::string& key, float opacity) {
    const auto layer = view.layer();
    // Without a layer nothing changes, the opacity included; didBecomeCurrent therefore makes the
    // row views layer-backed before the first activation.
    if (!layer) return;
    CATransition transition;
    transition.type = CATransition::Type::fade;
    transition.duration = VideoListOnboardingController::kRowFadeDuration;
    // The transition is added before the opacity changes, so it blends from the old rendering to
    // the new one.
    layer->addAnimation(transition, key);
    layer->setOpacity(opacity);
}

}  // namespace

// The two plates around the thumbnail: `current` is visible, `next` moves to the row being
// activated and fades in while `current` fades out; they swap after each cross-fade.
struct FocusLayerPair {
    // These two names stay with their plates for good, while `current` and `next` are roles that
    // swap. Code that must reach both plates whatever their role, such as willResignCurrent, can
    // use the fixed names.
    std::shared_ptr<CALayer> oneFocusLayer = makePlate();
    std::shared_ptr<CALayer> otherFocusLayer = makePlate();
    std::shared_ptr<CALayer> current = oneFocusLayer;
    std::shared_ptr<CALayer> next = otherFocusLayer;

    // Inside the caller's transaction.
    static void crossFade(const std::shared_ptr<FocusLayerPair>& pair, std::function<void()> completion) {
        // The block belongs to the innermost open transaction and is set before the opacity
        // changes, so that it waits for their animations. It holds the pair weakly: if the pair is
        // gone the swap is skipped, but the completion still runs.
        CATransaction::setCompletionBlock(
            [weak = std::weak_ptr<FocusLayerPair>(pair), completion = std::move(completion)] {
                // The swap comes before the completion, so the completion already finds the
                // visible plate under `current`.
                if (const auto alive = weak.lock()) std::swap(alive->current, alive->next);
                if (completion) completion();
            });
        CATransaction::setAnimationDuration(VideoListOnboardingController::kHighlightDuration);
        pair->current->setOpacity(0);
        pair->next->setOpacity(0.5F);
    }
};

// Owns the three plates and does all their geometry, colours and animation. It knows rows only as
// arguments; which row is active and what follows it is left to the controller.
class VideoListOnboardingController::RowHighlighter {
public:
    std::shared_ptr<CALayer> highlighterBackgroundLayer = makePlate();
    std::shared_ptr<FocusLayerPair> focusLayerPair = std::make_shared<FocusLayerPair>();
    // The page's root view; every frame is in its coordinates.
    std::weak_ptr<NSView> referenceView;

    void highlight(const LabeledMediaRowElement& row, std::function<void()> completion) {
        const auto media = row.mediaView();
        const auto rowView = row.currentlyUsedView();
        const auto reference = referenceView.lock();
        // On this early return the completion is not called, so neither the row's video nor its
        // hand-over timer starts from this activation.
        if (!media || !rowView || !reference) return;
        // A negative inset enlarges: a thumbnail of 100 by 50 gets a plate of 104 by 54, and a row
        // of 300 by 60 gets one of 324 by 84.
        const CGRect mediaRect = media->convertTo(media->bounds(), reference.get()).insetBy(-2, -2);
        const CGRect rowRect = rowView->convertTo(rowView->bounds(), reference.get()).insetBy(-12, -12);

        CATransaction::begin();
        // The radii jump to their values instead of animating along with the movement.
        CATransaction::setDisableActions(true);
        const CGFloat radius = row.mediaView() ? MediaContainerView::kCornerRadius : 0;
        // Each radius grows by the same amount as its rectangle, which keeps the plate's corners
        // concentric with the thumbnail's. With a thumbnail radius of 10 the plates get 22 and 12.
        highlighterBackgroundLayer->setCornerRadius(radius + 12);
        focusLayerPair->next->setCornerRadius(radius + 2);
        CATransaction::commit();

        if (highlighterBackgroundLayer->frame() == CGRect::zero()) {
            // Starts at the row itself rather than sliding in from the corner; so does the focus
            // plate that fades in around the thumbnail.
            CATransaction::begin();
            CATransaction::setDisableActions(true);
            highlighterBackgroundLayer->setFrame(rowRect);
            focusLayerPair->next->setFrame(mediaRect);
            CATransaction::commit();
        }

        CATransaction::begin();
        CATransaction::setAnimationDuration(kHighlightDuration);
        highlighterBackgroundLayer->setOpacity(1);
        // After a placement just above, this sets the same frame again and nothing slides. Coming
        // from another row, it is the change that moves the plate.
        highlighterBackgroundLayer->setFrame(rowRect);
        focusLayerPair->next->setFrame(mediaRect);
        // The nested transaction gives crossFade a completion block of its own, tied to the two
        // opacity changes. Both transactions last kHighlightDuration, so the slide and the
        // cross-fade end together.
        CATransaction::begin();
        FocusLayerPair::crossFade(focusLayerPair, std::move(completion));
        CATransaction::commit();
        CATransaction::commit();
    }

    // A CGColor is fixed once it is taken from a dynamic colour, so this has to run under the
    // view's effective appearance, and again whenever that appearance changes.
    void updateColors() {
        highlighterBackgroundLayer->setBackgroundColor(Appearance::colors::onboardingHighlightRow().cgColor());
        const CGColor focus = Appearance::colors::onboardingHighlightFocusBackground().cgColor();
        focusLayerPair->current->setBackgroundColor(focus);
        focusLayerPair->next->setBackgroundColor(focus);
    }

    // Inside the caller's transaction: the plate fades out and, once faded, loses its frame, so
    // that the next highlight starts at its row.
    void hideBackground() {
        CATransaction::setCompletionBlock([weak = std::weak_ptr<CALayer>(highlighterBackgroundLayer)] {
            if (const auto layer = weak.lock()) layer->setFrame(CGRect::zero());
        });
        highlighterBackgroundLayer->setOpacity(0);
    }
};

VideoListOnboardingController::VideoListOnboardingController(const std::string& title,
                                                             const std::optional<std::string>& subtitle,
                                                             const std::vector<Row>& rows)
    : StackedMediaElementsViewController(title, subtitle, rows),
      rowHighlighter_(std::make_unique<RowHighlighter>()),
      finished_(rows.size(), false) {
    // Rows without a video count as finished from the start, so the later check over all flags
    // really waits for videos only. Video, still, video gives false, true, false.
    const auto& elements = allMediaRowElements();
    bool anyVideo = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!std::holds_alternative<LabeledMediaRowElement::Video>(elements[i]->medium())) {
            finished_[i] = true;
            continue;
        }
        anyVideo = true;
        // The index is captured by value and stands for the row's place in both the element list
        // and finished_.
        elements[i]->setVideoPlaybackDidFinishCallback(
            whileAlive(weakHandles_, [i](VideoListOnboardingController& page) { page.rowVideoFinished(i); }));
    }
    hasPlayedAllMandatoryVideos_ = !anyVideo;
}

// Defined here because destroying the unique_ptr needs the complete RowHighlighter, which the
// header only declares.
VideoListOnboardingController::~VideoListOnboardingController() = default;

const std::shared_ptr<CALayer>& VideoListOnboardingController::highlighterBackgroundLayer() const {
    return rowHighlighter_->highlighterBackgroundLayer;
}
// The reference names the role, not a plate: after a cross-fade it yields the other layer. Copy
// the pointer to follow one plate across a swap.
const std::shared_ptr<CALayer>& VideoListOnboardingController::currentFocusLayer() const {
    return rowHighlighter_->focusLayerPair->current;
}
const std::shared_ptr<CALayer>& VideoListOnboardingController::nextFocusLayer() const {
    return rowHighlighter_->focusLayerPair->next;
}

void VideoListOnboardingController::rowVideoFinished(std::size_t index) {
    // Flags are set here and not cleared on leaving, so a video watched in one visit still counts
    // in the next. From false, true, false, the end of row 0 leaves row 2 open; the end of row 2
    // then allows forward.
    finished_[index] = true;
    hasPlayedAllMandatoryVideos_ = std::all_of(finished_.begin(), finished_.end(), [](bool done) { return done; });
    activateRowAfter(index);
}

void VideoListOnboardingController::activateRowAfter(std::size_t index) {
    // The chain goes on while the page is shown; the last row stays active.
    const auto& elements = allMediaRowElements();
    if (isCurrent_ && index + 1 < elements.size()) activateRow(elements[index + 1]);
}

bool VideoListOnboardingController::shouldGoForward() {
    // The inherited call stands first so that it runs on every forward request, even while videos
    // are still unwatched.
    return finishAnimationsOrAllowForward() && hasPlayedAllMandatoryVideos_;
}

void VideoListOnboardingController::activateRow(const std::shared_ptr<LabeledMediaRowElement>& row) {
    if (!row) return;
    if (const auto rowView = row->currentlyUsedView()) fade(*rowView, "fadeIn", 1);
    for (const auto& other : allMediaRowElements()) {
        if (other == row) continue;
        if (const auto otherView = other->currentlyUsedView()) fade(*otherView, "fadeOut", 0.5F);
    }
    const auto& rows = allMediaRowElements();
    // A row that is not in the list gets the index rows.size(), for which activateRowAfter finds
    // no successor.
    const auto index = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), row) - rows.begin());
    const bool hasVideo = std::holds_alternative<LabeledMediaRowElement::Video>(row->medium());
    // The row is held weakly and the visit number is the one at activation, because the callback
    // runs only after the plates have moved.
    rowHighlighter_->highlight(*row, whileAlive(weakHandles_, [element = std::weak_ptr<LabeledMediaRowElement>(row),
                                                               index, hasVideo,
                                                               visit = visit_](VideoListOnboardingController& page) {
        const auto shown = element.lock();
        if (!shown) return;
        if (const auto media = shown->mediaView()) media->play();
        // A still has no end of its own: it hands over after a while.
        if (hasVideo) return;
        mainQueue().enqueueAfter(fromSeconds(kStillRowDuration),
                                 whileAlive(page.weakHandles_, [index, visit](VideoListOnboardingController& later) {
                                     // If a row was activated in visit 1, leaving makes visit_ 2
                                     // and returning makes it 3, so the old timer no longer
                                     // matches.
                                     if (later.visit_ == visit) later.activateRowAfter(index);
                                 }));
    }));
}

void VideoListOnboardingController::didBecomeCurrent() {
    isCurrent_ = true;
    ++visit_;
    const auto& root = view();
    // Has to be set before the first activation, since highlight does nothing without a reference
    // view.
    rowHighlighter_->referenceView = root;
    root->setWantsLayer(true);
    const auto& layer = root->layer();
    // Sublayers draw in the order they are added, so the background plate lies under both focus
    // plates.
    layer->addSublayer(rowHighlighter_->highlighterBackgroundLayer);
    layer->addSublayer(rowHighlighter_->focusLayerPair->current);
    layer->addSublayer(rowHighlighter_->focusLayerPair->next);
    // The rows fade through their own layers.
    for (const auto& row : allMediaRowElements()) {
        if (const auto rowView = row->currentlyUsedView()) rowView->setWantsLayer(true);
    }
    performWithEffectiveAppearance(*root, [&] { rowHighlighter_->updateColors(); });
    mainQueue().enqueueAfter(fromSeconds(kFirstActivationDelay),
                             whileAlive(weakHandles_, [visit = visit_](VideoListOnboardingController& page) {
                                 // A page left meanwhile stays still.
                                 if (page.visit_ != visit) return;
                                 const auto& rows = page.allMediaRowElements();
                                 if (!rows.empty()) page.activateRow(rows.front());
                             }));
}

void VideoListOnboardingController::willResignCurrent() {
    // Cleared first, so that activateRowAfter activates nothing from here on, even if a video's
    // end is still reported.
    isCurrent_ = false;
    ++visit_;
    for (const auto& row : allMediaRowElements()) {
        const auto media = row->mediaView();
        if (!media) continue;
        // Rows without a video have no player to stop, but still go back to their still frame
        // below.
        if (const auto& video = media->videoPlayerView(); video && video->player()) {
            video->player()->pause();
            video->player()->seekToZero();
        }
        media->showStillFrame();
    }
    for (const auto& row : allMediaRowElements()) {
        if (const auto rowView = row->currentlyUsedView()) fade(*rowView, "fadeOut", 0.5F);
    }
    rowHighlighter_->focusLayerPair->oneFocusLayer->setOpacity(0);
    rowHighlighter_->focusLayerPair->otherFocusLayer->setOpacity(0);
    // hideBackground sets a completion block on the current transaction, so it gets one of its own
    // here.
    CATransaction::begin();
    rowHighlighter_->hideBackground();
    CATransaction::commit();
}

void VideoListOnboardingController::appearanceDidChange(const NSAppearance& appearance) {
    StackedMediaElementsViewController::appearanceDidChange(appearance);
    // Asking for view() would load it. A page not loaded yet gets its colours in didBecomeCurrent.
    if (!isViewLoaded()) return;
    performWithEffectiveAppearance(*view(), [&] { rowHighlighter_->updateColors(); });
}

}  // namespace quillet
