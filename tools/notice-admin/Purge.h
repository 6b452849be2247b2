#pragma once

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <memory>

namespace platform {
class FtpClient;
}

struct PurgeCount
{
    QDateTime before;     // notices published before this server date-time are past the retention
    qint64 notices = 0;
    qint64 seen = 0;      // seen records of those notices, and of deleted notices past the retention
    QSet<QString> filePaths;   // FILE_PATH of those notices (date\site\name)
};

// Counts (dryRun) or removes the notices older than days days and their seen records, in batches
// of batchSize notices, each batch its own transaction. The keys are read first (one pass over
// the notices through their time index, one over the seen records for those whose notice went
// earlier); the recipient rows from before the cut-off go first, a range of their key per site,
// then every batch deletes notices and seen records by key (store/schema/Retention.h). Recipient
// rows of a notice that another client writes with a time before the cut-off during the purge go
// too: the notice is past the retention and goes with the next purge.
PurgeCount Purge(platform::Connection &connection, int days, bool dryRun, int batchSize = 5000);

// The attachment store's settings as notice-host has them: the FTP values from the desktop's
// secret store or the private secrets file that [secrets] of the configuration file names,
// FTPNoticeTls and FTPNoticeCaFile from its [ftp] section.
struct AttachmentStore
{
    QString host;
    int port = 21;
    QString user;
    QString password;
    QString dir;
    bool tlsRequired = false;
    QString caFile;
};
// Throws platform::Exception naming the values that are missing or bad (never a value).
AttachmentStore ReadAttachmentStore(const QString &configFile);
// A client logged in to the store. Throws platform::Exception with what to check.
std::unique_ptr<platform::FtpClient> ConnectAttachmentStore(const AttachmentStore &store);

struct AttachmentSweep
{
    QStringList removed;    // date\site\name of each file removed (dry run: that would be removed)
    QStringList failures;   // a file that could not be removed, and why
    QString stopped;        // why the sweep could not go on (the server went away); empty: it ended
};

// Sweeps the attachment store laid out as uploads make it, Dir/<yyyy-MM-dd>/<site>/<file>:
// a file goes when no notice refers to it (FILE_PATH) and it was last changed before
// olderThan, or at once when it belonged to a purged notice (purgedPaths) and no notice kept
// refers to it; temporary files of uploads are never referred to and go by age. Notices kept
// are those published at or after keptFrom (invalid: all). Only names the server's listing
// gives are removed, folder by folder, so nothing outside the folder is reached; anything else
// under Dir is left alone. dryRun: listed only.
AttachmentSweep SweepAttachments(platform::Connection &connection, platform::FtpClient &ftp, const QString &dir,
                                 const QDateTime &olderThan, const QSet<QString> &purgedPaths,
                                 const QDateTime &keptFrom, bool dryRun);
