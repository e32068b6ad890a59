// performWithEffectiveAppearance: runs drawing code under a view's effective appearance, so that
// the dynamic colours it resolves follow the view (its own, its window's or the application's
// light or dark look) rather than whatever was current.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

// Runs body once, synchronously, and returns what it returns; body is not kept past the call.
template <class F>
std::invoke_result_t<F&> performWithEffectiveAppearance(const NSView& view, F&& body) {
    using Result = std::invoke_result_t<F&>;
    const std::shared_ptr<const NSAppearance> appearance = view.effectiveAppearance();
    if constexpr (std::is_void_v<Result>) {
        if (!appearance) return body();
        appearance->performAsCurrentDrawingAppearance([&] { body(); });
    } else {
        if (!appearance) return body();
        std::optional<Result> result;
        appearance->performAsCurrentDrawingAppearance([&] { result.emplace(body()); });
        return std::move(*result);
    }
}

}  // namespace quillet
