// ExceptionReportingApplication: the application object's exception handling. An exception
// that escapes a job of the main queue, where this program dispatches its events, is
// handed to the crash reporter and logged, and the loop goes on with the next job.
#pragma once

#include <exception>
#include <string>

namespace quillet {

class ExceptionReportingApplication {
public:
    // The process's one instance.
    static ExceptionReportingApplication& shared();

    // Makes the main queue hand escaping exceptions to reportException. Exceptions that are
    // not std::exception pass on unchanged. The entry point calls it before the loop runs.
    static void install();

    // The crash reporter records the exception; then it is logged at level error.
    virtual void reportException(const std::exception& exception);

    // "<type>: <what>" for the log line.
    static std::string describe(const std::exception& exception);

protected:
    ExceptionReportingApplication() = default;
    virtual ~ExceptionReportingApplication() = default;
};

}  // namespace quillet
