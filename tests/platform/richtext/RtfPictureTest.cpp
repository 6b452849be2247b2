#include "PictureData.h"

#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"
#include "platform/richtext/RtfPicture.h"

#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <gtest/gtest.h>

using platform::ReadRtf;
using platform::RtfReadResult;
using platform::WriteRtf;
using namespace pictures;

namespace {

const QRgb kPlaceholderFill = qRgb(0xf0, 0xf0, 0xf0);

QByteArray saved(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray greenPng()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    return saved(image, "PNG");
}

QByteArray blueJpeg()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    return saved(image, "JPEG");
}

// A JPEG whose frame claims width x height; its data is that of a small picture.
QByteArray jpegClaiming(int width, int height)
{
    QByteArray bytes = blueJpeg();
    const qsizetype sof = bytes.indexOf("\xff\xc0");
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xff);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xff);
    return bytes;
}

// Grey 8-bit, interlaced: grey level x * 16 + y.
QByteArray interlacedGradient()
{
    Png png;
    png.width = 16;
    png.height = 16;
    png.interlaced = true;
    png.row = [](int y) {
        QByteArray row(16, '\0');
        for (int x = 0; x < 16; ++x)
            row[x] = static_cast<char>(x * 16 + y);
        return row;
    };
    return Encode(png);
}

// 2-bit palette, 4 x 1: entries red, green, blue, white; red (entry 0) fully transparent.
QByteArray transparentPalette()
{
    Png png;
    png.width = 4;
    png.height = 1;
    png.bitDepth = 2;
    png.colorType = 3;
    png.palette = QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    png.transparency = QByteArray(1, '\0');
    png.row = [](int) { return QByteArray(1, static_cast<char>(0x1b)); };   // 0 1 2 3
    return Encode(png);
}

QByteArray body(const QList<QByteArray> &picts)
{
    return "{\\rtf1\\ansi a" + picts.join() + "b}";
}

struct Probe
{
    QPoint at;
    QRgb rgba;
};

struct PictureCase
{
    const char *name;
    QByteArray (*rtf)();
    std::vector<QSize> shown;
    std::vector<QSize> decoded;
    std::vector<bool> placeholder;
    int reduced = 0;
    int placeholders = 0;           // known when read
    std::vector<Probe> probes = {};   // pixels of the first picture as decoded
};

void PrintTo(const PictureCase &c, std::ostream *out)
{
    *out << c.name;
}

const PictureCase kCases[] = {
    {"SmallPictureAtItsSize", [] { return body({PictGroup(greenPng())}); }, {{3, 2}}, {{3, 2}}, {false}, 0, 0,
     {{{0, 0}, qRgb(0, 255, 0)}, {{2, 1}, qRgb(0, 255, 0)}}},
    {"SmallPictureStatedLarger", [] { return body({PictGroup(greenPng(), "\\pngblip", 450, 300)}); }, {{30, 20}},
     {{3, 2}}, {false}},
    // 60000 x 40000 pixels stated: back to 10000 on the longer side, shown at 2048.
    {"HugeStatedSize", [] { return body({PictGroup(greenPng(), "\\pngblip", 900000, 600000)}); }, {{2048, 1365}},
     {{3, 2}}, {false}, 1},
    {"HugeScale", [] { return body({PictGroup(greenPng(), "\\pngblip", 3000, 1500, "\\picscalex99999\\picscaley99999")}); },
     {{2000, 1000}}, {{3, 2}}, {false}},
    {"HugePixelSize", [] { return body({PictGroup(HalvesPng(8000, 6000))}); }, {{2048, 1536}}, {{2048, 1536}}, {false}, 1,
     0, {{{100, 700}, qRgb(0, 0, 0)}, {{1900, 700}, qRgb(255, 255, 255)}, {{1000, 0}, qRgb(0, 0, 0)}}},
    {"HugePixelSizeShownSmall", [] { return body({PictGroup(HalvesPng(8000, 6000), "\\pngblip", 3000, 2250)}); },
     {{200, 150}}, {{200, 150}}, {false}, 0, 0, {{{20, 75}, qRgb(0, 0, 0)}, {{180, 75}, qRgb(255, 255, 255)}}},
    // Four pictures of 2048 x 2048 fill the body's pixels; the fifth keeps 32 x 32.
    {"PastTheBodyBudget",
     [] {
         const QByteArray one = PictGroup(greenPng(), "\\pngblip", 30720, 30720);
         return body({one, one, one, one, one});
     },
     {{2048, 2048}, {2048, 2048}, {2048, 2048}, {2048, 2048}, {32, 32}},
     {{3, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}},
     {false, false, false, false, false},
     1},
    {"MalformedBytes", [] { return body({PictGroup("not a picture at all", "\\pngblip", 300, 150)}); }, {{20, 10}},
     {{20, 10}}, {true}, 0, 1},
    {"DataBreaksOff", [] { return body({PictGroup(HalvesPng(100, 50).left(40))}); }, {{100, 50}}, {{100, 50}}, {true}},
    {"HeaderClaimsMoreThanItsData", [] { return body({PictGroup(LyingPng(100000, 100000))}); }, {{2048, 2048}},
     {{256, 256}}, {true}, 1},
    {"SmallJpeg", [] { return body({PictGroup(blueJpeg(), "\\jpegblip")}); }, {{40, 30}}, {{40, 30}}, {false}, 0, 0,
     {{{20, 15}, qRgb(0, 0, 254)}}},
    {"JpegClaimingHugeSize", [] { return body({PictGroup(jpegClaiming(60000, 60000), "\\jpegblip")}); },
     {{2048, 2048}}, {{256, 256}}, {true}, 1, 1},
    {"InterlacedAtItsSize", [] { return body({PictGroup(interlacedGradient())}); }, {{16, 16}}, {{16, 16}}, {false}, 0, 0,
     {{{0, 0}, qRgb(0, 0, 0)}, {{3, 5}, qRgb(53, 53, 53)}, {{15, 15}, qRgb(255, 255, 255)}, {{7, 1}, qRgb(113, 113, 113)},
      {{9, 0}, qRgb(144, 144, 144)}, {{5, 2}, qRgb(82, 82, 82)}, {{6, 4}, qRgb(100, 100, 100)}, {{4, 8}, qRgb(72, 72, 72)}}},
    {"InterlacedShrunk", [] { return body({PictGroup(interlacedGradient(), "\\pngblip", 120, 120)}); }, {{8, 8}},
     {{8, 8}}, {false}, 0, 0, {{{0, 0}, qRgb(17, 17, 17)}, {{7, 7}, qRgb(255, 255, 255)}}},
    {"TransparentPaletteEntry", [] { return body({PictGroup(transparentPalette())}); }, {{4, 1}}, {{4, 1}}, {false}, 0,
     0, {{{0, 0}, qRgba(0, 0, 0, 0)}, {{1, 0}, qRgb(0, 255, 0)}, {{3, 0}, qRgb(255, 255, 255)}}},
};

