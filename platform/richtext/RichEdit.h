#pragma once

#include "platform/core/Export.h"

#include <QByteArray>
#include <QTextCharFormat>
#include <QTextEdit>

namespace platform {

// The rich-text box: a QTextEdit that reads and writes its document as RTF.
//
// Character formatting has two targets, as in the editors' toolbars: the selection's, and the
// box's default format (the font of text that carries no format of its own, and the format
// of what is typed next at the caret).
class NOTICE_PLATFORM_EXPORT RichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichEdit(QWidget *parent = nullptr);
    ~RichEdit() override;

    // The default font of the boxes: "MS Sans Serif", 13 pixels, for Simplified Chinese text
    // (RTF character set 134, GB2312), falling back to an installed Chinese font.
    static QFont defaultChineseFont();

    // The text setter: a text that is an RTF document is read as rich text with its
    // formatting; any other text is shown unchanged as plain text. Not undoable.
    void setText(const QString &text);
    void setRtf(QByteArrayView rtf);
    // The whole document as RTF (the selection plays no part).
    QByteArray toRtf() const;

    // Formatting of the selection: its first character's, or at the caret when nothing is
    // selected. Every property is resolved (font family, size in points, weight, italic,
    // underline, strike-out, colour).
    QTextCharFormat selectionCharFormat() const;
    // Merges the set properties of changes into the selected text (none selected: into the
    // format typed next at the caret).
    void setSelectionCharFormat(const QTextCharFormat &changes);

    QTextCharFormat defaultCharFormat() const;
    // Changes the default format: text without a format of its own takes it, and so does
    // what is typed next at the caret when nothing is selected.
    void setDefaultCharFormat(const QTextCharFormat &changes);

    // Paragraphs of the selection (the caret's paragraph when nothing is selected).
    Qt::Alignment selectionAlignment() const;
    void setSelectionAlignment(Qt::Alignment alignment);   // Qt::AlignLeft, AlignHCenter, AlignRight
    bool selectionHasBullets() const;
    void setSelectionBullets(bool bullets);

    int selectionLength() const;
    bool canUndo() const;
    // True when the clipboard holds something the box can paste (QTextEdit::canPaste).
    bool canPasteClipboard() const { return canPaste(); }

Q_SIGNALS:
    // The selection or the caret moved.
    void selectionChange();

private:
    void notifySelection();

    int m_lastPosition = -1;
    int m_lastAnchor = -1;
    QTextCharFormat m_defaultExtras;   // what the default font cannot hold (colour)
};

} // namespace platform
