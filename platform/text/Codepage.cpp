/*
 * Converts between UTF-16 text and legacy code pages, and measures text in GB18030 bytes.
 * CodePage::find builds a page's lookup tables with iconv on first use and shares them from then
 * on; decode and encode work from these tables and call iconv again only for GB18030 sequences the
 * tables do not cover. The free functions handle UTF-8 through Qt and fall back to code page 1252
 * for an unsupported number. The length functions at the end use the GB18030 page's encoding
 * table.
 */
#include "platform/text/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <mutex>

namespace platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The iconv names of the supported code pages (glibc's tables).
const char *iconvName(int codePage)
{
    switch (codePage) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case kCodePageGb18030: return "GB18030";
    default: return nullptr;
    }
}

// The position here is also the slot in find's arrays. A number added here needs a case in
// iconvName too, since build passes that name to iconv_open.
constexpr std::array<int, 17> kSupported = {437, 850, 874, 932, 936, 949, 950, 1250, 1251, 1252,
                                            1253, 1254, 1255, 1256, 1257, 1258, kCodePageGb18030};

// Owns one iconv descriptor. A descriptor carries conversion state and must not be used by two
// threads at once, so build, decode and encode each create their own.
class Iconv
{
public:
    Iconv(const char *to, const char *from) : m_handle(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_handle);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; false when any of it fails to convert.
    bool convert(const char *in, size_t inLength, char *out, size_t outCapacity, size_t *outLength)
    {
        // Returns the descriptor to its initial state, so a conversion that failed halfway cannot
        // affect this one.
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        char *src = const_cast<char *>(in);
        char *dst = out;
        size_t left = inLength;
        size_t room = outCapacity;
        if (iconv(m_handle, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0)
            return false;
        // Some converters hold back a character that might combine with the next one; this call
        // writes it out. Without it the output could be short.
        if (iconv(m_handle, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1))
            return false;
        *outLength = outCapacity - room;
        return true;
    }

    // Bytes that decode to exactly one UTF-16 unit: that unit, else 0.
    char16_t decodeOne(const unsigned char *bytes, size_t length)
    {
        // The target is UTF-16LE, low byte first: output 2D 4E gives 0x2D | 0x4E << 8 = 0x4E2D.
        // Input that yields two units produces 4 bytes and is refused.
        char out[16];
        size_t produced = 0;
        if (!convert(reinterpret_cast<const char *>(bytes), length, out, sizeof out, &produced) || produced != 2)
            return 0;
        return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    }

private:
    iconv_t m_handle;
};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Reads one code point at text[i], advancing i; a lone surrogate reads as U+FFFD.
char32_t nextCodePoint(QStringView text, qsizetype &i)
{
    // i must be inside the text. D83D DE00 reads as U+1F600 and moves i by two; any other unit
    // moves it by one.
    const char16_t c = text[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(c) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
        return QChar::surrogateToUcs4(c, text[i++].unicode());
    if (isSurrogate(c))
        return kReplacement;
    return c;
}

} // namespace

CodePage::CodePage(int number) : m_number(number) {}

CodePage::~CodePage() = default;

// Returns null for a number not in kSupported. Otherwise the pointer stays valid until the process
// ends, so callers may keep it, and threads can share the page.
const CodePage *CodePage::find(int codePage)
{
    const auto it = std::find(kSupported.begin(), kSupported.end(), codePage);
    if (it == kSupported.end())
        return nullptr;
    const size_t slot = static_cast<size_t>(it - kSupported.begin());
    // One flag per page, so building one does not hold up threads that need another.
    static std::array<std::once_flag, kSupported.size()> once;
    static std::array<std::atomic<CodePage *>, kSupported.size()> pages{};
    std::call_once(once[slot], [&] {
        auto *page = new CodePage(codePage);   // kept for the life of the process
        page->build();
        pages[slot].store(page, std::memory_order_release);
    });
    return pages[slot].load(std::memory_order_acquire);
}

void CodePage::build()
{
    // Indexed by UTF-16 unit; 0 means no encoding. Values below 0x100 are one byte, larger ones
    // lead << 8 | trail.
    m_encode = std::make_unique<quint16[]>(0x10000);
    std::fill(std::begin(m_single), std::end(m_single), kReplacement);
    const bool gbOnly = m_number == kCodePageGb18030;
    m_gb18030 = gbOnly || m_number == kCodePageChinese;

    Iconv own("UTF-16LE", iconvName(m_number));
    // Without a converter each entry of m_single stays U+FFFD and nothing is entered in m_encode.
    if (!own.valid())
        return;

    for (int b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        // Zero is set apart because decodeOne returns 0 for a failure.
        const char16_t unit = b == 0 ? 0 : own.decodeOne(&byte, 1);
        if (b != 0 && unit == 0)
            continue;
        m_single[b] = unit;
        // When two bytes decode to the same character, the lower one is used for encoding.
        if (b != 0 && m_encode[unit] == 0)
            m_encode[unit] = static_cast<quint16>(b);
    }

    // Double-byte table: every lead byte 0x81..0xFE with every trail byte 0x40..0xFE.
    auto fillDouble = [&](Iconv &conv, bool encodeToo) {
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                const char16_t unit = conv.decodeOne(pair, 2);
                if (unit == 0 || isSurrogate(unit))
                    continue;
                if (!m_double)
                    m_double = std::make_unique<char16_t[]>(128 * 256);
                // Rows start at lead 0x80. For D6 D0 the index is (0xD6 - 0x80) * 256 + 0xD0 =
                // 22224; the highest, for FE FE, is 32510 and fits the 32768 entries.
                char16_t &slot = m_double[(lead - 0x80) * 256 + trail];
                // A filled slot is kept, so the second pass for code page 936 only adds pairs the
                // first one left open.
                if (slot != 0)
                    continue;
                slot = unit;
                m_lead[lead] = true;
                // Single bytes were entered earlier and keep priority. D6 D0 is stored as 0xD6D0.
                if (encodeToo && m_encode[unit] == 0)
                    m_encode[unit] = static_cast<quint16>((lead << 8) | trail);
            }
        }
    };
    const bool doubleByte = m_number == 932 || m_number == 936 || m_number == 949 || m_number == 950 || gbOnly;
    if (doubleByte)
        fillDouble(own, true);
    if (m_number == kCodePageChinese) {
        // The GB18030 double-byte characters that the code page 936 table lacks still read.
        Iconv gb("UTF-16LE", "GB18030");
        if (gb.valid())
            fillDouble(gb, false);
    }
    // Runs after both passes, because until then 0 marks a free slot.
    if (m_double) {
        m_multiByte = true;
        for (int i = 0; i < 128 * 256; ++i) {
            if (m_double[i] == 0)
                m_double[i] = kReplacement;
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            if (m_lead[lead])
                m_single[lead] = kReplacement;
        }
    }
}

