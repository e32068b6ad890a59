// catchNSException: runs a block and hands back the NSException it raised, so that code
// calling into a framework that raises (the spelling checker) survives the fault. Other
// exceptions pass through to the caller.
#pragma once

#include <optional>
#include <utility>

#include "platform/system/ns_exception.h"

namespace quillet {

template <class Block>
std::optional<NSException> catchNSException(Block&& block) {
    try {
        std::forward<Block>(block)();
    } catch (const NSException& exception) {
        return exception;
    }
    return std::nullopt;
}

}  // namespace quillet
