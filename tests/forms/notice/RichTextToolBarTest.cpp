#include "platform/richtext/RichTextToolBar.h"

#include "forms/base/ufrm_Basic.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/ufrm_MustNotice.h"
#include "platform/core/Guard.h"
#include "platform/richtext/RichEdit.h"
#include "support/EventLoopWatch.h"
#include "support/MessageRecorder.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

using platform::RichEdit;

namespace {

// A working window laid out like the notice center's editors: the compose editor with its
// toolbar, the reply editor with its own, a read-only body box, and a line edit after each
// editor so that the form's Enter handling has somewhere to go.
class EditorForm : public Tfrm_Basic
{
public:
    EditorForm()
    {
        setObjectName(QStringLiteral("frm_EditorTest"));
        setWindowTitle(QStringLiteral("编辑测试"));
        auto *layout = new QVBoxLayout(ClientArea());
        Editor = new RichEdit(ClientArea());
        Editor->setObjectName(QStringLiteral("Editor"));
        StandardToolBar = new platform::RichTextToolBar(Editor, ComposeToolBarNames(), ClientArea());
        Edit1 = new QLineEdit(ClientArea());
        Editor1 = new RichEdit(ClientArea());
        Editor1->setObjectName(QStringLiteral("Editor1"));
        ToolBar1 = new platform::RichTextToolBar(Editor1, ReplyToolBarNames(), ClientArea());
        Edit2 = new QLineEdit(ClientArea());
        Editor2 = new RichEdit(ClientArea());
        Editor2->setObjectName(QStringLiteral("Editor2"));
        Editor2->setReadOnly(true);
        for (QWidget *w : std::initializer_list<QWidget *>{StandardToolBar, Editor, Edit1, ToolBar1, Editor1, Edit2, Editor2})
            layout->addWidget(w);
        // One font dialog for both toolbars, as the notice center has.
        StandardToolBar->shareFontDialogOf(ToolBar1);
        PopupMenu1 = new platform::RichTextPopupMenu(this);
        for (RichEdit *box : {Editor, Editor1, Editor2})
            PopupMenu1->attach(box);
        resize(1100, 800);
    }

    RichEdit *Editor, *Editor1, *Editor2;
    platform::RichTextToolBar *StandardToolBar, *ToolBar1;
    QLineEdit *Edit1, *Edit2;
    platform::RichTextPopupMenu *PopupMenu1;
};

enum class Variant { Compose, Reply, MustRead };

const char *VariantText(Variant variant)
{
    switch (variant) {
    case Variant::Compose: return "Compose";
    case Variant::Reply: return "Reply";
    case Variant::MustRead: return "MustRead";
    }
    return "Unknown";
}

void PrintTo(Variant variant, std::ostream *os) { *os << VariantText(variant); }

std::string VariantName(const ::testing::TestParamInfo<Variant> &info) { return VariantText(info.param); }

// Answers the font dialog while it lives, and keeps the font it was loaded with.
class FontDialogAnswer
{
public:
    explicit FontDialogAnswer(std::function<bool(QFontDialog *)> answer)
    {
        m_previous = platform::RichTextToolBar::SetFontDialogRunner([this, answer](QFontDialog *dialog) {
            ++shown;
            loaded = dialog->currentFont();
            return answer(dialog);
        });
    }
    ~FontDialogAnswer() { platform::RichTextToolBar::SetFontDialogRunner(std::move(m_previous)); }
    FontDialogAnswer(const FontDialogAnswer &) = delete;
    FontDialogAnswer &operator=(const FontDialogAnswer &) = delete;

    int shown = 0;
    QFont loaded;

private:
    platform::RichTextToolBar::FontDialogRunner m_previous;
};

// The resolved font of the character at index.
QFont FontAt(const RichEdit *editor, int index)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(index + 1);
    return cursor.charFormat().font().resolve(editor->document()->defaultFont());
}

