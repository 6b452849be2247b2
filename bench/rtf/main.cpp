// RTF write + read of a 12,000-byte formatted body against Qt's HTML write + read; reading
// bulleted lists against plain paragraphs of the same size; a long run of \par against the bound;
// the worst 12,000-byte body of pictures shown in the rich-text box beside a body of text.
#include "PictureData.h"
#include "bench/support/BenchSupport.h"
#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// Appends formatted paragraphs until the document's RTF reaches the target size.
void buildBody(QTextDocument &document, qsizetype targetBytes)
{
    const QStringList words{u"通知"_qs, u"各位同事"_qs, u"meeting"_qs, u"明天上午九点"_qs, u"report"_qs,
                            u"请准时参加"_qs, u"schedule"_qs, u"仓库"_qs, u"parcel 1234"_qs};
    const QColor colors[] = {Qt::red, Qt::blue, QColor(0, 128, 0), Qt::black};
    QTextCursor cursor(&document);
    // The running word number alone decides every format, with nothing random, so each run
    // measures the same body.
    int n = 0;
    QTextList *list = nullptr;
    while (true) {
        for (int k = 0; k < 6; ++k) {
            ++n;
            QTextCharFormat format;
            format.setFontWeight(n % 3 == 0 ? QFont::Bold : QFont::Normal);
            format.setFontItalic(n % 5 == 0);
            format.setFontUnderline(n % 7 == 0);
            // Cycles through 9, 11, 13 and 15 points; word 5 gets 9 + 1 * 2 = 11.
            format.setFontPointSize(9 + n % 4 * 2);
            // Every fourth word keeps the default colour, so the body also has runs without a
            // colour of their own.
            if (n % 4 != 3)
                format.setForeground(colors[n % 4]);
            if (n % 6 == 0)
                format.setFontFamilies({u"SimSun"_qs});
            cursor.insertText(words[n % words.size()] + u' ', format);
            // Writing the whole document after each word is slow but gives the true size, header
            // and tables included. It happens before any timing, and the target is passed by no
            // more than the last word added.
            if (platform::WriteRtf(document).size() >= targetBytes)
                return;
        }
        QTextBlockFormat block;
        block.setAlignment(n % 3 == 0 ? Qt::AlignHCenter : Qt::AlignLeft);
        cursor.insertBlock(block);
        if (n % 4 == 0) {
            if (!list) {
                QTextListFormat bullets;
                bullets.setStyle(QTextListFormat::ListDisc);
                list = cursor.createList(bullets);
            } else {
                list->add(cursor.block());
            }
        } else {
            list = nullptr;
        }
    }
}

// Keeps the fastest round, because interruptions can only add time. The clock is read once per
// round and the time is shared out: 200 iterations in 40,000,000 ns give 200 microseconds each.
template<typename F>
double bestOf(int rounds, int iterations, F &&work)
{
    // Larger than any real timing, so the first round always replaces it.
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < iterations; ++i)
            work();
        best = std::min(best, timer.nsecsElapsed() / 1e3 / iterations);
    }
    return best;   // microseconds per iteration
}

// Paragraphs as the Windows rich edit control writes them, bulleted or plain, up to targetBytes.
QByteArray paragraphsRtf(qsizetype targetBytes, bool bullets)
{
    // Font f0 is for the text and f1, Symbol, for the bullet character. The declared code page 936
    // is what the hex escapes in the paragraphs are read with.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
                     "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n\\viewkind4\\uc1\\pard";
    if (bullets)
        rtf += "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720";
    rtf += "\\f0\\fs18 ";
    // Stops one byte early to leave room for the closing brace, so the result reaches targetBytes
    // and passes it by less than one paragraph. Equal size does not mean equal counts: each bullet
    // prefix takes 20 bytes, so the bulleted text has fewer paragraphs.
    for (int n = 0; rtf.size() < targetBytes - 1; ++n) {
        // Item 0 already has its prefix from the block above, together with the bullet settings,
        // so only later items add one.
        if (bullets && n > 0)
            rtf += "{\\pntext\\f1\\'B7\\tab}";
        rtf += "\\'cf\\'ee item " + QByteArray::number(n) + "\\par\r\n";
    }
    return rtf + '}';
}

