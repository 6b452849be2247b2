#pragma once

#include <QByteArray>
#include <QSize>

#include <functional>

// Pictures for the RTF tests and benchmark: PNGs of any kind and size made from their rows,
// written byte by byte (Qt's writer cannot write interlaced or lying pictures).
namespace pictures {

struct Png
{
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colorType = 0;        // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;  // Adam7; rows must then be whole bytes per pixel
    int filter = 0;           // the filter byte of every row (4, Paeth, is the costliest to undo)
    QByteArray palette;       // PLTE: 3 bytes an entry
    QByteArray transparency;  // tRNS as it is stored
    // The raw bytes of row y, without its filter byte.
    std::function<QByteArray(int y)> row;
};

QByteArray Encode(const Png &png);

// Grey 1-bit picture: the left half black, the right half white.
QByteArray HalvesPng(int width, int height);

// A PNG's first bytes up to and with IHDR, claiming width x height of 1-bit grey, then the
// data of a small picture: the header lies about what follows.
QByteArray LyingPng(int width, int height);

// The picture as an RTF \pict group; goal sizes in twips, 0 leaves them out. The data is
// written in hexadecimal, or raw after \binN when binary.
QByteArray PictGroup(const QByteArray &data, const char *kind = "\\pngblip", int goalWidth = 0, int goalHeight = 0,
                     const QByteArray &extraWords = {}, bool binary = false);

} // namespace pictures
