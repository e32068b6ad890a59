// Main of every test executable.
#include <gmock/gmock.h>
#include <stdlib.h>

#include "app/outside_input_policies.h"
#include "diagnostics/logging/lazy_json_logging.h"
#include "foundation/test_helper.h"
#include "preferences/featureflags/sff.h"
#include "preferences/preferences_log.h"
#include "support/test_env.h"

// Read by LeakSanitizer in the sanitize build: the HEVC encoder keeps buffers for the life
// of the process, which we cannot free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

int main(int argc, char** argv) {
    quillet::TestHelper::markRunningTests();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Every standard directory of the program lives in a fresh folder for this process, so no
    // test touches the user's own files; tests that need a folder of their own set it again.
    quillet::testing::TempDir home;
    ::setenv("QUILLET_HOME", home.path().c_str(), 1);
    // What start-up installs before anything logs or reads a setting.
    quillet::installDefaultsProblemLogging();
    quillet::installLazyJSONErrorLogging();
    quillet::SFF::installShared();
    quillet::registerOutsideInputPolicies();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
