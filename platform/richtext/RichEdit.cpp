#include "platform/richtext/RichEdit.h"

#include "platform/core/Guard.h"
#include "platform/text/ChineseFont.h"
#include "platform/richtext/Rtf.h"
#include "platform/richtext/RtfPicture.h"

#include <QFontDatabase>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace platform {

namespace {

// Attributes the format does not set are taken from base.
QFont resolvedFont(const QTextCharFormat &format, const QFont &base)
{
    return format.font().resolve(base);
}

QTextCharFormat describe(const QFont &font, const QBrush &foreground)
{
    QTextCharFormat format;
    // Only the first family is reported, so the fallback families behind it do not show up in the
    // result.
    format.setFontFamilies(QStringList{font.families().value(0, font.family())});
    double points = font.pointSizeF();
    // A font sized in pixels has no point size and gives -1. It is converted at 96 dpi: the
    // default 13 pixels become 13 * 72 / 96 = 9.75 points.
    if (points <= 0 && font.pixelSize() > 0)
        points = font.pixelSize() * 72.0 / 96.0;
    format.setFontPointSize(points);
    format.setFontWeight(font.weight());
    format.setFontItalic(font.italic());
    format.setFontUnderline(font.underline());
    format.setFontStrikeOut(font.strikeOut());
    format.setForeground(foreground);
    return format;
}

} // namespace

QFont RichEdit::defaultChineseFont()
{
    // The list is built on the first call and then reused. Qt tries families in order, so the
    // Chinese ones step in for characters the first one lacks.
    static const QStringList families = [] {
        QStringList list{QStringLiteral("MS Sans Serif")};
        list << SimplifiedChineseFamilies();
        return list;
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(13);
    return font;
}

RichEdit::RichEdit(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setFont(defaultChineseFont());
    picture::DrawPicturesWhenShown(document());   // a body's pictures are decoded as they come into view
    Connect(this, &QTextEdit::cursorPositionChanged, this, &RichEdit::notifySelection);
    Connect(this, &QTextEdit::selectionChanged, this, &RichEdit::notifySelection);
    // Tab is typed as a tab character; Ctrl+Tab and Ctrl+Shift+Tab move to the next or previous
    // control. As shortcuts of the box they come before any application filter that would take
    // Ctrl+Tab for itself (an MDI area's window switching).
    auto focusKeys = [this](const QList<QKeySequence> &keys, bool next) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WidgetShortcut);
        Connect(shortcut, &QShortcut::activated, this, [this, next] { QWidget::focusNextPrevChild(next); });
    };
    focusKeys({QKeySequence(Qt::ControlModifier | Qt::Key_Tab)}, true);
    focusKeys({QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backtab),
               QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Tab)},
              false);
}

RichEdit::~RichEdit() = default;

void RichEdit::notifySelection()
{
    const QTextCursor cursor = textCursor();
    // One action can raise both connected signals. Extending a selection from 3 to 5 arrives twice
    // with position 5 and anchor 3, and the second call stops here.
    if (cursor.position() == m_lastPosition && cursor.anchor() == m_lastAnchor)
        return;
    m_lastPosition = cursor.position();
    m_lastAnchor = cursor.anchor();
    Q_EMIT selectionChange();
}

void RichEdit::setText(const QString &text)
{
    if (LooksLikeRtf(QStringView(text))) {
        setRtf(RtfBytesOfText(text));
    } else {
        // QTextEdit gives plain text the caret's format, which a previous document may have set.
        setCurrentCharFormat(m_defaultExtras);
        setPlainText(text);
        picture::SetPictures(document(), {});   // the pictures of the previous document go
        document()->clearUndoRedoStacks();
    }
}

void RichEdit::setRtf(QByteArrayView rtf)
{
    // Without a page size the layout ignores the edits; given back, it sees a new document and
    // lays out what is on screen now and the rest in steps afterwards, as for setHtml.
    struct Reading
    {
        QTextDocument *doc;
        QSizeF pageSize;
        explicit Reading(QTextDocument *d) : doc(d), pageSize(d->pageSize())
        {
            doc->setPageSize(QSizeF(0, 0));
            // With undo off the reader's edits are not recorded, so nobody can step back into a
            // half-read document.
            doc->setUndoRedoEnabled(false);
        }
        // Being a destructor, this puts the document back in order even if reading ends in an
        // exception. The page size comes last because it sets off the layout.
        ~Reading()
        {
            doc->setUndoRedoEnabled(true);
            doc->setPageSize(pageSize);
        }
    };
    // The box tells of the new document once, as setHtml does, and not of the empty one the
    // reader starts from: a handler would otherwise see the box empty in between.
    // What goes away with the old document (selection, undo steps) is told as usual.
    if (textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
    document()->clearUndoRedoStacks();
    {
        // Silences this widget only; the document's own signals still reach the layout. The inner
        // block ends first, so the page size is back before the caret moves.
        const QSignalBlocker quiet(this);
        {
            const Reading reading(document());
            ReadRtf(rtf, document());
        }
        moveCursor(QTextCursor::Start);
    }
    Q_EMIT textChanged();
    Q_EMIT currentCharFormatChanged(currentCharFormat());
    // No caret stands at -1, so the signal below makes notifySelection report a change even when
    // the caret was at 0 before.
    m_lastPosition = m_lastAnchor = -1;   // the caret stands in a new document
    Q_EMIT cursorPositionChanged();
}

QByteArray RichEdit::toRtf() const
{
    return WriteRtf(*document());
}

QTextCharFormat RichEdit::selectionCharFormat() const
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        cursor.setPosition(start);
        cursor.setPosition(start + 1);   // the format before the position is the first selected character's
    }
    const QTextCharFormat format = cursor.charFormat();
    QBrush foreground = format.foreground();
    // The colour comes from the text, else from the default format, else from the palette.
    if (foreground.style() == Qt::NoBrush)
        foreground = m_defaultExtras.foreground().style() != Qt::NoBrush ? m_defaultExtras.foreground()
                                                                           : palette().brush(QPalette::Text);
    return describe(resolvedFont(format, document()->defaultFont()), foreground);
}

