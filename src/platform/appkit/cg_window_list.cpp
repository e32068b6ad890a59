#include "platform/appkit/cg_window_list.h"

#include "platform/appkit/appkit_backend.h"

namespace quillet {

std::optional<CGImage> CGWindowListCreateImage(const CGRect& screenBounds, std::uint32_t listOption,
                                               CGWindowID windowID, std::uint32_t imageOption) {
    return AppKitBackend::installed()->windowListCreateImage(screenBounds, listOption, windowID, imageOption);
}

}  // namespace quillet
