#include "platform/richtext/RichTextToolBar.h"

#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/richtext/RichEdit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

namespace {

// Sizes above this are refused: no font is made that large.
constexpr int kLargestFontSize = 1638;

RichTextToolBar::FontDialogRunner &FontDialogRunnerSlot()
{
    static RichTextToolBar::FontDialogRunner runner;
    return runner;
}

// The font with the installed style name of its family that fits its weight and slant. The font
// dialog finds a style by its name, and without one it builds the name from Qt's translated
// texts ("粗体"), which match none of the family's own style names.
QFont WithInstalledStyleName(QFont font)
{
    const QString family = font.families().value(0, font.family());
    const bool italic = font.style() != QFont::StyleNormal;
    QString best;
    int bestDistance = 0;
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style) != italic)
            continue;
        const int distance = qAbs(QFontDatabase::weight(family, style) - font.weight());
        if (best.isEmpty() || distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    if (!best.isEmpty())
        font.setStyleName(best);
    return font;
}

// --- The pictures -------------------------------------------------------------------------

const QColor kInk(0x20, 0x20, 0x20);
const QColor kBlue(0x1f, 0x5f, 0xbf);
const QColor kPaper(0xff, 0xff, 0xff);

void DrawLetter(QPainter &p, const QString &letter, bool bold, bool italic)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(bold);
    font.setItalic(italic);
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(QRect(0, -1, 16, 16), Qt::AlignCenter, letter);
}

void DrawLines(QPainter &p, Qt::Alignment align)
{
    p.setPen(QPen(kInk, 1));
    const int widths[] = {12, 8, 12, 6};
    for (int i = 0; i < 4; ++i) {
        const int w = widths[i];
        int x = 2;
        if (align == Qt::AlignHCenter)
            x = 2 + (12 - w) / 2;
        else if (align == Qt::AlignRight)
            x = 14 - w;
        const int y = 3 + i * 3;
        p.drawLine(x, y, x + w - 1, y);
    }
}

void DrawPage(QPainter &p, const QRect &r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(r.right() - 3, r.top(), r.right() - 3, r.top() + 3);
    p.drawLine(r.right() - 3, r.top() + 3, r.right(), r.top() + 3);
}

QIcon DrawImage(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, index == 0 || index == 1 || index == 10);
    switch (index) {
    case 0: {   // undo: an arrow bending back to the left
        p.setPen(QPen(kBlue, 2));
        p.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(4, 7);
        arc.cubicTo(9, 3, 15, 6, 12, 13);
        p.drawPath(arc);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(1, 7), QPointF(6, 3), QPointF(6, 11)}));
        break;
    }
    case 1:   // cut: open scissors
        p.setPen(QPen(kInk, 1.3));
        p.drawLine(QPointF(4, 1), QPointF(10, 11));
        p.drawLine(QPointF(12, 1), QPointF(6, 11));
        p.setPen(QPen(kBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(5, 12.5), 2.5, 2.5);
        p.drawEllipse(QPointF(11, 12.5), 2.5, 2.5);
        break;
    case 2:   // copy: two pages
        DrawPage(p, QRect(1, 1, 9, 10));
        DrawPage(p, QRect(6, 5, 9, 10));
        break;
    case 3:   // paste: a clipboard with a page on it
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0xc8, 0x96, 0x50));
        p.drawRect(1, 2, 10, 13);
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(4, 0, 4, 3);
        DrawPage(p, QRect(6, 6, 9, 9));
        break;
    case 4:
        DrawLetter(p, QStringLiteral("B"), true, false);
        break;
    case 5:
        DrawLetter(p, QStringLiteral("I"), false, true);
        break;
    case 6:
        DrawLetter(p, QStringLiteral("U"), false, false);
        p.setPen(QPen(kInk, 1));
        p.drawLine(3, 15, 12, 15);
        break;
    case 7:
        DrawLines(p, Qt::AlignLeft);
        break;
    case 8:
        DrawLines(p, Qt::AlignHCenter);
        break;
    case 9:
        DrawLines(p, Qt::AlignRight);
        break;
    case 10:   // bullets: dots before lines
        for (int i = 0; i < 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(3, 3.5 + i * 4.5), 1.6, 1.6);
            p.setPen(QPen(kInk, 1));
            p.drawLine(QPointF(7, 3.5 + i * 4.5), QPointF(14, 3.5 + i * 4.5));
        }
        break;
    case 11: {   // font: a large and a small letter over a coloured bar
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kInk);
        p.drawText(QRect(0, -2, 11, 15), Qt::AlignCenter, QStringLiteral("A"));
        font.setPixelSize(9);
        p.setFont(font);
        p.drawText(QRect(9, 3, 7, 10), Qt::AlignCenter, QStringLiteral("a"));
        p.fillRect(1, 13, 14, 2, QColor(0xd0, 0x20, 0x20));
        break;
    }
    case 12:   // new: a blank page with a folded corner
        DrawPage(p, QRect(2, 0, 11, 15));
        break;
    default:
        break;
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace

