// notice-admin: the administrator's tool for a site network's database.
//
//   schema [--dialect sqlite|postgres]     the schema as SQL
//   init                                    create or upgrade the schema
//   import-sites FILE.csv                   load tab_site, all or nothing
//   purge --older-than DAYS [--dry-run]     remove notices past the retention
//   purge --attachments [--dry-run]         remove attachment files no notice refers to
//   stats                                   row counts, notice dates, table sizes
//   grant-site ROLE SITE_NAME               PostgreSQL: a login role becomes a site's role
//   revoke-site ROLE                        PostgreSQL: takes a site role's site and rights away
//   sites-without-login                     PostgreSQL: the sites no role is mapped to
//
// Database commands read [database] of a notice-host.ini (--config FILE, anywhere on the line;
// without it the file the host would read). Passwords come only from libpq: a password file
// (PGPASSFILE or ~/.pgpass) or PGPASSWORD, never from the command line or the file.
//
// Exit status: 0 done, 1 refused input or database error (message on standard error), 2 wrong usage.

#include "Purge.h"
#include "SiteImport.h"
#include "SiteLoginCommands.h"
#include "host/HostConfig.h"
#include "platform/core/Exception.h"
#include "platform/db/Connection.h"
#include "platform/ftp/FtpClient.h"
#include "store/schema/Schema.h"
#include "store/schema/SchemaVersion.h"
#include "store/schema/SiteLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr const char *kUsage =
    "用法：notice-admin schema [--dialect sqlite|postgres] [--config FILE]\n"
    "      notice-admin init [--config FILE]\n"
    "      notice-admin import-sites FILE.csv [--config FILE]\n"
    "      notice-admin purge [--older-than DAYS] [--attachments] [--dry-run] [--config FILE]\n"
    "      notice-admin stats [--config FILE]\n"
    "      notice-admin grant-site ROLE SITE_NAME [--config FILE]\n"
    "      notice-admin revoke-site ROLE [--config FILE]\n"
    "      notice-admin sites-without-login [--config FILE]\n"
    "      notice-admin --help\n"
    "  schema        输出建表 SQL（默认按 --config 中的数据库，否则 sqlite）\n"
    "  init          建立或升级数据库结构，输出 created、up to date 或 upgraded from N in 秒数 s\n"
    "  import-sites  导入站点表（CSV，UTF-8、GB18030 或带字节顺序标记的 UTF-16，第 1 行为标题行：\n"
    "                site_code,site_name,superior_site,site_type,province）；有错误的行全部列出，一行也不导入\n"
    "  purge         删除早于 DAYS 天的消息及其查看记录；--dry-run 只统计不删除\n"
    "                --attachments：同时删除附件服务器上这些消息的附件，以及没有消息引用、超过一天的附件\n"
    "                和上传留下的临时文件（FTP 设置取自主机的机密文件或桌面密钥库）；--dry-run 只列出\n"
    "  stats         输出各表行数、最早和最新消息时间、表大小\n"
    "  grant-site    PostgreSQL：让已有的登录角色 ROLE 成为站点 SITE_NAME 的角色，并授予站点的全部权限\n"
    "                和会话超时设置（以超级用户运行，例如在数据库服务器上以 postgres 用户）\n"
    "  revoke-site   PostgreSQL：收回角色 ROLE 的站点和权限（以超级用户运行）\n"
    "  sites-without-login  PostgreSQL：列出还没有登录角色的站点（编号、名称）\n"
    "  --config FILE 主机配置文件 notice-host.ini（默认：主机读取的那个文件）\n"
    "  数据库密码只从 libpq 密码文件（PGPASSFILE 或 ~/.pgpass）或环境变量 PGPASSWORD 读取。\n";

// A site list of 40,000 sites is about 3 MiB.
constexpr qint64 kMaxSiteFileBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

class UsageError
{
public:
    explicit UsageError(QString message) : message(std::move(message)) {}
    QString message;
};

struct Arguments
{
    QString command;
    QString file;                    // import-sites
    QString role;                    // grant-site, revoke-site
    QString siteName;                // grant-site
    std::optional<QString> config;
    std::optional<QString> dialect;
    std::optional<int> olderThanDays;
    bool dryRun = false;
    bool attachments = false;        // purge
};

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

