#include "rules/SeenRules.h"

#include "platform/dataset/ClientDataSet.h"
#include "rules/NoticeColumns.h"

#include <exception>

NoticeSeenState CurrentSeenState(platform::ClientDataSet &list)
{
    return SeenStateOfRow(list, list.recNo());
}

NoticeSeenState SeenStateOfRow(const platform::ClientDataSet &list, int row)
{
    NoticeSeenState state;
    if (row < 0 || row >= list.recordCount())
        return state;
    // Edit buffers are posted at once by every rule, so the stored row is the current one.
    state.mustSee = list.value(row, list.fieldIndex(NoticeColumn::MustSee())).toLongLong();
    state.mustReply = list.value(row, list.fieldIndex(NoticeColumn::MustReply())).toLongLong();
    state.seen = list.value(row, list.fieldIndex(NoticeColumn::EmployeeSeen())).toLongLong();
    return state;
}

int AwaitingReader(const platform::ClientDataSet &list)
{
    if (!list.isActive())
        return 0;
    int awaiting = 0;
    for (int row = 0; row < list.recordCount(); ++row) {
        const NoticeSeenState state = SeenStateOfRow(list, row);
        if (state.mustSee != 0 && state.seen == 0)
            ++awaiting;
    }
    return awaiting;
}

bool SeenWhenListed(const NoticeSeenState &notice)
{
    return notice.mustSee == 0 && notice.seen == 0;
}

bool SeenWhenShown(const NoticeSeenState &notice)
{
    return notice.mustSee == 1 && notice.mustReply == 0 && notice.seen == 0;
}

bool SeenWhenReplied(const NoticeSeenState &notice)
{
    return notice.mustReply == 1 && notice.seen == 0;
}

void RecordListedNoticesSeen(platform::ClientDataSet &list, platform::ClientDataSet &batch, const NoticeReader &reader)
{
    try {
        list.first();
        OpenSeenBatch(batch);
        const int guid = list.fieldIndex(NoticeColumn::Guid());
        const int rows = list.recordCount();
        for (int row = 0; row < rows; ++row) {
            if (SeenWhenListed(SeenStateOfRow(list, row)))
                AppendSeen(batch, list.value(row, guid).toString(), reader.site, reader.employee);
        }
        ApplySeenBatch(batch);
    } catch (const std::exception &) {
        // Recording seen notices never troubles the user.
    }
    batch.close();
}

void RecordCurrentNoticeSeen(platform::ClientDataSet &list, platform::ClientDataSet &exec, const NoticeReader &reader,
                             const QString &guid)
{
    InsertSeen(exec, guid, reader.site, reader.employee);
    exec.close();
    MarkCurrentRowSeen(list);
}

void AppendCompletion(platform::ClientDataSet &list, platform::ClientDataSet &completion, const NoticeReader &reader)
{
    AppendSeen(completion, list.fieldByName(NoticeColumn::Guid()).asString(), reader.site, reader.employee);
    MarkCurrentRowSeen(list);
}

void MarkCurrentRowSeen(platform::ClientDataSet &list)
{
    list.edit();
    list.fieldByName(NoticeColumn::EmployeeSeen()).setValue(1);
    list.post();
    list.mergeChangeLog();
}
