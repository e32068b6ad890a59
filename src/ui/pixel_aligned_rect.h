// Alignment of a rectangle to whole device pixels of a drawing context, so that text
// backgrounds and boxes have crisp edges at any backing scale.
#pragma once

#include "platform/appkit/cg_context.h"
#include "platform/geometry.h"

namespace quillet {

// The rectangle (user space) whose device-space edges are the given rectangle's edges rounded
// to whole pixels, halves away from zero; a rounded size below zero becomes 0. The context's
// user-to-device transform does the mapping both ways.
CGRect pixelAlignedRect(const CGContext& context, const CGRect& rect);

}  // namespace quillet