class ToolBarTest : public ::testing::TestWithParam<Variant>
{
public:
    static void SetUpTestSuite() { host = new TestHost; }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }

    void SetUp() override
    {
        host->resize(1200, 900);
        host->show();
        if (GetParam() == Variant::MustRead) {
            // The must-read dialog itself, without its list: its toolbar has the reply button first.
            dialog = new Tfrm_MustNotice(host);
            dialog->show();
            window = dialog;
            editor = dialog->Editor;
            bar = dialog->StandardToolBar;
        } else {
            form = new EditorForm;
            form->FormCreate();
            form->show();
            window = host;
            const bool reply = GetParam() == Variant::Reply;
            editor = reply ? form->Editor1 : form->Editor;
            bar = reply ? form->ToolBar1 : form->StandardToolBar;
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        editor->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == static_cast<QWidget *>(editor); }));
    }
    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        delete form.data();
        delete dialog.data();
        QApplication::clipboard()->clear();
        EXPECT_TRUE(boxes.asked.isEmpty()) << boxes.asked.value(0).text.toStdString();
    }

    QToolButton *button(QAction *action) const { return qobject_cast<QToolButton *>(bar->widgetForAction(action)); }

    // The user's ways of moving the caret and selecting.
    void placeCaret(int position)
    {
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < position; ++i)
            QTest::keyClick(editor, Qt::Key_Right);
    }
    void selectChars(int from, int count)
    {
        placeCaret(from);
        for (int i = 0; i < count; ++i)
            QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
    }
    // Retypes the size box: all of its text selected, then the new text typed over it.
    void typeSize(const QString &text)
    {
        QTest::keyClick(bar->FontSize, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(bar->FontSize, Qt::Key_Backspace);
        else
            QTest::keyClicks(bar->FontSize, text);
    }
    void chooseFontName(const QString &name)
    {
        QLineEdit *line = bar->FontName->lineEdit();
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, name);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // A family of the font list that the editor does not use.
    QString otherFamily() const
    {
        const QStringList used = editor->document()->defaultFont().families();
        QComboBox *box = bar->FontName;
        for (int i = 0; i < box->count(); ++i)
            if (!used.contains(box->itemText(i)) && box->itemText(i).startsWith(QLatin1String("DejaVu Serif")))
                return box->itemText(i);
        for (int i = 0; i < box->count(); ++i)
            if (!used.contains(box->itemText(i)))
                return box->itemText(i);
        ADD_FAILURE() << "no other font";
        return QString();
    }
    // Which alignment button is down: "L", "C", "R", or "" for none.
    QString alignShown() const
    {
        return QString(bar->LeftAlign->isChecked() ? "L" : "") + (bar->CenterAlign->isChecked() ? "C" : "")
               + (bar->RightAlign->isChecked() ? "R" : "");
    }

    static inline TestHost *host = nullptr;
    QPointer<EditorForm> form;
    QPointer<Tfrm_MustNotice> dialog;
    QWidget *window = nullptr;
    RichEdit *editor = nullptr;
    platform::RichTextToolBar *bar = nullptr;
    MessageRecorder boxes;
};

