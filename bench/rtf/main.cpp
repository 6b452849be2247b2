// RTF write + read of a 12,000-byte formatted body against Qt's HTML write + read; reading
// bulleted lists against plain paragraphs of the same size; a long run of \par against the bound.
#include "bench/support/BenchSupport.h"
#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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

} // namespace

int main(int argc, char **argv)
{
    // Lets the benchmark run without a display, while a platform chosen by the caller is kept. It
    // must come before QApplication, which reads the variable when it is constructed.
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

    // Each timed lambda adds its result to this volatile, so the compiler cannot drop the work as
    // unused.
    volatile qsizetype sink = 0;
    const double ours = bestOf(rounds, iterations, [&] {
        const QByteArray written = platform::WriteRtf(body);
        QTextDocument read;
        // Both round trips give their new document the body's default font, so neither side
        // differs in its starting point.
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

    // More rounds than above, because each sample here is a single read and not an average over
    // many iterations.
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
    // Each item takes 6 bytes, so the 32-byte header is followed by 9,211 items. The plain text,
    // with a 17-byte header, gets 9,213 paragraphs, so here the counts nearly match as well as the
    // sizes.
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

    // A long run of \par stops at the paragraph bound: time and memory stay those of the bound.
    const qsizetype parBytes = quick ? 5 * 1024 * 1024 : 50 * 1024 * 1024;
    QByteArray pars = "{\\rtf1\\ansi ";
    // The exact final size: 12 bytes of header plus 4 per \par land on parBytes, and the brace
    // adds one. Without it the growing array would be moved on the way, which could raise the peak
    // memory reported below.
    pars.reserve(parBytes + 1);
    while (pars.size() < parBytes)
        pars += "\\par";
    pars += '}';
    int parParagraphs = 0;
    // One round is enough for an input this long; even the quick 5 MB hold 1,310,717 \par.
    const double parUs = readMicros(pars, 1, &parParagraphs);
    // Gives the input back, though the peak printed next still includes it.
    pars = QByteArray();
    std::printf("read %lld MB of \\par: %.0f ms, %d paragraphs kept (bound %d), peak memory %ld MB\n",
                static_cast<long long>(parBytes / (1024 * 1024)), parUs / 1e3, parParagraphs,
                platform::RtfReadLimits{}.maxParagraphs, peakRssMb());

    std::printf("target rtf_vs_html: %.2fx (goal 1.00x) %s\n", ratio, ratio <= 1.0 ? "met" : "missed");
    // The worse of the two comparisons counts: 1.3 and 1.8 are judged as 1.8, so a slow dense list
    // cannot hide behind a fast ordinary one.
    const double listRatio = std::max(list64Us / plain64Us, denseListUs / densePlainUs);
    std::printf("target list_vs_plain_64k: %.2fx (goal 2.00x) %s\n", listRatio, listRatio <= 2.0 ? "met" : "missed");
    // The time is in microseconds, so the goal of 50 ms is written as 50e3.
    std::printf("target list_12k: %.1f ms (goal 50 ms) %s\n", list12Us / 1e3, list12Us <= 50e3 ? "met" : "missed");
    // A missed goal shows only in the printed lines; the exit status stays 0.
    return 0;
}
