#pragma once

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The statements by which notices past their retention and their seen records are removed
// (notice-admin purge): the keys are read once, then rows are deleted by key, so that a batch
// costs what it deletes, not what the tables hold.
struct RetentionStatement
{
    QString sql;
    platform::Params params;
};

// GUID and FILE_PATH of the notices published before `before` (database time).
RetentionStatement PurgedNoticesStatement(platform::Connection::Dialect dialect, const QDateTime &before);
// The GUIDs, each once, of seen records from before `before` whose notice is gone (the module
// deletes notices without their seen records).
RetentionStatement OrphanSeenStatement(platform::Connection::Dialect dialect, const QDateTime &before);
// The numbers of every site name the recipient rows know (tab_notice_recipient_name.ID).
RetentionStatement RecipientSitesStatement();
// Deletes the recipient rows from before `before` of the sites with these numbers: each site's
// oldest rows, one range of the key each. A purge removes the recipient rows of its notices so,
// site by site, before the notices: deleted with each notice, they would be looked up across the
// whole key in every batch, and every batch would rewrite the same pages.
RetentionStatement RecipientDeleteStatement(platform::Connection::Dialect dialect, const QList<qint64> &siteIds,
                                            const QDateTime &before);
// Deletes the seen records of the notices with these GUIDs.
RetentionStatement SeenDeleteStatement(platform::Connection::Dialect dialect, const QStringList &guids);
// Deletes the notices with these GUIDs.
RetentionStatement NoticeDeleteByKeyStatement(platform::Connection::Dialect dialect, const QStringList &guids);
// Deletes the seen records from before `before` with these GUIDs whose notice is gone.
RetentionStatement OrphanSeenDeleteStatement(platform::Connection::Dialect dialect, const QStringList &guids,
                                             const QDateTime &before);