TEST_P(ToolBarTest, ItemsLeftToRightWithTheirNamesHintsAndPictures)
{
    const platform::RichTextToolBarNames names =
        GetParam() == Variant::Reply ? ReplyToolBarNames() : ComposeToolBarNames();
    EXPECT_EQ(bar->objectName(), names.toolBar);
    EXPECT_EQ(bar->ActionList->objectName(), names.actionList);
    EXPECT_FALSE(bar->isMovable());

    QStringList order;
    for (QAction *action : bar->actions()) {
        if (action->isSeparator())
            order << QStringLiteral("|");
        else if (QWidget *w = bar->widgetForAction(action); w && !w->objectName().isEmpty())
            order << w->objectName();
        else
            order << action->objectName();
    }
    const QString s = names.suffix;
    QStringList expected{names.newButton, "EditCutCmd" + s, "EditCopyCmd" + s, "EditPasteCmd" + s, "EditUndoCmd" + s,
                         "|", "EditFontCmd" + s, "FontName" + s, "|", "FontSize" + s, names.upDown,
                         "BoldButton" + s, "ItalicButton" + s, "UnderlineButton" + s, "|", "LeftAlign" + s,
                         "CenterAlign" + s, "RightAlign" + s, "|", "BulletsButton" + s};
    if (GetParam() == Variant::MustRead)
        expected.prepend(QStringLiteral("Button2"));
    EXPECT_EQ(order, expected);

    const QList<QIcon> images = platform::ToolbarImages();
    struct Item
    {
        QWidget *widget;
        const char *hint;
        int picture;
    };
    const Item items[] = {
        {bar->NewButton, "新建", 12},
        {button(bar->EditCutCmd), "剪切", 1},
        {button(bar->EditCopyCmd), "复制", 2},
        {button(bar->EditPasteCmd), "粘贴", 3},
        {button(bar->EditUndoCmd), "撤消", 0},
        {button(bar->EditFontCmd), "字体", 11},
        {bar->FontName, "字体名称", -1},
        {bar->FontSize, "字号", -1},
        {bar->SizeUpDown, "", -1},
        {bar->BoldButton, "粗体", 4},
        {bar->ItalicButton, "斜体", 5},
        {bar->UnderlineButton, "下划线", 6},
        {bar->LeftAlign, "左对齐", 7},
        {bar->CenterAlign, "居中", 8},
        {bar->RightAlign, "右对齐", 9},
        {bar->BulletsButton, "项目符号", 10},
    };
    int left = GetParam() == Variant::MustRead ? dialog->Button2->x() : -1;
    for (const Item &item : items) {
        ASSERT_NE(item.widget, nullptr) << item.hint;
        EXPECT_TRUE(item.widget->isVisible()) << item.hint;
        EXPECT_EQ(item.widget->toolTip(), QString::fromUtf8(item.hint));
        EXPECT_GT(item.widget->x(), left) << item.hint;
        left = item.widget->x();
        if (item.picture >= 0) {
            auto *b = qobject_cast<QToolButton *>(item.widget);
            ASSERT_NE(b, nullptr) << item.hint;
            EXPECT_EQ(b->icon().pixmap(16, 16).toImage(), images[item.picture].pixmap(16, 16).toImage()) << item.hint;
        }
    }

    for (QToolButton *b : {bar->BoldButton, bar->ItalicButton, bar->UnderlineButton, bar->LeftAlign, bar->CenterAlign,
                           bar->RightAlign, bar->BulletsButton})
        EXPECT_TRUE(b->isCheckable()) << b->objectName().toStdString();
    EXPECT_FALSE(bar->NewButton->isCheckable());
    // The group's ids are the tags: the paragraph alignment each button stands for.
    EXPECT_TRUE(bar->AlignGroup->exclusive());
    EXPECT_EQ(bar->AlignGroup->id(bar->LeftAlign), 0);
    EXPECT_EQ(bar->AlignGroup->id(bar->RightAlign), 1);
    EXPECT_EQ(bar->AlignGroup->id(bar->CenterAlign), 2);

    EXPECT_EQ(bar->FontName->width(), 173);
    EXPECT_EQ(bar->FontName->maxVisibleItems(), 10);
    EXPECT_TRUE(bar->FontName->isEditable());
    EXPECT_FALSE(bar->FontName->focusPolicy() & Qt::TabFocus);
    EXPECT_GT(bar->FontName->count(), 0);
    EXPECT_EQ(bar->FontName->count(), platform::RichTextToolBar::FillFontNames().size());
    EXPECT_EQ(bar->FontSize->width(), 26);
    EXPECT_FALSE(bar->FontSize->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(bar->SizeUpDown->minimum(), 0);
    EXPECT_EQ(bar->SizeUpDown->maximum(), 100);
    EXPECT_FALSE(bar->UpdatingToolbar());
    if (GetParam() == Variant::MustRead) {
        EXPECT_EQ(dialog->Button2->text(), "回复(&1)");
        EXPECT_EQ(dialog->Button2->size(), QSize(75, 22));
    }
}

// The must-read dialog's toolbar has a one-pixel frame in the palette's mid colour: it looks
// exactly as the style sheet rule for that frame draws it, with every item in the same place.
TEST(ToolBarEdges, FrameLooksAsTheStyleSheetRuleDrawsIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    platform::RichTextToolBar *bars[2];
    for (platform::RichTextToolBar *&bar : bars) {
        auto *editor = new RichEdit(&window);
        bar = new platform::RichTextToolBar(editor, ComposeToolBarNames(), &window);
        auto *button = new QPushButton(QStringLiteral("回复(&1)"), bar);
        button->setFixedSize(75, 22);
        bar->addLeadingWidget(button);
        layout->addWidget(bar);
        layout->addWidget(editor);
    }
    bars[0]->setEdges(true);
    bars[1]->setStyleSheet(QStringLiteral("QToolBar { border: 1px solid palette(mid); }"));
    window.resize(900, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    ASSERT_EQ(bars[0]->size(), bars[1]->size());
    const QList<QWidget *> items[2] = {bars[0]->findChildren<QWidget *>(Qt::FindDirectChildrenOnly),
                                       bars[1]->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)};
    ASSERT_EQ(items[0].size(), items[1].size());
    for (int i = 0; i < items[0].size(); ++i)
        EXPECT_EQ(items[0][i]->geometry(), items[1][i]->geometry()) << i << ' ' << items[0][i]->metaObject()->className();
    const QImage framed = bars[0]->grab().toImage(), ruled = bars[1]->grab().toImage();
    EXPECT_EQ(framed, ruled);
    // Its items keep the application's style.
    EXPECT_EQ(bars[0]->BoldButton->style(), QApplication::style());
    const QRgb mid = bars[0]->palette().color(QPalette::Mid).rgb();
    EXPECT_EQ(framed.pixel(0, 0), mid);
    EXPECT_EQ(framed.pixel(framed.width() - 1, framed.height() - 1), mid);
    // Without edges the toolbar has the style's frame and margins again.
    const QSize framedSize = bars[0]->sizeHint();
    bars[0]->setEdges(false);
    EXPECT_NE(bars[0]->grab().toImage().pixel(0, 0), mid);
    EXPECT_EQ(bars[0]->sizeHint(), framedSize + QSize(2, 2));
}

TEST(ToolbarImagesTest, ThirteenDistinctDrawnPictures)
{
    const QList<QIcon> images = platform::ToolbarImages();
    ASSERT_EQ(images.size(), 13);
    QList<QImage> seen;
    for (int i = 0; i < images.size(); ++i) {
        const QImage image = images[i].pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(16, 16)) << i;
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << i;
        EXPECT_FALSE(seen.contains(image)) << i;
        seen << image;
    }
}

