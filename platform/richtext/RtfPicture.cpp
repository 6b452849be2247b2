#include "platform/richtext/RtfPicture.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPaintDevice>
#include <QPointer>
#include <QTextDocument>
#include <QTextObjectInterface>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

namespace platform::picture {

namespace {

// Deflate gives at most about 1032 bytes for one; a PNG's rows cannot outgrow its data by more.
constexpr qint64 kInflateRatio = 1032;
constexpr int kMaxPngSide = 1000000;              // libpng's own default bound
constexpr qint64 kMaxPngRowBytes = 1 << 20;       // libpng keeps two rows
constexpr qint64 kMaxJpegOutput = 1 << 20;        // pixels libjpeg decodes into, before scaling
constexpr qint64 kMaxJpegCoefficients = 8 << 20;  // bytes of a progressive JPEG's whole-image buffer
constexpr qint64 kMaxSamples = 4 << 20;           // PNG samples per decoded picture
constexpr int kPlaceholderSide = 256;

quint32 bigEndian32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

int bigEndian16(const uchar *p)
{
    return p[0] << 8 | p[1];
}

// ---- headers

struct PngInfo
{
    int width = 0, height = 0, bitDepth = 0, colorType = 0;
    bool interlaced = false;
    int channels() const
    {
        switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
        }
    }
    qint64 rowBytes() const { return (qint64(width) * channels() * bitDepth + 7) / 8; }
};

bool readPngInfo(QByteArrayView data, PngInfo &info)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    if (data.size() < 33 || std::memcmp(p, signature, 8) != 0 || bigEndian32(p + 8) != 13
        || std::memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    const quint32 w = bigEndian32(p + 16), h = bigEndian32(p + 20);
    info.bitDepth = p[24];
    info.colorType = p[25];
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff || p[26] != 0 || p[27] != 0 || p[28] > 1)
        return false;
    const int bd = info.bitDepth;
    bool depthOk = false;
    switch (info.colorType) {
    case 0: depthOk = bd == 1 || bd == 2 || bd == 4 || bd == 8 || bd == 16; break;
    case 3: depthOk = bd == 1 || bd == 2 || bd == 4 || bd == 8; break;
    case 2:
    case 4:
    case 6: depthOk = bd == 8 || bd == 16; break;
    default: break;
    }
    if (!depthOk)
        return false;
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    info.interlaced = p[28] == 1;
    return true;
}

struct JpegInfo
{
    int width = 0, height = 0;
    bool supported = false;       // a coding libjpeg decodes (baseline, extended, progressive)
    bool buffered = false;        // libjpeg keeps the coefficients of the whole image
    qint64 coefficientBytes = 0;
};

// Walks the markers up to the first scan: the frame's size and coding, and whether the first
// scan holds every component (otherwise libjpeg buffers the whole image, as for progressive).
bool readJpegInfo(QByteArrayView data, JpegInfo &info)
{
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xff || p[1] != 0xd8)
        return false;
    qsizetype i = 2;
    int components = 0;
    double blocksPerPixel = 0;
    bool frame = false;
    while (i + 4 <= n) {
        if (p[i] != 0xff)
            return false;
        const uchar marker = p[i + 1];
        if (marker == 0xff) {
            ++i;   // fill byte
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;   // no length
        if (marker == 0xd9 || i + 2 > n)
            return false;
        const int length = bigEndian16(p + i);
        if (length < 2 || i + length > n)
            return false;
        const uchar *s = p + i + 2;
        const int size = length - 2;
        const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (sof) {
            if (frame || size < 6)
                return false;
            frame = true;
            info.height = bigEndian16(s + 1);
            info.width = bigEndian16(s + 3);
            components = s[5];
            if (info.width == 0 || info.height == 0 || components == 0 || size < 6 + 3 * components)
                return false;
            int hMax = 1, vMax = 1;
            for (int c = 0; c < components; ++c) {
                hMax = std::max(hMax, s[7 + 3 * c] >> 4);
                vMax = std::max(vMax, s[7 + 3 * c] & 15);
            }
            for (int c = 0; c < components; ++c)
                blocksPerPixel += double(std::max(1, s[7 + 3 * c] >> 4)) * std::max(1, s[7 + 3 * c] & 15) / (hMax * vMax);
            info.supported = marker == 0xc0 || marker == 0xc1 || marker == 0xc2 || marker == 0xc9 || marker == 0xca;
            info.buffered = marker == 0xc2 || marker == 0xca;
        } else if (marker == 0xda) {
            if (!frame || size < 1)
                return false;
            info.buffered = info.buffered || s[0] < components;
            // One 8 x 8 block of 16-bit coefficients per component and 64 pixels.
            info.coefficientBytes = static_cast<qint64>(2.0 * info.width * info.height * blocksPerPixel);
            return true;
        }
        i += length;
    }
    return false;
}

