#include "Purge.h"

#include "Progress.h"
#include "common/SettingsKey.h"
#include "host/HostConfig.h"
#include "host/HostSecrets.h"
#include "platform/core/Exception.h"
#include "platform/ftp/FtpClient.h"
#include "store/schema/Dialect.h"
#include "store/schema/Retention.h"

#include <QDir>
#include <QRegularExpression>

namespace {

qint64 Count(platform::Connection &connection, const QString &sql, const platform::Params &params)
{
    return connection.query(sql, params).at(0, 0).toLongLong();
}

} // namespace

PurgeCount Purge(platform::Connection &connection, int days, bool dryRun, int batchSize)
{
    const SqlDialect dialect(connection);
    const platform::Connection::Dialect kind = connection.dialect();
    PurgeCount count;
    // One cut-off for the whole run, so that batches stop and agree with the count.
    count.before = ServerDateTime(connection).addDays(-days);
    const platform::Params params{{QStringLiteral("before"), platform::DateTimeText(count.before)}};
    const QString before = dialect.dateTimeParam(QStringLiteral("before"));
    const QString old = QStringLiteral("NOTICE_DATETIME < ") + before;

    // The notices to remove, read once; they are deleted by key.
    QStringList guids;
    const RetentionStatement notices = PurgedNoticesStatement(kind, count.before);
    const platform::RowSet rows = connection.query(notices.sql, notices.params);
    guids.reserve(rows.rowCount());
    for (int row = 0; row < rows.rowCount(); ++row) {
        guids.append(rows.at(row, 0).toString());
        const QString path = rows.at(row, 1).toString();
        if (!path.isEmpty())
            count.filePaths.insert(path);
    }
    if (dryRun) {
        count.notices = guids.size();
        // Seen records of those notices, and those past the retention of notices deleted earlier.
        count.seen = Count(connection,
            QStringLiteral("SELECT count(*) FROM tab_notice_see s WHERE s.GUID IN (SELECT GUID FROM tab_notice WHERE %1)").arg(old), params)
            + Count(connection, QStringLiteral("SELECT count(*) FROM tab_notice_see s WHERE s.SEE_DATE < %1 "
                                               "AND NOT EXISTS (SELECT 1 FROM tab_notice n WHERE n.GUID = s.GUID)").arg(before), params);
        return count;
    }
    const RetentionStatement orphanKeys = OrphanSeenStatement(kind, count.before);
    const platform::RowSet orphanRows = connection.query(orphanKeys.sql, orphanKeys.params);
    QStringList orphans;
    orphans.reserve(orphanRows.rowCount());
    for (int row = 0; row < orphanRows.rowCount(); ++row)
        orphans.append(orphanRows.at(row, 0).toString());

    const auto run = [&](const RetentionStatement &statement) { return connection.execute(statement.sql, statement.params); };
    // The notices' recipient rows first, a range of the key per site: their deletes with the
    // notices below then find nothing to delete.
    QList<qint64> sites;
    {
        const RetentionStatement names = RecipientSitesStatement();
        const platform::RowSet ids = connection.query(names.sql, names.params);
        for (int row = 0; row < ids.rowCount(); ++row)
            sites.append(ids.at(row, 0).toLongLong());
    }
    constexpr qsizetype kSitesPerBatch = 1000;
    Progress progress(QStringLiteral("删除消息"), sites.size() + guids.size() + orphans.size());
    for (qsizetype from = 0; from < sites.size(); from += kSitesPerBatch) {
        const QList<qint64> batch = sites.mid(from, kSitesPerBatch);
        connection.runInTransaction([&] { run(RecipientDeleteStatement(kind, batch, count.before)); });
        progress.advance(from + batch.size());
    }
    for (qsizetype from = 0; from < guids.size(); from += batchSize) {
        const QStringList batch = guids.mid(from, batchSize);
        connection.runInTransaction([&] {
            count.seen += run(SeenDeleteStatement(kind, batch));
            count.notices += run(NoticeDeleteByKeyStatement(kind, batch));
        });
        progress.advance(sites.size() + from + batch.size());
    }
    for (qsizetype from = 0; from < orphans.size(); from += batchSize) {
        const QStringList batch = orphans.mid(from, batchSize);
        connection.runInTransaction([&] { count.seen += run(OrphanSeenDeleteStatement(kind, batch, count.before)); });
        progress.advance(sites.size() + guids.size() + from + batch.size());
    }
    progress.finish();
    return count;
}