Arguments Parse(const QStringList &args)
{
    Arguments a;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        std::optional<QString> inlineValue;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            inlineValue = arg.mid(arg.indexOf(u'=') + 1);
            arg = arg.left(arg.indexOf(u'='));
        }
        auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("选项 %1 后面缺少值").arg(arg));
            return args[++i];
        };
        auto once = [&](auto &target, auto v) {
            if (target)
                throw UsageError(QStringLiteral("选项 %1 只能给一次").arg(arg));
            target = v;
        };
        if (arg == QLatin1String("--config")) {
            once(a.config, value());
        } else if (arg == QLatin1String("--dialect")) {
            once(a.dialect, value());
        } else if (arg == QLatin1String("--older-than")) {
            const QString text = value();
            bool ok = false;
            const int days = text.toInt(&ok);
            if (!ok || days < 1)
                throw UsageError(QStringLiteral("选项 --older-than 的值\"%1\"不是天数：请给出正整数").arg(text));
            once(a.olderThanDays, days);
        } else if (arg == QLatin1String("--dry-run") && !inlineValue) {
            a.dryRun = true;
        } else if (arg == QLatin1String("--attachments") && !inlineValue) {
            a.attachments = true;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            throw UsageError(QStringLiteral("无法识别的选项 %1").arg(args[i]));
        } else {
            positional.append(arg);
        }
    }
    if (positional.isEmpty())
        throw UsageError(QStringLiteral("缺少命令"));
    a.command = positional.takeFirst();
    static const QStringList commands{QStringLiteral("schema"), QStringLiteral("init"), QStringLiteral("import-sites"),
                                      QStringLiteral("purge"), QStringLiteral("stats"), QStringLiteral("grant-site"),
                                      QStringLiteral("revoke-site"), QStringLiteral("sites-without-login")};
    if (!commands.contains(a.command))
        throw UsageError(QStringLiteral("无法识别的命令 %1").arg(a.command));
    if (a.command == QLatin1String("import-sites")) {
        if (positional.size() != 1)
            throw UsageError(QStringLiteral("命令 import-sites 需要且只需要一个 CSV 文件：请在命令后给出一个文件的路径"));
        a.file = positional.takeFirst();
    }
    if (a.command == QLatin1String("grant-site")) {
        if (positional.size() != 2)
            throw UsageError(QStringLiteral("命令 grant-site 需要角色名和站点名称两个参数：例如 grant-site site_510101 广东分拨中心"));
        a.role = positional.takeFirst();
        a.siteName = positional.takeFirst();
    }
    if (a.command == QLatin1String("revoke-site")) {
        if (positional.size() != 1)
            throw UsageError(QStringLiteral("命令 revoke-site 需要且只需要一个角色名：例如 revoke-site site_510101"));
        a.role = positional.takeFirst();
    }
    if (!positional.isEmpty())
        throw UsageError(QStringLiteral("多余的参数：%1").arg(positional.join(u' ')));
    if (a.dialect && a.command != QLatin1String("schema"))
        throw UsageError(QStringLiteral("选项 --dialect 只用于 schema 命令：请去掉它，或改用 schema 命令"));
    if (a.dialect && *a.dialect != QLatin1String("sqlite") && *a.dialect != QLatin1String("postgres"))
        throw UsageError(QStringLiteral("选项 --dialect 只能是 sqlite 或 postgres：请改成其中之一"));
    if ((a.olderThanDays || a.dryRun || a.attachments) && a.command != QLatin1String("purge"))
        throw UsageError(QStringLiteral("选项 --older-than、--attachments 和 --dry-run 只用于 purge 命令：请去掉它们，或改用 purge 命令"));
    if (a.command == QLatin1String("purge") && !a.olderThanDays && !a.attachments)
        throw UsageError(QStringLiteral("命令 purge 需要 --older-than 天数或 --attachments：请给出清除多少天以前的消息，或要清理附件"));
    return a;
}