// One formatting command: how the user gives it, and how text it applies to looks.
struct Command
{
    const char *name;
    std::function<void(ToolBarTest &)> give;
    std::function<bool(const QFont &)> applied;
};

std::vector<Command> Commands(const QString &family)
{
    return {
        {"Bold", [](ToolBarTest &t) { QTest::mouseClick(t.bar->BoldButton, Qt::LeftButton); },
         [](const QFont &f) { return f.bold(); }},
        {"Italic", [](ToolBarTest &t) { QTest::mouseClick(t.bar->ItalicButton, Qt::LeftButton); },
         [](const QFont &f) { return f.italic(); }},
        {"Underline", [](ToolBarTest &t) { QTest::mouseClick(t.bar->UnderlineButton, Qt::LeftButton); },
         [](const QFont &f) { return f.underline(); }},
        {"FontName", [family](ToolBarTest &t) { t.chooseFontName(family); },
         [family](const QFont &f) { return f.families().value(0) == family; }},
        {"Size", [](ToolBarTest &t) { t.typeSize(QStringLiteral("22")); },
         [](const QFont &f) { return qRound(f.pointSizeF()) == 22; }},
        {"FontDialog",
         [family](ToolBarTest &t) {
             FontDialogAnswer answer([family](QFontDialog *dialog) {
                 QFont font(family);
                 font.setPointSize(18);
                 font.setItalic(true);
                 dialog->setCurrentFont(font);
                 return true;
             });
             QTest::mouseClick(t.button(t.bar->EditFontCmd), Qt::LeftButton);
             EXPECT_EQ(answer.shown, 1);
         },
         [family](const QFont &f) { return qRound(f.pointSizeF()) == 18 && f.italic() && f.families().value(0) == family; }},
    };
}

TEST_P(ToolBarTest, WithNothingSelectedCommandsChangeTheDefaultFormat)
{
    for (const Command &command : Commands(otherFamily())) {
        SCOPED_TRACE(command.name);
        editor->setText(QStringLiteral("abc"));
        placeCaret(3);
        const QFont before = editor->document()->defaultFont();
        ASSERT_FALSE(command.applied(before));
        QList<QTextCharFormat> own;
        for (int i = 0; i < 3; ++i) {
            QTextCursor c(editor->document());
            c.setPosition(i + 1);
            own << c.charFormat();
        }

        command.give(*this);

        EXPECT_TRUE(command.applied(editor->document()->defaultFont()));
        EXPECT_EQ(editor->selectionLength(), 0);
        for (int i = 0; i < 3; ++i) {
            QTextCursor c(editor->document());
            c.setPosition(i + 1);
            EXPECT_EQ(c.charFormat(), own[i]) << "character " << i << " got a format of its own";
        }
        // What is typed next takes it, and the toolbar shows it at the caret.
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("x"));
        EXPECT_TRUE(command.applied(FontAt(editor, 3)));
        const QTextCharFormat shown = editor->selectionCharFormat();
        EXPECT_EQ(bar->BoldButton->isChecked(), shown.fontWeight() >= QFont::Bold);
        EXPECT_EQ(bar->ItalicButton->isChecked(), shown.fontItalic());
        EXPECT_EQ(bar->FontSize->text(), QString::number(qRound(shown.fontPointSize())));
        EXPECT_EQ(bar->FontName->currentText(), shown.fontFamilies().toStringList().value(0));

        // Back to the box's own default for the next command.
        editor->clear();
        editor->document()->setDefaultFont(before);
        editor->setFont(before);
        editor->setCurrentCharFormat(QTextCharFormat());
    }
}

