// Main of every test executable.
#include <gmock/gmock.h>

#include "foundation/test_helper.h"

int main(int argc, char** argv) {
    quillet::TestHelper::markRunningTests();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