struct Shown
{
    QTextImageFormat format;
    QImage image;
};

std::vector<Shown> picturesOf(const QTextDocument &document)
{
    std::vector<Shown> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            out.push_back({image, document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>()});
        }
    }
    return out;
}

class RtfPictures : public ::testing::TestWithParam<PictureCase>
{};

TEST_P(RtfPictures, AreShownScaledAndKeepTheirBytes)
{
    const PictureCase &c = GetParam();
    const QByteArray rtf = c.rtf();
    QTextDocument document;
    const RtfReadResult result = ReadRtf(rtf, &document);
    EXPECT_FALSE(result.limited);
    EXPECT_EQ(result.reducedPictures, c.reduced);
    EXPECT_EQ(result.placeholderPictures, c.placeholders);

    const std::vector<Shown> shown = picturesOf(document);
    ASSERT_EQ(shown.size(), c.shown.size()) << "a picture was dropped";
    EXPECT_EQ(document.toPlainText(), u"a"_qs + QString(static_cast<int>(c.shown.size()), QChar::ObjectReplacementCharacter) + u"b"_qs);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QSizeF(shown[i].format.width(), shown[i].format.height()), QSizeF(c.shown[i]));
        ASSERT_FALSE(shown[i].image.isNull());
        EXPECT_EQ(shown[i].image.size(), c.decoded[i]);
        const QImage &image = shown[i].image;
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) == kPlaceholderFill, c.placeholder[i]);
    }
    for (const Probe &probe : c.probes)
        EXPECT_EQ(QColor::fromRgba(shown[0].image.pixel(probe.at)), QColor::fromRgba(probe.rgba)) << probe.at.x() << "," << probe.at.y();

    // Written back: the bytes as read, and read again the same pictures at the same sizes.
    const QByteArray written = WriteRtf(document);
    QTextDocument again;
    ReadRtf(written, &again);
    const std::vector<Shown> reread = picturesOf(again);
    ASSERT_EQ(reread.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reread[i].format.property(platform::picture::DataProperty).toByteArray(),
                  shown[i].format.property(platform::picture::DataProperty).toByteArray());
        EXPECT_EQ(reread[i].format.width(), shown[i].format.width());
        EXPECT_EQ(reread[i].format.height(), shown[i].format.height());
    }
    EXPECT_EQ(WriteRtf(again), written);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtfPictures, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtfPictures, RoundTripWritesTheOriginalBytesAndStatedSize)
{
    struct Case
    {
        QByteArray data;
        const char *kind;
        QByteArray pict;   // what the RTF gives
        QByteArray written;
    } cases[] = {
        {greenPng(), "\\pngblip", "\\picw3\\pich2\\picwgoal450\\pichgoal300",
         "{\\pict\\pngblip\\picw3\\pich2\\picwgoal450\\pichgoal300\r\n"},
        // Shown at 2048 x 1536, written as stated; \picw and \pich are the picture's pixels.
        {HalvesPng(8000, 6000), "\\pngblip", "\\picw1\\pich1", "{\\pict\\pngblip\\picw8000\\pich6000\\picwgoal120000\\pichgoal90000\r\n"},
        {HalvesPng(8000, 6000), "\\pngblip", "\\picwgoal1000\\pichgoal500\\picscalex50\\picscaley200",
         "{\\pict\\pngblip\\picw8000\\pich6000\\picwgoal500\\pichgoal1000\r\n"},
        {blueJpeg(), "\\jpegblip", "\\picwgoal1200\\pichgoal900", "{\\pict\\jpegblip\\picw40\\pich30\\picwgoal1200\\pichgoal900\r\n"},
        // Bytes that are no picture keep what the RTF said of them.
        {QByteArray("broken"), "\\pngblip", "\\picw7\\pich9\\picwgoal300\\pichgoal150",
         "{\\pict\\pngblip\\picw7\\pich9\\picwgoal300\\pichgoal150\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pict.toStdString());
        QTextDocument document;
        const QByteArray rtf = "{\\rtf1\\ansi {\\pict" + QByteArray(c.kind) + c.pict + " " + c.data.toHex() + "}}";
        ReadRtf(rtf, &document);
        QByteArray written = WriteRtf(document);
        EXPECT_TRUE(written.contains(c.written)) << written.left(400).toStdString();
        written.replace("\r\n", "");
        EXPECT_TRUE(written.contains(c.data.toHex()));
    }
}

TEST(RtfPictures, DecodingWorkPastTheBodyBoundShowsPlaceholders)
{
    // Each picture's rows are 6000 x 1001 bytes; a bound of two pictures' rows leaves the third.
    const QByteArray one = PictGroup(HalvesPng(8000, 6000), "\\pngblip", 1500, 1500);
    platform::RtfReadLimits limits;
    limits.maxPictureWork = 2 * 6000 * 1001;
    QTextDocument document;
    const RtfReadResult result = ReadRtf(body({one, one, one}), &document, limits);
    EXPECT_EQ(result.placeholderPictures, 1);
    const std::vector<Shown> shown = picturesOf(document);
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(QSizeF(shown[i].format.width(), shown[i].format.height()), QSizeF(100, 100));
        EXPECT_EQ(shown[i].image.pixel(50, 50) == kPlaceholderFill, i == 2) << i;
    }
}