QList<QIcon> ToolbarImages()
{
    static const QList<QIcon> images = [] {
        QList<QIcon> list;
        for (int i = 0; i < 13; ++i)
            list.append(DrawImage(i));
        return list;
    }();
    return images;
}

// --- UpDown ---------------------------------------------------------------------------------

UpDown::UpDown(QLineEdit *associate, QWidget *parent) : QWidget(parent), m_associate(associate)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("Up"));
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("Down"));
    for (auto [button, arrow] : {std::pair{m_up, Qt::UpArrow}, std::pair{m_down, Qt::DownArrow}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(15, 10);
        layout->addWidget(button);
    }
    platform::Connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    platform::Connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDown::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_position = std::clamp(m_position, m_minimum, m_maximum);
}

void UpDown::stepBy(int steps)
{
    bool ok = false;
    const int shown = m_associate->text().trimmed().toInt(&ok);
    if (ok)
        m_position = std::clamp(shown, m_minimum, m_maximum);
    m_position = std::clamp(m_position + steps, m_minimum, m_maximum);
    m_associate->setText(QString::number(m_position));
}

// --- RichTextToolBar ------------------------------------------------------------------------

RichTextToolBar::RichTextToolBar(RichEdit *editor, const RichTextToolBarNames &names, QWidget *parent)
    : QToolBar(parent), m_editor(editor)
{
    const QString &s = names.suffix;
    setObjectName(names.toolBar);
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Border width 2, indent 4 before the first item.
    setContentsMargins(2 + 4, 2, 2, 2);
    const QList<QIcon> images = ToolbarImages();

    ActionList = new QObject(this);
    ActionList->setObjectName(names.actionList);

    NewButton = new QToolButton(this);
    NewButton->setObjectName(names.newButton);
    NewButton->setToolTip(QStringLiteral("新建"));
    NewButton->setIcon(images[12]);
    NewButton->setAutoRaise(true);
    NewButton->setFocusPolicy(Qt::NoFocus);
    m_newAction = addWidget(NewButton);

    EditCutCmd = addEditAction(QStringLiteral("EditCutCmd") + s, QStringLiteral("剪切"), images[1]);
    EditCopyCmd = addEditAction(QStringLiteral("EditCopyCmd") + s, QStringLiteral("复制"), images[2]);
    EditPasteCmd = addEditAction(QStringLiteral("EditPasteCmd") + s, QStringLiteral("粘贴"), images[3]);
    EditUndoCmd = addEditAction(QStringLiteral("EditUndoCmd") + s, QStringLiteral("撤消"), images[0]);
    addSeparator();
    EditFontCmd = addEditAction(QStringLiteral("EditFontCmd") + s, QStringLiteral("字体"), images[11]);

    FontName = new QComboBox(this);
    FontName->setObjectName(QStringLiteral("FontName") + s);
    FontName->setToolTip(QStringLiteral("字体名称"));
    FontName->setEditable(true);
    FontName->setInsertPolicy(QComboBox::NoInsert);
    FontName->setFixedWidth(173);
    FontName->setMaxVisibleItems(10);
    FontName->setFocusPolicy(Qt::ClickFocus);
    addWidget(FontName);
    addSeparator();

    FontSize = new QLineEdit(QStringLiteral("0"), this);
    FontSize->setObjectName(QStringLiteral("FontSize") + s);
    FontSize->setToolTip(QStringLiteral("字号"));
    FontSize->setFixedWidth(26);
    FontSize->setFocusPolicy(Qt::ClickFocus);
    addWidget(FontSize);
    SizeUpDown = new UpDown(FontSize, this);
    SizeUpDown->setObjectName(names.upDown);
    SizeUpDown->setRange(0, 100);
    addWidget(SizeUpDown);

    BoldButton = addCheckButton(QStringLiteral("BoldButton") + s, QStringLiteral("粗体"), images[4]);
    ItalicButton = addCheckButton(QStringLiteral("ItalicButton") + s, QStringLiteral("斜体"), images[5]);
    UnderlineButton = addCheckButton(QStringLiteral("UnderlineButton") + s, QStringLiteral("下划线"), images[6]);
    addSeparator();
    LeftAlign = addCheckButton(QStringLiteral("LeftAlign") + s, QStringLiteral("左对齐"), images[7]);
    CenterAlign = addCheckButton(QStringLiteral("CenterAlign") + s, QStringLiteral("居中"), images[8]);
    RightAlign = addCheckButton(QStringLiteral("RightAlign") + s, QStringLiteral("右对齐"), images[9]);
    // The group ids are the buttons' tags: the paragraph alignment each stands for.
    AlignGroup = new QButtonGroup(this);
    AlignGroup->setExclusive(true);
    AlignGroup->addButton(LeftAlign, 0);
    AlignGroup->addButton(CenterAlign, 2);
    AlignGroup->addButton(RightAlign, 1);
    addSeparator();
    BulletsButton = addCheckButton(QStringLiteral("BulletsButton") + s, QStringLiteral("项目符号"), images[10]);

    setFontNames(FillFontNames());
    bindEvents();
    SelectionChange();
    UpdateActions();
}

