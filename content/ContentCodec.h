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

// Writes the editor's whole document as RTF, normalises it and cuts it at fixed byte
// positions into pieces of pieceSize bytes (counted in GB18030). A body longer than
// maxLength bytes is refused with the length message (caption of the editor's window,
// warning icon); the pieces then stay empty and the answer is false.
bool SplitNoticeBody(platform::RichEdit *editor, QString &piece1, QString &piece2, QString &piece3,
                     int maxLength, int pieceSize);

// Clears the box, then, when the dataset is open and holds a row, sets the box's text to the
// current row's content, content1 and content2 joined (names without regard to case, null
// as empty): RTF reads as rich text, anything else shows as plain text. A missing column
// throws the dataset's error.
void LoadNoticeBody(platform::RichEdit *box, platform::ClientDataSet *dataSet);
