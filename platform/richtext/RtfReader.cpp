#include "platform/richtext/Rtf.h"
#include "platform/richtext/RtfPicture.h"
#include "platform/text/ChineseFont.h"
#include "platform/text/Codepage.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace platform {

namespace {

constexpr int kMaxKeywordLength = 32;
constexpr int kMaxParameterDigits = 10;
constexpr int kBulletsPerList = 16;
constexpr double kMaxStatedSide = 10000;   // pixels; a stated size beyond is taken as this
constexpr int kUnsizedPicture = 32;        // pixels of a side nothing gives a size to
constexpr qint64 kLeastShownPixels = 32 * 32;

enum class Dest : quint8 {
    Body,
    Skip,
    FontTable,
    ColorTable,
    Pict,
    Pn,
    ListTable,
    ListOverrideTable,
};

enum class ListKind : quint8 { None, Bullet, Decimal };

struct CharProps
{
    int font = -1;
    int halfPoints = 0;   // 0: not given
    int color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    // Associated properties (\af \afs \ab \ai), in force for text after \dbch.
    bool dbch = false;
    int assocFont = -1;
    int assocHalfPoints = 0;
    qint8 assocBold = -1;
    qint8 assocItalic = -1;

    bool operator==(const CharProps &) const = default;

    // The properties the text takes: after \dbch the associated ones where they are given.
    CharProps effective() const
    {
        CharProps out = *this;
        if (dbch) {
            if (assocFont >= 0)
                out.font = assocFont;
            if (assocHalfPoints > 0)
                out.halfPoints = assocHalfPoints;
            if (assocBold >= 0)
                out.bold = assocBold != 0;
            if (assocItalic >= 0)
                out.italic = assocItalic != 0;
        }
        out.dbch = false;
        out.assocFont = -1;
        out.assocHalfPoints = 0;
        out.assocBold = out.assocItalic = -1;
        return out;
    }
};

struct ParaProps
{
    int align = 0;   // 0 left, 1 centre, 2 right, 3 justify
    ListKind list = ListKind::None;
    int ls = 0;      // word-processor list number (\lsN), 0 none
};

struct State
{
    CharProps chr;
    Dest dest = Dest::Body;
    Dest uprOuter = Dest::Body;   // the destination \ud returns to inside \upr
    bool inUpr = false;
    int uc = 1;
};

struct FontEntry
{
    QString name;
    int codePage = 0;   // 0: the document's
};

struct Picture
{
    QByteArray data;
    picture::Kind kind = picture::Kind::None;
    QSize pixels;
    QSizeF stated;       // the display size the RTF gives, in pixels
    QSize shown;
    QSize decodeSize;    // empty: a placeholder stands for it
};

struct Run
{
    QString text;
    CharProps props;
    bool picture = false;
    Picture pict;
};

class Reader
{
public:
    Reader(QByteArrayView input, QTextDocument *document, const RtfReadLimits &limits)
        : m_in(reinterpret_cast<const unsigned char *>(input.data())), m_size(input.size()),
          m_document(document), m_limits(limits), m_cursor(document)
    {
        m_stack.reserve(64);
    }

    RtfReadResult read()
    {
        RtfReadResult result;
        m_document->clear();
        qsizetype start = 0;
        while (start < m_size && isSpace(m_in[start]))
            ++start;
        if (!LooksLikeRtf(QByteArrayView(reinterpret_cast<const char *>(m_in + start), m_size - start)))
            return result;
        result.isRtf = true;
        m_pos = start;
        picture::SetPictures(m_document, {});
        m_cursor.beginEditBlock();
        parse();
        flushBytes();
        finishDocument();
        m_cursor.endEditBlock();
        picture::SetPictures(m_document, std::move(m_pending));
        result.truncated = m_truncated;
        result.unbalanced = m_unbalanced;
        result.limited = m_limited;
        result.reducedPictures = m_reducedPictures;
        result.placeholderPictures = m_placeholderPictures;
        return result;
    }

private:
    static bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static int hexValue(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    State &state() { return m_state; }

    void parse()
    {
        while (m_pos < m_size && !m_done) {
            const unsigned char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                closeGroup();
            } else if (c == '\\') {
                ++m_pos;
                controlToken();
            } else if (c == '\r' || c == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                textByte(c);
            }
        }
        if (!m_done && (m_depth > 0 || m_excessDepth > 0))
            m_truncated = true;
    }

    void openGroup()
    {
        flushBytes();
        m_ignorable = false;
        m_skip = 0;
        if (m_depth >= m_limits.maxDepth) {
            ++m_excessDepth;
            m_limited = true;
            return;
        }
        m_stack.push_back(m_state);
        ++m_depth;
    }

