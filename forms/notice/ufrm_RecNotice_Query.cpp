// Pages 2 and 4 of the notice center: the received and sent queries, the read status of a sent
// notice and its deletion.

#include "forms/notice/ufrm_RecNotice.h"

#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/ufrm_NoticeSee.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/widgets/LookupComboBox.h"
#include "rules/NoticeColumns.h"
#include "rules/NoticeKinds.h"
#include "rules/NoticeQueries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

using platform::ClientDataSet;

namespace {

constexpr int kMaxRangeDays = 7;
constexpr int kStatusCursor = 102;

ClientDataSet &SharedDataSet(ClientDataSet *Tdm_BasicData::*member)
{
    if (!dm_BasicData || !(dm_BasicData->*member))
        throw platform::Exception(QStringLiteral("详细：消息模块没有启动，请重新打开消息处理！"));
    return *(dm_BasicData->*member);
}

// Closes a dataset when the scope ends, however it ends.
class ClosedAfter
{
public:
    explicit ClosedAfter(ClientDataSet &dataSet) : m_dataSet(dataSet) {}
    ~ClosedAfter() { m_dataSet.close(); }
    ClosedAfter(const ClosedAfter &) = delete;
    ClosedAfter &operator=(const ClosedAfter &) = delete;

private:
    ClientDataSet &m_dataSet;
};

// Control updates of a dataset stopped for a scope; on leaving, the first row becomes current
// and the updates resume.
class FirstRowAfter
{
public:
    explicit FirstRowAfter(ClientDataSet *dataSet) : m_dataSet(dataSet) { m_dataSet->disableControls(); }
    ~FirstRowAfter()
    {
        m_dataSet->first();
        m_dataSet->enableControls();
    }
    FirstRowAfter(const FirstRowAfter &) = delete;
    FirstRowAfter &operator=(const FirstRowAfter &) = delete;

private:
    ClientDataSet *m_dataSet;
};

bool HasRows(const ClientDataSet *dataSet)
{
    return dataSet->isActive() && dataSet->recordCount() > 0 && dataSet->recNo() >= 0;
}

} // namespace

void Tfrm_RecNotice::Button1Click()
{
    if (CheckDateRange(DBDateTimeEditEh1->text(), DBDateTimeEditEh2->text(), kMaxRangeDays, true))
        return;
    ReceivedFilter filter;
    filter.start = DBDateTimeEditEh1->dateTime();
    filter.end = DBDateTimeEditEh2->dateTime();
    filter.sendSite = DBLookupComboboxEh1->text();
    filter.title = DBEditEh2->text();
    filter.type = NoticeTypeAt(ComboBox1->currentIndex());
    filter.specifyPerson = SenderName();
    filter.includeProblemParcels = CheckBox4->isChecked();
    filter.seen = SeenStateAt(DBComboBoxEh1->currentIndex());

    OpenReceivedList(*QueryRec, HostReader(), filter);
    if (ListingRecordsSeen(filter.seen) && QueryRec->recordCount() > 0) {
        FirstRowAfter firstRow(QueryRec);
        MarkListSeen(QueryRec);
    }
}

void Tfrm_RecNotice::Button6Click()
{
    if (CheckDateRange(DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(), kMaxRangeDays, true))
        return;
    SentFilter filter;
    filter.start = DBDateTimeEditEh3->dateTime();
    filter.end = DBDateTimeEditEh4->dateTime();
    filter.recSite = DBLookupComboboxEh2->text();
    filter.type = NoticeTypeAt(ComboBox2->currentIndex());
    filter.title = DBEditEh5->text();
    filter.includeProblemParcels = CheckBox5->isChecked();

    OpenSentList(*QuerySend, HostReader(), filter);
}

void Tfrm_RecNotice::Button8Click()
{
    if (!HasRows(QuerySend)) {
        platform::ShowMessage(QStringLiteral("详细：没有任何已发送消息！"), windowTitle(), platform::MessageIcon::Warning,
                              QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    ScreenCursor cursor(kStatusCursor);
    ClientDataSet &comm1 = SharedDataSet(&Tdm_BasicData::comm1);
    ClientDataSet &comm2 = SharedDataSet(&Tdm_BasicData::comm2);
    // The dialog closes both on its way out; a failed look-up leaves neither open.
    ClosedAfter closeSeen(comm1);
    ClosedAfter closeUnseen(comm2);
    OpenReadStatus(comm1, comm2, QuerySend->fieldByName(NoticeColumn::Guid()).asString(),
                   QuerySend->fieldByName(NoticeColumn::RecSites()).asString());
    auto *dialog = new Tfrm_NoticeSee(this, &comm1, &comm2);
    dialog->exec();
}

void Tfrm_RecNotice::Button10Click()
{
    if (!HasRows(QuerySend))
        return;
    const QString title = QuerySend->fieldByName(NoticeColumn::Title()).asString();
    if (UndeletableProblemParcel(title)) {
        platform::ShowMessage(QStringLiteral("详细：问题件消息不允许删除！"), windowTitle(), platform::MessageIcon::Warning,
                              QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    const QMessageBox::StandardButton answer = platform::ShowMessage(
        QStringLiteral("详细：您确定删除标题为\"%1\"的消息吗？").arg(title), windowTitle(), platform::MessageIcon::Question,
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this);
    if (answer != QMessageBox::Ok)
        return;
    const QString guid = QuerySend->fieldByName(NoticeColumn::Guid()).asString();
    ClientDataSet &comm2 = SharedDataSet(&Tdm_BasicData::comm2);
    try {
        ClosedAfter closed(comm2);
        DeleteSentNotice(comm2, guid);
    } catch (const NoticeRefused &refused) {
        // The database's own rules (another site's notice, not a centre site): the row stays.
        platform::ShowMessage(refused.message(), windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, this);
        return;
    }
    QuerySend->deleteRecord();
    QuerySend->mergeChangeLog();
    platform::ShowMessage(QStringLiteral("详细：成功删除消息！"), windowTitle(), platform::MessageIcon::Information,
                          QMessageBox::Ok, QMessageBox::NoButton, this);
}
