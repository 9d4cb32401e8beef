#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Listing the tests needs no server.
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    editor_test::XvfbServer server;

    if (! server.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb (Debian package xvfb)\n");
        return 1;
    }

    return RUN_ALL_TESTS();
}