// Median microseconds of reading rtf into a fresh document.
double readMicros(const QByteArray &rtf, int rounds, int *paragraphs = nullptr)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        // Created inside the timing but destroyed after the sample is stored: building the
        // document counts, tearing it down does not.
        QTextDocument document;
        platform::ReadRtf(rtf, &document);
        times.push_back(timer.nsecsElapsed() / 1e3);
        // Read after the sample is taken, so counting is not timed. The input is the same in every
        // round, and so is the count left behind.
        if (paragraphs)
            *paragraphs = document.blockCount();
    }
    return Median(times);
}

// The highest memory use of the whole process so far, not the current one: it never falls, and it
// includes everything that ran earlier. Linux reports it in kilobytes, so 204,800 becomes 200 MB.
long peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// ---- pictures

// The worst body of pictures in `bytes` of RTF. The pictures' bytes follow \bin raw (half the
// size of hexadecimal), so the body holds more rows than the bound on decoding work takes on:
// the pictures are made to use all of that bound. First, on one line, 1-bit PNGs 1,000,000 pixels
// wide (libpng's bound; long rows of zeros inflate about 1000 bytes for one), every row filtered
// with Paeth (the costliest filter to undo), stated 100 x 100 pixels; then on the next line a
// square 1-bit PNG, stated 10,000 x 10,000 pixels and so shown at the cap of 2048: it is decoded
// into the largest image a picture has. All of them are in the first view and decoded. Text
// fills the rest of the bytes (more pictures would only be placeholders, cheaper than text).
QByteArray pictureBody(qsizetype bytes, QString *description)
{
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"
                            "\r\n\\viewkind4\\uc1\\pard\\f0\\fs18 ";
    const QByteArray tail = "\\par\r\n}";
    auto group = [](int width, int height, int goal, int filter) -> QByteArray {
        pictures::Png png;
        png.width = width;
        png.height = height;
        png.bitDepth = 1;
        png.filter = filter;
        const QByteArray row((width + 7) / 8, '\0');
        png.row = [row](int) { return row; };
        return pictures::PictGroup(pictures::Encode(png), "\\pngblip", goal, goal, {}, true) + "\r\n";
    };
    const qint64 work = platform::RtfReadLimits{}.maxPictureWork;
    const int wide = 1000000;
    const qint64 rowBytes = wide / 8 + 1;
    // The square: 2048 x 2048 pixels of rows, one run of zeros (rows unfiltered).
    const int side = 2048;
    const QByteArray square = group(side, side, 150000, 0);
    qint64 left = work - qint64(side) * (side / 8 + 1);
    QByteArray rtf = head;
    int count = 0, rows = 0;
    while (left >= rowBytes) {
        const int n = static_cast<int>(std::min<qint64>(left / rowBytes, 8));
        const QByteArray next = group(wide, n, 1500, 4);
        if (rtf.size() + next.size() + square.size() + tail.size() > bytes)
            break;
        rtf += next;
        left -= n * rowBytes;
        rows += n;
        ++count;
    }
    rtf += square;
    int words = 0;
    while (rtf.size() + tail.size() + 40 <= bytes) {
        rtf += ++words % 8 == 0 ? "\\par\r\n" : "\\'cd\\'a8\\'d6\\'aa notice text ";
    }
    *description = QStringLiteral("%1 of %2 pixels wide with %3 rows of Paeth in all, and one of %4 x %4 "
                                  "(%5 bytes of rows), then text")
                       .arg(count)
                       .arg(wide)
                       .arg(rows)
                       .arg(side)
                       .arg(work - left);
    return rtf + tail;
}