AttachmentStore ReadAttachmentStore(const QString &configFile)
{
    HostConfig config = ReadHostConfig(configFile);
    const QStringList missing = LoadHostSecrets(config);
    if (!missing.isEmpty())
        throw platform::Exception(
            QStringLiteral("清理附件需要附件服务器的 %1：请把它们写入机密文件\"%2\"的 [ftp] 段（文件权限 600），"
                           "或桌面密钥库（服务 notice-host）")
                .arg(missing.join(QStringLiteral("、")), QDir::toNativeSeparators(config.secretsFile)));
    const QString key = SettingsKey(config.keyGuid);
    AttachmentStore store;
    store.host = DecryptSettingValue(config.ftpAddressHex, key);
    store.user = DecryptSettingValue(config.ftpUserHex, key);
    store.password = DecryptSettingValue(config.ftpPasswordHex, key);
    store.dir = DecryptSettingValue(config.ftpDirHex, key);
    // LoadHostSecrets lets only ports of 1 to 65535 through.
    store.port = DecryptSettingValue(config.ftpPortHex, key).toInt();
    const QString tls = config.ftpTls.trimmed();
    if (tls.isEmpty() || tls == QLatin1String("0"))
        store.tlsRequired = false;
    else if (tls == QLatin1String("1"))
        store.tlsRequired = true;
    else
        throw platform::Exception(QStringLiteral("配置文件\"%1\"中 [ftp] FTPNoticeTls 只能为空、0 或 1：请改正").arg(configFile));
    store.caFile = config.ftpCaFile.trimmed();
    return store;
}

std::unique_ptr<platform::FtpClient> ConnectAttachmentStore(const AttachmentStore &store)
{
    auto ftp = std::make_unique<platform::FtpClient>();
    ftp->setHost(store.host);
    ftp->setPort(store.port);
    ftp->setUser(store.user);
    ftp->setPassword(store.password);
    ftp->setTlsRequired(store.tlsRequired);
    ftp->setCaFile(store.caFile);
    try {
        ftp->connectToServer();
    } catch (const platform::Exception &e) {
        throw platform::Exception(QStringLiteral("无法连接附件服务器：%1。请检查机密文件或桌面密钥库中的 FTP 设置，没有删除任何数据").arg(e.message()));
    }
    return ftp;
}

AttachmentSweep SweepAttachments(platform::Connection &connection, platform::FtpClient &ftp, const QString &dir,
                                 const QDateTime &olderThan, const QSet<QString> &purgedPaths,
                                 const QDateTime &keptFrom, bool dryRun)
{
    // What the notices kept refer to, in the form of FILE_PATH.
    QString sql = QStringLiteral("SELECT DISTINCT FILE_PATH FROM tab_notice WHERE FILE_PATH IS NOT NULL AND FILE_PATH <> ''");
    platform::Params params;
    if (keptFrom.isValid()) {
        sql += QStringLiteral(" AND NOTICE_DATETIME >= ") + SqlDialect(connection).dateTimeParam(QStringLiteral("kept"));
        params = {{QStringLiteral("kept"), platform::DateTimeText(keptFrom)}};
    }
    QSet<QString> referenced;
    const platform::RowSet rows = connection.query(sql, params);
    for (int row = 0; row < rows.rowCount(); ++row)
        referenced.insert(rows.at(row, 0).toString().replace(QLatin1Char('/'), QLatin1Char('\\')));

    static const QRegularExpression dateFolder(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    AttachmentSweep sweep;
    try {
        if (!dir.isEmpty())
            ftp.changeDir(dir + QLatin1Char('\\'));
        // The listing's names cannot hold a separator or be "." or ".." (FtpClient::list), so
        // each change below goes one folder down and ".." one back up.
        for (const platform::FtpClient::Entry &date : ftp.list()) {
            if (!date.folder || !dateFolder.match(date.name).hasMatch())
                continue;
            ftp.changeDir(date.name);
            for (const platform::FtpClient::Entry &site : ftp.list()) {
                if (!site.folder)
                    continue;
                ftp.changeDir(site.name);
                for (const platform::FtpClient::Entry &file : ftp.list()) {
                    if (file.folder)
                        continue;
                    const QString path = date.name + QLatin1Char('\\') + site.name + QLatin1Char('\\') + file.name;
                    const bool temporary = platform::FtpClient::isPartialName(file.name);
                    if (!temporary && referenced.contains(path))
                        continue;
                    const bool old = file.modified.isValid() && file.modified < olderThan;
                    if (!old && !purgedPaths.contains(path))
                        continue;
                    if (!dryRun) {
                        try {
                            ftp.remove(file.name);
                        } catch (const platform::Exception &e) {
                            if (!ftp.isConnected())
                                throw;
                            sweep.failures << path + QStringLiteral("：") + e.message();
                            continue;
                        }
                    }
                    sweep.removed << path;
                }
                ftp.changeDir(QStringLiteral(".."));
            }
            ftp.changeDir(QStringLiteral(".."));
        }
    } catch (const platform::Exception &e) {
        sweep.stopped = e.message();
    }
    return sweep;
}