void RichEdit::setSelectionCharFormat(const QTextCharFormat &changes)
{
    // Only the properties set in changes are altered. Without a selection they apply to the text
    // typed next.
    mergeCurrentCharFormat(changes);
}

QTextCharFormat RichEdit::defaultCharFormat() const
{
    QBrush foreground = m_defaultExtras.foreground();
    if (foreground.style() == Qt::NoBrush)
        foreground = palette().brush(QPalette::Text);
    return describe(document()->defaultFont(), foreground);
}

// Takes over only the properties present in changes; the rest of the default format stays as it
// is.
void RichEdit::setDefaultCharFormat(const QTextCharFormat &changes)
{
    QFont font = document()->defaultFont();
    // A format may carry its family under either property, so both are checked and the font is
    // asked when the list is empty.
    if (changes.hasProperty(QTextFormat::FontFamilies) || changes.hasProperty(QTextFormat::FontFamily)) {
        QStringList families = changes.fontFamilies().toStringList();
        if (families.isEmpty())
            families = changes.font().families();
        // Keep the Chinese fallback behind the chosen family.
        for (const QString &fallback : defaultChineseFont().families()) {
            if (!families.contains(fallback))
                families.append(fallback);
        }
        font.setFamilies(families);
    }
    // A size of zero or less is ignored, as a font cannot take it.
    if (changes.hasProperty(QTextFormat::FontPointSize) && changes.fontPointSize() > 0)
        font.setPointSizeF(changes.fontPointSize());
    if (changes.hasProperty(QTextFormat::FontWeight))
        font.setWeight(static_cast<QFont::Weight>(changes.fontWeight()));
    if (changes.hasProperty(QTextFormat::FontItalic))
        font.setItalic(changes.fontItalic());
    if (changes.hasProperty(QTextFormat::FontUnderline) || changes.hasProperty(QTextFormat::TextUnderlineStyle))
        font.setUnderline(changes.fontUnderline());
    if (changes.hasProperty(QTextFormat::FontStrikeOut))
        font.setStrikeOut(changes.fontStrikeOut());
    if (changes.hasProperty(QTextFormat::ForegroundBrush))
        m_defaultExtras.setForeground(changes.foreground());
    setFont(font);
    document()->setDefaultFont(font);
    // Gives the caret the new format for the text typed next. With a selection the same call would
    // reformat the selected text, so it is left out.
    if (!textCursor().hasSelection())
        mergeCurrentCharFormat(changes);
}

Qt::Alignment RichEdit::selectionAlignment() const
{
    // The mask keeps the absolute flag that setSelectionAlignment adds; returning one plain value
    // per case drops it, so callers can compare directly.
    const Qt::Alignment align = textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
        return Qt::AlignHCenter;
    if (align & Qt::AlignRight)
        return Qt::AlignRight;
    if (align & Qt::AlignJustify)
        return Qt::AlignJustify;
    return Qt::AlignLeft;
}

void RichEdit::setSelectionAlignment(Qt::Alignment alignment)
{
    // The absolute flag keeps left as left in right-to-left paragraphs too, where Qt would
    // otherwise mirror it.
    setAlignment(alignment | Qt::AlignAbsolute);
}

bool RichEdit::selectionHasBullets() const
{
    const QTextList *list = textCursor().currentList();
    if (!list)
        return false;
    const QTextListFormat::Style style = list->format().style();
    return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
           || style == QTextListFormat::ListSquare;
}

void RichEdit::setSelectionBullets(bool bullets)
{
    QTextCursor cursor = textCursor();
    // The edit block makes the whole change a single undo step.
    cursor.beginEditBlock();
    if (bullets) {
        QTextListFormat format;
        format.setStyle(QTextListFormat::ListDisc);
        // With just a caret inside a list, the whole list turns into bullets. In other cases the
        // selected paragraphs form a new list.
        if (QTextList *list = cursor.currentList(); list && !cursor.hasSelection())
            list->setFormat(format);
        else
            cursor.createList(format);
    } else {
        QTextBlock block = document()->findBlock(cursor.selectionStart());
        const QTextBlock last = document()->findBlock(cursor.selectionEnd());
        while (block.isValid()) {
            if (QTextList *list = block.textList()) {
                list->remove(block);
                QTextCursor at(block);
                // Read after the removal, because the earlier format still ties the paragraph to
                // its list and would put it back. The indent is cleared so that the text returns
                // to the margin.
                QTextBlockFormat format = block.blockFormat();
                format.setIndent(0);
                at.setBlockFormat(format);
            }
            // Tested after the work, so the last paragraph is included; without a selection it is
            // also the first.
            if (block == last)
                break;
            block = block.next();
        }
    }
    cursor.endEditBlock();
}

int RichEdit::selectionLength() const
{
    // Counted in document positions, so a paragraph break inside the selection counts as one.
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

bool RichEdit::canUndo() const
{
    return document()->isUndoAvailable();
}

} // namespace platform
