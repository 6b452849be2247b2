#include "Purge.h"

#include "Progress.h"
#include "store/schema/Dialect.h"

namespace {

qint64 Count(platform::Connection &connection, const QString &sql, const platform::Params &params)
{
    return connection.query(sql, params).at(0, 0).toLongLong();
}

} // namespace

PurgeCount Purge(platform::Connection &connection, int days, bool dryRun, int batchSize)
{
    const SqlDialect dialect(connection);
    PurgeCount count;
    // One cut-off for the whole run, so that batches stop and agree with the count.
    count.before = ServerDateTime(connection).addDays(-days);
    const platform::Params params{{QStringLiteral("before"), platform::DateTimeText(count.before)}};
    const QString before = dialect.dateTimeParam(QStringLiteral("before"));
    const QString old = QStringLiteral("NOTICE_DATETIME < ") + before;
    // Seen records whose notice is gone (the module deletes notices without their records).
    const QString orphan = QStringLiteral("s.SEE_DATE < %1 AND NOT EXISTS (SELECT 1 FROM tab_notice n WHERE n.GUID = s.GUID)").arg(before);

    const qint64 notices = Count(connection, QStringLiteral("SELECT count(*) FROM tab_notice WHERE ") + old, params);
    const qint64 seenOfNotices = Count(connection,
        QStringLiteral("SELECT count(*) FROM tab_notice_see s WHERE s.GUID IN (SELECT GUID FROM tab_notice WHERE %1)").arg(old), params);
    const qint64 orphans = Count(connection, QStringLiteral("SELECT count(*) FROM tab_notice_see s WHERE ") + orphan, params);
    if (dryRun) {
        count.notices = notices;
        count.seen = seenOfNotices + orphans;
        return count;
    }

    Progress progress(QStringLiteral("删除消息"), notices + orphans);
    const QString batch = QStringLiteral("SELECT GUID FROM tab_notice WHERE %1 ORDER BY GUID LIMIT %2").arg(old).arg(batchSize);
    while (true) {
        qint64 removed = 0;
        connection.runInTransaction([&] {
            count.seen += connection.execute(QStringLiteral("DELETE FROM tab_notice_see WHERE GUID IN (%1)").arg(batch), params);
            removed = connection.execute(QStringLiteral("DELETE FROM tab_notice WHERE GUID IN (%1)").arg(batch), params);
        });
        if (removed <= 0)
            break;
        count.notices += removed;
        progress.advance(count.notices);
    }
    const QString orphanBatch = QStringLiteral("SELECT s.GUID FROM tab_notice_see s WHERE %1 LIMIT %2").arg(orphan).arg(batchSize);
    qint64 orphansRemoved = 0;
    while (true) {
        qint64 removed = 0;
        connection.runInTransaction([&] {
            removed = connection.execute(
                QStringLiteral("DELETE FROM tab_notice_see WHERE SEE_DATE < %1 AND GUID IN (%2)").arg(before, orphanBatch), params);
        });
        if (removed <= 0)
            break;
        orphansRemoved += removed;
        progress.advance(count.notices + orphansRemoved);
    }
    count.seen += orphansRemoved;
    progress.finish();
    return count;
}
