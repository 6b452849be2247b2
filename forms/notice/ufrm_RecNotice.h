#pragma once

#include "forms/base/ufrm_BasicBoot.h"

#include <QString>

class QFileDialog;
class QTabWidget;
class NoticeUpload;
class TComposePage;
class TNoticeQueryPage;
class TUnreadPage;

namespace platform {
class ClientDataSet;
class LookupComboBox;
class RichTextPopupMenu;
struct GridCellParams;
} // namespace platform

// The notice center: unread notices with the reply pane, the received-notice query, the
// compose page and the sent-notice query, each page a class of its own with its form
// description. exec creates it once; a later request runs LoadUnreadNotices on the open window.
// The form holds the page control, the lists and what the pages share; its handlers hand the
// work to the page they belong to.
class Tfrm_RecNotice : public Tfrm_BasicBoot
{
    Q_OBJECT
public:
    explicit Tfrm_RecNotice(QWidget *parent = nullptr);
    ~Tfrm_RecNotice() override;

    QTabWidget *PageControl1;
    // The first page is made with the form; the others get their controls when first shown (or
    // asked for with EnsurePage).
    TUnreadPage *TabSheet1;
    TNoticeQueryPage *TabSheet2;
    TComposePage *TabSheet3;
    TNoticeQueryPage *TabSheet4;
    void EnsurePage(int index);
    // The sender of page 3 (the login employee), also before that page is made.
    QString SenderName() const;

    // Datasets.
    platform::ClientDataSet *RecCds;
    platform::ClientDataSet *QueryRec;
    platform::ClientDataSet *QuerySend;
    platform::ClientDataSet *ExecComm;

    QString LastUnreadGuid;
    QString LastReceivedGuid;
    QString LastSentGuid;

    // The pop-up menu the form's rich-text boxes share.
    platform::RichTextPopupMenu *PopupMenu1 = nullptr;

    // The attachment chosen on page 3, the upload's state and the file dialog it is chosen with.
    QString AttachmentFile;
    NoticeUpload *Upload() const { return m_upload; }
    QFileDialog *AttachmentDialog();

    // Handlers and operations.
    void FormCreate() override;
    void FormShow();
    void TabSheet1Show();
    void TabSheet2Show();
    void TabSheet3Show();
    void TabSheet4Show();
    void LoadUnreadNotices();
    // New notices arrived: they are appended to page 1 without leaving the page the user is on
    // or moving the current row; while another page is shown, page 1's tab counts them.
    Q_INVOKABLE void NoticesArrived();
    void DataView1DataViewGridGetCellParams(platform::GridCellParams &params);
    void DBLookupComboboxEh1Exit(platform::LookupComboBox *box);
    void DataView1DataViewGridDblClick();
    void DataView2DataViewGridDblClick();
    void DataView3DataViewGridDblClick();

    void DataView1DSDataChange();
    void DataView2DSDataChange();
    void DataView3DSDataChange();
    void Editor2Change();
    void Button2Click();
    void MarkListSeen(platform::ClientDataSet *list);
    void MarkShownNoticeSeen(platform::ClientDataSet *list, const QString &guid);
    void MarkRepliedNoticeSeen(platform::ClientDataSet *list);

    // Queries of pages 2 and 4, read status and deletion of a sent notice.
    void Button1Click();
    void Button6Click();
    void Button8Click();
    void Button10Click();

    // Page 3: recipients, flag rules, attachment and the send.
    void Button4Click();
    void Button5Click();
    void Button11Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void Button7Click();
    void Button9Click();
    void Button3Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void bindEvents();
    // The work context of the page at index handed to the base form.
    void pageShown(int index);
    // Enables what only central sites may use, on the pages made so far.
    void applyRights();
    // Loads or extends the unread list; keepPlace leaves the page and the current row alone.
    void loadUnread(bool keepPlace);
    void showArrivedCount();
    int m_arrivedUnseen = 0;   // rows appended while page 1 was not shown
    bool m_central = false;   // read from the login site when the form is created
    NoticeUpload *m_upload = nullptr;
    QFileDialog *m_openDialog = nullptr;   // OpenDialog1
};
