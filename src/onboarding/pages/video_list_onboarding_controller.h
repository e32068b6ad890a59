// VideoListOnboardingController: a media page that presents its rows one at a time. The active
// row is at full opacity and the others at half; a rounded plate slides behind the active row
// and a softer plate fades in around its thumbnail; when that movement ends the row's video
// plays once from the start, and its end activates the next row (a row without a video hands
// over after a few seconds). Forward is refused until
// every row with a video has played it through once. Leaving the page stops the videos, brings
// the stills back, dims the rows and fades the plates out. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/while_alive.h"
#include "onboarding/elements/stacked_media_elements_view_controller.h"
#include "platform/appkit/ca_layer.h"

namespace quillet {

class VideoListOnboardingController : public StackedMediaElementsViewController {
public:
    static constexpr double kFirstActivationDelay = 0.3;
    static constexpr double kRowFadeDuration = 0.8;
    static constexpr double kHighlightDuration = 0.6;
    // How long a row without a video stays active before the next one takes over.
    static constexpr double kStillRowDuration = 3;

    VideoListOnboardingController(const std::string& title, const std::optional<std::string>& subtitle,
                                  const std::vector<Row>& rows);
    ~VideoListOnboardingController() override;

    // True once every row with a video has finished it once; at once without such rows.
    bool hasPlayedAllMandatoryVideos() const { return hasPlayedAllMandatoryVideos_; }
    // Makes the row the active one; none does nothing.
    void activateRow(const std::shared_ptr<LabeledMediaRowElement>& row);

    // The plate behind the active row and the two plates that cross-fade around its thumbnail,
    // in the order they lie on the root view's layer.
    const std::shared_ptr<CALayer>& highlighterBackgroundLayer() const;
    // The focus plate around the active thumbnail, and the one that moves next.
    const std::shared_ptr<CALayer>& currentFocusLayer() const;
    const std::shared_ptr<CALayer>& nextFocusLayer() const;

    bool shouldGoForward() override;
    void didBecomeCurrent() override;
    void willResignCurrent() override;
    void appearanceDidChange(const NSAppearance& appearance) override;
    std::string typeName() const override { return "VideoListOnboardingController"; }

private:
    class RowHighlighter;
    void rowVideoFinished(std::size_t index);
    void activateRowAfter(std::size_t index);

    std::unique_ptr<RowHighlighter> rowHighlighter_;
    bool hasPlayedAllMandatoryVideos_ = false;
    std::vector<bool> finished_;
    bool isCurrent_ = false;
    // Bumped on entering and leaving, so that what an earlier visit scheduled does nothing.
    std::uint64_t visit_ = 0;
    // Lets the delayed activation and the rows' callbacks find out that the page is gone.
    WeakHandleFactory<VideoListOnboardingController> weakHandles_{this};
};

}  // namespace quillet