TEST(RtfPictures, ReadingAgainReplacesThePictures)
{
    QTextDocument document;
    ReadRtf(body({PictGroup(greenPng())}), &document);
    ASSERT_EQ(picturesOf(document).size(), 1u);
    const QString oldName = picturesOf(document)[0].format.name();
    ReadRtf(body({PictGroup(blueJpeg(), "\\jpegblip")}), &document);
    const std::vector<Shown> now = picturesOf(document);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].image.size(), QSize(40, 30));
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(oldName)).isValid());
}

TEST(RtfPictures, RichEditDrawsAHugePictureScaledDown)
{
    platform::RichEdit edit;
    edit.resize(600, 400);
    edit.setRtf(body({PictGroup(HalvesPng(8000, 6000), "\\pngblip", 6000, 4500)}));   // 400 x 300 pixels
    const QImage shot = edit.viewport()->grab().toImage();
    // The document margin puts the picture 4 pixels in; "a" stands before it.
    const int top = 4 + 150;
    int left = -1, right = -1;
    for (int x = 0; x < shot.width(); ++x) {
        if (qGray(shot.pixel(x, top)) < 64) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    ASSERT_GE(left, 0) << "no picture drawn";
    EXPECT_NEAR(right - left + 1, 200, 2);   // the black half of 400 pixels
    EXPECT_EQ(qGray(shot.pixel(right + 100, top)), 255);
}

// The box asks for an image (its document asks the box, before the pictures' own store) until
// the picture is decoded and kept: what it asks for is what it decodes.
class AskWatch : public platform::RichEdit
{
public:
    QStringList asked;
    QVariant loadResource(int type, const QUrl &name) override
    {
        asked << name.toString();
        return RichEdit::loadResource(type, name);
    }
};

TEST(RtfPictures, RichEditDecodesPicturesAsTheyComeIntoView)
{
    AskWatch edit;
    edit.resize(400, 300);
    QByteArray rtf = "{\\rtf1\\ansi top" + PictGroup(greenPng(), "\\pngblip", 1500, 1500);
    for (int i = 0; i < 80; ++i)
        rtf += "\\par line";
    rtf += PictGroup(blueJpeg(), "\\jpegblip", 1500, 1500) + "bottom}";
    edit.setRtf(rtf);
    EXPECT_TRUE(edit.asked.isEmpty()) << "laying out decodes no picture";

    edit.viewport()->grab();
    ASSERT_EQ(edit.asked.size(), 1) << "the picture in view, not the one below it";
    edit.viewport()->grab();
    EXPECT_EQ(edit.asked.size(), 1) << "a decoded picture is kept";

    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    edit.viewport()->grab();
    ASSERT_EQ(edit.asked.size(), 2);
    EXPECT_NE(edit.asked[1], edit.asked[0]);
}

} // namespace
