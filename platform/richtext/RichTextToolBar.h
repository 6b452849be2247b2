#pragma once

#include "platform/core/Export.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QToolBar>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QComboBox;
class QFontDialog;
class QLineEdit;
class QToolButton;

namespace platform {

class RichEdit;

// The 13 pictures of the formatting toolbars, 16 x 16: 0 undo, 1 cut, 2 copy, 3 paste, 4 bold,
// 5 italic, 6 underline, 7 left, 8 centre, 9 right, 10 bullets, 11 font, 12 new.
NOTICE_PLATFORM_EXPORT QList<QIcon> ToolbarImages();

// The arrows beside the size box: a step writes the box's number plus or minus one, kept within
// the range, into the box's text. A box text that is no number steps from the last position.
class NOTICE_PLATFORM_EXPORT UpDown : public QWidget
{
    Q_OBJECT
public:
    explicit UpDown(QLineEdit *associate, QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int position() const { return m_position; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

    void stepBy(int steps);

private:
    QLineEdit *m_associate;
    QToolButton *m_up;
    QToolButton *m_down;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};

// The object names of one toolbar and its parts: a form with two toolbars names them apart.
struct RichTextToolBarNames
{
    QString toolBar;
    QString actionList;
    QString newButton;
    QString upDown;
    QString suffix;        // appended to every other name
};

// The formatting toolbar and edit actions of one rich-text editor. Its commands write to the
// editor's selection when at least one character is selected, else to the editor's default
// format; it follows the editor's selection.
class NOTICE_PLATFORM_EXPORT RichTextToolBar : public QToolBar
{
    Q_OBJECT
public:
    RichTextToolBar(RichEdit *editor, const RichTextToolBarNames &names, QWidget *parent = nullptr);
    ~RichTextToolBar() override;

    RichEdit *editor() const { return m_editor; }

    // Places a widget at the left end, before the New button (the must-read dialog's reply button).
    QAction *addLeadingWidget(QWidget *widget);
    // A frame on all four sides (the must-read dialog's toolbar).
    void setEdges(bool edges);

    // Every typeface of the screen once, sorted.
    static QStringList FillFontNames();
    // Lists the names in the font box (nothing to do when it lists them already).
    void setFontNames(const QStringList &names);

    // The font dialog the font action loads and shows, made when first needed: the toolbar's
    // own, or the owner's when the form shares one between its toolbars.
    void shareFontDialogOf(RichTextToolBar *owner);
    QFontDialog *fontDialog();
    // Shows the loaded dialog and answers whether the user confirmed; the chosen font is then
    // the dialog's currentFont(). Tests replace it; an empty function restores exec().
    using FontDialogRunner = std::function<bool(QFontDialog *dialog)>;
    static FontDialogRunner SetFontDialogRunner(FontDialogRunner runner);

    // Target of the formatting commands: the selection's format when at least one character is
    // selected, else the editor's default format.
    QTextCharFormat CurrentTextAttributes() const;
    void SetCurrentTextAttributes(const QTextCharFormat &changes);

    // True only while SelectionChange runs: the formatting handlers then do nothing.
    bool UpdatingToolbar() const { return m_updating; }

    // Handlers.
    void SelectionChange();
    void FontNameChange();
    void FontSizeChange();
    void BoldButtonClick();
    void ItalicButtonClick();
    void UnderlineButtonClick();
    void AlignButtonClick(QAbstractButton *button);
    void BulletsButtonClick();
    void NewButtonClick();
    void EditUndoCmdExecute();
    void EditCutCmdExecute();
    void EditCopyCmdExecute();
    void EditPasteCmdExecute();
    void EditFontCmdExecute();
    void EditorKeyDown(int key);
    // The edit actions' enabled states.
    void UpdateActions();

    QObject *ActionList;
    QAction *EditUndoCmd;
    QAction *EditCutCmd;
    QAction *EditCopyCmd;
    QAction *EditPasteCmd;
    QAction *EditFontCmd;
    QToolButton *NewButton;
    QComboBox *FontName;
    QLineEdit *FontSize;
    UpDown *SizeUpDown;
    QToolButton *BoldButton;
    QToolButton *ItalicButton;
    QToolButton *UnderlineButton;
    QToolButton *LeftAlign;
    QToolButton *CenterAlign;
    QToolButton *RightAlign;
    QToolButton *BulletsButton;
    QButtonGroup *AlignGroup;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QToolButton *addCheckButton(const QString &name, const QString &hint, const QIcon &icon);
    QAction *addEditAction(const QString &name, const QString &hint, const QIcon &icon);
    void bindEvents();
    void applyStyle(QToolButton *button, QTextFormat::Property property);
    void applyEdgeMargins();

    RichEdit *m_editor;
    QAction *m_newAction = nullptr;
    QPointer<QFontDialog> m_fontDialog;
    QPointer<RichTextToolBar> m_fontDialogOwner;
    QStringList m_fontNames;   // the names the font box lists
    bool m_updating = false;
    bool m_edges = false;
};

// The pop-up menu (cut, copy, paste) a form shares between its rich-text boxes. It acts on the
// form's active control, whichever box it was opened over.
class NOTICE_PLATFORM_EXPORT RichTextPopupMenu : public QMenu
{
    Q_OBJECT
public:
    explicit RichTextPopupMenu(QWidget *form);

    // Makes this menu the box's context menu.
    void attach(RichEdit *box);
    // The form's active control when that is a rich-text box, else none.
    RichEdit *activeBox() const;
    void UpdateActions();

    void PopupCutExecute();
    void PopupCopyExecute();
    void PopupPasteExecute();

    QObject *ActionList3;
    QAction *PopupCut;
    QAction *PopupCopy;
    QAction *PopupPaste;
    // The menu's items, bound to the actions above.
    QAction *C1;
    QAction *C2;
    QAction *P1;

private:
    QWidget *m_form;
};

} // namespace platform
