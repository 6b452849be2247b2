#pragma once

// When an employee has seen a notice: a tab_notice_see row for the notice, the site and the
// employee. By kind of notice:
//   必看 0          seen as soon as a list of received notices that holds it is loaded;
//   必看 1, 必回 0  seen once it has been the current row of the unread or received list (or
//                   shown in the must-read dialog);
//   必回 1          seen only once the employee has replied to it.
// A list sets employee_see of a row to 1 itself when it records the row's notice, so that the
// notice is recorded once; the list never holds changes waiting to be sent.

#include "rules/UnreadNotices.h"

namespace platform {
class ClientDataSet;
}

// What the rules read of a notice row: the flags as stored (1 or 0; null reads as 0).
struct NoticeSeenState
{
    qint64 mustSee = 0;     // 必看
    qint64 mustReply = 0;   // 必回
    qint64 seen = 0;        // employee_see
};

NoticeSeenState CurrentSeenState(platform::ClientDataSet &list);
NoticeSeenState SeenStateOfRow(const platform::ClientDataSet &list, int row);

bool SeenWhenListed(const NoticeSeenState &notice);
bool SeenWhenShown(const NoticeSeenState &notice);
bool SeenWhenReplied(const NoticeSeenState &notice);
// The rows of list that still need the employee: must-see notices not yet seen, must-reply
// notices not yet answered.
int AwaitingReader(const platform::ClientDataSet &list);

// Records, in one seen batch on batch, every notice of list that SeenWhenListed picks; failures
// are ignored and batch is closed in every case. The list's rows stay unchanged; it is left on
// its first row.
void RecordListedNoticesSeen(platform::ClientDataSet &list, platform::ClientDataSet &batch, const NoticeReader &reader);

// Records the notice guid (the current row of list) seen with a single insert on exec (closed
// afterwards; any failure ignored) and marks the row seen.
void RecordCurrentNoticeSeen(platform::ClientDataSet &list, platform::ClientDataSet &exec, const NoticeReader &reader,
                             const QString &guid);

// The must-read dialog's completion of the current row of list: a seen row appended and posted
// to completion (the open seen batch, applied when the dialog closes), the row marked seen.
void AppendCompletion(platform::ClientDataSet &list, platform::ClientDataSet &completion, const NoticeReader &reader);

// employee_see of the current row set to 1, posted, the change log merged.
void MarkCurrentRowSeen(platform::ClientDataSet &list);