TEST_P(ToolBarTest, WithASelectionCommandsChangeOnlyTheSelection)
{
    for (const Command &command : Commands(otherFamily())) {
        SCOPED_TRACE(command.name);
        editor->setText(QStringLiteral("abcdef"));
        const QFont defaultFont = editor->document()->defaultFont();
        selectChars(1, 2);
        ASSERT_EQ(editor->selectionLength(), 2);

        command.give(*this);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(command.applied(FontAt(editor, i)), i == 1 || i == 2) << "character " << i;
        EXPECT_EQ(editor->document()->defaultFont(), defaultFont);
    }
}

TEST_P(ToolBarTest, CaretInBold14PointCentredTextSyncsTheToolbarWithoutChangingTheDocument)
{
    editor->setText(QStringLiteral("plain"));
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCharFormat bold14;
    bold14.setFontWeight(QFont::Bold);
    bold14.setFontPointSize(14);
    cursor.insertBlock(centred, bold14);
    cursor.insertText(QStringLiteral("heading"), bold14);
    editor->document()->clearUndoRedoStacks();
    editor->document()->setModified(false);
    placeCaret(0);
    ASSERT_FALSE(bar->BoldButton->isChecked());
    ASSERT_EQ(alignShown(), "L");
    const QByteArray rtf = editor->toRtf();

    QList<bool> guardDuringSync;
    platform::Connect(bar->FontSize, &QLineEdit::textChanged, bar, [&] { guardDuringSync << bar->UpdatingToolbar(); });
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Right);

    EXPECT_TRUE(bar->BoldButton->isChecked());
    EXPECT_FALSE(bar->ItalicButton->isChecked());
    EXPECT_FALSE(bar->UnderlineButton->isChecked());
    EXPECT_EQ(bar->FontSize->text(), "14");
    EXPECT_EQ(alignShown(), "C");
    EXPECT_FALSE(bar->BulletsButton->isChecked());
    EXPECT_FALSE(guardDuringSync.isEmpty());
    EXPECT_FALSE(guardDuringSync.contains(false));
    EXPECT_FALSE(bar->UpdatingToolbar());
    EXPECT_EQ(editor->toRtf(), rtf);
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_FALSE(editor->document()->isUndoAvailable());

    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_FALSE(bar->BoldButton->isChecked());
    EXPECT_EQ(alignShown(), "L");
    EXPECT_EQ(bar->FontSize->text(), QString::number(qRound(editor->selectionCharFormat().fontPointSize())));
    EXPECT_EQ(editor->toRtf(), rtf);
}

TEST_P(ToolBarTest, AlignmentAndBulletsWorkOnTheSelectedParagraphs)
{
    editor->setText(QStringLiteral("one\ntwo\nthree"));
    selectChars(2, 3);   // from "one" into "two"
    QTest::mouseClick(bar->RightAlign, Qt::LeftButton);
    EXPECT_EQ(alignShown(), "R");
    QTextBlock block = editor->document()->begin();
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute, Qt::AlignRight);
    EXPECT_EQ(block.next().blockFormat().alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute, Qt::AlignRight);
    EXPECT_NE(block.next().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute, Qt::AlignRight);

    QTest::mouseClick(bar->BulletsButton, Qt::LeftButton);
    EXPECT_NE(block.textList(), nullptr);
    EXPECT_NE(block.next().textList(), nullptr);
    EXPECT_EQ(block.next().next().textList(), nullptr);
    QTest::mouseClick(bar->BulletsButton, Qt::LeftButton);
    EXPECT_EQ(editor->document()->begin().textList(), nullptr);

    QTest::mouseClick(bar->CenterAlign, Qt::LeftButton);
    EXPECT_EQ(alignShown(), "C");
    EXPECT_EQ(editor->document()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute, Qt::AlignHCenter);
}

