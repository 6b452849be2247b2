#include "platform/richtext/Rtf.h"
#include "platform/richtext/RtfPicture.h"
#include "platform/text/Codepage.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The character formatting that RTF bodies carry, resolved against the document's default font.
struct RunFormat
{
    int font = 0;
    int halfPoints = 20;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int color = 0;   // 0: automatic

    bool operator==(const RunFormat &) const = default;
};

enum class ListKind { None, Bullet, Decimal };

ListKind listKindOf(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return ListKind::None;
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare: return ListKind::Bullet;
    default: return ListKind::Decimal;
    }
}

int halfPointsOf(const QFont &font)
{
    double points = font.pointSizeF();
    if (points <= 0 && font.pixelSize() > 0)
        points = font.pixelSize() * 72.0 / 96.0;
    if (points <= 0)
        points = 10;
    return std::clamp(static_cast<int>(std::lround(points * 2)), 1, 3276);
}

QString familyOf(const QFont &font)
{
    const QStringList families = font.families();
    QString family = families.isEmpty() ? font.family() : families.first();
    return family.isEmpty() ? QStringLiteral("MS Sans Serif") : family;
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

class Writer
{
public:
    explicit Writer(const QTextDocument &document)
        : m_document(document), m_page(CodePage::find(kCodePageChinese)), m_default(document.defaultFont())
    {
        m_out.reserve(4096);
    }

    QByteArray write()
    {
        collectTables();
        writeHeader();
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
            writeBlock(block);
        m_out.append("}\r\n");
        return std::move(m_out);
    }

private:
    struct Font
    {
        QString name;
        bool chinese = false;
    };

    int fontIndex(const QString &name)
    {
        const auto it = m_fontIndex.constFind(name);
        if (it != m_fontIndex.constEnd())
            return *it;
        const int index = static_cast<int>(m_fonts.size());
        m_fonts.push_back({name, !isAscii(name)});
        m_fontIndex.insert(name, index);
        return index;
    }

    int colorIndex(const QColor &color)
    {
        const QRgb rgb = color.rgb() & 0xffffff;
        const auto it = m_colorIndex.constFind(rgb);
        if (it != m_colorIndex.constEnd())
            return *it;
        m_colors.push_back(rgb);
        const int index = static_cast<int>(m_colors.size());   // entry 0 is automatic
        m_colorIndex.insert(rgb, index);
        return index;
    }

    RunFormat formatOf(const QTextCharFormat &format)
    {
        const QFont font = format.font().resolve(m_default);
        RunFormat run;
        run.font = fontIndex(familyOf(font));
        run.halfPoints = halfPointsOf(font);
        run.bold = font.bold();
        run.italic = font.italic();
        run.underline = font.underline();
        run.strike = font.strikeOut();
        const QBrush brush = format.foreground();
        if (brush.style() != Qt::NoBrush)
            run.color = colorIndex(brush.color());
        return run;
    }

    void collectTables()
    {
        m_defaultFont = fontIndex(familyOf(m_default));
        m_fonts[m_defaultFont].chinese = true;   // the default font of a body is a Chinese font
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            if (listKindOf(block) != ListKind::None)
                m_hasBullets = true;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const RunFormat run = formatOf(fragment.charFormat());
                if (!isAscii(fragment.text()))
                    m_fonts[run.font].chinese = true;
            }
        }
        if (m_hasBullets)
            m_symbolFont = fontIndex(QStringLiteral("Symbol"));
    }

    void writeHeader()
    {
        m_out.append("{\\rtf1\\ansi\\ansicpg936\\deff");
        appendNumber(m_defaultFont);
        m_out.append("\\deflang1033\\deflangfe2052\r\n{\\fonttbl");
        for (size_t i = 0; i < m_fonts.size(); ++i) {
            const bool symbol = static_cast<int>(i) == m_symbolFont;
            m_out.append("{\\f");
            appendNumber(static_cast<int>(i));
            m_out.append(symbol ? "\\ftech\\fcharset2 " : (m_fonts[i].chinese ? "\\fnil\\fcharset134 " : "\\fnil\\fcharset0 "));
            m_delimit = false;
            appendText(m_fonts[i].name);
            m_out.append(";}");
        }
        m_out.append("}\r\n");
        if (!m_colors.empty()) {
            m_out.append("{\\colortbl ;");
            for (QRgb rgb : m_colors) {
                m_out.append("\\red");
                appendNumber(qRed(rgb));
                m_out.append("\\green");
                appendNumber(qGreen(rgb));
                m_out.append("\\blue");
                appendNumber(qBlue(rgb));
                m_out.append(';');
            }
            m_out.append("}\r\n");
        }
        m_out.append("\\viewkind4\\uc1");
        m_delimit = true;
        // Start from a known character state; runs then write only what changes.
        m_current = RunFormat{};
        m_current.font = -1;
        m_current.halfPoints = -1;
    }

    void writeBlock(const QTextBlock &block)
    {
        // Table cells: text of a row separated by tabs, one paragraph per row.
        bool cellEnd = false;
        bool lastCellOfRow = false;
        QTextCursor cursor(block);
        if (QTextTable *table = cursor.currentTable()) {
            const QTextTableCell cell = table->cellAt(block.position());
            if (cell.isValid() && cell.lastCursorPosition().block() == block) {
                cellEnd = true;
                lastCellOfRow = cell.column() + cell.columnSpan() >= table->columns();
            }
            if (!cellEnd) {
                writeParagraphStart(block, ListKind::None);
                writeRuns(block);
                control("\\par");
                m_out.append("\r\n");
                return;
            }
            if (!m_inRow) {
                writeParagraphStart(block, ListKind::None);
                m_inRow = true;
            }
            writeRuns(block);
            if (lastCellOfRow) {
                control("\\par");
                m_out.append("\r\n");
                m_inRow = false;
            } else {
                control("\\tab");
            }
            return;
        }

        const ListKind kind = listKindOf(block);
        writeParagraphStart(block, kind);
        writeRuns(block);
        control("\\par");
        m_out.append("\r\n");
    }

    void writeParagraphStart(const QTextBlock &block, ListKind kind)
    {
        control("\\pard");
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            control("\\qc");
        else if (align & Qt::AlignRight)
            control("\\qr");
        else if (align & Qt::AlignJustify)
            control("\\qj");
        if (kind == ListKind::None)
            return;
        const int number = block.textList() ? block.textList()->itemNumber(block) + 1 : 1;
        if (kind == ListKind::Bullet) {
            m_out.append("{\\pntext\\f");
            appendNumber(m_symbolFont);
            m_out.append("\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf");
            appendNumber(m_symbolFont);
            m_out.append("\\pnindent0{\\pntxtb\\'b7}}");
        } else {
            m_out.append("{\\pntext\\f");
            appendNumber(m_defaultFont);
            m_out.append(' ');
            appendNumber(number);
            m_out.append(".\\tab}{\\*\\pn\\pnlvlbody\\pnf");
            appendNumber(m_defaultFont);
            m_out.append("\\pnindent0\\pnstart");
            appendNumber(number);
            m_out.append("\\pndec{\\pntxta.}}");
        }
        control("\\fi-360\\li720");
    }

    void writeRuns(const QTextBlock &block)
    {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            applyFormat(formatOf(format));
            if (format.isImageFormat()) {
                const QString text = fragment.text();
                for (QChar c : text) {
                    if (c.unicode() == QChar::ObjectReplacementCharacter)
                        writePicture(format.toImageFormat());
                    else
                        appendText(QStringView(&c, 1));
                }
                continue;
            }
            appendText(fragment.text());
        }
    }

    void applyFormat(const RunFormat &run)
    {
        if (run.font != m_current.font) {
            control("\\f");
            appendNumber(run.font);
        }
        if (run.halfPoints != m_current.halfPoints) {
            control("\\fs");
            appendNumber(run.halfPoints);
        }
        if (run.bold != m_current.bold)
            control(run.bold ? "\\b" : "\\b0");
        if (run.italic != m_current.italic)
            control(run.italic ? "\\i" : "\\i0");
        if (run.underline != m_current.underline)
            control(run.underline ? "\\ul" : "\\ulnone");
        if (run.strike != m_current.strike)
            control(run.strike ? "\\strike" : "\\strike0");
        if (run.color != m_current.color) {
            control("\\cf");
            appendNumber(run.color);
        }
        m_current = run;
    }

    // A picture read from RTF is written with the bytes, pixels and stated size it was read
    // with, whatever size it is shown at; any other picture as PNG of its image.
    void writePicture(const QTextImageFormat &format)
    {
        const QVariant data = format.property(picture::DataProperty);
        const auto kind = static_cast<picture::Kind>(format.intProperty(picture::KindProperty));
        if (data.userType() == QMetaType::QByteArray && (kind == picture::Kind::Png || kind == picture::Kind::Jpeg)) {
            const QSize pixels = format.property(picture::PixelsProperty).toSize();
            QSizeF goal = format.property(picture::GoalProperty).toSizeF();
            if (goal.isEmpty())
                goal = QSizeF(format.width(), format.height());
            writePict(kind == picture::Kind::Png ? "\\pngblip" : "\\jpegblip", data.toByteArray(), pixels, goal);
            return;
        }
        const QVariant resource = m_document.resource(QTextDocument::ImageResource, QUrl(format.name()));
        QImage image;
        if (resource.canConvert<QImage>())
            image = resource.value<QImage>();
        if (image.isNull() && resource.userType() == QMetaType::QByteArray)
            image.loadFromData(resource.toByteArray());
        if (image.isNull()) {
            appendText(u"?");   // a picture the document cannot give: keep its place
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const double width = format.width() > 0 ? format.width() : image.width();
        const double height = format.height() > 0 ? format.height() : image.height();
        writePict("\\pngblip", png, image.size(), QSizeF(width, height));
    }

    void writePict(const char *kind, const QByteArray &bytes, QSize pixels, QSizeF goal)
    {
        m_out.append("{\\pict");
        m_out.append(kind);
        m_out.append("\\picw");
        appendNumber(std::max(0, pixels.width()));
        m_out.append("\\pich");
        appendNumber(std::max(0, pixels.height()));
        m_out.append("\\picwgoal");
        appendNumber(twips(goal.width()));
        m_out.append("\\pichgoal");
        appendNumber(twips(goal.height()));
        m_out.append("\r\n");
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            m_out.append(kHex[b >> 4]);
            m_out.append(kHex[b & 15]);
            if (i % 64 == 63)
                m_out.append("\r\n");
        }
        m_out.append('}');
        m_delimit = false;
    }

    static int twips(double pixels)   // at 96 dpi
    {
        return static_cast<int>(std::lround(std::clamp(pixels, 0.0, 1e6) * 15));
    }

    void control(const char *word)
    {
        m_out.append(word);
        m_delimit = true;
    }

    void appendNumber(int n)
    {
        char buffer[16];
        int length = 0;
        unsigned value = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
        do {
            buffer[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (n < 0)
            m_out.append('-');
        while (length > 0)
            m_out.append(buffer[--length]);
        m_delimit = true;
    }

    void escapeByte(unsigned char b)
    {
        const char escape[4] = {'\\', '\'', kHex[b >> 4], kHex[b & 15]};
        m_out.append(escape, 4);
        m_delimit = false;
    }

    void literal(char c)
    {
        if (m_delimit) {
            m_out.append(' ');
            m_delimit = false;
        }
        m_out.append(c);
    }

    void appendText(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x20 && c < 0x7f) {
                if (c == '\\' || c == '{' || c == '}') {
                    m_out.append('\\');
                    m_out.append(static_cast<char>(c));
                    m_delimit = false;
                } else {
                    literal(static_cast<char>(c));
                }
                continue;
            }
            switch (c) {
            case u'\t': control("\\tab"); continue;
            case 0x2028:
            case u'\n':
            case u'\r':
            case 0x2029: control("\\line"); continue;
            case 0x00a0: m_out.append("\\~"); m_delimit = false; continue;
            case 0x00ad: m_out.append("\\-"); m_delimit = false; continue;
            case 0x2011: m_out.append("\\_"); m_delimit = false; continue;
            case QChar::ObjectReplacementCharacter: continue;   // an object without a picture
            default: break;
            }
            if (c < 0x20 || c == 0x7f)
                continue;   // other control characters carry nothing
            unsigned char bytes[2];
            const int count = QChar::isSurrogate(c) ? 0 : m_page->encodeUnit(c, bytes);
            if (count > 0) {
                for (int k = 0; k < count; ++k)
                    escapeByte(bytes[k]);
                continue;
            }
            if (QChar::isSurrogate(c)) {
                const bool paired = QChar::isHighSurrogate(c) && i + 1 < text.size()
                                    && QChar::isLowSurrogate(text[i + 1].unicode());
                if (!paired && !(QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()))) {
                    writeUnicode(0xfffd);   // a lone half of a pair
                    continue;
                }
            }
            writeUnicode(c);
        }
    }

    void writeUnicode(char16_t c)
    {
        m_out.append("\\u");
        appendNumber(static_cast<int16_t>(c));
        m_out.append('?');
        m_delimit = false;
    }

    const QTextDocument &m_document;
    const CodePage *m_page;
    const QFont m_default;
    QByteArray m_out;
    std::vector<Font> m_fonts;
    QHash<QString, int> m_fontIndex;
    std::vector<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    int m_defaultFont = 0;
    int m_symbolFont = -1;
    bool m_hasBullets = false;
    bool m_delimit = false;
    bool m_inRow = false;
    RunFormat m_current;
};

} // namespace

QByteArray WriteRtf(const QTextDocument &document)
{
    return Writer(document).write();
}

} // namespace platform
