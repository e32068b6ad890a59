// A stand-in for the platform's video playback, with no decoding: an item is a file name with a
// sidecar "<file>.json" ({"duration": seconds}, else 10 s) and a poster "<file>.png" that a
// player layer shows for the current item. Playback runs on the media clock, so advancing it
// plays videos in tests; at an item's end the player posts
// AVPlayerItemDidPlayToEndTimeNotification (object: the item) on the main queue's thread and
// then does its action at item end. A looper plays its item again and again and counts the
// passes. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_image.h"
#include "platform/system/key_value_observable.h"

namespace quillet {

inline constexpr char AVPlayerItemDidPlayToEndTimeNotification[] = "AVPlayerItemDidPlayToEndTimeNotification";

class AVPlayerItem {
public:
    static constexpr double kDefaultDuration = 10;

    // Reads the sidecar and the poster once; a missing or unreadable one counts as absent.
    explicit AVPlayerItem(std::filesystem::path url);
    // A replica of another item, at its start.
    AVPlayerItem(const AVPlayerItem& other) = default;

    const std::filesystem::path& url() const { return url_; }
    // Seconds: the sidecar's positive finite duration, else kDefaultDuration.
    double duration() const { return duration_; }
    // None: an empty frame.
    const std::optional<CGImage>& poster() const { return poster_; }
    // Where playback stands, seconds.
    double currentTime() const;
    void seekToZero();

private:
    friend class AVQueuePlayer;
    friend class AVPlayerLooper;
    std::filesystem::path url_;
    double duration_ = kDefaultDuration;
    std::optional<CGImage> poster_;
    double position_ = 0;
    // Media time at which the current stretch of playback started, while playing.
    std::optional<double> playingSince_;
};

class AVQueuePlayer : public KeyValueObservable, public std::enable_shared_from_this<AVQueuePlayer> {
public:
    enum class ActionAtItemEnd { advance, pause, none };

    static std::shared_ptr<AVQueuePlayer> make() { return std::shared_ptr<AVQueuePlayer>(new AVQueuePlayer()); }

    ActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(ActionAtItemEnd action) { actionAtItemEnd_ = action; }

    const std::vector<std::shared_ptr<AVPlayerItem>>& items() const { return items_; }
    // The first queued item; none when the queue is empty.
    std::shared_ptr<AVPlayerItem> currentItem() const { return items_.empty() ? nullptr : items_.front(); }
    // After `after`, or at the end when it is none or not queued.
    void insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after);
    void remove(const std::shared_ptr<AVPlayerItem>& item);
    void removeAllItems();
    // Puts the item in place of the current one (none empties the queue's head).
    void replaceCurrentItem(std::shared_ptr<AVPlayerItem> item);

    // 1 while playing, 0 while paused.
    double rate() const { return rate_; }
    void play();
    void pause();
    // The current item to its start; playing goes on from there.
    void seekToZero();
    // The current item's position (0 without one).
    double currentTime() const;

private:
    friend class AVPlayerLooper;
    AVQueuePlayer() = default;
    void startCurrent();
    void stopCurrent();
    void scheduleEnd();
    void itemEnded(std::uint64_t generation);

    std::vector<std::shared_ptr<AVPlayerItem>> items_;
    ActionAtItemEnd actionAtItemEnd_ = ActionAtItemEnd::advance;
    double rate_ = 0;
    // Bumped whenever the scheduled end no longer holds.
    std::uint64_t generation_ = 0;
    // A looper's replay: true when it took the ended item back to its start.
    std::function<bool(const std::shared_ptr<AVPlayerItem>&)> looping_;
};

// Keeps playing a replica of the template item on the player; loopCount counts finished
// passes (observable under "loopCount").
class AVPlayerLooper : public KeyValueObservable {
public:
    AVPlayerLooper(std::shared_ptr<AVQueuePlayer> player, const AVPlayerItem& templateItem);
    ~AVPlayerLooper() override;
    std::int64_t loopCount() const { return loopCount_; }

private:
    std::weak_ptr<AVQueuePlayer> player_;
    std::shared_ptr<AVPlayerItem> item_;
    std::int64_t loopCount_ = 0;
};

// Shows the current item's poster, fitted inside the bounds with its aspect kept (resize-aspect);
// nothing without a player, an item or a poster.
class AVPlayerLayer : public CALayer {
public:
    const std::shared_ptr<AVQueuePlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVQueuePlayer> player) { player_ = std::move(player); }
    // The rectangle the picture takes in the bounds (zero without a poster).
    CGRect videoRect() const;
    void renderContents(CGContext& context, CGFloat alpha) const override;

private:
    std::shared_ptr<AVQueuePlayer> player_;
};

}  // namespace quillet
