#include "support/AbsentJackServer.h"

#include <gtest/gtest.h>

// The main of the test binaries without widgets.
int main(int argc, char** argv)
{
    nameAbsentJackServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
