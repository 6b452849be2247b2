#include "platform/app/HostApplication.h"
#include "platform/core/MessageBox.h"
#include "support/EventLoopWatch.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// A test that leaves widgets behind (a fixture shared by its suite, a host window) fails when
// its event loop is still busy with posted events 2 s after it ended. Ends of tests reach the
// listeners last to first: this one runs before the result printer, so the failure is printed
// with the test it belongs to.
class BusyLoopRule : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        if (!QApplication::allWidgets().isEmpty())
            ExpectEventLoopSettles("the test ended");
    }
};

} // namespace

// Widget tests need an application object; without a display they run offscreen. It is the
// host's own kind. A message box that no test answers (tests answer with a MessageRecorder)
// fails the running test at once and answers its escape button, so nothing waits on it.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's configuration and data folders are private to this run: nothing a test writes
    // there (settings files, demo databases) reaches the user or the next run.
    QTemporaryDir home;
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QString::fromLatin1(var));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, path.toLocal8Bit());
    }
    platform::HostApplication app(argc, argv);
    // The test run starts its servers in NOTICE_TEST_SERVERS_DIR and each writes its facts to
    // <dir>/<server>/server.env; the environment may point elsewhere.
    for (const char *server : {"pg", "ftp"}) {
        const QByteArray var = QByteArray("NOTICE_TEST_") + QByteArray(server).toUpper() + "_ENV";
        if (qEnvironmentVariableIsEmpty(var.constData()))
            qputenv(var.constData(), QByteArray(NOTICE_TEST_SERVERS_DIR "/") + server + "/server.env");
    }
    platform::SetMessageHandler([](const platform::MessageRequest &box) {
        ADD_FAILURE() << "a message box no test answers: [" << box.caption.toStdString() << "] "
                      << box.text.toStdString();
        return platform::EscapeButton(box.buttons);
    });
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new BusyLoopRule);
    return RUN_ALL_TESTS();
}
