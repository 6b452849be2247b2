#pragma once

#include "platform/core/Export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace platform {

// Writes a whole document as RTF: \rtf1\ansi\ansicpg936 with font and colour tables; per run
// font, size, bold, italic, underline, strike-out and colour; per paragraph alignment and
// bullets or numbering (\pn with a \pntext marker); line breaks, tabs and pictures (\pict, PNG).
// What RTF bodies do not carry (tables, frames) is written as its text. The output is 7-bit
// ASCII: characters of code page 936 as \'hh pairs, others as \uN with a '?' fallback.
NOTICE_PLATFORM_EXPORT QByteArray WriteRtf(const QTextDocument &document);

// Bounds on the work of one read; input beyond them is dropped, never a reason to fail.
struct NOTICE_PLATFORM_EXPORT RtfReadLimits
{
    int maxDepth = 200;               // groups nested deeper are skipped whole
    qsizetype maxTextLength = 8 * 1024 * 1024;   // characters put into the document
    int maxParagraphs = 100000;
    int maxListItems = 10000;         // paragraphs of bulleted or numbered lists
    int maxPictures = 256;
    qsizetype maxPictureBytes = 16 * 1024 * 1024; // per picture
    // Pictures are shown at their stated size within these bounds (scaled down, the aspect
    // kept) and decoded at the size they are shown; every picture keeps at least 32 x 32 pixels.
    int maxPictureSide = 2048;                       // pixels of a picture's longer side
    qint64 maxPicturePixels = 16 * 1024 * 1024;      // pixels of all pictures together
    // Decoding work of all pictures together (bytes of PNG rows, pixels of JPEG); a picture
    // past it is shown as a placeholder.
    qint64 maxPictureWork = 6 * 1024 * 1024;
};

struct NOTICE_PLATFORM_EXPORT RtfReadResult
{
    bool isRtf = false;              // the input starts with {\rtf
    bool truncated = false;          // the input ended inside a group
    bool unbalanced = false;         // a closing brace without its group, or text after the end
    bool limited = false;            // one of the limits dropped input
    int reducedPictures = 0;         // pictures shown smaller than their stated size
    // Pictures shown as a placeholder: data that is no picture, or past the decoding bound.
    // (A picture whose data breaks off is found out when it is drawn: it shows what was read.)
    int placeholderPictures = 0;
};

// True when text starts (after white space) with "{\rtf".
NOTICE_PLATFORM_EXPORT bool LooksLikeRtf(QByteArrayView text);
NOTICE_PLATFORM_EXPORT bool LooksLikeRtf(QStringView text);

// Replaces the document's content with the RTF document read from rtf. Reads what other
// programs write: font tables with character sets, \ansicpg, \uN with \ucN fallbacks, style
// sheets, list tables, fields (their result), pictures (PNG, JPEG; decoded when first drawn,
// written back with the bytes and stated size they were read with), ignorable destinations.
// Malformed input shows what can be read. Never throws; when rtf is no RTF document the
// document is left empty and isRtf is false.
NOTICE_PLATFORM_EXPORT RtfReadResult ReadRtf(QByteArrayView rtf, QTextDocument *document,
                                             const RtfReadLimits &limits = {});

// The RTF of a text that came from a column or a file as text: non-ASCII characters (raw
// bytes of code page 936 that were decoded on the way) are taken back to those bytes.
// Inside the library only.
QByteArray RtfBytesOfText(QStringView text);

} // namespace platform
