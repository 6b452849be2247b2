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
class QVBoxLayout;
class NoticeUpload;
class RichTextPopupMenu;
class RichTextToolBar;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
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
    QWidget *TabSheet2;
    QWidget *Panel2;
    TWorkPanel *WorkPanel1;
    QDateTimeEdit *DBDateTimeEditEh1;
    QDateTimeEdit *DBDateTimeEditEh2;
    platform::LookupComboBox *DBLookupComboboxEh1;
    QComboBox *DBComboBoxEh1;
    QComboBox *ComboBox1;
    QCheckBox *CheckBox4;
    QLineEdit *DBEditEh2;
    QPushButton *Button1;
    QSplitter *Splitter2;
    QWidget *Panel4;
    TDataView *DataView2;
    platform::RichEdit *Editor3;

    // Page 3: compose.
    QWidget *TabSheet3;
    QWidget *Panel8;
    QLineEdit *DBEditEh1;
    QLineEdit *DBEditEh3;
    QLineEdit *DBEditEh4;
    QPlainTextEdit *Memo2;
    QPushButton *Button4;
    QPushButton *Button5;
    QPushButton *Button11;
    QPushButton *Button3;
    QPushButton *Button7;
    QPushButton *Button9;
    QCheckBox *CheckBox3;
    QCheckBox *CheckBox2;
    QCheckBox *CheckBox1;
    QLabel *Label17;
    QLabel *Label16;
    QWidget *Panel18;
    platform::RichEdit *Editor;

    // Page 4: sent-notice query.
    QWidget *TabSheet4;
    QWidget *Panel17;
    TWorkPanel *WorkPanel2;
    QDateTimeEdit *DBDateTimeEditEh3;
    QDateTimeEdit *DBDateTimeEditEh4;
    platform::LookupComboBox *DBLookupComboboxEh2;
    QComboBox *ComboBox2;
    QCheckBox *CheckBox5;
    QLineEdit *DBEditEh5;
    QPushButton *Button8;
    QPushButton *Button10;
    QPushButton *Button6;
    QSplitter *Splitter6;
    QWidget *Panel16;
    TDataView *DataView3;
    QWidget *Panel9;
    QSplitter *Splitter4;
    QWidget *Panel14;
    QPlainTextEdit *DBMemo5;
    QWidget *Panel10;
    platform::RichEdit *Editor4;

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

    // Puts the formatting toolbars above the reply editor (Editor1) and the compose editor
    // (Editor); either may be null.
    void PlaceToolBars(QWidget *replyToolBar, QWidget *composeToolBar);

    // The formatting toolbars of the reply (Editor1) and compose (Editor) editors, and the
    // pop-up menu the form's rich-text boxes share.
    RichTextToolBar *ReplyToolBar = nullptr;
    RichTextToolBar *ComposeToolBar = nullptr;
    RichTextPopupMenu *PopupMenu1 = nullptr;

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
    void bindEvents();
    void setUpSiteBox(platform::LookupComboBox *box);
    void createOpenDialog();
    void openAttachmentOf(platform::ClientDataSet *dataSet);
    void applyRights();
    bool showCurrentNotice(platform::ClientDataSet *list, platform::RichEdit *box, QString &lastGuid);
    void markCurrentSeen(platform::ClientDataSet *list, const QString &guid);
    void setGreeting();
    void showRecSites();

    QVBoxLayout *m_replyLayout = nullptr;
    QVBoxLayout *m_composeLayout = nullptr;

    // Page 3.
    enum class SiteChoice { Own, Other, All };
    void chooseRecipients(SiteChoice mode);
    NoticeUpload *m_upload = nullptr;
};