// [database] of the configuration file; the password is left to libpq.
platform::ConnectionSettings DatabaseSettings(const Arguments &a)
{
    const QString file = a.config ? *a.config : DefaultHostConfigFile();
    const QFileInfo info(file);
    if (!info.isFile())
        throw platform::Exception(a.config ? QStringLiteral("配置文件\"%1\"不存在：请检查 --config 的路径").arg(file)
                                           : QStringLiteral("没有找到主机配置文件\"%1\"：请用 --config 指定 notice-host.ini").arg(file));
    if (info.size() > kMaxConfigBytes)
        throw platform::Exception(QStringLiteral("配置文件\"%1\"超过 %2 字节，未处理：请检查 --config 是否指向 notice-host.ini")
                                      .arg(file).arg(kMaxConfigBytes));
    platform::ConnectionSettings settings = ReadHostConfig(file).database;
    settings.password.clear();
    if (settings.driver != QLatin1String("QSQLITE") && settings.driver != QLatin1String("QPSQL"))
        throw platform::Exception(QStringLiteral("配置文件\"%1\"中的数据库驱动\"%2\"不受支持：请填写 QSQLITE 或 QPSQL").arg(file, settings.driver));
    if (settings.driver == QLatin1String("QSQLITE")) {
        if (settings.database.isEmpty())
            throw platform::Exception(QStringLiteral("配置文件\"%1\"没有给出 [database] database：请填写数据库文件的路径").arg(file));
        // A relative file is taken from the folder of the configuration file.
        settings.database = QFileInfo(info.absoluteDir(), settings.database).absoluteFilePath();
        if (a.command != QLatin1String("init") && !QFileInfo(settings.database).isFile())
            throw platform::Exception(QStringLiteral("数据库文件\"%1\"不存在：请先运行 notice-admin init").arg(settings.database));
        if (!QFileInfo(settings.database).absoluteDir().exists())
            throw platform::Exception(QStringLiteral("数据库文件\"%1\"所在的目录不存在：请先建立这个目录").arg(settings.database));
    }
    // A purge or an import of a large network may run longer than a client's statement.
    settings.statementTimeoutSeconds = 0;
    return settings;
}

void Open(platform::Connection &connection)
{
    try {
        connection.open();
    } catch (const platform::DatabaseError &e) {
        if (connection.dialect() == platform::Connection::Dialect::Postgres)
            throw platform::Exception(QStringLiteral("无法连接数据库：%1\n数据库密码请放在 libpq 密码文件（PGPASSFILE 或 ~/.pgpass）中，"
                                                     "或用环境变量 PGPASSWORD 提供。").arg(e.message().trimmed()));
        throw platform::Exception(QStringLiteral("无法打开数据库：%1").arg(e.message().trimmed()));
    }
}

void RequireCurrentSchema(platform::Connection &connection)
{
    const int version = InstalledSchemaVersion(connection);
    if (version == 0)
        throw platform::Exception(QStringLiteral("数据库中没有消息表：请先运行 notice-admin init"));
    if (version < kSchemaVersion)
        throw platform::Exception(QStringLiteral("数据库结构是版本 %1：请先运行 notice-admin init 升级到版本 %2").arg(version).arg(kSchemaVersion));
    if (version > kSchemaVersion)
        throw platform::Exception(QStringLiteral("数据库结构是版本 %1，比本程序认识的版本 %2 新：请使用新版本的 notice-admin").arg(version).arg(kSchemaVersion));
}

int Schema(const Arguments &a)
{
    platform::Connection::Dialect dialect = platform::Connection::Dialect::Sqlite;
    if (a.dialect)
        dialect = *a.dialect == QLatin1String("postgres") ? platform::Connection::Dialect::Postgres
                                                          : platform::Connection::Dialect::Sqlite;
    else if (a.config)
        dialect = DatabaseSettings(a).driver == QLatin1String("QPSQL") ? platform::Connection::Dialect::Postgres
                                                                       : platform::Connection::Dialect::Sqlite;
    QString out = QStringLiteral("-- notice schema version %1 (%2)\nBEGIN;\n\n")
                      .arg(kSchemaVersion)
                      .arg(dialect == platform::Connection::Dialect::Postgres ? QStringLiteral("postgres") : QStringLiteral("sqlite"));
    for (const QString &statement : SchemaStatements(dialect) + SchemaVersionStatements(dialect))
        out += statement + QStringLiteral(";\n\n");
    out += QStringLiteral("COMMIT;\n");
    Print(stdout, out);
    return 0;
}

int Init(platform::Connection &connection)
{
    // An upgrade of a large database builds tables and indexes from every row: it says how long it took.
    QElapsedTimer timer;
    timer.start();
    const SchemaInitResult result = InitSchema(connection);
    const double seconds = timer.elapsed() / 1000.0;
    switch (result.kind) {
    case SchemaInitResult::Kind::Created: Print(stdout, QStringLiteral("created\n")); break;
    case SchemaInitResult::Kind::UpToDate: Print(stdout, QStringLiteral("up to date\n")); break;
    case SchemaInitResult::Kind::Upgraded:
        Print(stdout, QStringLiteral("upgraded from %1 in %2 s\n").arg(result.fromVersion).arg(seconds, 0, 'f', 1));
        break;
    }
    return 0;
}

