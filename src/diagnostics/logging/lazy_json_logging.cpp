/*
 * Connects LazyJSON to the log through a callback, so unreadable texts reach logUnreadableText
 * only once installLazyJSONErrorLogging has run.
 */
#include "diagnostics/logging/lazy_json_logging.h"

#include <exception>
#include <string>

#include "diagnostics/logging/log.h"
#include "foundation/json/lazy_json.h"
#include "foundation/test_helper.h"
#include "platform/system/crash_reporter.h"

namespace quillet {

namespace {

void logUnreadableText(const std::exception& error) {
    // Holding `error` by reference is sound because Log::log runs the closure before it returns or
    // not at all.
    Log::log(LogLevel::error, [&] { return std::string("LazyJSON could not parse its text: ") + error.what(); });
    if (!TestHelper::isRunningTests()) CrashReporter::shared()->captureError(error);
}

}  // namespace

void installLazyJSONErrorLogging() { LazyJSON::setErrorReporter(logUnreadableText); }

}  // namespace quillet
