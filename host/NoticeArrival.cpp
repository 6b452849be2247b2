#include "host/NoticeArrival.h"

#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "rules/UnreadNotices.h"
#include "store/schema/Dialect.h"
#include "store/schema/Schema.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>

#include <algorithm>

namespace {

// Rows are read from this long before the newest one seen: NOTICE_DATETIME is set when the
// inserting transaction starts, so a slow one may commit a row older than a row seen already.
constexpr int kSlackSeconds = 120;
// PostgreSQL: how often the socket is looked at for a connection the server closed.
constexpr int kLivenessMs = 1000;
// SQLite: file changes come in bursts (journal, database, log); one check after the last.
constexpr int kDebounceMs = 60;
constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 10000;

QDateTime TimeOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    QDate date;
    QTime time;
    if (platform::ParseDateTimeText(value.toString(), date, time))
        return QDateTime(date, time);
    return {};
}

} // namespace

int RetryDelayMs(int backoffMs, QRandomGenerator &random)
{
    return backoffMs <= 0 ? 0 : int(random.bounded(quint32(backoffMs) + 1));
}

NoticeArrival::NoticeArrival(platform::ConnectionSettings database, QString site, QString employee,
                             NotifySettings settings, QObject *parent)
    : QObject(parent)
    , m_site(std::move(site))
    , m_employee(std::move(employee))
    , m_settings(settings)
    , m_connection(std::make_unique<platform::Connection>(std::move(database)))
{
    m_retry.setSingleShot(true);
    m_notified.setSingleShot(true);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    m_liveness.setInterval(kLivenessMs);
    m_fallback.setInterval(std::max(1, m_settings.fallbackSeconds) * 1000);
    platform::Connect(&m_retry, &QTimer::timeout, this, &NoticeArrival::tryOpen);
    platform::Connect(&m_liveness, &QTimer::timeout, this, &NoticeArrival::watchLiveness);
    platform::Connect(&m_notified, &QTimer::timeout, this, &NoticeArrival::checkNewer);
    platform::Connect(&m_debounce, &QTimer::timeout, this, &NoticeArrival::checkNewer);
    platform::Connect(&m_fallback, &QTimer::timeout, this, &NoticeArrival::checkNewer);
    platform::Connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_debounce.start(); });
    platform::Connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_debounce.start(); });
}

NoticeArrival::~NoticeArrival()
{
    if (postgres() && m_connection->isOpen())
        m_connection->database().driver()->unsubscribeFromNotification(QString::fromLatin1(kNoticeArrivalChannel));
}

bool NoticeArrival::postgres() const
{
    return m_connection->dialect() == platform::Connection::Dialect::Postgres;
}

void NoticeArrival::start()
{
    if (m_started)
        return;
    m_started = true;
    tryOpen();
}

void NoticeArrival::tryOpen()
{
    try {
        m_connection->close();
        m_connection->open();
        if (postgres()) {
            QSqlDriver *driver = m_connection->database().driver();
            // The same driver object serves every reopen; one connection to its signal.
            QObject::disconnect(driver, &QSqlDriver::notification, this, nullptr);
            platform::Connect(driver, &QSqlDriver::notification, this,
                              [this](const QString &name, QSqlDriver::NotificationSource, const QVariant &) { onNotification(name); });
            if (!driver->subscribeToNotification(QString::fromLatin1(kNoticeArrivalChannel)))
                throw platform::DatabaseError(QStringLiteral("数据库不接受新消息提醒的订阅（%1），请联系系统管理员检查数据库服务器。")
                                                  .arg(m_connection->database().lastError().text()));
        }
        if (!m_caughtUpOnce) {
            // Rows already there are the unread list's business, not arrivals.
            m_since = ServerDateTime(*m_connection);
            for (const ArrivedNotice &row : fetchSince(m_since.addSecs(-kSlackSeconds)))
                remember(row);
            m_caughtUpOnce = true;
        } else {
            // What came while the connection was away.
            checkNewer();
            if (!m_connection->isOpen())
                return;
        }
        countUnread();
    } catch (const platform::Exception &error) {
        connectionLost(error.message());
        return;
    }
    m_retryMs = 0;
    m_listening = true;
    if (postgres()) {
        m_liveness.start();
    } else {
        watchFiles();
        m_fallback.start();
    }
    Q_EMIT listeningChanged(true, QString());
}

