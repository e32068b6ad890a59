// Whether the process runs under the project's test executables.
#pragma once

namespace quillet {

class TestHelper {
public:
    // Fixed for the life of the process: false in the shipped application.
    static bool isRunningTests();

    // Called by the test executables' main before anything reads the flag.
    static void markRunningTests();
};

}  // namespace quillet
