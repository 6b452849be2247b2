#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QSplitter;
class TDataView;

namespace platform {
class ClientDataSet;
class RichTextPopupMenu;
class RichTextToolBar;
class RichEdit;
struct GridCellParams;
} // namespace platform

// The modal list of must-see notices of the last three days that the employee has not dealt
// with yet. It refuses to close until each is done (a must-see notice once shown, a
// must-reply notice once answered here), unless the user type is "2". The completion records
// reach tab_notice_see when it closes; it then frees itself.
class Tfrm_MustNotice : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_MustNotice(QWidget *parent = nullptr);
    ~Tfrm_MustNotice() override;

    QWidget *Panel1;
    TDataView *DataView1;
    QSplitter *Splitter1;
    QWidget *Panel3;
    platform::RichEdit *Editor1;
    QSplitter *Splitter2;
    QWidget *Panel4;
    platform::RichTextToolBar *StandardToolBar;
    QPushButton *Button2;
    platform::RichEdit *Editor;
    platform::RichTextPopupMenu *PopupMenu1;

    platform::ClientDataSet *cdsRec;
    platform::ClientDataSet *cdsComplete;

    QString LastShownGuid;

    void FormCreate();
    void DataView1DSDataChange();
    void Editor1Change();
    void Button2Click();
    // Answers whether the dialog may close; when it may, the completion records are applied.
    bool FormClose();
    void DataView1DataViewGridGetCellParams(platform::GridCellParams &params);
    void DataView1DataViewGridDblClick();
    void Splitter1Moved();
    void Splitter2Moved();
    void MarkShownComplete(platform::ClientDataSet *list);
    void MarkRepliedComplete(platform::ClientDataSet *list);

    void done(int result) override;

private:
    void bindEvents();

    bool m_closing = false;
};