int ImportSites(platform::Connection &connection, const QString &path)
{
    RequireCurrentSchema(connection);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("站点文件\"%1\"无法读取：请检查路径和权限").arg(path));
    const QByteArray bytes = file.read(kMaxSiteFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw platform::Exception(QStringLiteral("站点文件\"%1\"无法读取：%2").arg(path, file.errorString()));
    if (bytes.size() > kMaxSiteFileBytes)
        throw platform::Exception(QStringLiteral("站点文件\"%1\"超过 %2 字节，未导入：请检查是否选错了文件").arg(path).arg(kMaxSiteFileBytes));
    if (bytes.trimmed().isEmpty())
        throw platform::Exception(QStringLiteral("站点文件\"%1\"是空的，未导入：第 1 行应是标题行，其后每行一个站点").arg(path));

    const std::vector<SiteLine> stored = StoredSites(connection);
    const SiteFile sites = ReadSiteFile(bytes, stored);
    if (!sites.errors.empty()) {
        QString report;
        for (const SiteLineError &error : sites.errors)
            report += QStringLiteral("第 %1 行：%2\n").arg(error.line).arg(error.why);
        report += QStringLiteral("站点文件\"%1\"有 %2 行有错误，一个站点也没有导入：请改正这些行后重新导入。\n").arg(path).arg(sites.errors.size());
        Print(stderr, report);
        return 1;
    }
    if (sites.sites.empty())
        throw platform::Exception(QStringLiteral("站点文件\"%1\"只有标题行，没有站点，未导入").arg(path));
    const SiteImportCount count = WriteSites(connection, sites.sites, stored);
    Print(stdout, QStringLiteral("已导入 %1 个站点：新增 %2 个，更新 %3 个（文件编码 %4）\n")
                      .arg(count.inserted + count.updated).arg(count.inserted).arg(count.updated).arg(sites.encoding));
    return 0;
}

int PurgeNotices(platform::Connection &connection, const Arguments &a)
{
    RequireCurrentSchema(connection);
    // The store is reached before anything is deleted: a wrong setting stops the purge early.
    AttachmentStore store;
    std::unique_ptr<platform::FtpClient> ftp;
    if (a.attachments) {
        store = ReadAttachmentStore(a.config ? *a.config : DefaultHostConfigFile());
        ftp = ConnectAttachmentStore(store);
    }
    PurgeCount count;
    if (a.olderThanDays) {
        count = Purge(connection, *a.olderThanDays, a.dryRun);
        const QString before = platform::DateTimeText(count.before);
        if (a.dryRun)
            Print(stdout, QStringLiteral("试运行：早于 %1 的 %2 条消息和 %3 条查看记录将被删除，这次没有删除任何数据\n")
                              .arg(before).arg(count.notices).arg(count.seen));
        else
            Print(stdout, QStringLiteral("已删除早于 %1 的 %2 条消息和 %3 条查看记录\n").arg(before).arg(count.notices).arg(count.seen));
    }
    if (!ftp)
        return 0;
    const AttachmentSweep sweep = SweepAttachments(connection, *ftp, store.dir, QDateTime::currentDateTimeUtc().addDays(-1),
                                                   count.filePaths, a.olderThanDays ? count.before : QDateTime(), a.dryRun);
    ftp->disconnect();
    QString out;
    for (const QString &path : sweep.removed)
        out += (a.dryRun ? QStringLiteral("将删除附件 ") : QStringLiteral("已删除附件 ")) + path + u'\n';
    if (a.dryRun)
        out += QStringLiteral("试运行：%1 个附件将被删除，这次没有删除任何文件\n").arg(sweep.removed.size());
    else
        out += QStringLiteral("已删除 %1 个附件\n").arg(sweep.removed.size());
    Print(stdout, out);
    if (sweep.failures.isEmpty() && sweep.stopped.isEmpty())
        return 0;
    QString report;
    for (const QString &failure : sweep.failures)
        report += QStringLiteral("未能删除附件 ") + failure + u'\n';
    if (!sweep.failures.isEmpty())
        report += QStringLiteral("%1 个附件没有删除：请检查附件服务器的权限后再运行 purge --attachments\n").arg(sweep.failures.size());
    if (!sweep.stopped.isEmpty())
        report += QStringLiteral("清理附件中途停止：%1。请检查附件服务器后再运行 purge --attachments\n").arg(sweep.stopped);
    Print(stderr, report);
    return 1;
}

