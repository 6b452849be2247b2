#pragma once

#include <QByteArray>
#include <QString>

namespace platform {
class ClientDataSet;
class RichEdit;
}

// A notice body crosses between a rich-text box and the three text columns CONTENT,
// CONTENT1 and CONTENT2 only here.

// The stored form of a written document: the text up to the first NUL, cut into lines at
// every CR, LF or CR LF, each line followed by CR LF.
QString NormaliseBodyText(const QByteArray &written);

// A body as the three column values, or why it cannot be stored.
struct NoticeBodyPieces
{
    QString piece1, piece2, piece3;
    int length = 0;   // bytes (GB18030) of the stored text
    QString fault;    // the length message when the body is too long, else empty
};

// Writes the editor's whole document as RTF, normalises it and cuts it at fixed byte
// positions into pieces of pieceSize bytes (counted in GB18030). A body longer than maxLength
// bytes is refused: the pieces stay empty and fault reads
// "详细：消息内容长度为"<length>"超过"<maxLength>"的最大限制！".
NoticeBodyPieces CutNoticeBody(const platform::RichEdit &editor, int maxLength, int pieceSize);

// Clears the box, then, when the dataset is open and holds a row, sets the box's text to the
// current row's content, content1 and content2 joined (names without regard to case, null
// as empty): RTF reads as rich text, anything else shows as plain text. A missing column
// throws the dataset's error.
void LoadNoticeBody(platform::RichEdit *box, platform::ClientDataSet *dataSet);
