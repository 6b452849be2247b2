#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// Helpers shared by the benchmarks.

inline void Out(const QString &line)
{
    std::fputs(qUtf8Printable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Milliseconds the work takes.
inline double Ms(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The closing line of a benchmark for one target: measured against its goal, lower is better.
inline void Target(const char *name, double measured, double goal)
{
    Out(QStringLiteral("target %1: %2 (goal %3) %4")
            .arg(QString::fromLatin1(name))
            .arg(measured, 0, 'f', 3)
            .arg(goal, 0, 'f', 2)
            .arg(measured <= goal ? QStringLiteral("met") : QStringLiteral("missed")));
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Lets queued layout and paint work run, so that it counts in the figure it belongs to.
inline void Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
