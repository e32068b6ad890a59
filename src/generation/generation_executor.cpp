/*
 * Reads the chunk-regrouping setting anew on each call, so nothing here caches it.
 */
#include "generation/generation_executor.h"

#include "generation/generation_settings.h"
#include "preferences/preference_observer.h"

namespace quillet {

bool GenerationExecutor::chunkMapEnabled() { return GenerationSettings::chunkRegroupingEnabled().value(); }

}  // namespace quillet
