#include "host/HostConfig.h"

#include "host/DemoData.h"
#include "host/HostIni.h"
#include "platform/core/Exception.h"
#include "platform/core/PrivateFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help{QStringLiteral("help")};
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("配置文件 (notice-host.ini)"), QStringLiteral("文件")};
    QCommandLineOption demo{QStringLiteral("demo"), QStringLiteral("在用户数据目录中的演示数据库上运行（首次运行时创建）")};
    QCommandLineOption openNotice{QStringLiteral("open-notice"), QStringLiteral("启动后打开消息处理")};
    QCommandLineOption openMust{QStringLiteral("open-must-read"), QStringLiteral("启动后打开必看消息")};
    QCommandLineOption site{QStringLiteral("site"), QStringLiteral("登录站点"), QStringLiteral("名称")};
    QCommandLineOption employee{QStringLiteral("employee"), QStringLiteral("员工姓名"), QStringLiteral("名称")};
    QCommandLineOption userType{QStringLiteral("user-type"), QStringLiteral("用户类型"), QStringLiteral("类型")};
    QCommandLineOption driver{QStringLiteral("db-driver"), QStringLiteral("数据库驱动 (QSQLITE|QPSQL)"), QStringLiteral("驱动")};
    QCommandLineOption database{QStringLiteral("database"), QStringLiteral("数据库（文件或名称）"), QStringLiteral("名称")};
    QCommandLineOption host{QStringLiteral("db-host"), QStringLiteral("数据库服务器"), QStringLiteral("服务器")};
    QCommandLineOption port{QStringLiteral("db-port"), QStringLiteral("数据库端口"), QStringLiteral("端口")};
    QCommandLineOption user{QStringLiteral("db-user"), QStringLiteral("数据库用户"), QStringLiteral("用户")};
    QCommandLineOption fileDown{QStringLiteral("notice-file-down"), QStringLiteral("附件下载地址前缀"), QStringLiteral("前缀")};
    QCommandLineOption library{QStringLiteral("library"), QStringLiteral("libNotice.so 的路径"), QStringLiteral("文件")};
    QCommandLineOption checkModule{QStringLiteral("check-module"), QStringLiteral("加载消息处理模块后即退出，用于检查安装")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral("站点客户端：加载消息处理模块 libNotice.so"));
        help = parser.addHelpOption();
        parser.addOptions({config, demo, openNotice, openMust, site, employee, userType, driver, database, host, port,
                           user, fileDown, library, checkModule});
    }
};

constexpr qint64 kMaxConfigBytes = 256 * 1024;

const char *const kFtpSecretNames[] = {"FTPNoticeAddress", "FTPNoticeUser", "FTPNoticePassword", "FTPNoticeDir",
                                       "FTPNoticePort"};

bool IsFtpSecretName(const QString &key)
{
    for (const char *name : kFtpSecretNames)
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString DefaultHostConfigFile()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("notice-host.ini"));
    if (QFileInfo(beside).isFile())
        return beside;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("notice-host.ini"));
}

QString DefaultHostSecretsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("notice-host-secrets.ini"));
}