QString Size(const QVariant &bytes)
{
    if (bytes.isNull())
        return QStringLiteral("未知（这个 SQLite 没有 dbstat 表）");
    const qint64 n = bytes.toLongLong();
    return QStringLiteral("%1（%2 字节）").arg(QLocale::c().formattedDataSize(n, 1, QLocale::DataSizeIecFormat)).arg(n);
}

QString DateText(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("（没有消息）");
    return value.typeId() == QMetaType::QDateTime ? platform::DateTimeText(value.toDateTime()) : value.toString();
}

int Stats(platform::Connection &connection)
{
    RequireCurrentSchema(connection);
    const bool postgres = connection.dialect() == platform::Connection::Dialect::Postgres;
    bool dbstat = postgres;
    if (!postgres) {
        try {
            connection.query(QStringLiteral("SELECT count(*) FROM dbstat WHERE 1 = 0"));
            dbstat = true;
        } catch (const platform::DatabaseError &) {
        }
    }
    QString out = QStringLiteral("结构版本\t%1\n").arg(InstalledSchemaVersion(connection));
    QStringList tables = {QStringLiteral("tab_notice"), QStringLiteral("tab_notice_see"), QStringLiteral("tab_site")};
    if (!postgres)   // the recipient rows the site queries use (store/schema/Schema.h)
        tables << QStringLiteral("tab_notice_recipient");
    for (const QString &table : tables) {
        const qint64 rows = connection.query(QStringLiteral("SELECT count(*) FROM ") + table).at(0, 0).toLongLong();
        QVariant size;
        if (postgres)
            size = connection.query(QStringLiteral("SELECT pg_total_relation_size(CAST(:t AS regclass))"), {{QStringLiteral("t"), table}}).at(0, 0);
        else if (dbstat)
            size = connection.query(QStringLiteral("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN "
                                                   "(SELECT name FROM sqlite_master WHERE lower(tbl_name) = :t)"),
                                    {{QStringLiteral("t"), table}}).at(0, 0);
        out += QStringLiteral("%1\t%2 行\t%3\n").arg(table).arg(rows).arg(Size(size));
    }
    const platform::RowSet dates = connection.query(QStringLiteral("SELECT min(NOTICE_DATETIME), max(NOTICE_DATETIME) FROM tab_notice"));
    out += QStringLiteral("最早消息\t%1\n最新消息\t%2\n").arg(DateText(dates.at(0, 0)), DateText(dates.at(0, 1)));
    const QVariant total = postgres ? connection.query(QStringLiteral("SELECT pg_database_size(current_database())")).at(0, 0)
                                    : QVariant(QFileInfo(connection.settings().database).size());
    out += QStringLiteral("数据库大小\t%1\n").arg(Size(total));
    Print(stdout, out);
    return 0;
}

int Run(const Arguments &a)
{
    if (a.command == QLatin1String("schema"))
        return Schema(a);
    platform::Connection connection(DatabaseSettings(a));
    Open(connection);
    if (a.command == QLatin1String("init"))
        return Init(connection);
    if (a.command == QLatin1String("import-sites"))
        return ImportSites(connection, a.file);
    if (a.command == QLatin1String("purge"))
        return PurgeNotices(connection, a);
    if (a.command == QLatin1String("grant-site") || a.command == QLatin1String("revoke-site")
        || a.command == QLatin1String("sites-without-login")) {
        // Whether the caller may, before anything it may not read.
        if (a.command != QLatin1String("sites-without-login"))
            RequireSiteLoginAdmin(connection);
        RequireCurrentSchema(connection);
        if (a.command == QLatin1String("grant-site"))
            return GrantSite(connection, a.role, a.siteName);
        if (a.command == QLatin1String("revoke-site"))
            return RevokeSite(connection, a.role);
        return ListSitesWithoutLogin(connection);
    }
    return Stats(connection);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The host's names, so that the default configuration file is the one the host reads.
    QCoreApplication::setOrganizationName(QStringLiteral("notice"));
    QCoreApplication::setApplicationName(QStringLiteral("notice-host"));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Arguments arguments;
    try {
        arguments = Parse(args);
    } catch (const UsageError &e) {
        Print(stderr, QStringLiteral("notice-admin：%1\n").arg(e.message));
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const int status = Run(arguments);
        return std::fflush(stdout) == 0 ? status : 1;
    } catch (const platform::Exception &e) {
        Print(stderr, QStringLiteral("notice-admin：%1\n").arg(e.message()));
    }
    return 1;
}