TEST_P(ToolBarTest, CancelledFontDialogChangesNothingButResyncsTheToolbar)
{
    editor->setText(QStringLiteral("abcdef"));
    selectChars(1, 2);
    // The selection becomes bold behind the toolbar's back: no selection change, no sync.
    QTextCursor behind(editor->document());
    behind.setPosition(1);
    behind.setPosition(3, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans")});
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(16);
    behind.mergeCharFormat(bold);
    ASSERT_FALSE(bar->BoldButton->isChecked());
    const QByteArray rtf = editor->toRtf();
    const QFont defaultFont = editor->document()->defaultFont();
    if (form)
        form->Edit1->setFocus();
    else
        bar->FontSize->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->hasFocus(); }));

    FontDialogAnswer answer([](QFontDialog *dialog) {
        dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 30));
        return false;
    });
    QTest::mouseClick(button(bar->EditFontCmd), Qt::LeftButton);

    EXPECT_EQ(answer.shown, 1);
    // Loaded with the selection's formatting.
    EXPECT_TRUE(answer.loaded.bold()) << answer.loaded.toString().toStdString();
    EXPECT_EQ(qRound(answer.loaded.pointSizeF()), 16);
    EXPECT_EQ(editor->toRtf(), rtf);
    EXPECT_EQ(editor->document()->defaultFont(), defaultFont);
    EXPECT_TRUE(bar->BoldButton->isChecked());
    EXPECT_EQ(bar->FontSize->text(), "16");
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
}

TEST(ToolBarSharing, BothToolbarsUseOneFontDialogWhicheverShowsItFirst)
{
    for (const bool composeFirst : {true, false}) {
        EditorForm form;
        platform::RichTextToolBar *first = composeFirst ? form.StandardToolBar : form.ToolBar1;
        platform::RichTextToolBar *second = composeFirst ? form.ToolBar1 : form.StandardToolBar;
        EXPECT_TRUE(form.findChildren<QFontDialog *>().isEmpty()) << "made before it is needed";
        std::vector<QFontDialog *> shown;
        FontDialogAnswer answer([&shown](QFontDialog *dialog) {
            shown.push_back(dialog);
            return false;
        });
        for (platform::RichTextToolBar *bar : {first, second, first})
            bar->EditFontCmd->trigger();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0], shown[1]);
        EXPECT_EQ(shown[1], shown[2]);
        EXPECT_EQ(form.findChildren<QFontDialog *>().size(), 1);
    }
}

TEST_P(ToolBarTest, SizeArrowsStepWithinTheirRangeAndNonNumbersAreRefused)
{
    editor->setText(QStringLiteral("abcdef"));
    selectChars(1, 2);
    typeSize(QStringLiteral("14"));
    ASSERT_EQ(qRound(FontAt(editor, 1).pointSizeF()), 14);

    QTest::mouseClick(bar->SizeUpDown->upButton(), Qt::LeftButton);
    EXPECT_EQ(bar->FontSize->text(), "15");
    EXPECT_EQ(qRound(FontAt(editor, 1).pointSizeF()), 15);
    QTest::mouseClick(bar->SizeUpDown->downButton(), Qt::LeftButton);
    QTest::mouseClick(bar->SizeUpDown->downButton(), Qt::LeftButton);
    EXPECT_EQ(bar->FontSize->text(), "13");
    EXPECT_EQ(qRound(FontAt(editor, 2).pointSizeF()), 13);

    typeSize(QStringLiteral("100"));
    QTest::mouseClick(bar->SizeUpDown->upButton(), Qt::LeftButton);
    EXPECT_EQ(bar->FontSize->text(), "100");
    EXPECT_EQ(qRound(FontAt(editor, 1).pointSizeF()), 100);
    typeSize(QStringLiteral("1"));
    QTest::mouseClick(bar->SizeUpDown->downButton(), Qt::LeftButton);
    QTest::mouseClick(bar->SizeUpDown->downButton(), Qt::LeftButton);
    EXPECT_EQ(bar->FontSize->text(), "0");
    EXPECT_EQ(qRound(FontAt(editor, 1).pointSizeF()), 1);   // no font of size 0
    EXPECT_TRUE(boxes.asked.isEmpty());

    // Texts that are no size, pasted over the box's text: refused through the standard error
    // display, the document unchanged.
    for (const char *text : {"x", "1.5", "-3", "12a", "99999"}) {
        SCOPED_TRACE(text);
        boxes.asked.clear();
        const QByteArray rtf = editor->toRtf();
        QApplication::clipboard()->setText(QString::fromLatin1(text));
        QTest::keyClick(bar->FontSize, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(bar->FontSize, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(bar->FontSize->text(), QString::fromLatin1(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.asked.size() == 1; }));
        EXPECT_TRUE(boxes.asked[0].text.contains(QString::fromLatin1(text))) << boxes.asked[0].text.toStdString();
        EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("字号")));
        EXPECT_EQ(editor->toRtf(), rtf);
        EXPECT_EQ(qRound(FontAt(editor, 1).pointSizeF()), 1);
    }
    boxes.asked.clear();
    // Retyping: the emptied box applies nothing and says nothing.
    const QByteArray rtf = editor->toRtf();
    typeSize(QString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_EQ(editor->toRtf(), rtf);
}

