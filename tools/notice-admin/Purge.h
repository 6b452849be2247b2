#pragma once

#include "platform/db/Connection.h"

#include <QDateTime>

struct PurgeCount
{
    QDateTime before;     // notices published before this server date-time are past the retention
    qint64 notices = 0;
    qint64 seen = 0;      // seen records of those notices, and of deleted notices past the retention
};

// Counts (dryRun) or removes the notices older than days days and their seen records, in batches
// of batchSize notices, each batch its own transaction.
PurgeCount Purge(platform::Connection &connection, int days, bool dryRun, int batchSize = 5000);
