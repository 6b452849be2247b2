#pragma once

#include "forms/notice/NoticePage.h"

#include <memory>

namespace Ui {
class NoticeQueryPage;
}
namespace platform {
class ClientDataSet;
class LookupComboBox;
}
class QDateTime;
class QPushButton;
class TDataView;
class Tfrm_RecNotice;

// A query page of the notice center: "接收消息查询" (received notices, page 2) or "已发送消息查询"
// (sent notices, page 4), one form description for both. Its controls carry the names of the
// page it is.
class TNoticeQueryPage : public TNoticePage
{
public:
    enum class Kind { Received, Sent };

    TNoticeQueryPage(Kind kind, Tfrm_RecNotice *form, QWidget *parent);
    ~TNoticeQueryPage() override;

    Kind kind() const { return m_kind; }
    // The page's list (QueryRec or QuerySend) and, once made, its grid frame and hidden query
    // button.
    platform::ClientDataSet *List() const;
    TDataView *View() const;
    QPushButton *QueryButton() const;
    // Button10, "删除"; none on the received page.
    QPushButton *DeleteButton() const;

    // The page's query: the range checked, the list opened on the filters.
    void Query();
    // The current notice of the list shown (received: and recorded by the seen rules; sent: its
    // recipients shown too).
    void ShowCurrentNotice();
    // The read status of the current sent notice.
    void ShowReadStatus();
    // Deletes the current sent notice.
    void DeleteCurrent();

protected:
    void SetUpPage() override;

private:
    void queryReceived(const QDateTime &start, const QDateTime &end);
    void querySent(const QDateTime &start, const QDateTime &end);
    void showRecipients();

    Kind m_kind;
    Tfrm_RecNotice *m_form;
    std::unique_ptr<Ui::NoticeQueryPage> m_ui;
};