// ---- PNG, row by row

// How the pixels of one PNG are read out of its raw rows: premultiplied ARGB.
struct Pixels
{
    int keyGray = -1;              // tRNS colour key, raw sample values
    int keyRed = -1, keyGreen = -1, keyBlue = -1;
    bool transparent = false;      // an alpha channel, transparent palette entries or a key
    QRgb palette[256] = {};        // palette pictures; grey levels of grey pictures under 8 bits
};

QRgb gray8(const uchar *row, int x, const Pixels &p)
{
    const int v = row[x];
    return v == p.keyGray ? 0 : qRgb(v, v, v);
}

QRgb gray16(const uchar *row, int x, const Pixels &p)
{
    const int v = bigEndian16(row + 2 * x);
    return v == p.keyGray ? 0 : qRgb(row[2 * x], row[2 * x], row[2 * x]);
}

// Palette indexes, or grey levels through the table, of 1, 2 or 4 bits.
template<int Bits>
QRgb paletteLow(const uchar *row, int x, const Pixels &p)
{
    const int bit = x * Bits;
    return p.palette[(row[bit >> 3] >> (8 - Bits - (bit & 7))) & ((1 << Bits) - 1)];
}

QRgb palette8(const uchar *row, int x, const Pixels &p)
{
    return p.palette[row[x]];
}

QRgb rgb8(const uchar *row, int x, const Pixels &p)
{
    const uchar *s = row + 3 * x;
    if (s[0] == p.keyRed && s[1] == p.keyGreen && s[2] == p.keyBlue)
        return 0;
    return qRgb(s[0], s[1], s[2]);
}

QRgb rgb16(const uchar *row, int x, const Pixels &p)
{
    const uchar *s = row + 6 * x;
    if (bigEndian16(s) == p.keyRed && bigEndian16(s + 2) == p.keyGreen && bigEndian16(s + 4) == p.keyBlue)
        return 0;
    return qRgb(s[0], s[2], s[4]);
}

QRgb grayAlpha8(const uchar *row, int x, const Pixels &)
{
    const uchar *s = row + 2 * x;
    return qPremultiply(qRgba(s[0], s[0], s[0], s[1]));
}

QRgb grayAlpha16(const uchar *row, int x, const Pixels &)
{
    const uchar *s = row + 4 * x;
    return qPremultiply(qRgba(s[0], s[0], s[0], s[2]));
}

QRgb rgba8(const uchar *row, int x, const Pixels &)
{
    const uchar *s = row + 4 * x;
    return qPremultiply(qRgba(s[0], s[1], s[2], s[3]));
}

QRgb rgba16(const uchar *row, int x, const Pixels &)
{
    const uchar *s = row + 8 * x;
    return qPremultiply(qRgba(s[0], s[2], s[4], s[6]));
}

using Fetch = QRgb (*)(const uchar *, int, const Pixels &);

Fetch fetchOf(const PngInfo &info)
{
    const bool wide = info.bitDepth == 16;
    const Fetch low = info.bitDepth == 1 ? paletteLow<1> : info.bitDepth == 2 ? paletteLow<2> : paletteLow<4>;
    switch (info.colorType) {
    case 0: return info.bitDepth < 8 ? low : wide ? gray16 : gray8;
    case 2: return wide ? rgb16 : rgb8;
    case 3: return info.bitDepth < 8 ? low : palette8;
    case 4: return wide ? grayAlpha16 : grayAlpha8;
    default: return wide ? rgba16 : rgba8;
    }
}

// One sample an output pixel: the row's pixels go straight to the output row.
template<Fetch F>
void storeSamples(const uchar *row, const int *columns, int width, QRgb *out, const Pixels &p)
{
    for (int ox = 0; ox < width; ++ox)
        out[ox] = F(row, columns[ox], p);
}

