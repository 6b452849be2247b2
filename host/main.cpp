#include "host/DemoData.h"
#include "host/HostConfig.h"
#include "host/HostSecrets.h"
#include "host/HostWindow.h"
#include "host/SiteTrees.h"
#include "platform/app/HostApplication.h"
#include "platform/core/Exception.h"
#include "platform/db/Connection.h"
#include "store/schema/SchemaVersion.h"
#include "store/schema/SiteLogin.h"

#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <optional>

namespace {

void SetNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("notice"));
    QCoreApplication::setApplicationName(QStringLiteral("notice-host"));
}

// Qt's desktop platforms need a display; without one QApplication would abort.
bool DisplayMissing()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // An unset QT_QPA_PLATFORM counts as desktop. With "offscreen" this is false, so the host
    // starts even when neither display variable is set.
    const bool desktop = platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))
                         || platform.startsWith(QLatin1String("wayland"));
    return desktop && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// No one could answer a box on these platforms: messages go to standard error only.
bool BoxesVisible()
{
    // Asks for the platform Qt has actually loaded, so the application object must exist before
    // this is called.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && !platform.startsWith(QLatin1String("minimal"));
}

// A start-up problem: always on standard error, and in a box where someone can see it.
void Report(const QString &message, bool boxes)
{
    std::fprintf(stderr, "notice-host: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
    if (boxes)
        platform::ShowErrorMessage(message);
}

// Parses the command line and reads the configuration; an exit status when the host stops here.
std::optional<int> ReadOptions(HostOptions &options, bool boxes)
{
    // Status 2 means a wrong command line, 1 a configuration that could not be read, 0 that help
    // was printed; an empty result lets the start go on. The box for a usage error leaves out the
    // usage text.
    try {
        options = ParseHostCommandLine(QCoreApplication::arguments());
    } catch (const HostUsageError &error) {
        std::fprintf(stderr, "notice-host: %s\n\n%s", qUtf8Printable(error.message()), qUtf8Printable(HostUsage()));
        if (boxes)
            platform::ShowErrorMessage(error.message());
        return 2;
    } catch (const platform::Exception &error) {
        Report(error.message(), boxes);
        return 1;
    }
    if (options.help) {
        std::fputs(qUtf8Printable(HostUsage()), stdout);
        return 0;
    }
    for (const QString &warning : options.config.warnings)
        std::fprintf(stderr, "notice-host: %s\n", qUtf8Printable(warning));
    return std::nullopt;
}

// Checking the installation needs no one to look at a window.
bool OnlyChecking(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check-module") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (DisplayMissing() && OnlyChecking(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (DisplayMissing()) {
        QCoreApplication app(argc, argv);
        SetNames();
        platform::InstallChineseQtTexts(&app);
        HostOptions options;
        if (const std::optional<int> status = ReadOptions(options, false))
            return *status;
        Report(QStringLiteral("没有可用的图形显示（DISPLAY 和 WAYLAND_DISPLAY 都未设置）。请在图形桌面中启动 notice-host。"), false);
        return 1;
    }

    platform::HostApplication app(argc, argv);
    SetNames();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("站点客户端"));
    const bool boxes = BoxesVisible();

    HostOptions options;
    if (const std::optional<int> status = ReadOptions(options, boxes))
        return *status;

    QString secretsNote;
    try {
        const QStringList missing = LoadHostSecrets(options.config);
        // The demo has no attachment store; a partial one is worth a word there too.
        if (!missing.isEmpty() && (!options.demo || missing.size() < 5))
            secretsNote = MissingSecretsNote(options.config, missing);
    } catch (const platform::Exception &error) {
        Report(error.message(), boxes);
        return 1;
    }
    if (!secretsNote.isEmpty())
        std::fprintf(stderr, "notice-host: %s\n", qUtf8Printable(secretsNote));

    platform::Connection connection(options.config.database);
    try {
        connection.open();
        if (options.demo)
            CreateDemoDatabase(connection);
    } catch (const platform::Exception &error) {
        Report(QStringLiteral("无法连接数据库：%1").arg(error.message()), boxes);
        return 1;
    }
    // What the database says before any window opens: each check answers what stops the start,
    // or nothing; a check that cannot be made stops it too, with what could not be read.
    const QString site = options.config.site;
    const std::pair<std::function<QString()>, QString> checks[] = {
        {[&] { return SchemaProblemForClient(connection); }, QStringLiteral("无法读取数据库的结构版本：%1")},
        // On PostgreSQL the database knows the site of the login; the host works as no other.
        {[&] { return SiteLoginProblem(connection, site); }, QStringLiteral("无法从数据库读取登录角色的站点：%1")},
        {[&] { return UnknownLoginSiteProblem(connection, site); }, QStringLiteral("无法读取站点表 tab_site：%1")},
    };
    for (const auto &[check, unreadable] : checks) {
        QString problem;
        try {
            problem = check();
        } catch (const platform::Exception &error) {
            problem = unreadable.arg(error.message());
        }
        if (!problem.isEmpty()) {
            Report(problem, boxes);
            return 1;
        }
    }

    HostWindow window(options.config, &connection);
    try {
        window.loadHostData();
    } catch (...) {
        Report(QStringLiteral("站点资料无法读取：%1").arg(platform::ExceptionMessage(std::current_exception())), boxes);
    }
    window.startArrival();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    if (!secretsNote.isEmpty())
        window.statusBar()->showMessage(secretsNote, 20000);

    // The main form publishes its lists before the module is loaded: library start reads them.
    QString error;
    const bool loaded = window.loadLibrary(options.config.libraryPath, &error);
    if (options.checkModule) {
        if (!loaded) {
            std::fprintf(stderr, "notice-host: 消息处理模块无法加载：%s\n", qUtf8Printable(error));
            return 1;
        }
        std::printf("%s\n", qUtf8Printable(window.libraryFile()));
        return window.unloadLibrary() ? 0 : 1;
    }
    if (!loaded)
        Report(QStringLiteral("消息处理模块无法加载：%1").arg(error), boxes);
    if (options.openNoticeCenter)
        QTimer::singleShot(0, &window, &HostWindow::openNoticeCenter);
    if (options.openMustRead)
        QTimer::singleShot(0, &window, &HostWindow::openMustRead);

    const int result = app.exec();
    window.unloadLibrary();
    return result;
}
