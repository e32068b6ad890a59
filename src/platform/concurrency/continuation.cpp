/*
 * Holds the process-wide count of ignored resumes; relaxed order is enough because the counter
 * publishes no other data.
 */
#include "platform/concurrency/continuation.h"

namespace quillet {

namespace {
std::atomic<std::uint64_t> ignoredResumes{0};
}  // namespace

std::uint64_t continuationIgnoredResumeCount() { return ignoredResumes.load(std::memory_order_relaxed); }

namespace detail {
void countIgnoredContinuationResume() { ignoredResumes.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace quillet
