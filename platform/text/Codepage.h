#pragma once

#include "platform/core/Export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

namespace platform {

// Windows code page numbers with a special meaning here.
inline constexpr int kCodePageGb18030 = 54936;
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageChinese = 936;

// Conversion between text and the Windows code pages: 874, 932, 936, 949, 950, 1250-1258,
// 437, 850, 54936 (GB18030) and 65001 (UTF-8).
//
// Code page 936 is read and written as GB18030, its superset: every character code page 936
// has keeps its one or two bytes, and characters outside it are written as GB18030 four-byte
// sequences instead of being lost. The table-only queries (encodeUnit, hasUnit) answer for
// code page 936 proper.
class NOTICE_PLATFORM_EXPORT CodePage
{
public:
    // The converter of a code page, built once and kept; nullptr when the code page is not
    // supported. Thread-safe.
    static const CodePage *find(int codePage);

    int number() const { return m_number; }
    bool isMultiByte() const { return m_multiByte; }
    bool isLeadByte(unsigned char byte) const { return m_lead[byte]; }

    // The one or two bytes of a UTF-16 code unit in the code page's own table, written to out;
    // answers the count, 0 when the code page has no such character (surrogates never).
    int encodeUnit(char16_t unit, unsigned char out[2]) const
    {
        const quint16 code = m_encode[unit];
        if (code == 0) {
            if (unit != 0)
                return 0;
            out[0] = 0;
            return 1;
        }
        if (code < 0x100) {
            out[0] = static_cast<unsigned char>(code);
            return 1;
        }
        out[0] = static_cast<unsigned char>(code >> 8);
        out[1] = static_cast<unsigned char>(code & 0xff);
        return 2;
    }
    bool hasUnit(char16_t unit) const { return unit == 0 || m_encode[unit] != 0; }

    // Bytes to text; bytes that form no character become U+FFFD, a lead byte without a valid
    // trail byte included. Never fails.
    QString decode(QByteArrayView bytes) const;
    // Text to bytes; characters without bytes in this code page become '?' and clear *lossless.
    QByteArray encode(QStringView text, bool *lossless = nullptr) const;

    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;
    ~CodePage();

private:
    explicit CodePage(int number);
    void build();

    int m_number;
    bool m_multiByte = false;
    bool m_gb18030 = false;            // four-byte sequences are read and written
    bool m_lead[256] = {};
    char16_t m_single[256] = {};       // 0xFFFD where a single byte is no character
    std::unique_ptr<char16_t[]> m_double;   // [(lead - 0x80) * 256 + trail], 0xFFFD when undefined
    std::unique_ptr<quint16[]> m_encode;    // per UTF-16 unit: 0 none, < 0x100 one byte, else two
};

// Convenience forms of CodePage::decode/encode, also for UTF-8. An unsupported code page
// reads and writes as code page 1252.
NOTICE_PLATFORM_EXPORT bool IsCodePageSupported(int codePage);
NOTICE_PLATFORM_EXPORT QString DecodeCodePage(QByteArrayView bytes, int codePage);
NOTICE_PLATFORM_EXPORT QByteArray EncodeCodePage(QStringView text, int codePage, bool *lossless = nullptr);

// The code page of a Windows character set number (RTF \fcharset): 0 -> 1252, 134 -> 936,
// 136 -> 950, ...; 0 when the character set names no code page (default, symbol, OEM of
// unknown kind), so that the document's code page applies.
NOTICE_PLATFORM_EXPORT int CodePageOfCharset(int charset);
// The character set number of a code page (936 -> 134); 1 (default) when there is none.
NOTICE_PLATFORM_EXPORT int CharsetOfCodePage(int codePage);

// Length in bytes of text encoded in GB18030 (code page 936 for every character it has):
// 1 for ASCII, 2 for the double-byte characters, 4 for the rest; a lone surrogate counts 4
// (it is stored as a replacement character). Every length limit counts this.
NOTICE_PLATFORM_EXPORT int Gb18030Length(QStringView text);
// Byte length of one code point in GB18030 (inside the library only).
int Gb18030CharLength(char32_t codePoint);
// The number of UTF-16 code units of the longest prefix of text whose GB18030 length is at
// most maxBytes; never ends between the two halves of a surrogate pair.
NOTICE_PLATFORM_EXPORT qsizetype Gb18030PrefixLength(QStringView text, qsizetype maxBytes);
// That prefix.
NOTICE_PLATFORM_EXPORT QString Gb18030Left(QStringView text, qsizetype maxBytes);

} // namespace platform
