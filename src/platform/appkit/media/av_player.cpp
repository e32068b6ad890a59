/*
 * Plays a queue of items by the clock alone: positions are computed from the time an item began to
 * move, and its end is a delayed task on the main queue. Stopping, or scheduling a new end, raises
 * a generation number, so an end scheduled earlier finds itself out of date and does nothing. When
 * an item ends, observers are told first, then a looper may take over, and only then does the
 * queue's end action apply. The layer draws the current item's poster, fitted into its bounds.
 */
#include "platform/appkit/media/av_player.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "foundation/while_alive.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/png_file.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

namespace {

// The sidecar's duration when it is a JSON object with a positive finite "duration".
std::optional<double> sidecarDuration(const std::filesystem::path& url) {
    // The suffix is added to the whole name, so clip.mp4 is described by clip.mp4.json.
    std::ifstream in(url.string() + ".json");
    if (!in) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which fails the object test
    // below.
    const nlohmann::json parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    const auto it = parsed.find("duration");
    if (it == parsed.end() || !it->is_number()) return std::nullopt;
    const double seconds = it->get<double>();
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

}  // namespace

AVPlayerItem::AVPlayerItem(std::filesystem::path url) : url_(std::move(url)) {
    duration_ = sidecarDuration(url_).value_or(kDefaultDuration);
    poster_ = decodePNGFile(url_.string() + ".png");
}

double AVPlayerItem::currentTime() const {
    // An item at position 3 that began moving at 100 is at 7.5 when the clock reads 104.5. The cap
    // below covers an end task that runs late.
    const double moving = playingSince_ ? CACurrentMediaTime() - *playingSince_ : 0;
    return std::min(duration_, position_ + moving);
}

void AVPlayerItem::seekToZero() {
    position_ = 0;
    // Restarts the measured stretch, or the time played before the seek would still count.
    if (playingSince_) playingSince_ = CACurrentMediaTime();
}

void AVQueuePlayer::insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!item) return;
    // Read before the insertion: only an item that becomes current in an empty queue has to be
    // started.
    const bool wasEmpty = items_.empty();
    auto it = std::find(items_.begin(), items_.end(), after);
    // A null `after`, or one that is not queued, means the end of the queue.
    items_.insert(after && it != items_.end() ? it + 1 : items_.end(), std::move(item));
    if (wasEmpty && rate_ > 0) startCurrent();
}

void AVQueuePlayer::remove(const std::shared_ptr<AVPlayerItem>& item) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const bool current = item && item == currentItem();
    // Must precede the erase, since stopCurrent works on whatever item is current at that moment.
    if (current) stopCurrent();
    std::erase(items_, item);
    if (current && rate_ > 0) startCurrent();
}

void AVQueuePlayer::removeAllItems() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    stopCurrent();
    items_.clear();
}

void AVQueuePlayer::replaceCurrentItem(std::shared_ptr<AVPlayerItem> item) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    stopCurrent();
    // Only the front is replaced. With a null item the next one in the queue moves up and plays if
    // the rate is above 0.
    if (!items_.empty()) items_.erase(items_.begin());
    if (item) items_.insert(items_.begin(), std::move(item));
    if (rate_ > 0) startCurrent();
}

void AVQueuePlayer::play() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (rate_ > 0) return;
    willChangeValue("rate");
    rate_ = 1;
    didChangeValue("rate");
    startCurrent();
}

void AVQueuePlayer::pause() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (rate_ == 0) return;
    stopCurrent();
    willChangeValue("rate");
    rate_ = 0;
    didChangeValue("rate");
}

void AVQueuePlayer::seekToZero() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto item = currentItem();
    if (!item) return;
    item->seekToZero();
    // The remaining time has changed, so a new end is scheduled and the pending one lapses.
    if (rate_ > 0) scheduleEnd();
}

double AVQueuePlayer::currentTime() const {
    const auto item = currentItem();
    return item ? item->currentTime() : 0;
}

void AVQueuePlayer::startCurrent() {
    const auto item = currentItem();
    if (!item) return;
    // A finished item starts over, as the platform's player replays from the end.
    if (item->position_ >= item->duration_) item->position_ = 0;
    item->playingSince_ = CACurrentMediaTime();
    scheduleEnd();
}