// A body of `count` square 1-bit PNGs, each stated 10,000 x 10,000 pixels, one a line: shown
// at the 2048 cap until the body's 16 megapixels are used, the rest at 32 x 32.
QByteArray squaresBody(qsizetype bytes, int count, int *side)
{
    auto build = [count](int s) -> QByteArray {
        pictures::Png png;
        png.width = png.height = s;
        png.bitDepth = 1;
        const QByteArray row((s + 7) / 8, '\0');
        png.row = [row](int) { return row; };
        const QByteArray group = pictures::PictGroup(pictures::Encode(png), "\\pngblip", 150000, 150000);
        QByteArray rtf = "{\\rtf1\\ansi ";
        for (int i = 0; i < count; ++i)
            rtf += group + "\\par\r\n";
        return rtf + "}";
    };
    int low = 8, high = 1 << 15;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (build(mid).size() <= bytes)
            low = mid;
        else
            high = mid - 1;
    }
    *side = low;
    return build(low);
}

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts a fresh peak: memory freed before goes back to the system, and the high-water mark
// of the resident set is reset to what is resident now (Linux: clear_refs 5).
long startPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    return statusKb("VmRSS:");
}

struct Showing
{
    double ms = 0;
    double mb = 0;       // peak resident memory over what was resident before
    double coldMs = 0;   // the first round, into memory fresh from the system
};