RichTextToolBar::~RichTextToolBar() = default;

QToolButton *RichTextToolBar::addCheckButton(const QString &name, const QString &hint, const QIcon &icon)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    addWidget(button);
    return button;
}

QAction *RichTextToolBar::addEditAction(const QString &name, const QString &hint, const QIcon &icon)
{
    auto *action = new QAction(icon, hint, ActionList);
    action->setObjectName(name);
    action->setToolTip(hint);
    addAction(action);
    return action;
}

void RichTextToolBar::bindEvents()
{
    using platform::Connect;
    Connect(m_editor, &RichEdit::selectionChange, this, &RichTextToolBar::SelectionChange);
    Connect(FontName, &QComboBox::activated, this, &RichTextToolBar::FontNameChange);
    Connect(FontSize, &QLineEdit::textChanged, this, &RichTextToolBar::FontSizeChange);
    Connect(BoldButton, &QToolButton::clicked, this, &RichTextToolBar::BoldButtonClick);
    Connect(ItalicButton, &QToolButton::clicked, this, &RichTextToolBar::ItalicButtonClick);
    Connect(UnderlineButton, &QToolButton::clicked, this, &RichTextToolBar::UnderlineButtonClick);
    Connect(AlignGroup, &QButtonGroup::buttonClicked, this, &RichTextToolBar::AlignButtonClick);
    Connect(BulletsButton, &QToolButton::clicked, this, &RichTextToolBar::BulletsButtonClick);
    Connect(NewButton, &QToolButton::clicked, this, &RichTextToolBar::NewButtonClick);

    Connect(EditUndoCmd, &QAction::triggered, this, &RichTextToolBar::EditUndoCmdExecute);
    Connect(EditCutCmd, &QAction::triggered, this, &RichTextToolBar::EditCutCmdExecute);
    Connect(EditCopyCmd, &QAction::triggered, this, &RichTextToolBar::EditCopyCmdExecute);
    Connect(EditPasteCmd, &QAction::triggered, this, &RichTextToolBar::EditPasteCmdExecute);
    Connect(EditFontCmd, &QAction::triggered, this, &RichTextToolBar::EditFontCmdExecute);

    // The enabled states follow everything they depend on.
    Connect(m_editor, &RichEdit::selectionChange, this, &RichTextToolBar::UpdateActions);
    Connect(m_editor, &QTextEdit::undoAvailable, this, &RichTextToolBar::UpdateActions);
    Connect(m_editor, &QTextEdit::copyAvailable, this, &RichTextToolBar::UpdateActions);
    Connect(m_editor, &QTextEdit::textChanged, this, &RichTextToolBar::UpdateActions);
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        Connect(clipboard, &QClipboard::dataChanged, this, &RichTextToolBar::UpdateActions);

    m_editor->installEventFilter(this);
}