// Adds perPixel samples of one raw row to each output pixel's sums (a, r, g, b).
template<Fetch F>
void addSamples(const uchar *row, const int *columns, int perPixel, int width, quint32 *sums, const Pixels &p)
{
    for (int ox = 0; ox < width; ++ox) {
        quint32 a = 0, r = 0, g = 0, b = 0;
        for (int k = 0; k < perPixel; ++k) {
            const QRgb c = F(row, *columns++, p);
            a += qAlpha(c);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
        sums[0] += a;
        sums[1] += r;
        sums[2] += g;
        sums[3] += b;
        sums += 4;
    }
}

using StoreSamples = void (*)(const uchar *, const int *, int, QRgb *, const Pixels &);
using AddSamples = void (*)(const uchar *, const int *, int, int, quint32 *, const Pixels &);

template<Fetch F>
constexpr std::tuple<Fetch, StoreSamples, AddSamples> rowReaders()
{
    return {F, storeSamples<F>, addSamples<F>};
}

constexpr std::tuple<Fetch, StoreSamples, AddSamples> kRowReaders[] = {
    rowReaders<gray8>(),      rowReaders<gray16>(),      rowReaders<paletteLow<1>>(), rowReaders<paletteLow<2>>(),
    rowReaders<paletteLow<4>>(), rowReaders<palette8>(),
    rowReaders<rgb8>(),       rowReaders<rgb16>(),       rowReaders<grayAlpha8>(), rowReaders<grayAlpha16>(),
    rowReaders<rgba8>(),      rowReaders<rgba16>(),
};

struct PngSource
{
    const uchar *data;
    size_t size;
    size_t pos;
};

extern "C" void pngRead(png_structp png, png_bytep out, size_t length)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (length > source->size - source->pos)
        png_error(png, "end of data");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

extern "C" void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

extern "C" void pngWarning(png_structp, png_const_charp) {}

// Everything the decoding owns lives here, outside the frame that libpng's errors jump back
// to, so that a jump skips no destructor and leaves no value undefined.
struct PngDecoding
{
    PngInfo info;
    QSize size;
    Pixels pixels;
    Fetch fetch = nullptr;
    StoreSamples store = nullptr;
    AddSamples add = nullptr;
    QImage out;
    std::vector<uchar> row;
    std::vector<int> columns;     // per output pixel, perPixel sample columns
    std::vector<int> sampleRows;  // interlaced: the row each output row takes
    std::vector<quint32> sums;
    int perPixelX = 1, perPixelY = 1;
    int rowsDone = 0;
    bool pixelsWritten = false;
    PngSource source{};
};

void finishRow(PngDecoding &d, int oy)
{
    // Sums of at most 16 samples of 255: a multiplication by 2^20 / n rounds them exactly
    // enough for 8 bits.
    const quint32 scale = ((1u << 20) + quint32(d.perPixelX * d.perPixelY) - 1) / quint32(d.perPixelX * d.perPixelY);
    auto *line = reinterpret_cast<QRgb *>(d.out.scanLine(oy));
    quint32 *s = d.sums.data();
    for (int ox = 0; ox < d.size.width(); ++ox, s += 4)
        line[ox] = qRgba((s[1] * scale) >> 20, (s[2] * scale) >> 20, (s[3] * scale) >> 20, (s[0] * scale) >> 20);
    std::fill(d.sums.begin(), d.sums.end(), 0u);
    d.rowsDone = oy + 1;
    d.pixelsWritten = true;
}

void readRows(png_structp png, PngDecoding &d)
{
    const int w = d.info.width, h = d.info.height;
    const int outW = d.size.width(), outH = d.size.height();
    if (!d.info.interlaced) {
        const int ky = d.perPixelY;
        auto sampleRow = [&](int oy, int k) {
            return std::min(h - 1, static_cast<int>((oy + (k + 0.5) / ky) * h / outH));
        };
        int oy = 0, k = 0;
        int next = sampleRow(0, 0);
        for (int y = 0; y < h && oy < outH; ++y) {
            png_read_row(png, d.row.data(), nullptr);
            while (oy < outH && next == y) {
                if (d.perPixelX == 1 && ky == 1) {
                    d.store(d.row.data(), d.columns.data(), outW, reinterpret_cast<QRgb *>(d.out.scanLine(oy)), d.pixels);
                    d.rowsDone = ++oy;
                    d.pixelsWritten = true;
                    next = oy < outH ? sampleRow(oy, 0) : -1;
                    continue;
                }
                d.add(d.row.data(), d.columns.data(), d.perPixelX, outW, d.sums.data(), d.pixels);
                if (++k == ky) {
                    finishRow(d, oy);
                    ++oy;
                    k = 0;
                }
                next = oy < outH ? sampleRow(oy, k) : -1;
            }
        }
        return;
    }
    // Interlaced: each output pixel takes the one source pixel at its centre, from the pass
    // that carries it, so no pass needs to be kept.
    for (int pass = 0; pass < 7; ++pass) {
        const int rows = PNG_PASS_ROWS(h, pass);
        if (rows == 0 || PNG_PASS_COLS(w, pass) == 0)
            continue;
        for (int r = 0; r < rows; ++r) {
            png_read_row(png, d.row.data(), nullptr);
            const int y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass));
            const auto it = std::lower_bound(d.sampleRows.begin(), d.sampleRows.end(), y);
            if (it == d.sampleRows.end() || *it != y)
                continue;
            auto *line = reinterpret_cast<QRgb *>(d.out.scanLine(static_cast<int>(it - d.sampleRows.begin())));
            for (int ox = 0; ox < outW; ++ox) {
                const int x = d.columns[ox];
                if (PNG_COL_IN_INTERLACE_PASS(x, pass))
                    line[ox] = d.fetch(d.row.data(), (x - PNG_PASS_START_COL(pass)) >> PNG_PASS_COL_SHIFT(pass), d.pixels);
            }
            d.pixelsWritten = true;
        }
    }
    d.rowsDone = outH;
}

