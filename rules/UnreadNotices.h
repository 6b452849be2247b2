#pragma once

// Which notices count as unread for an employee of a site, as the notice center's list, the
// must-read dialog and the host's arrival watcher read them: the last three days of the
// database's clock, the site's whole name between semicolons of REC_SITE, addressed to every
// employee or to this one, and no seen record of this employee of this site.

#include "store/NoticeStatements.h"

#include <QDateTime>
#include <QString>

namespace platform {
class ClientDataSet;
}

// The employee the rules are applied for.
struct NoticeReader
{
    QString site;
    QString employee;
};

// Whether a site can be named in a site list at all: a name, and no semicolon in it.
bool CanBeRecipient(const QString &site);

// The unread list. addressedTo is compared with SPECIFY_PERSON besides "ALL"; the notice
// center's later loads pass the sender shown on its compose page.
NoticeStatement UnreadListStatement(Dialect dialect, const NoticeReader &reader, const QString &addressedTo);
NoticeStatement UnreadListStatement(Dialect dialect, const NoticeReader &reader);
void OpenUnreadList(platform::ClientDataSet &ds, const NoticeReader &reader, const QString &addressedTo);
void OpenUnreadList(platform::ClientDataSet &ds, const NoticeReader &reader);
// The must-read list: the unread must-see notices, whoever at the site they are addressed to.
void OpenMustReadList(platform::ClientDataSet &ds, const NoticeReader &reader);

// The unread notices published at or after since, oldest first (GUID, PERSON, SEND_SITE, TITLE,
// BL_MUST_SEE, NOTICE_DATETIME), and their number: what the list would hold.
NoticeStatement UnreadArrivals(Dialect dialect, const NoticeReader &reader, const QDateTime &since);
NoticeStatement UnreadCount(Dialect dialect, const NoticeReader &reader);

// A later load of the unread list: appends to list every row of fetched whose GUID the list
// does not hold yet, in fetched's order, each non-null field copied by name as text; merges
// the list's change log, so that it holds no changes waiting to be sent. fetched is left on its
// first row. Answers the number of rows appended. On an error the row being appended is given
// up and the error passes on.
int AppendUnlistedNotices(platform::ClientDataSet &list, platform::ClientDataSet &fetched);
