/*
 * Derives the server's time by adding a stored offset to the local clock; now() renews that offset
 * through refresh() once its tick reading is kRefreshMs old.
 */
#include "host/ServerClock.h"

#include "platform/core/Exception.h"

ServerClock::ServerClock(Query query, Ticks ticks)
    : m_query(std::move(query))
    , m_ticks(std::move(ticks))
{
    if (!m_ticks) {
        m_elapsed.start();
        m_ticks = [this] { return m_elapsed.elapsed(); };
    }
}

bool ServerClock::refresh()
{
    m_askedAt = m_ticks();
    m_asked = true;
    try {
        const QDateTime server = m_query();
        if (!server.isValid())
            return false;
        // Positive when the server is ahead: server 10:00:05 against local 10:00:00 stores 5000,
        // which now() adds back.
        m_offsetMs = QDateTime::currentDateTime().msecsTo(server);
        return true;
    } catch (const platform::Exception &) {
        // A failed attempt counts too: a database that is away is not asked on every read.
        return false;
    }
}

QDateTime ServerClock::now()
{
    if (!m_asked || m_ticks() - m_askedAt >= kRefreshMs)
        refresh();
    return QDateTime::currentDateTime().addMSecs(m_offsetMs);
}