HostConfig ReadHostConfig(const QString &fileName)
{
    HostConfig config;
    config.database.driver = QStringLiteral("QSQLITE");
    config.database.database = DemoDatabasePath();
    config.secretsFile = DefaultHostSecretsFile();
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return config;
    const QString what = QStringLiteral("配置文件");
    const std::vector<HostIniEntry> entries =
        ParseHostIni(platform::ReadRegularFile(fileName, kMaxConfigBytes, what), what, fileName);

    const struct
    {
        const char *id;   // section/key in lower case
        QString *target;
    } texts[] = {
        {"identity/site", &config.site},
        {"identity/employeename", &config.employeeName},
        {"identity/usertype", &config.userType},
        {"database/driver", &config.database.driver},
        {"database/database", &config.database.database},
        {"database/host", &config.database.host},
        {"database/user", &config.database.user},
        {"ftp/noticefiledown", &config.noticeFileDown},
        {"ftp/ftpnoticetls", &config.ftpTls},
        {"ftp/ftpnoticecafile", &config.ftpCaFile},
        {"library/path", &config.libraryPath},
        {"secrets/file", &config.secretsFile},
    };
    const QString secretsHint = QStringLiteral("FTP 的值不再写在配置文件中。请把它们以明文写入只有您能读写的文件"
                                               "\"%1\"（[ftp] 段，执行 chmod 600），或存入桌面密钥库（服务 notice-host），"
                                               "然后删除这一行。旧的密文可用 notice-cipher decrypt --config 还原。")
                                    .arg(QDir::toNativeSeparators(DefaultHostSecretsFile()));

    for (const HostIniEntry &entry : entries) {
        const QString id = entry.section.toLower() + u'/' + entry.key.toLower();
        auto fail = [&](const QString &why) {
            return platform::Exception(HostIniLinePrefix(what, fileName, entry.line) + why);
        };
        auto yesNo = [](const HostIniEntry &e, const auto &failWith) {
            const QString v = e.value.toLower();
            if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1"))
                return true;
            if (v == QLatin1String("no") || v == QLatin1String("false") || v == QLatin1String("0"))
                return false;
            throw failWith(QStringLiteral("%1 的值须是 yes 或 no。").arg(e.key));
        };
        bool known = false;
        for (const auto &t : texts) {
            if (id == QLatin1String(t.id)) {
                *t.target = entry.value;
                known = true;
            }
        }
        if (known)
            continue;
        if (id == QLatin1String("database/port")) {
            bool ok = false;
            const int port = entry.value.toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                throw fail(QStringLiteral("数据库端口须是 1 到 65535 之间的整数。"));
            config.database.port = port;
        } else if (id == QLatin1String("database/statement_timeout")) {
            bool ok = false;
            config.database.statementTimeoutSeconds = entry.value.toInt(&ok);
            if (!ok || config.database.statementTimeoutSeconds < 0)
                throw fail(QStringLiteral("[database] statement_timeout 的值\"%1\"不是秒数：请填写 0（不限）或正整数。")
                               .arg(entry.value));
        } else if (id == QLatin1String("database/password_hex") || id == QLatin1String("database/password")) {
            throw fail(QStringLiteral("数据库密码不再写在配置文件中（password_hex 只是能被还原的密文）。"
                                      "请把密码写入 libpq 的密码文件 ~/.pgpass（或 PGPASSFILE 所指的文件，"
                                      "执行 chmod 600），每行“主机:端口:数据库:用户:密码”，或存入桌面密钥库"
                                      "（服务 notice-host，条目 database），然后删除这一行。"
                                      "旧的密文可用 notice-cipher decrypt --config 还原。"));
        } else if (entry.section.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0 && IsFtpSecretName(entry.key)) {
            throw fail(secretsHint);
        } else if (id == QLatin1String("security/keyguid")) {
            config.warnings << HostIniLinePrefix(what, fileName, entry.line)
                                   + QStringLiteral("KeyGuid 已不再使用（主程序每次启动自行生成密钥），请删除这一行。");
        } else if (id == QLatin1String("secrets/store")) {
            config.useSecretStore = yesNo(entry, fail);
        } else if (id == QLatin1String("notify/enabled")) {
            config.notify.enabled = yesNo(entry, fail);
        } else if (id == QLatin1String("notify/openmustread")) {
            config.notify.openMustRead = yesNo(entry, fail);
        } else if (id == QLatin1String("notify/traymessages")) {
            config.notify.trayMessages = yesNo(entry, fail);
        } else if (id == QLatin1String("notify/fallbackseconds")) {
            bool ok = false;
            config.notify.fallbackSeconds = entry.value.toInt(&ok);
            if (!ok || config.notify.fallbackSeconds < 1 || config.notify.fallbackSeconds > 3600)
                throw fail(QStringLiteral("[notify] fallbackSeconds 须是 1 到 3600 之间的秒数。"));
        } else {
            throw fail(QStringLiteral("不认识段“[%1]”中的键“%2”。请检查拼写（可用的键见 notice-host 的说明），或删除这一行。")
                           .arg(entry.section, entry.key));
        }
    }
    config.database.driver = config.database.driver.toUpper();
    if (config.database.driver != QStringLiteral("QSQLITE") && config.database.driver != QStringLiteral("QPSQL"))
        throw platform::Exception(QStringLiteral("%1\"%2\"：数据库驱动\"%3\"不受支持，请写 QSQLITE 或 QPSQL。")
                                      .arg(what, QDir::toNativeSeparators(fileName), config.database.driver));
    if (config.secretsFile.isEmpty())
        config.secretsFile = DefaultHostSecretsFile();
    return config;
}

HostOptions ParseHostCommandLine(const QStringList &arguments)
{
    Parser p;
    if (!p.parser.parse(arguments))
        throw HostUsageError(p.parser.errorText());
    if (!p.parser.positionalArguments().isEmpty())
        throw HostUsageError(QStringLiteral("无法识别的参数：%1").arg(p.parser.positionalArguments().join(QLatin1Char(' '))));

    HostOptions options;
    options.help = p.parser.isSet(p.help);
    options.demo = p.parser.isSet(p.demo);
    options.openNoticeCenter = p.parser.isSet(p.openNotice);
    options.openMustRead = p.parser.isSet(p.openMust);
    options.checkModule = p.parser.isSet(p.checkModule);
    if (p.parser.isSet(p.config))
        options.configFile = p.parser.value(p.config);
    else if (!options.demo)
        options.configFile = DefaultHostConfigFile();
    if (!options.configFile.isEmpty() && p.parser.isSet(p.config) && !QFileInfo::exists(options.configFile))
        throw platform::Exception(QStringLiteral("配置文件\"%1\"不存在！请检查 --config 给出的路径。").arg(options.configFile));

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
            throw HostUsageError(QStringLiteral("数据库端口\"%1\"无效！").arg(p.parser.value(p.port)));
        config.database.port = port;
    }
    if (config.database.driver != QStringLiteral("QSQLITE") && config.database.driver != QStringLiteral("QPSQL"))
        throw HostUsageError(QStringLiteral("数据库驱动\"%1\"不受支持（QSQLITE 或 QPSQL）！").arg(config.database.driver));
    return options;
}

QString HostUsage()
{
    return Parser().parser.helpText();
}
