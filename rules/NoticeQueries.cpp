#include "rules/NoticeQueries.h"

#include "platform/dataset/ClientDataSet.h"
#include "rules/RecipientChunks.h"

void OpenReceivedList(platform::ClientDataSet &ds, const NoticeReader &reader, ReceivedFilter filter)
{
    filter.site = reader.site;
    filter.person = reader.employee;
    ds.close();
    OpenReceivedNotices(ds, filter);
}

bool ListingRecordsSeen(SeenState seen)
{
    return seen != SeenState::Seen;
}

void OpenSentList(platform::ClientDataSet &ds, const NoticeReader &reader, SentFilter filter)
{
    filter.site = reader.site;
    ds.close();
    OpenSentNotices(ds, filter);
}

void OpenReadStatus(platform::ClientDataSet &seen, platform::ClientDataSet &unseen, const QString &guid,
                    const QString &recipients)
{
    OpenSeenList(seen, guid);
    OpenUnseenSites(unseen, guid, SiteListNames(recipients));
}

void DeleteSentNotice(platform::ClientDataSet &ds, const QString &guid)
{
    ds.close();
    DeleteNotice(ds, guid);
}

void StoreNewNotice(platform::ClientDataSet &ds, NoticeRecord notice, const QString &recipients)
{
    notice.specifyPerson = QString::fromLatin1(kEveryPerson);
    ds.close();
    InsertNoticeChunks(ds, notice, RecipientChunks(recipients));
}
