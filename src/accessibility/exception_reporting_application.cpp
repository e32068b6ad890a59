#include "accessibility/exception_reporting_application.h"

#include <string>
#include <typeinfo>

#include "diagnostics/logging/log.h"
#include "foundation/debug_description.h"
#include "platform/concurrency/main_queue_exception_handler.h"
#include "platform/system/crash_reporter.h"

namespace quillet {

ExceptionReportingApplication& ExceptionReportingApplication::shared() {
    static ExceptionReportingApplication application;
    return application;
}

void ExceptionReportingApplication::install() {
    setMainQueueExceptionHandler([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            shared().reportException(exception);
        }
    });
}

void ExceptionReportingApplication::reportException(const std::exception& exception) {
    CrashReporter::shared()->captureError(exception);
    Log::log(LogLevel::error, [&] { return "Exception during event dispatch: " + describe(exception); });
}

std::string ExceptionReportingApplication::describe(const std::exception& exception) {
    return demangledTypeName(typeid(exception)) + ": " + exception.what();
}

}  // namespace quillet