void NoticeArrival::connectionLost(const QString &reason)
{
    m_liveness.stop();
    m_fallback.stop();
    m_debounce.stop();
    m_notified.stop();
    m_connection->close();
    const bool was = m_listening;
    m_listening = false;
    m_retryMs = m_retryMs == 0 ? kFirstRetryMs : std::min(m_retryMs * 2, kLastRetryMs);
    m_retry.start(RetryDelayMs(m_retryMs, *QRandomGenerator::global()));
    if (was || m_retryMs == kFirstRetryMs)
        Q_EMIT listeningChanged(false, reason);
}

void NoticeArrival::watchLiveness()
{
    if (!m_connection->isOpen() || m_connection->closedByServer())
        connectionLost(QStringLiteral("数据库服务器关闭了连接"));
}

void NoticeArrival::onNotification(const QString &name)
{
    if (name != QLatin1String(kNoticeArrivalChannel) || !m_listening || m_notified.isActive())
        return;
    // What a notification says is not read: the check asks the database what is new for this
    // site. A burst of notifications, real or not, is one check, and checks keep their distance.
    const qint64 since = m_lastCheck.isValid() ? m_lastCheck.elapsed() : kMinCheckIntervalMs;
    m_notified.start(int(std::max<qint64>(0, kMinCheckIntervalMs - since)));
}

void NoticeArrival::checkNewer()
{
    ++m_checksRun;
    m_lastCheck.start();
    try {
        report(fetchSince(m_since.addSecs(-kSlackSeconds)));
    } catch (const platform::Exception &error) {
        connectionLost(error.message());
        return;
    }
    if (!postgres())
        watchFiles();
    Q_EMIT checked();
}

void NoticeArrival::watchFiles()
{
    // SQLite writes the database file, and around it a rollback journal or a write-ahead log
    // that come and go: the folder tells of those appearing.
    const QFileInfo file(m_connection->settings().database);
    QStringList paths{file.absoluteFilePath(), file.absoluteFilePath() + QStringLiteral("-wal"), file.absolutePath()};
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [this](const QString &path) {
                                   return !QFileInfo::exists(path) || m_watcher.files().contains(path)
                                          || m_watcher.directories().contains(path);
                               }),
                paths.end());
    if (!paths.isEmpty())
        m_watcher.addPaths(paths);
}

QList<ArrivedNotice> NoticeArrival::fetchSince(const QDateTime &since)
{
    if (!CanBeRecipient(m_site))
        return {};
    const NoticeStatement arrivals = UnreadArrivals(m_connection->dialect(), {m_site, m_employee}, since);
    const platform::RowSet rows = m_connection->query(arrivals.sql, arrivals.params);
    QList<ArrivedNotice> notices;
    for (int r = 0; r < rows.rowCount(); ++r) {
        ArrivedNotice n;
        n.guid = rows.at(r, 0).toString();
        n.person = rows.at(r, 1).toString();
        n.sendSite = rows.at(r, 2).toString();
        n.title = rows.at(r, 3).toString();
        n.mustSee = rows.at(r, 4).toInt() == 1;
        n.time = TimeOf(rows.at(r, 5));
        notices.append(n);
    }
    return notices;
}

void NoticeArrival::remember(const ArrivedNotice &row)
{
    m_known.insert(row.guid, row.time);
    if (row.time.isValid() && row.time > m_since)
        m_since = row.time;
}

void NoticeArrival::report(const QList<ArrivedNotice> &rows)
{
    QList<ArrivedNotice> fresh;
    for (const ArrivedNotice &row : rows) {
        if (m_known.contains(row.guid))
            continue;
        remember(row);
        fresh.append(row);
    }
    // GUIDs from before the stretch that is read again can never come back.
    const QDateTime oldest = m_since.addSecs(-kSlackSeconds);
    for (auto it = m_known.begin(); it != m_known.end();)
        it = it.value().isValid() && it.value() < oldest ? m_known.erase(it) : std::next(it);
    if (fresh.isEmpty())
        return;
    countUnread();
    Q_EMIT noticesArrived(fresh);
}

void NoticeArrival::countUnread()
{
    if (!CanBeRecipient(m_site))
        return;
    const NoticeStatement count = UnreadCount(m_connection->dialect(), {m_site, m_employee});
    const platform::RowSet rows = m_connection->query(count.sql, count.params);
    const int unread = rows.rowCount() == 1 ? rows.at(0, 0).toInt() : 0;
    if (unread == m_unreadCount)
        return;
    m_unreadCount = unread;
    Q_EMIT unreadCountChanged(unread);
}

void NoticeArrival::refreshCount()
{
    if (!m_listening)
        return;
    try {
        countUnread();
    } catch (const platform::Exception &error) {
        connectionLost(error.message());
    }
}
