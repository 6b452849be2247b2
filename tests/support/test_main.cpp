#include "platform/app/HostApplication.h"

#include <QtGlobal>

#include <gtest/gtest.h>

// Widget tests need an application object; without a display they run offscreen. It is the
// host's own kind, so an exception escaping an event handler reaches the standard error display
// (answered by the test's message handler) instead of ending the run.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::HostApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