void AVQueuePlayer::stopCurrent() {
    // Raised even when nothing is playing, so that any pending end lapses.
    ++generation_;
    const auto item = currentItem();
    if (!item || !item->playingSince_) return;
    // The position is saved first because currentTime needs playingSince_.
    item->position_ = item->currentTime();
    item->playingSince_.reset();
}

void AVQueuePlayer::scheduleEnd() {
    const auto item = currentItem();
    if (!item) return;
    const std::uint64_t generation = ++generation_;
    const double remaining = item->duration_ - item->currentTime();
    // The task refers to the player weakly, so a pending end does not keep it alive.
    mainQueue().enqueueAfter(
        fromSeconds(std::max(0.0, remaining)),
        whileAlive(weak_from_this(), [generation](AVQueuePlayer& self) { self.itemEnded(generation); }));
}

void AVQueuePlayer::itemEnded(std::uint64_t generation) {
    if (generation != generation_ || rate_ == 0) return;
    const auto item = currentItem();
    if (!item) return;
    // Set to the exact duration, which startCurrent recognises as finished and starts over from 0.
    item->position_ = item->duration_;
    item->playingSince_.reset();
    // Held across the observers, which may take the item out of the queue.
    const auto keep = shared_from_this();
    NSNotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, item.get());
    // An observer may have paused, sought or changed the queue; the end is then no longer this
    // item's to handle.
    if (generation != generation_ || item != currentItem()) return;
    if (looping_ && looping_(item)) return;
    switch (actionAtItemEnd_) {
        case ActionAtItemEnd::advance:
            // With the queue now empty, the rate stays at 1 and the next inserted item starts at
            // once.
            items_.erase(items_.begin());
            startCurrent();
            break;
        case ActionAtItemEnd::pause:
            pause();
            break;
        case ActionAtItemEnd::none:
            break;
    }
}

// Plays a copy, so the template keeps its own position and the copy starts at rest from 0.
AVPlayerLooper::AVPlayerLooper(std::shared_ptr<AVQueuePlayer> player, const AVPlayerItem& templateItem)
    : player_(player), item_(std::make_shared<AVPlayerItem>(templateItem)) {
    item_->position_ = 0;
    item_->playingSince_.reset();
    player->removeAllItems();
    player->insert(item_, nullptr);
    // The handler captures this looper by raw pointer, so the destructor has to clear it.
    player->looping_ = [this](const std::shared_ptr<AVPlayerItem>& ended) {
        if (ended != item_) return false;
        willChangeValue("loopCount");
        ++loopCount_;
        didChangeValue("loopCount");
        // Checked after the loopCount observers, which may have changed the queue.
        if (const auto owner = player_.lock(); owner && owner->currentItem() == item_) owner->startCurrent();
        return true;
    };
}

AVPlayerLooper::~AVPlayerLooper() {
    if (const auto player = player_.lock()) {
        player->looping_ = nullptr;
        player->remove(item_);
    }
}

CGRect AVPlayerLayer::videoRect() const {
    const auto item = player_ ? player_->currentItem() : nullptr;
    if (!item || !item->poster()) return CGRect::zero();
    const CGRect box = bounds();
    const auto width = static_cast<CGFloat>(item->poster()->width());
    const auto height = static_cast<CGFloat>(item->poster()->height());
    if (width <= 0 || height <= 0 || box.isEmpty()) return CGRect::zero();
    // The smaller ratio fits both sides: a 200 by 100 poster in a 100 by 100 box scales by 0.5 to
    // 100 by 50, with 25 left above and below.
    const CGFloat scale = std::min(box.width() / width, box.height() / height);
    const CGSize fitted{width * scale, height * scale};
    return CGRect(box.midX() - fitted.width / 2, box.midY() - fitted.height / 2, fitted.width, fitted.height);
}

void AVPlayerLayer::renderContents(CGContext& context, CGFloat alpha) const {
    CALayer::renderContents(context, alpha);
    const CGRect rect = videoRect();
    if (rect.isEmpty()) return;
    context.saveGState();
    context.setAlpha(alpha);
    // Upright in the bitmap whichever way this layer's y runs.
    if (context.ctm().d < 0) {
        // Mirrors about the rectangle's own middle: with y from 25 to 75, each y becomes 100 - y,
        // so the rectangle stays in place and only the picture turns over.
        context.translateBy(0, rect.minY() + rect.maxY());
        context.scaleBy(1, -1);
    }
    context.draw(*player_->currentItem()->poster(), rect);
    context.restoreGState();
}

}  // namespace quillet
