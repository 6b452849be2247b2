#include "rules/UnreadNotices.h"

#include "platform/dataset/ClientDataSet.h"
#include "rules/NoticeColumns.h"

#include <QSet>

#include <optional>

bool CanBeRecipient(const QString &site)
{
    return !site.isEmpty() && !site.contains(u';');
}

NoticeStatement UnreadListStatement(Dialect dialect, const NoticeReader &reader, const QString &addressedTo)
{
    return UnreadNoticesStatement(dialect, reader.site, reader.employee, addressedTo);
}

NoticeStatement UnreadListStatement(Dialect dialect, const NoticeReader &reader)
{
    return UnreadListStatement(dialect, reader, reader.employee);
}

void OpenUnreadList(platform::ClientDataSet &ds, const NoticeReader &reader, const QString &addressedTo)
{
    OpenUnreadNotices(ds, reader.site, reader.employee, addressedTo);
}

void OpenUnreadList(platform::ClientDataSet &ds, const NoticeReader &reader)
{
    OpenUnreadList(ds, reader, reader.employee);
}

void OpenMustReadList(platform::ClientDataSet &ds, const NoticeReader &reader)
{
    OpenMustReadNotices(ds, reader.site, reader.employee);
}

NoticeStatement UnreadArrivals(Dialect dialect, const NoticeReader &reader, const QDateTime &since)
{
    return UnreadArrivalsStatement(dialect, reader.site, reader.employee, reader.employee, since);
}

NoticeStatement UnreadCount(Dialect dialect, const NoticeReader &reader)
{
    return UnreadCountStatement(dialect, reader.site, reader.employee, reader.employee);
}

int AppendUnlistedNotices(platform::ClientDataSet &list, platform::ClientDataSet &fetched)
{
    QSet<QString> listed;
    const int listGuid = list.fieldIndex(NoticeColumn::Guid());
    for (int row = 0; row < list.recordCount(); ++row)
        listed.insert(list.value(row, listGuid).toString());
    const int fetchedGuid = fetched.fieldIndex(NoticeColumn::Guid());
    int appended = 0;
    try {
        fetched.first();
        while (!fetched.eof()) {
            const QString guid = fetched.value(fetched.recNo(), fetchedGuid).toString();
            if (!listed.contains(guid)) {
                listed.insert(guid);
                list.append();
                for (int i = 0; i < fetched.fieldCount(); ++i) {
                    const platform::Field source = fetched.field(i);
                    if (source.isNull())
                        continue;
                    if (std::optional<platform::Field> target = list.findField(source.name()))
                        target->setAsString(source.asString());
                }
                list.post();
                ++appended;
            }
            fetched.next();
        }
    } catch (...) {
        if (list.state() == platform::DataSetState::Insert)
            list.cancel();
        throw;
    }
    list.mergeChangeLog();
    fetched.first();
    return appended;
}