QAction *RichTextToolBar::addLeadingWidget(QWidget *widget)
{
    return insertWidget(m_newAction, widget);
}

// A style sheet would give the same frame, but it restyles every item of the toolbar and slows
// each of their size hints and paints; the frame is drawn here instead.
void RichTextToolBar::setEdges(bool edges)
{
    if (edges == m_edges)
        return;
    m_edges = edges;
    applyEdgeMargins();
    update();
}

// The frame takes one pixel around the items, in place of the style's own toolbar frame.
void RichTextToolBar::applyEdgeMargins()
{
    QStyleOptionToolBar option;
    initStyleOption(&option);
    const int frame = m_edges ? 1 : style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_ToolBarItemMargin, &option, this) + frame;
    layout()->setContentsMargins(margin, margin, margin, margin);
}

void RichTextToolBar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    // A new style sets the style's margins again.
    if (event->type() == QEvent::StyleChange && m_edges)
        applyEdgeMargins();
}

void RichTextToolBar::paintEvent(QPaintEvent *event)
{
    if (!m_edges) {
        QToolBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QStringList RichTextToolBar::FillFontNames()
{
    // Sorted once per process, again when the installed families change.
    static QStringList installed, names;
    const QStringList families = QFontDatabase::families();
    if (families != installed || names.isEmpty()) {
        installed = families;
        names = families;
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        names.erase(std::unique(names.begin(), names.end(),
                                [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
                    names.end());
    }
    return names;
}

void RichTextToolBar::setFontNames(const QStringList &names)
{
    if (names == m_fontNames)
        return;
    m_fontNames = names;
    const QString shown = FontName->currentText();
    FontName->clear();
    FontName->addItems(names);
    FontName->setCurrentIndex(FontName->findText(shown, Qt::MatchFixedString));
    if (FontName->currentIndex() < 0)
        FontName->setEditText(shown);
}

void RichTextToolBar::shareFontDialogOf(RichTextToolBar *owner)
{
    m_fontDialogOwner = owner;
}

QFontDialog *RichTextToolBar::fontDialog()
{
    if (!m_fontDialog && m_fontDialogOwner && m_fontDialogOwner != this)
        m_fontDialog = m_fontDialogOwner->fontDialog();
    if (!m_fontDialog) {
        m_fontDialog = new QFontDialog(this);
        m_fontDialog->setObjectName(QStringLiteral("FontDialog1"));
    }
    return m_fontDialog;
}

RichTextToolBar::FontDialogRunner RichTextToolBar::SetFontDialogRunner(FontDialogRunner runner)
{
    return std::exchange(FontDialogRunnerSlot(), std::move(runner));
}

QTextCharFormat RichTextToolBar::CurrentTextAttributes() const
{
    return m_editor->selectionLength() >= 1 ? m_editor->selectionCharFormat() : m_editor->defaultCharFormat();
}

void RichTextToolBar::SetCurrentTextAttributes(const QTextCharFormat &changes)
{
    if (m_editor->selectionLength() >= 1)
        m_editor->setSelectionCharFormat(changes);
    else
        m_editor->setDefaultCharFormat(changes);
}

void RichTextToolBar::SelectionChange()
{
    m_updating = true;
    const auto reset = qScopeGuard([this] { m_updating = false; });

    const QTextCharFormat format = m_editor->selectionCharFormat();
    BoldButton->setChecked(format.fontWeight() >= QFont::Bold);
    ItalicButton->setChecked(format.fontItalic());
    UnderlineButton->setChecked(format.fontUnderline());
    BulletsButton->setChecked(m_editor->selectionHasBullets());
    FontSize->setText(QString::number(qRound(format.fontPointSize())));

    const QString family = format.fontFamilies().toStringList().value(0);
    const int index = FontName->findText(family, Qt::MatchFixedString);
    FontName->setCurrentIndex(index);
    if (index < 0)
        FontName->setEditText(family);

    switch (m_editor->selectionAlignment()) {
    case Qt::AlignLeft: LeftAlign->setChecked(true); break;
    case Qt::AlignHCenter: CenterAlign->setChecked(true); break;
    case Qt::AlignRight: RightAlign->setChecked(true); break;
    default:
        // Justified paragraphs have no button: all three are up.
        AlignGroup->setExclusive(false);
        for (QAbstractButton *button : AlignGroup->buttons())
            button->setChecked(false);
        AlignGroup->setExclusive(true);
        break;
    }
}

void RichTextToolBar::FontNameChange()
{
    if (m_updating)
        return;
    const int index = FontName->currentIndex();
    if (index < 0)
        return;
    QTextCharFormat changes;
    changes.setFontFamilies(QStringList{FontName->itemText(index)});
    SetCurrentTextAttributes(changes);
}

void RichTextToolBar::FontSizeChange()
{
    if (m_updating)
        return;
    const QString text = FontSize->text().trimmed();
    // Nothing to apply while the box is being retyped, nor for the size 0 the arrows reach.
    if (text.isEmpty())
        return;
    bool ok = false;
    const int size = text.toInt(&ok);
    if (!ok || size < 0 || size > kLargestFontSize)
        throw platform::Exception(QStringLiteral("字号“%1”无效，请输入 1 到 %2 之间的整数。").arg(text).arg(kLargestFontSize));
    if (size == 0)
        return;
    QTextCharFormat changes;
    changes.setFontPointSize(size);
    SetCurrentTextAttributes(changes);
}

void RichTextToolBar::applyStyle(QToolButton *button, QTextFormat::Property property)
{
    if (m_updating)
        return;
    const bool on = button->isChecked();
    QTextCharFormat changes;
    switch (property) {
    case QTextFormat::FontWeight: changes.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
    case QTextFormat::FontItalic: changes.setFontItalic(on); break;
    case QTextFormat::FontUnderline: changes.setFontUnderline(on); break;
    default: return;
    }
    SetCurrentTextAttributes(changes);
}

void RichTextToolBar::BoldButtonClick()
{
    applyStyle(BoldButton, QTextFormat::FontWeight);
}

void RichTextToolBar::ItalicButtonClick()
{
    applyStyle(ItalicButton, QTextFormat::FontItalic);
}

void RichTextToolBar::UnderlineButtonClick()
{
    applyStyle(UnderlineButton, QTextFormat::FontUnderline);
}

void RichTextToolBar::AlignButtonClick(QAbstractButton *button)
{
    if (m_updating)
        return;
    switch (AlignGroup->id(button)) {
    case 0: m_editor->setSelectionAlignment(Qt::AlignLeft); break;
    case 1: m_editor->setSelectionAlignment(Qt::AlignRight); break;
    case 2: m_editor->setSelectionAlignment(Qt::AlignHCenter); break;
    default: break;
    }
}

void RichTextToolBar::BulletsButtonClick()
{
    if (m_updating)
        return;
    m_editor->setSelectionBullets(BulletsButton->isChecked());
}

void RichTextToolBar::NewButtonClick()
{
    m_editor->clear();
}

void RichTextToolBar::EditUndoCmdExecute()
{
    if (m_editor->canUndo())
        m_editor->undo();
}

void RichTextToolBar::EditCutCmdExecute()
{
    if (m_editor->selectionLength() >= 1)
        m_editor->cut();
}

void RichTextToolBar::EditCopyCmdExecute()
{
    if (m_editor->selectionLength() >= 1)
        m_editor->copy();
}

void RichTextToolBar::EditPasteCmdExecute()
{
    if (m_editor->canPasteClipboard())
        m_editor->paste();
}

void RichTextToolBar::EditFontCmdExecute()
{
    QFontDialog *dialog = fontDialog();
    dialog->setCurrentFont(WithInstalledStyleName(m_editor->selectionCharFormat().font()));
    const FontDialogRunner &runner = FontDialogRunnerSlot();
    const bool confirmed = runner ? runner(dialog) : dialog->exec() == QDialog::Accepted;
    if (confirmed) {
        const QFont chosen = dialog->currentFont();
        QTextCharFormat changes;
        changes.setFontFamilies(QStringList{chosen.family()});
        if (chosen.pointSizeF() > 0)
            changes.setFontPointSize(chosen.pointSizeF());
        changes.setFontWeight(chosen.weight());
        changes.setFontItalic(chosen.italic());
        changes.setFontUnderline(chosen.underline());
        changes.setFontStrikeOut(chosen.strikeOut());
        SetCurrentTextAttributes(changes);
    }
    SelectionChange();
    m_editor->setFocus();
}

void RichTextToolBar::EditorKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        m_editor->setFocus();
}

void RichTextToolBar::UpdateActions()
{
    const bool selected = m_editor->selectionLength() >= 1;
    EditUndoCmd->setEnabled(m_editor->canUndo());
    EditCutCmd->setEnabled(selected);
    EditCopyCmd->setEnabled(selected);
    EditPasteCmd->setEnabled(m_editor->canPasteClipboard());
    EditFontCmd->setEnabled(true);
}

bool RichTextToolBar::eventFilter(QObject *watched, QEvent *event)
{
    // Runs after the form's key preview has moved the focus on, before the editor takes the key.
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        platform::RunGuarded([&] { EditorKeyDown(key); });
    }
    return QToolBar::eventFilter(watched, event);
}

// --- RichTextPopupMenu ----------------------------------------------------------------------

RichTextPopupMenu::RichTextPopupMenu(QWidget *form) : QMenu(form), m_form(form)
{
    setObjectName(QStringLiteral("PopupMenu1"));
    ActionList3 = new QObject(this);
    ActionList3->setObjectName(QStringLiteral("ActionList3"));
    auto makeAction = [this](const char *name, const QString &text) {
        auto *action = new QAction(text, ActionList3);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    PopupCut = makeAction("PopupCut", QStringLiteral("剪切(&T)"));
    PopupCopy = makeAction("PopupCopy", QStringLiteral("复制(&C)"));
    PopupPaste = makeAction("PopupPaste", QStringLiteral("粘贴(&P)"));
    auto makeItem = [this](const char *name, QAction *action) {
        QAction *item = addAction(action->text());
        item->setObjectName(QLatin1String(name));
        platform::Connect(item, &QAction::triggered, this, [action] { action->trigger(); });
        return item;
    };
    C1 = makeItem("C1", PopupCut);
    C2 = makeItem("C2", PopupCopy);
    P1 = makeItem("P1", PopupPaste);

    platform::Connect(PopupCut, &QAction::triggered, this, &RichTextPopupMenu::PopupCutExecute);
    platform::Connect(PopupCopy, &QAction::triggered, this, &RichTextPopupMenu::PopupCopyExecute);
    platform::Connect(PopupPaste, &QAction::triggered, this, &RichTextPopupMenu::PopupPasteExecute);
    platform::Connect(this, &QMenu::aboutToShow, this, &RichTextPopupMenu::UpdateActions);
    UpdateActions();
}

void RichTextPopupMenu::attach(RichEdit *box)
{
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    platform::Connect(box, &QWidget::customContextMenuRequested, this,
                      [this, box](const QPoint &pos) { popup(box->viewport()->mapToGlobal(pos)); });
}

RichEdit *RichTextPopupMenu::activeBox() const
{
    QWidget *focus = m_form->focusWidget();
    if (!focus)
        return nullptr;
    if (auto *box = qobject_cast<RichEdit *>(focus))
        return box;
    // The box's viewport stands for the box.
    return qobject_cast<RichEdit *>(focus->parentWidget());
}

void RichTextPopupMenu::UpdateActions()
{
    RichEdit *box = activeBox();
    const bool selected = box && box->selectionLength() >= 1;
    const bool writable = box && !box->isReadOnly();
    PopupCut->setEnabled(writable && selected);
    PopupCopy->setEnabled(selected);
    PopupPaste->setEnabled(writable && box->canPasteClipboard());
    C1->setEnabled(PopupCut->isEnabled());
    C2->setEnabled(PopupCopy->isEnabled());
    P1->setEnabled(PopupPaste->isEnabled());
}

void RichTextPopupMenu::PopupCutExecute()
{
    RichEdit *box = activeBox();
    if (box && !box->isReadOnly() && box->selectionLength() >= 1)
        box->cut();
}

void RichTextPopupMenu::PopupCopyExecute()
{
    RichEdit *box = activeBox();
    if (box && box->selectionLength() >= 1)
        box->copy();
}

void RichTextPopupMenu::PopupPasteExecute()
{
    RichEdit *box = activeBox();
    if (box && !box->isReadOnly() && box->canPasteClipboard())
        box->paste();
}

} // namespace platform
