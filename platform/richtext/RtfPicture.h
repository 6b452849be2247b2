#pragma once

// Pictures of RTF bodies (inside the library only): what their headers say, decoding at the
// size they are shown, and the documents' store that decodes them when they are first drawn.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QTextFormat>
#include <QUrl>

#include <vector>

class QTextDocument;

namespace platform::picture {

enum class Kind : int { None = 0, Png = 1, Jpeg = 2 };

// Properties of the image format of a picture read from RTF: what the writer writes back, so
// that a picture keeps its bytes and its stated size whatever size it is shown at.
enum Property : int {
    DataProperty = QTextFormat::UserProperty + 0x5250,   // QByteArray: the picture's bytes as read
    KindProperty,                                        // int: Kind
    PixelsProperty,                                      // QSize: its pixels (\picw, \pich)
    GoalProperty,                                        // QSizeF: its stated display size in pixels
};

// What the picture's own header says, read without decoding.
struct Header
{
    bool valid = false;
    QSize size;          // pixels
    // Decoding work, in bytes of PNG rows (the data cannot inflate to more than about a
    // thousand times its size, whatever the header claims) or pixels of JPEG; -1 when the
    // picture is beyond what the decoder takes on (rows too long, too many pixels for libjpeg).
    qint64 work = 0;
};

Header ReadHeader(QByteArrayView data, Kind kind);

// Decodes the picture into at most size (each side separately; smaller when the picture has
// fewer pixels). The picture's full size is never allocated: PNG rows are read one by one and
// sampled, JPEG is scaled inside the decoder. Null when nothing could be decoded; a PNG that
// breaks off shows the rows before the break.
QImage Decode(QByteArrayView data, Kind kind, QSize size);

// What stands for a picture that cannot be shown: a framed grey box, at most 256 pixels on a side
// (drawn scaled to the picture's place).
QImage Placeholder(QSize shown);

struct Pending
{
    QUrl name;
    QByteArray data;
    Kind kind = Kind::None;
    QSize decodeSize;        // empty: shown as a placeholder
    QSize shown;
};

// Gives the document these pictures as image resources, each decoded when it is first asked
// for (drawn, written, or looked up) and kept. Replaces the pictures of an earlier call; a
// resource provider the document had before is asked for every other name.
void SetPictures(QTextDocument *document, std::vector<Pending> pictures);

// Lays the document's pictures out at their format's size and asks for a picture only to draw
// it. (Qt's own image handler asks for every image while laying out when the layout has a paint
// device, as in a text box, so that all pictures of a body would be decoded at once.) Images
// that did not come from RTF are left to Qt's handler. Once per layout.
void DrawPicturesWhenShown(QTextDocument *document);

} // namespace platform::picture