TEST_P(ToolBarTest, FontNameAppliesOnlyAnItemOfItsList)
{
    editor->setText(QStringLiteral("abcdef"));
    selectChars(0, 6);
    const QByteArray rtf = editor->toRtf();
    chooseFontName(QStringLiteral("No Such Typeface 123"));
    EXPECT_EQ(editor->toRtf(), rtf);
    const QString family = otherFamily();
    chooseFontName(family);
    EXPECT_EQ(FontAt(editor, 0).families().value(0), family);
    EXPECT_EQ(FontAt(editor, 5).families().value(0), family);
}

TEST_P(ToolBarTest, NewEmptiesTheEditorAtOnceWithoutAsking)
{
    editor->setText(QStringLiteral("some text\nand more"));
    QTest::mouseClick(bar->NewButton, Qt::LeftButton);
    EXPECT_TRUE(editor->document()->isEmpty());
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_P(ToolBarTest, EnterStaysInTheEditorAndStartsAParagraph)
{
    QTest::keyClicks(editor, QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("c"));
    EXPECT_EQ(editor->document()->blockCount(), 2);
    EXPECT_EQ(editor->toPlainText(), "ab\nc");
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->document()->blockCount(), 3);

    if (form) {
        // The form itself still moves on from other controls.
        QLineEdit *next = editor == form->Editor ? form->Edit1 : form->Edit2;
        next->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == static_cast<QWidget *>(next); }));
        QTest::keyClick(next, Qt::Key_Return);
        EXPECT_NE(QApplication::focusWidget(), next);
    }
}

TEST_P(ToolBarTest, EditActionsFollowSelectionClipboardAndUndo)
{
    QApplication::clipboard()->clear();
    editor->setText(QStringLiteral("abcdef"));
    placeCaret(0);
    EXPECT_FALSE(bar->EditCutCmd->isEnabled());
    EXPECT_FALSE(bar->EditCopyCmd->isEnabled());
    EXPECT_FALSE(bar->EditPasteCmd->isEnabled());
    EXPECT_FALSE(bar->EditUndoCmd->isEnabled());
    EXPECT_TRUE(bar->EditFontCmd->isEnabled());

    selectChars(0, 3);
    EXPECT_TRUE(bar->EditCutCmd->isEnabled());
    EXPECT_TRUE(bar->EditCopyCmd->isEnabled());
    QTest::mouseClick(button(bar->EditCutCmd), Qt::LeftButton);
    EXPECT_EQ(editor->toPlainText(), "def");
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    EXPECT_TRUE(bar->EditPasteCmd->isEnabled());
    EXPECT_TRUE(bar->EditUndoCmd->isEnabled());
    EXPECT_FALSE(bar->EditCutCmd->isEnabled());

    placeCaret(3);
    QTest::mouseClick(button(bar->EditPasteCmd), Qt::LeftButton);
    EXPECT_EQ(editor->toPlainText(), "defabc");
    QTest::mouseClick(button(bar->EditUndoCmd), Qt::LeftButton);
    EXPECT_EQ(editor->toPlainText(), "def");
}

INSTANTIATE_TEST_SUITE_P(Toolbars, ToolBarTest, ::testing::Values(Variant::Compose, Variant::Reply, Variant::MustRead),
                         VariantName);

