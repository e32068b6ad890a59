// Main of every test executable.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/outside_input_policies.h"
#include "diagnostics/logging/lazy_json_logging.h"
#include "foundation/test_helper.h"
#include "preferences/featureflags/feature_flag_store.h"
#include "preferences/preferences_log.h"
#include "support/test_env.h"

// Read by LeakSanitizer in the sanitize build: the HEVC encoder keeps buffers for the life
// of the process, which we cannot free, and so does Qt's font database with the patterns
// fontconfig makes when a font file is registered.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\nleak:libfontconfig\n"; }

// Read by ThreadSanitizer: llama.cpp's CPU back end is built without instrumentation, and its
// thread pool hands work over through its own atomics and barriers, which the sanitizer cannot
// see; the copies its compute threads make into the shared work buffer then look like races.
extern "C" const char* __tsan_default_suppressions() {
    return "race:ggml_compute_forward*\nrace:ggml_graph_compute*\n";
}

namespace {

// A "threadsafe" death test runs this main again in a child that is meant to die, so nothing
// it creates is ever destroyed.
bool isDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    quillet::TestHelper::markRunningTests();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Every standard directory of the program lives in a fresh folder for this process, so no
    // test touches the user's own files; tests that need a folder of their own set it again.
    // A death-test child makes its folder inside the parent's, which the parent removes.
    const char* parentHome = isDeathTestChild(argc, argv) ? std::getenv("QUILLET_HOME") : nullptr;
    std::error_code ec;
    const bool nested = parentHome && *parentHome && std::filesystem::is_directory(parentHome, ec);
    const quillet::testing::TempDir home(nested ? std::filesystem::path(parentHome)
                                                : std::filesystem::temp_directory_path());
    ::setenv("QUILLET_HOME", home.path().c_str(), 1);
    // What start-up installs before anything logs or reads a setting.
    quillet::installDefaultsProblemLogging();
    quillet::installLazyJSONErrorLogging();
    quillet::SFF::installShared();
    quillet::registerOutsideInputPolicies();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