// Runs libpng; false when it stopped on an error. Only plain values live in this frame.
bool runPng(PngDecoding &d)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &d.source, pngRead);
    // The rows' zlib checksum costs a pass over every byte; the chunks' CRCs are still checked.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != png_uint_32(d.info.width)
        || png_get_image_height(png, info) != png_uint_32(d.info.height))
        png_error(png, "header");
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (d.info.colorType == 3 && png_get_PLTE(png, info, &palette, &paletteSize)) {
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        for (int i = 0; i < std::min(paletteSize, 256); ++i) {
            const int a = alpha && i < alphaCount ? alpha[i] : 255;
            d.pixels.palette[i] = qPremultiply(qRgba(palette[i].red, palette[i].green, palette[i].blue, a));
            d.pixels.transparent = d.pixels.transparent || a < 255;
        }
    } else if (d.info.colorType == 0 || d.info.colorType == 2) {
        png_color_16p key = nullptr;
        if (png_get_tRNS(png, info, nullptr, nullptr, &key) && key) {
            d.pixels.keyGray = d.info.colorType == 0 ? key->gray : -1;
            if (d.info.colorType == 0 && d.info.bitDepth < 8 && key->gray < 256)
                d.pixels.palette[key->gray] = 0;
            if (d.info.colorType == 2) {
                d.pixels.keyRed = key->red;
                d.pixels.keyGreen = key->green;
                d.pixels.keyBlue = key->blue;
            }
            d.pixels.transparent = true;
        }
    } else {
        d.pixels.transparent = true;
    }
    png_start_read_image(png);
    readRows(png, d);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

