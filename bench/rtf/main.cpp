// RTF write + read of a 12,000-byte formatted body against Qt's HTML write + read.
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

namespace {

// Appends formatted paragraphs until the document's RTF reaches the target size.
void buildBody(QTextDocument &document, qsizetype targetBytes)
{
    const QStringList words{u"通知"_qs, u"各位同事"_qs, u"meeting"_qs, u"明天上午九点"_qs, u"report"_qs,
                            u"请准时参加"_qs, u"schedule"_qs, u"仓库"_qs, u"parcel 1234"_qs};
    const QColor colors[] = {Qt::red, Qt::blue, QColor(0, 128, 0), Qt::black};
    QTextCursor cursor(&document);
    int n = 0;
    QTextList *list = nullptr;
    while (true) {
        for (int k = 0; k < 6; ++k) {
            ++n;
            QTextCharFormat format;
            format.setFontWeight(n % 3 == 0 ? QFont::Bold : QFont::Normal);
            format.setFontItalic(n % 5 == 0);
            format.setFontUnderline(n % 7 == 0);
            format.setFontPointSize(9 + n % 4 * 2);
            if (n % 4 != 3)
                format.setForeground(colors[n % 4]);
            if (n % 6 == 0)
                format.setFontFamilies({u"SimSun"_qs});
            cursor.insertText(words[n % words.size()] + u' ', format);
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

template<typename F>
double bestOf(int rounds, int iterations, F &&work)
{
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
    std::printf("target rtf_vs_html: %.2fx (goal 1.00x) %s\n", ratio, ratio <= 1.0 ? "met" : "missed");
    return 0;
}
