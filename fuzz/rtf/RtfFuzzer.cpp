// Reads arbitrary bytes as RTF, decodes every picture it holds, writes the document again and
// reads that back: no crash, no hang, no sanitizer report; what the writer wrote reads back to
// the same RTF.
#include "platform/richtext/Rtf.h"

#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char name[] = "fuzz_rtf";
    static char *qtArgv[] = {name, nullptr};
    new QGuiApplication(qtArgc, qtArgv);   // fonts need it; kept for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Bounds small enough that inputs within -max_len reach them.
    platform::RtfReadLimits limits;
    limits.maxParagraphs = 20000;
    limits.maxListItems = 2000;
    limits.maxPictureSide = 512;
    limits.maxPicturePixels = 1 << 20;
    limits.maxPictureWork = 1 << 20;
    QTextDocument document;
    platform::ReadRtf(input, &document, limits);
    // Pictures are decoded when first asked for.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const QImage decoded = document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            if (decoded.isNull() || decoded.width() > image.width() || decoded.height() > image.height())
                std::abort();   // every picture shows, at most at its size
        }
    }
    const QByteArray written = platform::WriteRtf(document);
    for (char c : written) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0)
            std::abort();   // the writer writes 7-bit ASCII only
    }
    QTextDocument again;
    const platform::RtfReadResult result = platform::ReadRtf(written, &again, limits);
    if (!result.isRtf || result.truncated || result.unbalanced)
        std::abort();
    if (again.toPlainText() != document.toPlainText())
        std::abort();
    if (platform::WriteRtf(again) != written)
        std::abort();
    return 0;
}
