/*
 * Cancels the running decode before letting its record go; the preload form spares a confirmed
 * job.
 */
#include "completion/manager/session/decode_work.h"

namespace quillet {

void DecodeWork::cancel() {
    if (inFlightDecode_) inFlightDecode_->task.cancel();
    inFlightDecode_.reset();
}

void DecodeWork::cancelPreload() {
    if (inFlightDecode_ && !inFlightDecode_->anchorConfirmed) cancel();
}

}  // namespace quillet
