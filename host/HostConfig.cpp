#include "host/HostConfig.h"

#include "common/SettingsKey.h"
#include "host/DemoData.h"
#include "platform/core/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help{QStringLiteral("help")};
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("配置文件 (notice-host.ini)"), QStringLiteral("file")};
    QCommandLineOption demo{QStringLiteral("demo"), QStringLiteral("在用户数据目录中的演示数据库上运行（首次运行时创建）")};
    QCommandLineOption openNotice{QStringLiteral("open-notice"), QStringLiteral("启动后打开消息处理")};
    QCommandLineOption openMust{QStringLiteral("open-must-read"), QStringLiteral("启动后打开必看消息")};
    QCommandLineOption site{QStringLiteral("site"), QStringLiteral("登录站点"), QStringLiteral("name")};
    QCommandLineOption employee{QStringLiteral("employee"), QStringLiteral("员工姓名"), QStringLiteral("name")};
    QCommandLineOption userType{QStringLiteral("user-type"), QStringLiteral("用户类型"), QStringLiteral("type")};
    QCommandLineOption driver{QStringLiteral("db-driver"), QStringLiteral("数据库驱动 (QSQLITE|QPSQL)"), QStringLiteral("driver")};
    QCommandLineOption database{QStringLiteral("database"), QStringLiteral("数据库（文件或名称）"), QStringLiteral("name")};
    QCommandLineOption host{QStringLiteral("db-host"), QStringLiteral("数据库服务器"), QStringLiteral("host")};
    QCommandLineOption port{QStringLiteral("db-port"), QStringLiteral("数据库端口"), QStringLiteral("port")};
    QCommandLineOption user{QStringLiteral("db-user"), QStringLiteral("数据库用户"), QStringLiteral("user")};
    QCommandLineOption fileDown{QStringLiteral("notice-file-down"), QStringLiteral("附件下载地址前缀"), QStringLiteral("prefix")};
    QCommandLineOption library{QStringLiteral("library"), QStringLiteral("libNotice.so 的路径"), QStringLiteral("file")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral("站点客户端：加载消息处理模块 libNotice.so"));
        help = parser.addHelpOption();
        parser.addOptions({config, demo, openNotice, openMust, site, employee, userType, driver, database, host, port,
                           user, fileDown, library});
    }
};

QString text(const QSettings &settings, const char *key, const QString &fallback = QString())
{
    return settings.value(QString::fromLatin1(key), fallback).toString().trimmed();
}

} // namespace

QString DefaultHostConfigFile()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("notice-host.ini"));
    if (QFileInfo(beside).isFile())
        return beside;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("notice-host.ini"));
}

