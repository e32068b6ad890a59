// The media page: a title, an optional subtitle and a column of rows, each a 144 × 96 media
// thumbnail (a still, a video or an empty frame) beside a text. A row's element remembers the
// views it made last and tells of each finished playback of its video. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "onboarding/media/onboarding_video.h"

namespace quillet {

class LabeledMediaRowElement final : public StackedElement,
                                     public std::enable_shared_from_this<LabeledMediaRowElement> {
public:
    struct Video {
        OnboardingVideo video;
        bool autoplay = false;
    };
    struct Empty {};
    using Medium = std::variant<NSImage, Video, Empty>;

    LabeledMediaRowElement(Medium medium, std::string text, StackedElementSharedProperties properties)
        : medium_(std::move(medium)), text_(std::move(text)), properties_(properties) {}

    const Medium& medium() const { return medium_; }
    const std::string& text() const { return text_; }
    // The thumbnail and the row of the last makeView, while they live.
    std::shared_ptr<StillFramedVideoPlayerView> mediaView() const { return mediaView_.lock(); }
    std::shared_ptr<NSView> currentlyUsedView() const { return currentlyUsedView_.lock(); }
    // Hooks the thumbnail's player to the callback; none drops the hook of the one before.
    void setMediaView(const std::shared_ptr<StillFramedVideoPlayerView>& view) const;
    // Once per finished playback of the row's video.
    void setVideoPlaybackDidFinishCallback(std::function<void()> callback) {
        videoPlaybackDidFinishCallback_ = std::move(callback);
    }

    StackedElementSharedProperties sharedProperties() const override { return properties_; }
    // A horizontal row: the thumbnail, 32 points, the text.
    std::shared_ptr<NSView> makeView() const override;
    std::optional<NSStackView::Gravity> gravity() const override { return std::nullopt; }

private:
    Medium medium_;
    std::string text_;
    StackedElementSharedProperties properties_;
    mutable std::weak_ptr<StillFramedVideoPlayerView> mediaView_;
    mutable std::weak_ptr<NSView> currentlyUsedView_;
    std::function<void()> videoPlaybackDidFinishCallback_;
};

class StackedMediaElementsViewController : public StackedElementsViewController {
public:
    struct Row {
        LabeledMediaRowElement::Medium medium;
        std::string text;
    };

    // Title, spacer 24 and subtitle when there is one, spacer 40, then the rows with spacers of
    // 24 between them; no entrance animations.
    StackedMediaElementsViewController(const std::string& title, const std::optional<std::string>& subtitle,
                                       const std::vector<Row>& rows);

    const std::vector<std::shared_ptr<LabeledMediaRowElement>>& allMediaRowElements() const {
        return allMediaRowElements_;
    }

private:
    StackedMediaElementsViewController(std::vector<std::shared_ptr<LabeledMediaRowElement>> rows,
                                       const std::string& title, const std::optional<std::string>& subtitle);

    std::vector<std::shared_ptr<LabeledMediaRowElement>> allMediaRowElements_;
};

}  // namespace quillet
