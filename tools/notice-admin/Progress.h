#pragma once

#include <QString>

// A progress bar on standard error while it is a terminal; silent otherwise.
class Progress
{
public:
    Progress(QString label, qint64 total);
    ~Progress();

    void advance(qint64 done);   // redraws when the shown percentage changes
    void finish();               // clears the line

private:
    void draw();

    QString m_label;
    qint64 m_total;
    qint64 m_done = 0;
    int m_shown = -1;
    bool m_active;
};
