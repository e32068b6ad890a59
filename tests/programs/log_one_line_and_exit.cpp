// A program that turns the log file on, logs one error line as its work and one more on its
// way out, and returns at once: both lines must be in the file when the process has ended.
#include "app/application.h"
#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/log.h"
#include "platform/system/user_defaults.h"

int main() {
    using namespace quillet;
    UserDefaults::standard().setObject(PropertyList(true), DiagnosticsSettings::kLogFileEnabledKey);
    Application application;
    const int status = application.run([] {
        Log::log(LogLevel::error, "the one error line");
        return 0;
    });
    Log::log(LogLevel::error, "the line after the main loop");
    return status;
}