    void closeGroup()
    {
        flushBytes();
        m_ignorable = false;
        m_skip = 0;
        if (m_excessDepth > 0) {
            --m_excessDepth;
            return;
        }
        if (m_depth == 0) {
            m_unbalanced = true;
            return;
        }
        const State closing = m_state;
        m_state = m_stack.back();
        m_stack.pop_back();
        --m_depth;
        if (closing.dest == Dest::Pict && m_state.dest != Dest::Pict)
            finishPicture();
        if (closing.dest == Dest::FontTable && m_state.dest != Dest::FontTable)
            finishFontEntry();
        if (m_depth == 0) {
            // The document's group has ended; what follows is not part of it.
            qsizetype rest = m_pos;
            while (rest < m_size && (isSpace(m_in[rest]) || m_in[rest] == 0))
                ++rest;
            if (rest < m_size)
                m_unbalanced = true;
            m_done = true;
        }
    }

    // ---- tokens

    void controlToken()
    {
        if (m_pos >= m_size) {
            m_truncated = true;
            return;
        }
        const unsigned char c = m_in[m_pos];
        if (isLetter(c)) {
            controlWord();
            return;
        }
        ++m_pos;
        if (c == '\'') {
            int hi = m_pos < m_size ? hexValue(m_in[m_pos]) : -1;
            int lo = m_pos + 1 < m_size ? hexValue(m_in[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0) {
                if (hi >= 0)
                    ++m_pos;
                return;   // a broken escape carries no byte
            }
            m_pos += 2;
            textByte(static_cast<unsigned char>(hi * 16 + lo), true);
            return;
        }
        if (c == '*') {
            flushBytes();
            m_ignorable = true;
            return;
        }
        if (c == '\r' || c == '\n') {
            symbol("par");
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}': textByte(c, true); return;
        case '~': symbolText(u'\u00a0'); return;
        case '-': symbolText(u'\u00ad'); return;
        case '_': symbolText(u'\u2011'); return;
        case '|':
        case ':': skipOne(); return;   // index and formula symbols carry no text
        case '\t': symbol("tab"); return;
        default: skipOne(); return;
        }
    }

