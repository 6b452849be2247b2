#include "Progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(QString label, qint64 total)
    : m_label(std::move(label)), m_total(total), m_active(total > 0 && isatty(STDERR_FILENO))
{
    draw();
}

Progress::~Progress()
{
    finish();
}

void Progress::advance(qint64 done)
{
    m_done = done;
    draw();
}

void Progress::draw()
{
    if (!m_active)
        return;
    const int percent = int(qMin<qint64>(100, m_done * 100 / m_total));
    if (percent == m_shown)
        return;
    m_shown = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    const QString bar = QString(filled, u'#') + QString(kWidth - filled, u'-');
    std::fprintf(stderr, "\r%s [%s] %3d%% %lld/%lld", qUtf8Printable(m_label), qUtf8Printable(bar), percent,
                 static_cast<long long>(m_done), static_cast<long long>(m_total));
    std::fflush(stderr);
}

void Progress::finish()
{
    if (!m_active)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_active = false;
}
