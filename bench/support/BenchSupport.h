#pragma once

#include <QCoreApplication>

#include <algorithm>
#include <vector>

// Helpers shared by the widget benchmarks.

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