QImage decodePng(QByteArrayView data, QSize size)
{
    auto d = std::make_unique<PngDecoding>();
    if (!readPngInfo(data, d->info) || d->info.width > kMaxPngSide || d->info.height > kMaxPngSide
        || d->info.rowBytes() > kMaxPngRowBytes)
        return {};
    const int w = d->info.width, h = d->info.height;
    const int outW = std::clamp(size.width(), 1, w), outH = std::clamp(size.height(), 1, h);
    d->size = QSize(outW, outH);
    for (QRgb &c : d->pixels.palette)
        c = qRgb(0, 0, 0);   // an index past the palette
    if (d->info.colorType == 0 && d->info.bitDepth < 8) {
        const int top = (1 << d->info.bitDepth) - 1;
        for (int v = 0; v <= top; ++v)
            d->pixels.palette[v] = qRgb(v * 255 / top, v * 255 / top, v * 255 / top);
    }
    d->fetch = fetchOf(d->info);
    for (const auto &[fetch, store, add] : kRowReaders) {
        if (fetch == d->fetch) {
            d->store = store;
            d->add = add;
        }
    }
    d->out = QImage(outW, outH, QImage::Format_ARGB32_Premultiplied);
    if (d->out.isNull())
        return {};
    if (d->info.interlaced)
        d->out.fill(Qt::transparent);   // pixels of passes that never came stay clear
    d->row.resize(static_cast<size_t>(d->info.rowBytes()));
    // Samples per output pixel: up to 4 x 4 where the picture is shrunk, fewer for big outputs.
    if (!d->info.interlaced) {
        int kx = std::min(4, (w + outW - 1) / outW), ky = std::min(4, (h + outH - 1) / outH);
        while (qint64(kx) * ky * outW * outH > kMaxSamples && (kx > 1 || ky > 1))
            (kx >= ky ? kx : ky) -= 1;
        d->perPixelX = kx;
        d->perPixelY = ky;
    }
    const int kx = d->perPixelX;
    d->columns.resize(static_cast<size_t>(outW) * kx);
    for (int ox = 0; ox < outW; ++ox) {
        for (int k = 0; k < kx; ++k)
            d->columns[static_cast<size_t>(ox) * kx + k] = std::min(w - 1, static_cast<int>((ox + (k + 0.5) / kx) * w / outW));
    }
    if (d->info.interlaced) {
        d->sampleRows.resize(static_cast<size_t>(outH));
        for (int oy = 0; oy < outH; ++oy)
            d->sampleRows[oy] = std::min(h - 1, static_cast<int>((oy + 0.5) * h / outH));
    }
    d->sums.assign(static_cast<size_t>(outW) * 4, 0u);
    d->source = {reinterpret_cast<const uchar *>(data.data()), static_cast<size_t>(data.size()), 0};

    const bool complete = runPng(*d) && d->rowsDone == outH;
    if (!d->pixelsWritten)
        return {};
    if (!d->info.interlaced && d->rowsDone < outH) {
        const qsizetype line = d->out.bytesPerLine();
        std::memset(d->out.scanLine(d->rowsDone), 0, static_cast<size_t>(line) * (outH - d->rowsDone));
    }
    if (complete && !d->pixels.transparent)
        d->out.reinterpretAsFormat(QImage::Format_RGB32);
    return std::move(d->out);
}

// ---- JPEG, scaled by libjpeg

QImage decodeJpeg(QByteArrayView data, QSize size)
{
    JpegInfo info;
    if (!readJpegInfo(data, info) || !info.supported
        || (info.buffered && info.coefficientBytes > kMaxJpegCoefficients))
        return {};
    const QSize source(info.width, info.height);
    QSize target = size.boundedTo(source).expandedTo(QSize(1, 1));
    // libjpeg decodes at M/8 of the size (M from 1 to 8, the least that covers the target);
    // keep that under kMaxJpegOutput pixels by asking for less.
    auto output = [&](int m) {
        return qint64((info.width * m + 7) / 8) * ((info.height * m + 7) / 8);
    };
    int m = 8;
    while (m > 1 && output(m) > kMaxJpegOutput)
        --m;
    if (output(m) > kMaxJpegOutput)
        return {};
    if (m < 8)
        target = target.boundedTo(QSize(std::max(1, info.width * m / 8), std::max(1, info.height * m / 8)));

    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAllocationLimit(64);
    if (target != source)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

// ---- the pictures of a document

struct Store
{
    QPointer<QTextDocument> document;
    QHash<QUrl, Pending> pictures;
    QTextDocument::ResourceProvider fallback;
};

struct Provider
{
    std::shared_ptr<const Store> store;

    QVariant operator()(const QUrl &url) const
    {
        const auto it = store->pictures.constFind(url);
        if (it == store->pictures.constEnd())
            return store->fallback ? store->fallback(url) : QVariant();
        QImage image;
        if (!it->decodeSize.isEmpty())
            image = Decode(it->data, it->kind, it->decodeSize);
        if (image.isNull())
            image = Placeholder(it->shown);
        // Kept by the document, which drops it with its content; asked again (a copy of the
        // document, or after the content was cleared), the picture is decoded again.
        if (store->document)
            store->document->addResource(QTextDocument::ImageResource, url, image);
        return image;
    }
};

// Pictures read from RTF: laid out at their format's size, decoded when drawn; any other image
// goes to the handler that was there before.
class PictureHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    PictureHandler(QTextObjectInterface *previous, QObject *parent) : QObject(parent), m_previous(previous) {}

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override
    {
        if (!format.hasProperty(DataProperty) && m_previous)
            return m_previous->intrinsicSize(doc, posInDocument, format);
        const QTextImageFormat image = format.toImageFormat();
        // As Qt's handler does: image pixels are pixels of 96 dpi.
        const QPaintDevice *device = doc->documentLayout()->paintDevice();
        const double scale = device ? device->logicalDpiY() / 96.0 : 1.0;
        return QSizeF(image.width(), image.height()) * scale;
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override
    {
        if (!format.hasProperty(DataProperty) && m_previous) {
            m_previous->drawObject(painter, rect, doc, posInDocument, format);
            return;
        }
        const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
        QImage image = resource.value<QImage>();
        if (image.isNull())
            image = Placeholder(rect.size().toSize());
        painter->drawImage(rect, image);
    }

private:
    QTextObjectInterface *m_previous;
};

} // namespace

