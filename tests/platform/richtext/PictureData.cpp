#include "PictureData.h"

#include <QtEndian>

#include <array>

namespace pictures {

namespace {

quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char b : bytes)
        c = table[(c ^ static_cast<uchar>(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

QByteArray bigEndian(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return bigEndian(static_cast<quint32>(data.size())) + body + bigEndian(crc32(body));
}

int bitsPerPixel(const Png &png)
{
    const int channels = png.colorType == 2 ? 3 : png.colorType == 4 ? 2 : png.colorType == 6 ? 4 : 1;
    return channels * png.bitDepth;
}

// The rows of the picture with their filter byte, pass after pass when interlaced.
QByteArray rawRows(const Png &png)
{
    QByteArray raw;
    if (!png.interlaced) {
        for (int y = 0; y < png.height; ++y)
            raw += static_cast<char>(png.filter) + png.row(y);
        return raw;
    }
    const int bytes = bitsPerPixel(png) / 8;
    static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int pass = 0; pass < 7; ++pass) {
        if (start[pass][0] >= png.width || start[pass][1] >= png.height)
            continue;
        for (int y = start[pass][1]; y < png.height; y += step[pass][1]) {
            const QByteArray full = png.row(y);
            raw += static_cast<char>(png.filter);
            for (int x = start[pass][0]; x < png.width; x += step[pass][0])
                raw += full.mid(x * bytes, bytes);
        }
    }
    return raw;
}

QByteArray ihdr(const Png &png)
{
    QByteArray header = bigEndian(static_cast<quint32>(png.width)) + bigEndian(static_cast<quint32>(png.height));
    header += static_cast<char>(png.bitDepth);
    header += static_cast<char>(png.colorType);
    header += QByteArray(2, '\0');
    header += static_cast<char>(png.interlaced ? 1 : 0);
    return header;
}

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

QByteArray Encode(const Png &png)
{
    QByteArray out = kSignature + chunk("IHDR", ihdr(png));
    if (!png.palette.isEmpty())
        out += chunk("PLTE", png.palette);
    if (!png.transparency.isEmpty())
        out += chunk("tRNS", png.transparency);
    // qCompress puts the length in front of the zlib stream.
    out += chunk("IDAT", qCompress(rawRows(png), 9).mid(4));
    return out + chunk("IEND", {});
}

QByteArray HalvesPng(int width, int height)
{
    Png png;
    png.width = width;
    png.height = height;
    png.bitDepth = 1;
    const int bytes = (width + 7) / 8;
    QByteArray row(bytes, '\0');
    for (int x = width / 2; x < width; ++x)
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    png.row = [row](int) { return row; };
    return Encode(png);
}

QByteArray LyingPng(int width, int height)
{
    Png small;
    small.width = 16;
    small.height = 2;
    small.bitDepth = 1;
    small.row = [](int) { return QByteArray(2, '\xff'); };
    const QByteArray honest = Encode(small);
    Png claimed = small;
    claimed.width = width;
    claimed.height = height;
    // Signature and IHDR are 33 bytes; the rest is the small picture's data.
    return kSignature + chunk("IHDR", ihdr(claimed)) + honest.mid(33);
}

QByteArray PictGroup(const QByteArray &data, const char *kind, int goalWidth, int goalHeight, const QByteArray &extraWords,
                     bool binary)
{
    QByteArray group = QByteArray("{\\pict") + kind;
    if (goalWidth > 0)
        group += "\\picwgoal" + QByteArray::number(goalWidth);
    if (goalHeight > 0)
        group += "\\pichgoal" + QByteArray::number(goalHeight);
    group += extraWords;
    if (binary)
        group += "\\bin" + QByteArray::number(data.size()) + " " + data + "}";
    else
        group += "\r\n" + data.toHex() + "}";
    return group;
}

} // namespace pictures
