#pragma once

#include "host/HostConfig.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>

#include <memory>

// A new notice for the user, as the unread list would show it.
struct ArrivedNotice
{
    QString guid;
    QString person;
    QString sendSite;
    QString title;
    bool mustSee = false;
    QDateTime time;
};

// The wait before the next attempt to reopen a lost connection: a random time from 0 to the
// backoff (full jitter), so that many hosts coming back after an outage spread out.
int RetryDelayMs(int backoffMs, QRandomGenerator &random);

// Learns of new notices for one site and employee on a connection of its own: on PostgreSQL
// from the schema's trigger notifications (no statement while nothing arrives), on SQLite from
// a watcher on the database file, its journal and write-ahead log, with a slow fallback check.
// A notification is only a hint (any role may send one): it asks for a check of the newer rows,
// and however many arrive, checks run at most once per kMinCheckIntervalMs.
// Every notice is reported once, also across a lost and reopened connection.
class NoticeArrival : public QObject
{
    Q_OBJECT
public:
    NoticeArrival(platform::ConnectionSettings database, QString site, QString employee, NotifySettings settings,
                  QObject *parent = nullptr);
    ~NoticeArrival() override;

    // Opens the connection and starts listening; when the database is away it keeps trying.
    void start();
    bool listening() const { return m_listening; }
    int unreadCount() const { return m_unreadCount; }
    // Counts the unread notices again (after the user has read some).
    void refreshCount();

    const platform::Connection &connection() const { return *m_connection; }
    // Checks for newer rows run so far.
    int checksRun() const { return m_checksRun; }
    // The backoff of reopening and the wait chosen for the attempt that comes next (0 while
    // the connection is up).
    int retryBackoffMs() const { return m_retryMs; }
    int retryDelayMs() const { return m_retry.isActive() ? m_retry.interval() : 0; }

    static constexpr int kMinCheckIntervalMs = 1000;

Q_SIGNALS:
    void noticesArrived(const QList<ArrivedNotice> &notices);
    void unreadCountChanged(int count);
    // Listening began or resumed (true), or the connection was lost (false, with the reason).
    void listeningChanged(bool listening, const QString &reason);
    // A check for newer rows has run.
    void checked();

private:
    bool postgres() const;
    void tryOpen();
    void connectionLost(const QString &reason);
    void watchLiveness();
    void onNotification(const QString &name);
    void checkNewer();
    void watchFiles();
    // The unread notices for the user published at or after since.
    QList<ArrivedNotice> fetchSince(const QDateTime &since);
    void report(const QList<ArrivedNotice> &rows);
    void remember(const ArrivedNotice &row);
    void countUnread();

    QString m_site;
    QString m_employee;
    NotifySettings m_settings;
    std::unique_ptr<platform::Connection> m_connection;
    bool m_started = false;
    bool m_listening = false;
    bool m_caughtUpOnce = false;
    int m_unreadCount = 0;
    int m_checksRun = 0;
    int m_retryMs = 0;

    // The newest row time seen; rows are read from a little before it, and the GUIDs known
    // from that stretch are not reported again.
    QDateTime m_since;
    QHash<QString, QDateTime> m_known;
    QElapsedTimer m_lastCheck;

    QTimer m_retry;
    QTimer m_liveness;
    QTimer m_notified;
    QTimer m_debounce;
    QTimer m_fallback;
    QFileSystemWatcher m_watcher;
};