HostConfig ReadHostConfig(const QString &fileName)
{
    HostConfig config;
    config.database.driver = QStringLiteral("QSQLITE");
    config.database.database = DemoDatabasePath();
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return config;
    QSettings settings(fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw platform::Exception(QStringLiteral("配置文件\"%1\"无法读取！").arg(fileName));
    config.site = text(settings, "identity/site");
    config.employeeName = text(settings, "identity/employeeName");
    config.userType = text(settings, "identity/userType");
    config.database.driver = text(settings, "database/driver", config.database.driver).toUpper();
    config.database.database = text(settings, "database/database", config.database.database);
    config.database.host = text(settings, "database/host");
    config.database.port = settings.value(QStringLiteral("database/port"), 0).toInt();
    config.database.user = text(settings, "database/user");
    config.databasePasswordHex = text(settings, "database/password_hex");
    const QString timeout = text(settings, "database/statement_timeout");
    if (!timeout.isEmpty()) {
        bool ok = false;
        config.database.statementTimeoutSeconds = timeout.toInt(&ok);
        if (!ok || config.database.statementTimeoutSeconds < 0)
            throw platform::Exception(QStringLiteral("配置文件\"%1\"中 [database] statement_timeout 的值\"%2\"不是秒数：请填写 0（不限）或正整数。")
                                          .arg(fileName, timeout));
    }
    config.ftpAddressHex = text(settings, "ftp/FTPNoticeAddress");
    config.ftpUserHex = text(settings, "ftp/FTPNoticeUser");
    config.ftpPasswordHex = text(settings, "ftp/FTPNoticePassword");
    config.ftpDirHex = text(settings, "ftp/FTPNoticeDir");
    config.ftpPortHex = text(settings, "ftp/FTPNoticePort");
    config.noticeFileDown = text(settings, "ftp/NoticeFileDown");
    config.keyGuid = text(settings, kKeyGuidSetting);
    config.libraryPath = text(settings, "library/path");
    return config;
}

HostOptions ParseHostCommandLine(const QStringList &arguments)
{
    Parser p;
    if (!p.parser.parse(arguments))
        throw platform::Exception(p.parser.errorText());
    if (!p.parser.positionalArguments().isEmpty())
        throw platform::Exception(QStringLiteral("无法识别的参数：%1").arg(p.parser.positionalArguments().join(QLatin1Char(' '))));

    HostOptions options;
    options.help = p.parser.isSet(p.help);
    options.demo = p.parser.isSet(p.demo);
    options.openNoticeCenter = p.parser.isSet(p.openNotice);
    options.openMustRead = p.parser.isSet(p.openMust);
    if (p.parser.isSet(p.config))
        options.configFile = p.parser.value(p.config);
    else if (!options.demo)
        options.configFile = DefaultHostConfigFile();
    if (!options.configFile.isEmpty() && p.parser.isSet(p.config) && !QFileInfo::exists(options.configFile))
        throw platform::Exception(QStringLiteral("配置文件\"%1\"不存在！").arg(options.configFile));

    HostConfig &config = options.config;
    config = ReadHostConfig(options.configFile);
    if (options.demo) {
        if (config.site.isEmpty())
            config.site = QString::fromUtf8(kDemoLoginSite);
        if (config.employeeName.isEmpty())
            config.employeeName = QString::fromUtf8(kDemoEmployee);
        if (config.userType.isEmpty())
            config.userType = QString::fromUtf8(kDemoUserType);
        if (config.noticeFileDown.isEmpty())
            config.noticeFileDown = QString::fromUtf8(kDemoNoticeFileDown);
        config.database = platform::ConnectionSettings{};
        config.database.driver = QStringLiteral("QSQLITE");
        config.database.database = DemoDatabasePath();
        config.databasePasswordHex.clear();
    }

    auto override = [&p](const QCommandLineOption &option, QString &target) {
        if (p.parser.isSet(option))
            target = p.parser.value(option).trimmed();
    };
    override(p.site, config.site);
    override(p.employee, config.employeeName);
    override(p.userType, config.userType);
    override(p.driver, config.database.driver);
    override(p.database, config.database.database);
    override(p.host, config.database.host);
    override(p.user, config.database.user);
    override(p.fileDown, config.noticeFileDown);
    override(p.library, config.libraryPath);
    config.database.driver = config.database.driver.toUpper();
    if (p.parser.isSet(p.port)) {
        bool ok = false;
        const int port = p.parser.value(p.port).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw platform::Exception(QStringLiteral("数据库端口\"%1\"无效！").arg(p.parser.value(p.port)));
        config.database.port = port;
    }
    if (config.database.driver != QStringLiteral("QSQLITE") && config.database.driver != QStringLiteral("QPSQL"))
        throw platform::Exception(QStringLiteral("数据库驱动\"%1\"不受支持（QSQLITE 或 QPSQL）！").arg(config.database.driver));
    return options;
}

QString HostUsage()
{
    return Parser().parser.helpText();
}

QString DatabasePassword(const HostConfig &config)
{
    if (config.databasePasswordHex.isEmpty())
        return QString();
    return DecryptSettingValue(config.databasePasswordHex, SettingsKey(config.keyGuid));
}