Header ReadHeader(QByteArrayView data, Kind kind)
{
    Header header;
    if (kind == Kind::Png) {
        PngInfo info;
        if (!readPngInfo(data, info))
            return header;
        header.valid = true;
        header.size = QSize(info.width, info.height);
        if (info.width > kMaxPngSide || info.height > kMaxPngSide || info.rowBytes() > kMaxPngRowBytes) {
            header.work = -1;
        } else {
            const qint64 rows = qint64(info.height) * (info.rowBytes() + 1);
            header.work = std::min(rows, kInflateRatio * data.size() + 4096);
        }
    } else if (kind == Kind::Jpeg) {
        JpegInfo info;
        if (!readJpegInfo(data, info))
            return header;
        header.valid = true;
        header.size = QSize(info.width, info.height);
        header.work = qint64(info.width) * info.height;
        const bool fits = info.supported && qint64(info.width) * info.height <= 64 * kMaxJpegOutput
                          && (!info.buffered || info.coefficientBytes <= kMaxJpegCoefficients);
        if (!fits)
            header.work = -1;
    }
    return header;
}

QImage Decode(QByteArrayView data, Kind kind, QSize size)
{
    if (size.isEmpty())
        return {};
    switch (kind) {
    case Kind::Png: return decodePng(data, size);
    case Kind::Jpeg: return decodeJpeg(data, size);
    case Kind::None: break;
    }
    return {};
}

QImage Placeholder(QSize shown)
{
    QSize size = shown.expandedTo(QSize(1, 1));
    if (size.width() > kPlaceholderSide || size.height() > kPlaceholderSide)
        size = size.scaled(kPlaceholderSide, kPlaceholderSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(0xf0, 0xf0, 0xf0));
    if (size.width() > 2 && size.height() > 2) {
        const QRgb frame = qRgb(0xa0, 0xa0, 0xa0);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            if (y == 0 || y == size.height() - 1) {
                std::fill(line, line + size.width(), frame);
            } else {
                line[0] = frame;
                line[size.width() - 1] = frame;
            }
        }
    }
    return image;
}

void SetPictures(QTextDocument *document, std::vector<Pending> pictures)
{
    if (!document)
        return;
    QTextDocument::ResourceProvider fallback = document->resourceProvider();
    if (const Provider *ours = fallback.target<Provider>())
        fallback = ours->store->fallback;
    if (pictures.empty()) {
        document->setResourceProvider(fallback);
        return;
    }
    auto store = std::make_shared<Store>();
    store->document = document;
    store->fallback = fallback;
    for (Pending &p : pictures) {
        const QUrl name = p.name;
        store->pictures.insert(name, std::move(p));
    }
    document->setResourceProvider(Provider{std::move(store)});
}

void DrawPicturesWhenShown(QTextDocument *document)
{
    QAbstractTextDocumentLayout *layout = document ? document->documentLayout() : nullptr;
    if (!layout || layout->findChild<PictureHandler *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    layout->registerHandler(QTextFormat::ImageObject,
                            new PictureHandler(layout->handlerForObject(QTextFormat::ImageObject), layout));
}

} // namespace platform::picture

#include "RtfPicture.moc"
