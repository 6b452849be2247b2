#pragma once

#include "forms/base/ufrm_BasicBoot.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class NoticeUpload;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class RichTextPopupMenu;
class RichTextToolBar;
class LookupComboBox;
class RichEdit;
struct GridCellParams;
} // namespace platform

// The notice center: unread notices with the reply pane, the received-notice query, the
// compose page and the sent-notice query. exec creates it once; a later request runs
// LoadUnreadNotices on the open window.
class Tfrm_RecNotice : public Tfrm_BasicBoot
{
    Q_OBJECT
public:
    explicit Tfrm_RecNotice(QWidget *parent = nullptr);
    ~Tfrm_RecNotice() override;

    QTabWidget *PageControl1;
    // Pages 2 to 4 get their controls when first shown (or asked for here); until then their
    // members below are null.
    void EnsurePage(int index);
    // The sender of page 3 (the login employee), also before that page is made.
    QString SenderName() const;

    // Page 1: unread notices.
    QWidget *TabSheet1;
    QSplitter *Splitter1;
    QWidget *Panel1;
    TDataView *DataView1;
    QSplitter *Splitter3;
    QWidget *Panel3;
    QLabel *Panel5;
    platform::RichEdit *Editor2;
    QWidget *Panel6;
    QLabel *Panel7;
    platform::RichEdit *Editor1;
    QPushButton *Button2;

    // Page 2: received-notice query.
    QWidget *TabSheet2 = nullptr;
    QWidget *Panel2 = nullptr;
    TWorkPanel *WorkPanel1 = nullptr;
    QDateTimeEdit *DBDateTimeEditEh1 = nullptr;
    QDateTimeEdit *DBDateTimeEditEh2 = nullptr;
    platform::LookupComboBox *DBLookupComboboxEh1 = nullptr;
    QComboBox *DBComboBoxEh1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QCheckBox *CheckBox4 = nullptr;
    QLineEdit *DBEditEh2 = nullptr;
    QPushButton *Button1 = nullptr;
    QSplitter *Splitter2 = nullptr;
    QWidget *Panel4 = nullptr;
    TDataView *DataView2 = nullptr;
    platform::RichEdit *Editor3 = nullptr;

    // Page 3: compose.
    QWidget *TabSheet3 = nullptr;
    QWidget *Panel8 = nullptr;
    QLineEdit *DBEditEh1 = nullptr;
    QLineEdit *DBEditEh3 = nullptr;
    QLineEdit *DBEditEh4 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button11 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button9 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Label16 = nullptr;
    QWidget *Panel18 = nullptr;
    platform::RichEdit *Editor = nullptr;

    // Page 4: sent-notice query.
    QWidget *TabSheet4 = nullptr;
    QWidget *Panel17 = nullptr;
    TWorkPanel *WorkPanel2 = nullptr;
    QDateTimeEdit *DBDateTimeEditEh3 = nullptr;
    QDateTimeEdit *DBDateTimeEditEh4 = nullptr;
    platform::LookupComboBox *DBLookupComboboxEh2 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QCheckBox *CheckBox5 = nullptr;
    QLineEdit *DBEditEh5 = nullptr;
    QPushButton *Button8 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button6 = nullptr;
    QSplitter *Splitter6 = nullptr;
    QWidget *Panel16 = nullptr;
    TDataView *DataView3 = nullptr;
    QWidget *Panel9 = nullptr;
    QSplitter *Splitter4 = nullptr;
    QWidget *Panel14 = nullptr;
    QPlainTextEdit *DBMemo5 = nullptr;
    QWidget *Panel10 = nullptr;
    platform::RichEdit *Editor4 = nullptr;

    // Datasets.
    platform::ClientDataSet *RecCds;
    platform::ClientDataSet *QueryRec;
    platform::ClientDataSet *QuerySend;
    platform::ClientDataSet *ExecComm;

    QString LastUnreadGuid;
    QString LastReceivedGuid;
    QString LastSentGuid;

    // Handlers and operations.
    void FormCreate() override;
    void FormShow();
    void TabSheet1Show();
    void TabSheet2Show();
    void TabSheet3Show();
    void TabSheet4Show();
    void LoadUnreadNotices();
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

    // Queries of pages 2 and 4, read status and deletion of a sent notice
    // (ufrm_RecNotice_Query.cpp).
    void Button1Click();
    void Button6Click();
    void Button8Click();
    void Button10Click();

    // The formatting toolbars of the reply (Editor1) and compose (Editor) editors, and the
    // pop-up menu the form's rich-text boxes share.
    platform::RichTextToolBar *ReplyToolBar = nullptr;
    platform::RichTextToolBar *ComposeToolBar = nullptr;
    platform::RichTextPopupMenu *PopupMenu1 = nullptr;

    // Page 3: recipients, flag rules, attachment and the send (ufrm_RecNotice_Send.cpp).
    // OpenDialog1 is made when the page is first shown.
    QString AttachmentFile;
    QFileDialog *OpenDialog1 = nullptr;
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
    void buildPage1();
    void buildPage2();
    void buildPage3();
    void buildPage4();
    // A tab whose page is made by build when first shown.
    QWidget *addDeferredPage(const char *name, const QString &caption, void (Tfrm_RecNotice::*build)());
    void bindEvents();
    void setUpSiteBox(platform::LookupComboBox *box);
    void createOpenDialog();
    void openAttachmentOf(platform::ClientDataSet *dataSet);
    // Enables what only central sites may use, on the pages made so far.
    void applyRights();
    bool m_central = false;   // read from the login site when the form is created
    bool showCurrentNotice(platform::ClientDataSet *list, platform::RichEdit *box, QString &lastGuid);
    void setGreeting();
    void showRecSites();


    // Page 3.
    enum class SiteChoice { Own, Other, All };
    void chooseRecipients(SiteChoice mode);
    NoticeUpload *m_upload = nullptr;
};
