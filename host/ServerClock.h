#pragma once

#include <QDateTime>
#include <QElapsedTimer>

#include <functional>

// The database's clock, kept as its offset from the local clock and asked again at most once a
// minute, so that reading it costs no statement. While the database cannot be asked, the last
// offset known stays (none known: the local clock).
class ServerClock
{
public:
    using Query = std::function<QDateTime()>;      // the database's current date-time; may throw
    using Ticks = std::function<qint64()>;         // a monotonic clock in milliseconds

    static constexpr qint64 kRefreshMs = 60 * 1000;

    explicit ServerClock(Query query, Ticks ticks = {});

    // The server's date-time now; never throws.
    QDateTime now();
    // Asks the database now (for example after connecting); false when it could not be asked.
    bool refresh();

private:
    Query m_query;
    Ticks m_ticks;
    QElapsedTimer m_elapsed;
    qint64 m_offsetMs = 0;
    qint64 m_askedAt = 0;
    bool m_asked = false;
};
