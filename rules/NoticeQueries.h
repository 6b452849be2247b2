#pragma once

// What the query pages, the read status, the deletion and the send of the notice center run,
// with which values.

#include "rules/UnreadNotices.h"

#include <QStringList>

namespace platform {
class ClientDataSet;
}

// The received-notice query for the reader (its site and name in the filter are the reader's).
void OpenReceivedList(platform::ClientDataSet &ds, const NoticeReader &reader, ReceivedFilter filter);
// Whether listing the received notices records their ordinary ones as seen: unless only the
// seen ones were asked for.
bool ListingRecordsSeen(SeenState seen);
// The sent-notice query of the reader's site.
void OpenSentList(platform::ClientDataSet &ds, const NoticeReader &reader, SentFilter filter);

// The read status of a sent notice: on seen who has seen it, on unseen the sites of its
// recipient list (接收站点) that have not.
void OpenReadStatus(platform::ClientDataSet &seen, platform::ClientDataSet &unseen, const QString &guid,
                    const QString &recipients);

// Deletes one sent notice row (the other chunk rows of the send and the seen records stay). The
// database's refusal throws NoticeRefused with its message.
void DeleteSentNotice(platform::ClientDataSet &ds, const QString &guid);

// Stores a new notice: one row per chunk of the recipient list, all or none. The notice is
// addressed to every employee of the receiving sites.
void StoreNewNotice(platform::ClientDataSet &ds, NoticeRecord notice, const QString &recipients);
