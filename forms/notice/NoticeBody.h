#pragma once

#include <QString>

namespace platform {
class RichEdit;
}

// The body of an editor as the three column values (the content codec's cut). A body longer
// than maxLength bytes is refused with the codec's length message in a box with the caption of
// the form that holds the editor and the warning icon; the pieces then stay empty and the
// answer is false.
bool SplitNoticeBody(platform::RichEdit *editor, QString &piece1, QString &piece2, QString &piece3, int maxLength,
                     int pieceSize);
