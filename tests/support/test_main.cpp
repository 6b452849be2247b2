#include "platform/app/HostApplication.h"

#include <QByteArray>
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
    // ctest hands a test only the first entry of its ENVIRONMENT list (gtest_discover_tests
    // splits the list), so the servers' files are also found here: the test run starts them
    // in <build>/test-servers, beside <build>/bin where the tests are.
    for (const char *server : {"pg", "ftp"}) {
        const QByteArray var = QByteArray("NOTICE_TEST_") + QByteArray(server).toUpper() + "_ENV";
        if (qEnvironmentVariableIsEmpty(var.constData()))
            qputenv(var.constData(), (QCoreApplication::applicationDirPath() + QStringLiteral("/../test-servers/")
                                      + QString::fromLatin1(server) + QStringLiteral("/server.env")).toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