// The shared pop-up menu of the notice center's boxes.
class PopupMenuTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host = new TestHost; }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void SetUp() override
    {
        host->resize(1200, 900);
        host->show();
        form = new EditorForm;
        form->FormCreate();
        form->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host));
        QApplication::clipboard()->setText(QStringLiteral("clip"));
    }
    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        delete form.data();
        QApplication::clipboard()->clear();
    }

    // Right-clicks the box over its first character, as a user opens the menu.
    void rightClick(RichEdit *box)
    {
        const QPoint at = box->cursorRect(QTextCursor(box->document())).center() + QPoint(2, 0);
        // The press gives the box the focus; the window system then asks for the context menu.
        QTest::mouseClick(box->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
        QApplication::sendEvent(box->viewport(), &request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->PopupMenu1->isVisible(); }));
    }
    void selectAllOf(RichEdit *box)
    {
        QTextCursor c(box->document());
        c.select(QTextCursor::Document);
        box->setTextCursor(c);
    }
    QString offered() const
    {
        platform::RichTextPopupMenu *menu = form->PopupMenu1;
        return QString(menu->C1->isEnabled() ? "cut " : "") + (menu->C2->isEnabled() ? "copy " : "")
               + (menu->P1->isEnabled() ? "paste" : "");
    }

    static inline TestHost *host = nullptr;
    QPointer<EditorForm> form;
    MessageRecorder boxes;
};

TEST_F(PopupMenuTest, ItemsAndActionsAreNamed)
{
    platform::RichTextPopupMenu *menu = form->PopupMenu1;
    EXPECT_EQ(menu->objectName(), "PopupMenu1");
    EXPECT_EQ(menu->ActionList3->objectName(), "ActionList3");
    EXPECT_EQ(menu->actions(), (QList<QAction *>{menu->C1, menu->C2, menu->P1}));
    const std::pair<QAction *, const char *> items[] = {
        {menu->C1, "剪切(&T)"}, {menu->C2, "复制(&C)"}, {menu->P1, "粘贴(&P)"}};
    for (auto [item, text] : items) {
        EXPECT_EQ(item->text(), QString::fromUtf8(text));
        EXPECT_TRUE(item->icon().isNull());
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    EXPECT_EQ(menu->PopupCut->objectName(), "PopupCut");
    EXPECT_EQ(menu->PopupCopy->objectName(), "PopupCopy");
    EXPECT_EQ(menu->PopupPaste->objectName(), "PopupPaste");
}

TEST_F(PopupMenuTest, ReadOnlyBoxOffersCopyOnly)
{
    form->Editor2->setText(QStringLiteral("body text"));
    form->Editor2->setFocus();
    selectAllOf(form->Editor2);
    rightClick(form->Editor2);
    EXPECT_EQ(form->PopupMenu1->activeBox(), form->Editor2);
    EXPECT_EQ(offered(), "copy ");
    form->PopupMenu1->C2->trigger();
    form->PopupMenu1->hide();
    EXPECT_EQ(QApplication::clipboard()->text(), "body text");
    // Cut on a read-only box does nothing even when asked.
    form->PopupMenu1->PopupCut->trigger();
    EXPECT_EQ(form->Editor2->toPlainText(), "body text");
}

TEST_F(PopupMenuTest, EditorsOfferWhatTheirSelectionAndTheClipboardAllow)
{
    form->Editor1->setText(QStringLiteral("reply"));
    form->Editor1->setFocus();
    rightClick(form->Editor1);
    EXPECT_EQ(offered(), "paste");
    form->PopupMenu1->hide();

    selectAllOf(form->Editor1);
    rightClick(form->Editor1);
    EXPECT_EQ(offered(), "cut copy paste");
    // Acts on the box the menu was opened over, the form's active control.
    form->PopupMenu1->C1->trigger();
    form->PopupMenu1->hide();
    EXPECT_EQ(form->Editor1->toPlainText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "reply");

    form->Editor->setText(QStringLiteral("compose"));
    QApplication::clipboard()->clear();
    rightClick(form->Editor);
    EXPECT_EQ(form->PopupMenu1->activeBox(), form->Editor);
    EXPECT_EQ(offered(), "");
    form->PopupMenu1->hide();

    QApplication::clipboard()->setText(QStringLiteral("pasted "));
    QTextCursor start(form->Editor->document());
    form->Editor->setTextCursor(start);
    rightClick(form->Editor);
    form->PopupMenu1->P1->trigger();
    form->PopupMenu1->hide();
    EXPECT_EQ(form->Editor->toPlainText(), "pasted compose");
    EXPECT_EQ(form->Editor1->toPlainText(), "");
}

TEST_F(PopupMenuTest, ControlsThatAreNoRichTextBoxGetNothing)
{
    form->Edit1->setText(QStringLiteral("line"));
    form->Edit1->setFocus();
    form->Edit1->selectAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == static_cast<QWidget *>(form->Edit1); }));
    EXPECT_EQ(form->PopupMenu1->activeBox(), nullptr);
    form->PopupMenu1->UpdateActions();
    EXPECT_EQ(offered(), "");
}

} // namespace
