// Main of every test executable.
#include <gmock/gmock.h>
#include <stdlib.h>

#include "foundation/test_helper.h"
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
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