    void controlWord()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_size && isLetter(m_in[m_pos]))
            ++m_pos;
        const qsizetype length = m_pos - start;
        bool hasParam = false;
        bool negative = false;
        qint64 value = 0;
        if (m_pos < m_size && m_in[m_pos] == '-' && m_pos + 1 < m_size && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_size && isDigit(m_in[m_pos])) {
            hasParam = true;
            if (digits < kMaxParameterDigits)
                value = value * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
        }
        if (m_pos < m_size && m_in[m_pos] == ' ')
            ++m_pos;   // the delimiter belongs to the word
        if (negative)
            value = -value;
        const int param = static_cast<int>(std::clamp<qint64>(value, -2147483647, 2147483647));
        if (length > kMaxKeywordLength) {
            m_ignorable = false;
            skipOne();
            return;
        }
        const QByteArrayView word(reinterpret_cast<const char *>(m_in + start), length);
        if (word == "bin") {
            binary(hasParam ? param : 0);
            return;
        }
        flushBytes();
        handleWord(word, hasParam, param);
    }

    // A control word or symbol inside a \u fallback counts as one fallback character.
    bool consumeFallback()
    {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        return false;
    }

    void skipOne() { consumeFallback(); }

    void symbol(const char *word)
    {
        flushBytes();
        handleWord(QByteArrayView(word), false, 0);
    }

    void symbolText(char16_t c)
    {
        flushBytes();
        if (m_excessDepth > 0)
            return;
        if (consumeFallback())
            return;
        if (m_state.dest == Dest::Body && !m_state.chr.hidden)
            appendBody(QStringView(&c, 1));
        else if (m_state.dest == Dest::FontTable)
            m_fontName += QChar(c);
    }

    void binary(int count)
    {
        flushBytes();
        const qsizetype n = std::clamp<qsizetype>(count, 0, m_size - m_pos);
        if (count > n)
            m_truncated = true;
        if (m_state.dest == Dest::Pict && m_excessDepth == 0) {
            if (m_pictData.size() + n <= m_limits.maxPictureBytes)
                m_pictData.append(reinterpret_cast<const char *>(m_in + m_pos), n);
            else
                m_limited = true;
            m_pictBinary = true;
        }
        m_pos += n;
        consumeFallback();
    }

    void textByte(unsigned char c, bool escaped = false)
    {
        m_ignorable = false;
        if (m_excessDepth > 0)
            return;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        switch (m_state.dest) {
        case Dest::Body:
            if (m_state.chr.hidden)
                return;
            if (!escaped && c == '\t') {
                flushBytes();
                appendBody(u"\t");
                return;
            }
            if (!escaped && c < 0x20)
                return;
            pushByte(c);
            return;
        case Dest::FontTable:
            if (c == ';') {
                flushBytes();
                finishFontEntry();
                return;
            }
            if (c < 0x20)
                return;
            pushByte(c);
            return;
        case Dest::ColorTable:
            if (c == ';') {
                m_colors.push_back(m_colorSet ? qRgb(m_red, m_green, m_blue) : QColor().rgb());
                m_colorDefined.push_back(m_colorSet);
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
            }
            return;
        case Dest::Pict:
            if (!escaped) {
                const int v = hexValue(c);
                if (v < 0)
                    return;
                if (m_pictNibble < 0) {
                    m_pictNibble = v;
                } else {
                    if (m_pictData.size() < m_limits.maxPictureBytes)
                        m_pictData.append(static_cast<char>(m_pictNibble * 16 + v));
                    else
                        m_limited = true;
                    m_pictNibble = -1;
                }
            }
            return;
        default: return;
        }
    }

    // Bytes are gathered and decoded together, so that a lead byte and its trail byte that
    // arrive as two escapes (or with a line break between them) form one character.
    void pushByte(unsigned char c)
    {
        const int codePage = currentCodePage();
        if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
            flushBytes();
        m_bytesCodePage = codePage;
        m_bytes.append(static_cast<char>(c));
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        bool ascii = true;
        for (char b : std::as_const(m_bytes)) {
            if (static_cast<unsigned char>(b) >= 0x80) {
                ascii = false;
                break;
            }
        }
        const QString text = ascii ? QString::fromLatin1(m_bytes) : DecodeCodePage(m_bytes, m_bytesCodePage);
        m_bytes.clear();
        if (m_state.dest == Dest::FontTable)
            m_fontName += text;
        else if (m_state.dest == Dest::Body)
            appendBody(text);
    }

    int currentCodePage() const
    {
        if (m_state.dest == Dest::FontTable) {
            if (m_fontCodePage != 0)
                return m_fontCodePage;
        } else {
            const CharProps chr = m_state.chr.effective();
            const int font = chr.font >= 0 ? chr.font : m_defaultFont;
            const auto it = m_fonts.constFind(font);
            if (it != m_fonts.constEnd() && it->codePage != 0)
                return it->codePage;
        }
        return m_documentCodePage;
    }

    void unicode(int value)
    {
        flushBytes();
        if (value < 0)
            value += 65536;
        if (m_state.dest == Dest::Body || m_state.dest == Dest::FontTable) {
            const char16_t c = value < 0 || value > 0xfffd ? char16_t(0xfffd) : static_cast<char16_t>(value);
            if (m_state.dest == Dest::FontTable) {
                if (c >= 0x20)
                    m_fontName += QChar(c);
            } else if (!m_state.chr.hidden) {
                appendBody(QStringView(&c, 1));
            }
        }
        m_skip = std::max(0, m_state.uc);
    }

    // ---- control words

    void handleWord(QByteArrayView word, bool hasParam, int param)
    {
        const bool ignorable = m_ignorable;
        m_ignorable = false;

        if (m_excessDepth > 0)
            return;   // groups beyond the depth bound are skipped whole
        if (word == "u") {
            unicode(param);   // a \u ends the fallback of the one before it
            return;
        }
        if (consumeFallback())
            return;
        if (ignorable && word == "ud" && m_state.inUpr) {
            m_state.dest = m_state.uprOuter;   // the Unicode half of \upr
            m_state.inUpr = false;
            return;
        }

        // Destinations
        if (Dest d; destinationOf(word, d)) {
            startDestination(word, d);
            return;
        }
        if (ignorable) {
            if (word == "shppict")
                return;   // a container of the picture itself
            m_state.dest = Dest::Skip;   // an unknown ignorable destination
            return;
        }

        switch (m_state.dest) {
        case Dest::Body: bodyWord(word, hasParam, param); return;
        case Dest::FontTable: fontWord(word, hasParam, param); return;
        case Dest::ColorTable: colorWord(word, param); return;
        case Dest::Pict: pictWord(word, hasParam, param); return;
        case Dest::Pn: pnWord(word); return;
        case Dest::ListTable: listWord(word, hasParam, param); return;
        case Dest::ListOverrideTable: overrideWord(word, param); return;
        case Dest::Skip: return;
        }
    }

    bool destinationOf(QByteArrayView word, Dest &dest) const
    {
        static const QHash<QByteArray, Dest> table = {
            {"fonttbl", Dest::FontTable},
            {"colortbl", Dest::ColorTable},
            {"pict", Dest::Pict},
            {"pn", Dest::Pn},
            {"listtable", Dest::ListTable},
            {"listoverridetable", Dest::ListOverrideTable},
            {"fldrslt", Dest::Body},
            {"result", Dest::Body},
            {"stylesheet", Dest::Skip},
            {"info", Dest::Skip},
            {"pntext", Dest::Skip},
            {"listtext", Dest::Skip},
            {"pntxta", Dest::Skip},
            {"pntxtb", Dest::Skip},
            {"fldinst", Dest::Skip},
            {"header", Dest::Skip},
            {"headerl", Dest::Skip},
            {"headerr", Dest::Skip},
            {"headerf", Dest::Skip},
            {"footer", Dest::Skip},
            {"footerl", Dest::Skip},
            {"footerr", Dest::Skip},
            {"footerf", Dest::Skip},
            {"footnote", Dest::Skip},
            {"annotation", Dest::Skip},
            {"nonshppict", Dest::Skip},
            {"objdata", Dest::Skip},
            {"objclass", Dest::Skip},
            {"xe", Dest::Skip},
            {"tc", Dest::Skip},
            {"txe", Dest::Skip},
            {"filetbl", Dest::Skip},
            {"revtbl", Dest::Skip},
            {"rsidtbl", Dest::Skip},
            {"generator", Dest::Skip},
            {"template", Dest::Skip},
            {"bkmkstart", Dest::Skip},
            {"bkmkend", Dest::Skip},
            {"datafield", Dest::Skip},
            {"themedata", Dest::Skip},
            {"colorschememapping", Dest::Skip},
            {"latentstyles", Dest::Skip},
            {"xmlnstbl", Dest::Skip},
            {"pgdsctbl", Dest::Skip},
            {"mmathPr", Dest::Skip},
            {"sp", Dest::Skip},
            {"do", Dest::Skip},
            {"author", Dest::Skip},
            {"operator", Dest::Skip},
            {"title", Dest::Skip},
            {"subject", Dest::Skip},
            {"keywords", Dest::Skip},
            {"comment", Dest::Skip},
            {"doccomm", Dest::Skip},
        };
        if (m_state.dest == Dest::Skip) {
            dest = Dest::Skip;
            return true;   // everything inside a skipped group stays skipped
        }
        if (word == "upr")
            return false;
        const auto it = table.constFind(QByteArray::fromRawData(word.data(), word.size()));
        if (it == table.constEnd())
            return false;
        dest = *it;
        // The result of a field or an object stays where its group is.
        if ((word == "fldrslt" || word == "result") && m_state.dest != Dest::Body)
            dest = m_state.dest;
        // Picture and list markers that the body does not read are skipped with their groups.
        if (dest == Dest::Pict && m_state.dest != Dest::Body)
            dest = Dest::Skip;
        return true;
    }

    void startDestination(QByteArrayView word, Dest dest)
    {
        if (dest == Dest::FontTable && m_state.dest != Dest::FontTable) {
            m_fontNumber = -1;
            m_fontName.clear();
            m_fontCodePage = 0;
        }
        if (dest == Dest::Pict && m_state.dest != Dest::Pict) {
            m_pictData.clear();
            m_pictNibble = -1;
            m_pictKind = 0;
            m_pictW = m_pictH = m_pictGoalW = m_pictGoalH = 0;
            m_pictScaleX = m_pictScaleY = 100;
            m_pictBinary = false;
        }
        if (dest == Dest::Pn && m_state.dest == Dest::Body)
            m_para.list = ListKind::Decimal;   // refined by the level words inside
        m_state.dest = dest;
    }

    void bodyWord(QByteArrayView w, bool hasParam, int param)
    {
        CharProps &chr = m_state.chr;
        const bool on = !hasParam || param != 0;
        if (w == "par" || w == "sect" || w == "page" || w == "row") {
            endParagraph();
        } else if (w == "line") {
            appendBody(u"\u2028");
        } else if (w == "tab" || w == "cell" || w == "nestcell") {
            appendBody(u"\t");
        } else if (w == "pard") {
            m_para = ParaProps{};
        } else if (w == "plain") {
            const int uc = m_state.uc;
            chr = CharProps{};
            m_state.uc = uc;
        } else if (w == "f") {
            chr.font = param;
        } else if (w == "fs") {
            chr.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : 0;
        } else if (w == "b") {
            chr.bold = on;
        } else if (w == "i") {
            chr.italic = on;
        } else if (w == "ul" || w == "uld" || w == "uldash" || w == "uldashd" || w == "uldashdd" || w == "uldb"
                   || w == "ulth" || w == "ulw" || w == "ulwave" || w == "ulhwave" || w == "ululdbwave") {
            chr.underline = on;
        } else if (w == "ulnone") {
            chr.underline = false;
        } else if (w == "strike" || w == "striked") {
            chr.strike = on;
        } else if (w == "dbch") {
            chr.dbch = true;
        } else if (w == "loch" || w == "hich") {
            chr.dbch = false;
        } else if (w == "af") {
            chr.assocFont = param;
        } else if (w == "afs") {
            chr.assocHalfPoints = hasParam && param > 0 ? std::min(param, 3276) : 0;
        } else if (w == "ab") {
            chr.assocBold = on ? 1 : 0;
        } else if (w == "ai") {
            chr.assocItalic = on ? 1 : 0;
        } else if (w == "v") {
            chr.hidden = on;
        } else if (w == "cf") {
            chr.color = std::max(0, param);
        } else if (w == "uc") {
            m_state.uc = std::clamp(param, 0, 16);
        } else if (w == "ql") {
            m_para.align = 0;
        } else if (w == "qc") {
            m_para.align = 1;
        } else if (w == "qr") {
            m_para.align = 2;
        } else if (w == "qj" || w == "qd") {
            m_para.align = 3;
        } else if (w == "ls") {
            m_para.ls = param;
        } else if (w == "pnlvlblt") {
            m_para.list = ListKind::Bullet;
        } else if (w == "ansicpg") {
            if (IsCodePageSupported(param))
                m_documentCodePage = param;
        } else if (w == "ansi") {
            m_documentCodePage = 1252;
        } else if (w == "mac") {
            m_documentCodePage = 1252;
        } else if (w == "pc") {
            m_documentCodePage = 437;
        } else if (w == "pca") {
            m_documentCodePage = 850;
        } else if (w == "deff") {
            m_defaultFont = param;
        } else if (w == "emdash") {
            appendBody(u"\u2014");
        } else if (w == "endash") {
            appendBody(u"\u2013");
        } else if (w == "emspace") {
            appendBody(u"\u2003");
        } else if (w == "enspace") {
            appendBody(u"\u2002");
        } else if (w == "qmspace") {
            appendBody(u"\u2005");
        } else if (w == "bullet") {
            appendBody(u"\u2022");
        } else if (w == "lquote") {
            appendBody(u"\u2018");
        } else if (w == "rquote") {
            appendBody(u"\u2019");
        } else if (w == "ldblquote") {
            appendBody(u"\u201c");
        } else if (w == "rdblquote") {
            appendBody(u"\u201d");
        } else if (w == "upr") {
            m_state.uprOuter = m_state.dest;
            m_state.inUpr = true;
            m_state.dest = Dest::Skip;
        }
    }

    void fontWord(QByteArrayView w, bool hasParam, int param)
    {
        if (w == "f") {
            if (m_fontNumber >= 0 && !m_fontName.isEmpty())
                finishFontEntry();
            m_fontNumber = param;
            m_fontName.clear();
            m_fontCodePage = 0;
        } else if (w == "fcharset") {
            if (m_fontCodePage == 0 || !m_fontHasCpg)
                m_fontCodePage = CodePageOfCharset(param);
        } else if (w == "cpg") {
            if (IsCodePageSupported(param)) {
                m_fontCodePage = param;
                m_fontHasCpg = true;
            }
        } else if (w == "u") {
            unicode(param);
        }
    }

    void finishFontEntry()
    {
        flushBytes();
        if (m_fontNumber < 0)
            return;
        FontEntry entry;
        entry.name = sanitized(m_fontName).remove(QChar(0x2028)).trimmed();
        entry.codePage = m_fontCodePage;
        if (!m_fonts.contains(m_fontNumber))   // the first of two entries with one number counts
            m_fonts.insert(m_fontNumber, entry);
        m_fontNumber = -1;
        m_fontName.clear();
        m_fontCodePage = 0;
        m_fontHasCpg = false;
    }

    void colorWord(QByteArrayView w, int param)
    {
        const int v = std::clamp(param, 0, 255);
        if (w == "red") {
            m_red = v;
            m_colorSet = true;
        } else if (w == "green") {
            m_green = v;
            m_colorSet = true;
        } else if (w == "blue") {
            m_blue = v;
            m_colorSet = true;
        }
    }

    void pictWord(QByteArrayView w, bool hasParam, int param)
    {
        if (w == "pngblip")
            m_pictKind = 1;
        else if (w == "jpegblip")
            m_pictKind = 2;
        else if (w == "picw")
            m_pictW = param;
        else if (w == "pich")
            m_pictH = param;
        else if (w == "picwgoal")
            m_pictGoalW = param;
        else if (w == "pichgoal")
            m_pictGoalH = param;
        else if (w == "picscalex" && hasParam)
            m_pictScaleX = param;
        else if (w == "picscaley" && hasParam)
            m_pictScaleY = param;
    }

    void pnWord(QByteArrayView w)
    {
        if (w == "pnlvlblt")
            m_para.list = ListKind::Bullet;
        else if (w == "pnlvlbody" || w == "pnlvlcont" || w == "pndec" || w == "pnucltr" || w == "pnlcltr"
                 || w == "pnucrm" || w == "pnlcrm")
            m_para.list = m_para.list == ListKind::Bullet && w.startsWith("pnlvl") ? ListKind::Bullet : ListKind::Decimal;
    }

    struct ListDef
    {
        int id = 0;
        int levels = 0;
        int nfc = -1;
    };

    void listWord(QByteArrayView w, bool hasParam, int param)
    {
        if (w == "list") {
            m_lists.push_back({});
        } else if (m_lists.empty()) {
            return;
        } else if (w == "listlevel") {
            ++m_lists.back().levels;
        } else if ((w == "levelnfc" || w == "levelnfcn") && m_lists.back().levels == 1 && hasParam) {
            m_lists.back().nfc = param;
        } else if (w == "listid") {
            m_lists.back().id = param;
        }
    }

    void overrideWord(QByteArrayView w, int param)
    {
        if (w == "listoverride")
            m_overrides.push_back({0, 0});
        else if (m_overrides.empty())
            return;
        else if (w == "listid")
            m_overrides.back().first = param;
        else if (w == "ls")
            m_overrides.back().second = param;
    }

    ListKind kindOfWordList(int ls) const
    {
        int listId = 0;
        bool found = false;
        for (const auto &[id, number] : m_overrides) {
            if (number == ls) {
                listId = id;
                found = true;
                break;
            }
        }
        if (found) {
            for (const ListDef &def : m_lists) {
                if (def.id == listId) {
                    if (def.nfc == 255)
                        return ListKind::None;
                    return def.nfc == 23 || def.nfc < 0 ? ListKind::Bullet : ListKind::Decimal;
                }
            }
        }
        return ListKind::Bullet;
    }

    // ---- pictures

    // A picture keeps its bytes and stated size for writing; it is shown at most
    // maxPictureSide on its longer side and within what is left of maxPicturePixels (the aspect
    // kept), and decoded at that size (never more than its pixels) when it is first drawn. Data
    // that cannot be decoded, or past maxPictureWork, is shown as a placeholder of that size.
    void finishPicture()
    {
        if (m_pictKind == 0 || m_pictData.isEmpty() || m_pictures >= m_limits.maxPictures) {
            if (m_pictures >= m_limits.maxPictures)
                m_limited = true;
            return;
        }
        ++m_pictures;
        Picture pict;
        pict.data = std::move(m_pictData);
        m_pictData = QByteArray();
        pict.kind = m_pictKind == 1 ? picture::Kind::Png : picture::Kind::Jpeg;
        const picture::Header header = picture::ReadHeader(pict.data, pict.kind);
        pict.pixels = header.valid ? header.size : QSize(std::max(0, m_pictW), std::max(0, m_pictH));

        // The stated size: twips of \picwgoal, else the pixels, times \picscalex; an absurd
        // one is brought back to kMaxStatedSide on its longer side, the aspect kept.
        auto statedSide = [](int goal, int pixels, int scale) {
            const double side = goal > 0 ? goal / 15.0 : pixels > 0 ? pixels : kUnsizedPicture;
            return side * std::clamp(scale, 1, 1000) / 100.0;
        };
        double w = statedSide(m_pictGoalW, pict.pixels.width(), m_pictScaleX);
        double h = statedSide(m_pictGoalH, pict.pixels.height(), m_pictScaleY);
        if (std::max(w, h) > kMaxStatedSide) {
            const double s = kMaxStatedSide / std::max(w, h);
            w *= s;
            h *= s;
        }
        pict.stated = QSizeF(std::max(1.0, w), std::max(1.0, h));

        w = pict.stated.width();
        h = pict.stated.height();
        const double side = std::max(1, m_limits.maxPictureSide);
        if (std::max(w, h) > side) {
            const double s = side / std::max(w, h);
            w *= s;
            h *= s;
        }
        const qint64 left = std::max<qint64>(0, m_limits.maxPicturePixels - m_shownPixels);
        const double area = w * h;
        const double allowed = std::max<double>(left, std::min(area, double(kLeastShownPixels)));
        if (area > allowed) {
            const double s = std::sqrt(allowed / area);
            w *= s;
            h *= s;
        }
        pict.shown = QSize(std::max(1, static_cast<int>(std::lround(w))), std::max(1, static_cast<int>(std::lround(h))));
        m_shownPixels += qint64(pict.shown.width()) * pict.shown.height();
        if (pict.shown.width() < std::lround(pict.stated.width()) || pict.shown.height() < std::lround(pict.stated.height()))
            ++m_reducedPictures;

        if (header.valid && header.work >= 0 && m_decodeWork + header.work <= m_limits.maxPictureWork) {
            m_decodeWork += header.work;
            pict.decodeSize = pict.shown.boundedTo(header.size);
        } else {
            ++m_placeholderPictures;
        }

        Run run;
        run.picture = true;
        run.props = m_state.chr.effective();
        run.pict = std::move(pict);
        m_runs.push_back(std::move(run));
        m_paragraphHasContent = true;
    }

    // ---- building the document

    void appendBody(QStringView text)
    {
        if (text.isEmpty())
            return;
        if (m_textLength + text.size() > m_limits.maxTextLength) {
            m_limited = true;
            m_done = true;
            text = text.left(std::max<qsizetype>(0, m_limits.maxTextLength - m_textLength));
            if (text.isEmpty())
                return;
        }
        m_textLength += text.size();
        m_paragraphHasContent = true;
        const CharProps props = m_state.chr.effective();
        if (!m_runs.empty() && !m_runs.back().picture && m_runs.back().props == props) {
            m_runs.back().text += text;
        } else {
            Run run;
            run.text = text.toString();
            run.props = props;
            m_runs.push_back(std::move(run));
        }
    }

    QTextCharFormat formatOf(const CharProps &props)
    {
        if (m_formatCacheValid && props == m_formatCacheKey)
            return m_formatCache;
        QTextCharFormat format;
        const int fontNumber = props.font >= 0 ? props.font : m_defaultFont;
        const auto it = m_fonts.constFind(fontNumber);
        if (it != m_fonts.constEnd() && !it->name.isEmpty())
            format.setFontFamilies(QStringList{it->name} + SimplifiedChineseFamilies());
        if (props.halfPoints > 0)
            format.setFontPointSize(props.halfPoints / 2.0);
        format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(props.italic);
        format.setFontUnderline(props.underline);
        format.setFontStrikeOut(props.strike);
        if (props.color > 0 && props.color < static_cast<int>(m_colors.size()) && m_colorDefined[props.color])
            format.setForeground(QColor::fromRgb(m_colors[props.color]));
        m_formatCacheKey = props;
        m_formatCache = format;
        m_formatCacheValid = true;
        return format;
    }

    void endParagraph()
    {
        commitParagraph();
        m_paragraphHasContent = false;
    }

    void commitParagraph()
    {
        ListKind kind = m_para.list;
        if (kind == ListKind::None && m_para.ls > 0)
            kind = kindOfWordList(m_para.ls);
        if (m_paragraphs >= std::max(1, m_limits.maxParagraphs)
            || (kind != ListKind::None && m_listItems >= m_limits.maxListItems)) {
            m_limited = true;
            m_done = true;
            m_runs.clear();
            return;
        }
        QTextBlockFormat block;
        switch (m_para.align) {
        case 1: block.setAlignment(Qt::AlignHCenter); break;
        case 2: block.setAlignment(Qt::AlignRight); break;
        case 3: block.setAlignment(Qt::AlignJustify); break;
        default: block.setAlignment(Qt::AlignLeft); break;
        }
        // Qt revisits every item of a list when one joins it, so one long list costs the square
        // of its length. Bullets look the same in any grouping: they go into lists of at most
        // kBulletsPerList items. Numbered items stay in one list, which numbers them.
        const bool joinsList = kind != ListKind::None && m_list && m_listKind == kind
                               && (kind != ListKind::Bullet || m_list->count() < kBulletsPerList);
        if (joinsList)
            block.setObjectIndex(m_list->objectIndex());
        const QTextCharFormat blockChar = formatOf(m_runs.empty() ? m_state.chr.effective() : m_runs.front().props);
        if (m_paragraphs == 0) {
            m_cursor.setBlockFormat(block);
            m_cursor.setBlockCharFormat(blockChar);
        } else {
            m_cursor.insertBlock(block, blockChar);
        }
        ++m_paragraphs;
        for (Run &run : m_runs) {
            if (run.picture) {
                const Picture &pict = run.pict;
                // Names differ between documents, so that a picture pasted from another
                // document is not taken for one of this document's.
                static std::atomic<quint64> serial{0};
                const QString name = QStringLiteral("rtfimage://%1").arg(++serial);
                QTextImageFormat image;
                image.merge(formatOf(run.props));
                image.setName(name);
                image.setWidth(pict.shown.width());
                image.setHeight(pict.shown.height());
                image.setProperty(picture::DataProperty, pict.data);
                image.setProperty(picture::KindProperty, static_cast<int>(pict.kind));
                image.setProperty(picture::PixelsProperty, pict.pixels);
                image.setProperty(picture::GoalProperty, pict.stated);
                m_cursor.insertImage(image);
                m_pending.push_back({QUrl(name), pict.data, pict.kind, pict.decodeSize, pict.shown});
            } else {
                m_cursor.insertText(sanitized(run.text), formatOf(run.props));
            }
        }
        m_runs.clear();

        if (kind == ListKind::None) {
            m_list = nullptr;
            return;
        }
        ++m_listItems;
        if (!joinsList) {
            QTextListFormat format;
            format.setStyle(kind == ListKind::Bullet ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
            m_list = m_cursor.createList(format);
            m_listKind = kind;
        }
    }

    // Text as a paragraph holds it: a lone half of a surrogate pair becomes the replacement
    // character, line and paragraph separators a line break, other control characters and
    // object markers without their object are dropped.
    static QString sanitized(const QString &text)
    {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out.append(text[i]);
                out.append(text[++i]);
                continue;
            }
            if (QChar::isSurrogate(c))
                out.append(QChar(0xfffd));
            else if (c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028)
                out.append(QChar(0x2028));
            else if ((c < 0x20 && c != u'\t') || c == 0x7f || c == QChar::ObjectReplacementCharacter)
                continue;
            else
                out.append(QChar(c));
        }
        return out;
    }

    void finishDocument()
    {
        if (m_paragraphHasContent || !m_runs.empty() || m_paragraphs == 0)
            commitParagraph();
    }

    const unsigned char *m_in;
    qsizetype m_size;
    qsizetype m_pos = 0;
    QTextDocument *m_document;
    RtfReadLimits m_limits;
    QTextCursor m_cursor;

    State m_state;
    std::vector<State> m_stack;
    int m_depth = 0;
    int m_excessDepth = 0;
    bool m_ignorable = false;
    int m_skip = 0;
    bool m_done = false;
    bool m_truncated = false;
    bool m_unbalanced = false;
    bool m_limited = false;

    int m_documentCodePage = kCodePageChinese;
    int m_defaultFont = 0;
    QHash<int, FontEntry> m_fonts;
    int m_fontNumber = -1;
    QString m_fontName;
    int m_fontCodePage = 0;
    bool m_fontHasCpg = false;

    std::vector<QRgb> m_colors;
    std::vector<bool> m_colorDefined;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    QByteArray m_bytes;
    int m_bytesCodePage = 0;

    QByteArray m_pictData;
    int m_pictNibble = -1;
    int m_pictKind = 0;
    int m_pictW = 0, m_pictH = 0, m_pictGoalW = 0, m_pictGoalH = 0;
    int m_pictScaleX = 100, m_pictScaleY = 100;
    bool m_pictBinary = false;
    int m_pictures = 0;
    qint64 m_shownPixels = 0;
    qint64 m_decodeWork = 0;
    int m_reducedPictures = 0;
    int m_placeholderPictures = 0;
    std::vector<picture::Pending> m_pending;

    std::vector<ListDef> m_lists;
    std::vector<std::pair<int, int>> m_overrides;   // list id, \ls number

    ParaProps m_para;
    std::vector<Run> m_runs;
    bool m_paragraphHasContent = false;
    int m_paragraphs = 0;
    int m_listItems = 0;
    qsizetype m_textLength = 0;
    QTextList *m_list = nullptr;
    ListKind m_listKind = ListKind::None;

    CharProps m_formatCacheKey;
    QTextCharFormat m_formatCache;
    bool m_formatCacheValid = false;
};

} // namespace

bool LooksLikeRtf(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return text.sliced(i).startsWith("{\\rtf");
}

bool LooksLikeRtf(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    return text.sliced(i).startsWith(u"{\\rtf");
}

RtfReadResult ReadRtf(QByteArrayView rtf, QTextDocument *document, const RtfReadLimits &limits)
{
    if (!document)
        return {};
    try {
        return Reader(rtf, document, limits).read();
    } catch (...) {
        // Only allocation failures can get here; what was read so far stays.
        RtfReadResult result;
        result.isRtf = true;
        result.limited = true;
        return result;
    }
}

QByteArray RtfBytesOfText(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return EncodeCodePage(text, kCodePageChinese);
    }
    return text.toLatin1();
}

} // namespace platform
