// notice-rtf: converts stored notice bodies (RTF) to plain text or HTML, and plain text or HTML
// to a body, through the same reader and writer as the editors. Input is bounded (kUsage).
#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"

#include <QApplication>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr const char *kUsage =
    "usage: notice-rtf to-text|to-html|from-text|from-html [IN [OUT]]\n"
    "  Reads IN (or standard input, also for \"-\") and writes OUT (or standard output).\n"
    "  to-text, to-html: IN is a body (RTF; other text is read as plain text), at most 16 MiB.\n"
    "  from-html: IN is HTML, at most 16 MiB. from-text: IN is UTF-8 text, at most 1 MiB.\n"
    "  Longer or endless input is refused with exit status 1; wrong usage gives exit status 2.";

// A body as the columns hold it is at most 12000 bytes; the limit leaves room for RTF and HTML
// of other programs with pictures (hexadecimal, up to the reader's own limits).
constexpr qsizetype kMaxDocumentBytes = 16 * 1024 * 1024;
// Plain text carries no pictures: far more than any body holds.
constexpr qsizetype kMaxTextBytes = 1024 * 1024;

// The bytes of device, or nothing when it holds more than limit; reads at most limit + 1 bytes.
std::optional<QByteArray> readAtMost(QIODevice &device, qsizetype limit)
{
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray chunk = device.read(std::min<qsizetype>(1024 * 1024, limit + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

int fail(const QString &message, int status = 1)
{
    std::fprintf(stderr, "notice-rtf: %s\n", message.toLocal8Bit().constData());
    return status;
}

// One line per paragraph; a line break inside a paragraph also ends a line.
QString plainText(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line = block.text();
        line.replace(QChar(0x2028), u'\n');
        line.remove(QChar::ObjectReplacementCharacter);
        out += line;
        out += u'\n';
    }
    return out;
}

void readBody(const QByteArray &input, QTextDocument &document)
{
    if (platform::LooksLikeRtf(QByteArrayView(input)))
        platform::ReadRtf(input, &document);
    else
        document.setPlainText(QString::fromUtf8(input));
}

} // namespace

// Qt's own warnings (platform set-up) are no concern of a converter's user.
static void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QStringList modes{u"to-text"_qs, u"to-html"_qs, u"from-text"_qs, u"from-html"_qs};
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    if (args.isEmpty() || args.size() > 3 || !modes.contains(args[0]))
        return fail(QString::fromUtf8(kUsage), 2);

    QFile in;
    if (args.size() >= 2 && args[1] != u"-") {
        in.setFileName(args[1]);
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("无法读取 %1：%2。请检查输入文件的路径").arg(args[1], in.errorString()));
    } else if (!in.open(stdin, QIODevice::ReadOnly)) {
        return fail(u"无法读取标准输入：请给出输入文件，或把正文从标准输入送入"_qs);
    }
    const QString inName = args.size() >= 2 && args[1] != u"-" ? args[1] : u"standard input"_qs;
    const qsizetype limit = args[0] == u"from-text" ? kMaxTextBytes : kMaxDocumentBytes;
    const std::optional<QByteArray> read = readAtMost(in, limit);
    if (in.error() != QFileDevice::NoError)
        return fail(QStringLiteral("读取 %1 时出错：%2。请检查输入后重试").arg(inName, in.errorString()));
    if (!read)
        return fail(QStringLiteral("输入 %1 超过 %2 字节，未转换：请检查输入文件是否选错，"
                                   "或先把它分成较小的文件").arg(inName).arg(limit));
    const QByteArray &input = *read;

    QTextDocument document;
    document.setDefaultFont(platform::RichEdit::defaultChineseFont());
    QByteArray output;
    const QString &mode = args[0];
    if (mode == u"to-text") {
        readBody(input, document);
        output = plainText(document).toUtf8();
    } else if (mode == u"to-html") {
        readBody(input, document);
        output = document.toHtml().toUtf8();
    } else {
        if (mode == u"from-text") {
            QString text = QString::fromUtf8(input);
            if (text.endsWith(u"\r\n"))
                text.chop(2);
            else if (text.endsWith(u'\n'))
                text.chop(1);   // the newline that ends the last line opens no paragraph
            document.setPlainText(text);
        }
        else
            document.setHtml(QString::fromUtf8(input));
        output = platform::WriteRtf(document);
    }

    QFile out;
    if (args.size() == 3 && args[2] != u"-") {
        out.setFileName(args[2]);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("无法写入 %1：%2。请检查输出文件夹是否存在且可写").arg(args[2], out.errorString()));
    } else if (!out.open(stdout, QIODevice::WriteOnly)) {
        return fail(u"无法写入标准输出：请改用输出文件"_qs);
    }
    if (out.write(output) != output.size() || !out.flush())
        return fail(QStringLiteral("写入 %1 时出错：请检查磁盘空间后重试").arg(args.size() == 3 ? args[2] : u"标准输出"_qs));
    return 0;
}