// Does not fail: input that cannot be read gives U+FFFD and decoding goes on behind it. m_lead
// decides whether a byte stands alone or starts a sequence.
QString CodePage::decode(QByteArrayView bytes) const
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    std::unique_ptr<Iconv> fourByte;
    while (i < n) {
        const unsigned char b = p[i];
        if (!m_lead[b]) {
            out.append(QChar(m_single[b]));
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            out.append(QChar(kReplacement));
            ++i;
            continue;
        }
        const unsigned char t = p[i + 1];
        // A digit cannot be the second byte of a pair, which starts at 0x40, so it announces the
        // four-byte form.
        if (m_gb18030 && t >= 0x30 && t <= 0x39) {
            // GB18030 four-byte sequence: lead, digit, lead, digit.
            if (i + 3 < n && p[i + 2] >= 0x81 && p[i + 2] <= 0xFE && p[i + 3] >= 0x30 && p[i + 3] <= 0x39) {
                // Created at the first four-byte sequence and reused within this call. UTF-32
                // delivers the character as one value even above U+FFFF.
                if (!fourByte)
                    fourByte = std::make_unique<Iconv>("UTF-32LE", "GB18030");
                char buffer[8];
                size_t produced = 0;
                if (fourByte->valid()
                    && fourByte->convert(reinterpret_cast<const char *>(p + i), 4, buffer, sizeof buffer, &produced)
                    && produced == 4) {
                    char32_t cp = 0;
                    // Joins the little-endian bytes from the top: 00 F6 01 00 becomes 0x1F600.
                    for (int k = 3; k >= 0; --k)
                        cp = (cp << 8) | static_cast<unsigned char>(buffer[k]);
                    out.append(QChar::fromUcs4(cp));
                } else {
                    out.append(QChar(kReplacement));
                }
                i += 4;
            } else {
                // Only the lead is consumed. 81 30 41 gives U+FFFD, "0" and "A".
                out.append(QChar(kReplacement));
                ++i;
            }
            continue;
        }
        if (t >= 0x40 && t <= 0xFE) {
            out.append(QChar(m_double[(b - 0x80) * 256 + t]));
            i += 2;
        } else {
            // Not a trail byte: the lead stands alone, the next byte is read on its own.
            out.append(QChar(kReplacement));
            ++i;
        }
    }
    return out;
}

