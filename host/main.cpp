#include "host/DemoData.h"
#include "host/HostConfig.h"
#include "host/HostWindow.h"
#include "platform/app/HostApplication.h"
#include "platform/core/Exception.h"
#include "platform/db/Connection.h"

#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    platform::HostApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("notice"));
    QCoreApplication::setApplicationName(QStringLiteral("notice-host"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("站点客户端"));

    HostOptions options;
    try {
        options = ParseHostCommandLine(QCoreApplication::arguments());
    } catch (const platform::Exception &error) {
        std::fprintf(stderr, "notice-host: %s\n\n%s", qUtf8Printable(error.message()), qUtf8Printable(HostUsage()));
        return 2;
    }
    if (options.help) {
        std::fputs(qUtf8Printable(HostUsage()), stdout);
        return 0;
    }

    platform::ConnectionSettings settings = options.config.database;
    try {
        settings.password = DatabasePassword(options.config);
    } catch (const platform::Exception &error) {
        platform::ShowErrorMessage(QStringLiteral("数据库密码无法解密：%1").arg(error.message()));
        return 1;
    }
    platform::Connection connection(settings);
    try {
        connection.open();
        if (options.demo)
            CreateDemoDatabase(connection);
    } catch (const platform::Exception &error) {
        platform::ShowErrorMessage(QStringLiteral("无法连接数据库：%1").arg(error.message()));
        return 1;
    }

    HostWindow window(options.config, &connection);
    try {
        window.loadHostData();
    } catch (...) {
        platform::ShowException(std::current_exception());
    }
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();

    // The main form publishes its lists before the module is loaded: library start reads them.
    QString error;
    if (!window.loadLibrary(options.config.libraryPath, &error))
        platform::ShowErrorMessage(QStringLiteral("消息处理模块无法加载：%1").arg(error));
    if (options.openNoticeCenter)
        QTimer::singleShot(0, &window, &HostWindow::openNoticeCenter);
    if (options.openMustRead)
        QTimer::singleShot(0, &window, &HostWindow::openMustRead);

    const int result = app.exec();
    window.unloadLibrary();
    return result;
}