// Shows rtf in a rich-text box the size of a typical viewport as a click on a notice does:
// read, laid out and painted once. The first round starts from memory handed back to the
// system and gives the peak; the time is the median of the rounds after it, which (as clicks
// from notice to notice) reuse the memory the previous body freed.
Showing showBody(platform::RichEdit &edit, const QByteArray &rtf, int rounds)
{
    QImage view(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    Showing out;
    for (int r = 0; r <= rounds; ++r) {
        edit.document()->clear();   // the previous round's document and pictures go first
        QCoreApplication::processEvents();
        const long before = r == 0 ? startPeak() : 0;
        QElapsedTimer timer;
        timer.start();
        edit.setRtf(rtf);
        edit.viewport()->render(&view);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (r == 0) {
            out.coldMs = ms;
            out.mb = (statusKb("VmHWM:") - before) / 1024.0;
        } else {
            times.push_back(ms);
        }
        QCoreApplication::processEvents();   // the rest of the layout, after the first view
    }
    out.ms = Median(times);
    return out;
}

// Shows rtf and scrolls through all of it a view at a time, as a reader who reads to the end:
// the time and the peak, with every picture decoded by the end.
Showing scrollThrough(platform::RichEdit &edit, const QByteArray &rtf)
{
    QImage view(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    edit.document()->clear();
    QCoreApplication::processEvents();
    const long before = startPeak();
    QElapsedTimer timer;
    timer.start();
    edit.setRtf(rtf);
    QScrollBar *bar = edit.verticalScrollBar();
    for (int y = 0;; y += edit.viewport()->height()) {
        bar->setValue(y);
        edit.viewport()->render(&view);
        if (y >= bar->maximum())
            break;
    }
    return {timer.nsecsElapsed() / 1e6, (statusKb("VmHWM:") - before) / 1024.0};
}

// Every picture of the document decoded (as scrolling through all of it would): the bytes of
// their images.
double allPicturesMb(const QTextDocument &document)
{
    qint64 bytes = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                bytes += document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                             .value<QImage>()
                             .sizeInBytes();
        }
    }
    return bytes / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        quick |= std::strcmp(argv[i], "--quick") == 0;
    const int rounds = quick ? 3 : 7;
    const int iterations = quick ? 20 : 200;

    QTextDocument body;
    body.setDefaultFont(platform::RichEdit::defaultChineseFont());
    buildBody(body, 12000);
    const QByteArray rtf = platform::WriteRtf(body);
    const QString html = body.toHtml();
    std::printf("body: %lld bytes of RTF, %lld characters of HTML, %d paragraphs\n",
                static_cast<long long>(rtf.size()), static_cast<long long>(html.size()), body.blockCount());

    volatile qsizetype sink = 0;
    const double ours = bestOf(rounds, iterations, [&] {
        const QByteArray written = platform::WriteRtf(body);
        QTextDocument read;
        read.setDefaultFont(body.defaultFont());
        platform::ReadRtf(written, &read);
        sink = sink + read.characterCount();
    });
    const double qt = bestOf(rounds, iterations, [&] {
        const QString written = body.toHtml();
        QTextDocument read;
        read.setDefaultFont(body.defaultFont());
        read.setHtml(written);
        sink = sink + read.characterCount();
    });
    const double write = bestOf(rounds, iterations, [&] { sink = sink + platform::WriteRtf(body).size(); });
    const double read = bestOf(rounds, iterations, [&] {
        QTextDocument d;
        platform::ReadRtf(rtf, &d);
        sink = sink + d.characterCount();
    });
    std::printf("rtf write + read: %.1f us (write %.1f us, read %.1f us)\n", ours, write, read);
    std::printf("qt html write + read: %.1f us\n", qt);
    const double ratio = ours / qt;

    const int listRounds = quick ? 5 : 15;
    const QByteArray list64 = paragraphsRtf(64 * 1024, true);
    const QByteArray plain64 = paragraphsRtf(64 * 1024, false);
    const QByteArray list12 = paragraphsRtf(12 * 1024, true);
    int listItems = 0, plainParagraphs = 0, list12Items = 0;
    const double list64Us = readMicros(list64, listRounds, &listItems);
    const double plain64Us = readMicros(plain64, listRounds, &plainParagraphs);
    const double list12Us = readMicros(list12, listRounds, &list12Items);
    // The densest lists: one character per item, the bullet set once and kept by every \par;
    // 54 KB stays under the reader's list item bound.
    QByteArray denseList = "{\\rtf1\\ansi\\pard{\\*\\pn\\pnlvlblt}", densePlain = "{\\rtf1\\ansi\\pard ";
    while (denseList.size() < 54 * 1024 - 1)
        denseList += "x\\par ";
    while (densePlain.size() < 54 * 1024 - 1)
        densePlain += "x\\par ";
    denseList += '}';
    densePlain += '}';
    int denseItems = 0;
    const double denseListUs = readMicros(denseList, listRounds, &denseItems);
    const double densePlainUs = readMicros(densePlain, listRounds);
    std::printf("read 64 KB bulleted list (%d items): %.0f us; 64 KB plain (%d paragraphs): %.0f us\n",
                listItems, list64Us, plainParagraphs, plain64Us);
    std::printf("read 54 KB of one-character bullets (%d items): %.0f us; as plain paragraphs: %.0f us\n",
                denseItems, denseListUs, densePlainUs);
    std::printf("read 12 KB bulleted list (%d items): %.0f us\n", list12Items, list12Us);

    // The worst body of pictures beside a body of text of the same size, in an 800 x 600 box.
    const int pictureRounds = quick ? 3 : 11;
    QString pictureKinds;
    const QByteArray picturesRtf = pictureBody(12000, &pictureKinds);
    const QByteArray textRtf = paragraphsRtf(picturesRtf.size(), false);
    platform::RichEdit edit;
    edit.setAttribute(Qt::WA_DontShowOnScreen);
    edit.resize(800, 600);
    edit.show();
    const Showing text = showBody(edit, textRtf, pictureRounds);
    const Showing shown = showBody(edit, picturesRtf, pictureRounds);
    platform::RtfReadResult pictureRead;
    {
        QTextDocument document;
        pictureRead = platform::ReadRtf(picturesRtf, &document);
        QElapsedTimer timer;
        timer.start();
        const double all = allPicturesMb(document);
        std::printf("picture body: %lld bytes of RTF, 1-bit PNGs: %s (%d reduced, %d placeholders); "
                    "all decoded: %.1f MB of images in %.1f ms\n",
                    static_cast<long long>(picturesRtf.size()), qPrintable(pictureKinds), pictureRead.reducedPictures,
                    pictureRead.placeholderPictures, all, timer.nsecsElapsed() / 1e6);
    }
    std::printf("show picture body: %.1f ms (first, into fresh memory: %.1f ms), +%.1f MB; text body (%lld bytes): "
                "%.1f ms (first %.1f ms), +%.1f MB; ratio %.1fx time, %.1fx memory\n",
                shown.ms, shown.coldMs, shown.mb, static_cast<long long>(textRtf.size()), text.ms, text.coldMs, text.mb,
                shown.ms / text.ms, shown.mb / std::max(0.1, text.mb));
    // As it was reported: two 1-bit PNGs of 5000 x 5000 in hexadecimal, shown at their size (so
    // at the cap), one a line: the second is below the view.
    QByteArray reported = "{\\rtf1\\ansi\\ansicpg936 ";
    {
        pictures::Png scan;
        scan.width = scan.height = 5000;
        scan.bitDepth = 1;
        const QByteArray row(625, '\0');
        scan.row = [row](int) { return row; };
        const QByteArray png = pictures::Encode(scan);
        reported += pictures::PictGroup(png) + "\\par " + pictures::PictGroup(png) + "}";
    }
    const Showing reportedShown = showBody(edit, reported, pictureRounds);
    std::printf("two 1-bit PNGs of 5000 x 5000 (%lld bytes of RTF): %.1f ms (first %.1f ms), +%.1f MB\n",
                static_cast<long long>(reported.size()), reportedShown.ms, reportedShown.coldMs, reportedShown.mb);

    int squareSide = 0;
    const int squares = 8;
    const QByteArray squaresRtf = squaresBody(12000, squares, &squareSide);
    const Showing scrolled = scrollThrough(edit, squaresRtf);
    std::printf("scroll through %lld bytes of %d pictures of %d x %d pixels stated 10000 x 10000: %.1f ms, +%.1f MB "
                "(%.1f MB of decoded images)\n",
                static_cast<long long>(squaresRtf.size()), squares, squareSide, squareSide, scrolled.ms, scrolled.mb,
                allPicturesMb(*edit.document()));

    // A long run of \par stops at the paragraph bound: time and memory stay those of the bound.
    const qsizetype parBytes = quick ? 5 * 1024 * 1024 : 50 * 1024 * 1024;
    QByteArray pars = "{\\rtf1\\ansi ";
    pars.reserve(parBytes + 1);
    while (pars.size() < parBytes)
        pars += "\\par";
    pars += '}';
    int parParagraphs = 0;
    const double parUs = readMicros(pars, 1, &parParagraphs);
    pars = QByteArray();
    std::printf("read %lld MB of \\par: %.0f ms, %d paragraphs kept (bound %d), peak memory %ld MB\n",
                static_cast<long long>(parBytes / (1024 * 1024)), parUs / 1e3, parParagraphs,
                platform::RtfReadLimits{}.maxParagraphs, peakRssMb());

    std::printf("target rtf_vs_html: %.2fx (goal 1.00x) %s\n", ratio, ratio <= 1.0 ? "met" : "missed");
    const double listRatio = std::max(list64Us / plain64Us, denseListUs / densePlainUs);
    std::printf("target list_vs_plain_64k: %.2fx (goal 2.00x) %s\n", listRatio, listRatio <= 2.0 ? "met" : "missed");
    std::printf("target list_12k: %.1f ms (goal 50 ms) %s\n", list12Us / 1e3, list12Us <= 50e3 ? "met" : "missed");
    std::printf("target picture_body_ms: %.1f ms (goal 50 ms) %s\n", shown.ms, shown.ms <= 50 ? "met" : "missed");
    std::printf("target picture_body_mb: %.1f MB (goal 20 MB) %s\n", shown.mb, shown.mb <= 20 ? "met" : "missed");
    return 0;
}