// Tries the table first, then the GB18030 converter if the page allows it, then "?". lossless may
// be null.
QByteArray CodePage::encode(QStringView text, bool *lossless) const
{
    QByteArray out;
    out.reserve(text.size() * (m_multiByte ? 2 : 1));
    bool complete = true;
    std::unique_ptr<Iconv> fourByte;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i].unicode();
        unsigned char bytes[2];
        // A surrogate is only half a character, so it skips the table and is read together with
        // its partner below.
        if (!isSurrogate(unit)) {
            if (const int count = encodeUnit(unit, bytes)) {
                out.append(reinterpret_cast<const char *>(bytes), count);
                ++i;
                continue;
            }
        }
        const char32_t cp = nextCodePoint(text, i);
        // The test on unit tells a lone surrogate from a real U+FFFD in the text, which is no loss
        // in itself.
        if (cp == kReplacement && isSurrogate(unit))
            complete = false;   // a lone surrogate is stored as the replacement character
        if (m_gb18030) {
            if (!fourByte)
                fourByte = std::make_unique<Iconv>("GB18030", "UTF-32LE");
            const char in[4] = {char(cp & 0xff), char((cp >> 8) & 0xff), char((cp >> 16) & 0xff), char(cp >> 24)};
            char buffer[8];
            size_t produced = 0;
            if (fourByte->valid() && fourByte->convert(in, 4, buffer, sizeof buffer, &produced)) {
                out.append(buffer, static_cast<qsizetype>(produced));
                continue;
            }
        }
        // One "?" per code point: U+1F600 in code page 1252 gives a single one, though it takes
        // two units.
        out.append('?');
        complete = false;
    }
    if (lossless)
        *lossless = complete;
    return out;
}

bool IsCodePageSupported(int codePage)
{
    return codePage == kCodePageUtf8 || CodePage::find(codePage) != nullptr;
}

QString DecodeCodePage(QByteArrayView bytes, int codePage)
{
    if (codePage == kCodePageUtf8)
        return QString::fromUtf8(bytes);
    const CodePage *page = CodePage::find(codePage);
    // 1252 is in kSupported, so page cannot be null afterwards.
    if (!page)
        page = CodePage::find(1252);
    return page->decode(bytes);
}

QByteArray EncodeCodePage(QStringView text, int codePage, bool *lossless)
{
    if (codePage == kCodePageUtf8) {
        bool complete = true;
        // This pass only looks for lone surrogates, the one thing UTF-8 cannot hold; toUtf8 does
        // the conversion.
        for (qsizetype i = 0; i < text.size();) {
            const char16_t unit = text[i].unicode();
            if (nextCodePoint(text, i) == kReplacement && isSurrogate(unit))
                complete = false;
        }
        if (lossless)
            *lossless = complete;
        return text.toUtf8();
    }
    const CodePage *page = CodePage::find(codePage);
    if (!page)
        page = CodePage::find(1252);
    return page->encode(text, lossless);
}

// Returns 0 for a charset without an entry.
int CodePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    default: return 0;
    }
}

// Not a full inverse: 936 and GB18030 both give 134, which leads back to 936. A code page without
// an entry, such as 850, gives 1.
int CharsetOfCodePage(int codePage)
{
    switch (codePage) {
    case 1252: return 0;
    case 932: return 128;
    case 949: return 129;
    case 936:
    case kCodePageGb18030: return 134;
    case 950: return 136;
    case 1253: return 161;
    case 1254: return 162;
    case 1258: return 163;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1251: return 204;
    case 874: return 222;
    case 1250: return 238;
    case 437: return 254;
    default: return 1;
    }
}

// Returns 1, 2 or 4. Characters from 0x80 up to U+FFFF take two bytes if the table has a pair for
// them, otherwise four.
int Gb18030CharLength(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint >= 0x10000 || isSurrogate(codePoint))
        return 4;
    static const CodePage *gb = CodePage::find(kCodePageGb18030);
    unsigned char bytes[2];
    return gb && gb->encodeUnit(static_cast<char16_t>(codePoint), bytes) == 2 ? 2 : 4;
}

int Gb18030Length(QStringView text)
{
    qint64 total = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            ++total;
            ++i;
            continue;
        }
        total += Gb18030CharLength(nextCodePoint(text, i));
    }
    // The sum is kept in 64 bits and capped, so a huge text cannot overflow int.
    return static_cast<int>(std::min<qint64>(total, INT_MAX));
}

// Returns a count of UTF-16 units, not bytes, and does not cut a character or surrogate pair. For
// "a中" followed by U+1F600 and maxBytes 5, the sizes 1 and 2 fit, 4 more would make 7, and the
// result is 2. A limit of zero or less gives 0.
qsizetype Gb18030PrefixLength(QStringView text, qsizetype maxBytes)
{
    qint64 total = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype next = i;
        const qint64 length = Gb18030CharLength(nextCodePoint(text, next));
        if (total + length > maxBytes)
            break;
        total += length;
        i = next;
    }
    return i;
}

QString Gb18030Left(QStringView text, qsizetype maxBytes)
{
    return text.left(Gb18030PrefixLength(text, maxBytes)).toString();
}

} // namespace platform
