#include "crypto/Des.h"

#include <array>
#include <bit>
#include <cstring>

std::uint8_t DesSubKeys[16][6];

namespace {

// Tables of FIPS 46-3, with the standard's bit numbering (1 = most significant bit).

constexpr std::uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::uint8_t kFP[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::uint8_t kE[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr std::uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Every row of every S-box is a permutation of 0..15: catches a mistyped entry at compile time.
constexpr bool SBoxRowsArePermutations()
{
    for (const auto &box : kS)
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col)
                seen |= 1u << box[row * 16 + col];
            if (seen != 0xFFFF)
                return false;
        }
    return true;
}
static_assert(SBoxRowsArePermutations());

// Tables derived from the ones above for the block operation. The work is the standard's
// permutations and S-box look-ups, done a nibble or a 6-bit group at a time.

// Bit p (1-based, 1 = MSB) of a 64-bit word.
constexpr std::uint64_t Bit64(int p) { return std::uint64_t(1) << (64 - p); }
constexpr std::uint32_t Bit32(int p) { return std::uint32_t(1) << (32 - p); }

using NibbleTable = std::array<std::array<std::uint64_t, 16>, 16>;

// For a 64-bit permutation table: entry [n][v] is the permuted word of an input whose only set
// bits are those of value v in nibble n (nibble 0 = bits 1-4).
constexpr NibbleTable MakeNibbleTable(const std::uint8_t (&perm)[64])
{
    NibbleTable t{};
    for (int n = 0; n < 16; ++n)
        for (int v = 0; v < 16; ++v) {
            const std::uint64_t in = std::uint64_t(v) << (60 - 4 * n);
            std::uint64_t out = 0;
            for (int i = 0; i < 64; ++i)
                if (in & Bit64(perm[i]))
                    out |= Bit64(i + 1);
            t[n][v] = out;
        }
    return t;
}

using SpTable = std::array<std::array<std::uint32_t, 64>, 8>;

// Entry [i][g]: S-box i applied to the 6-bit group g (outer bits = row, inner four = column),
// its 4 output bits placed at positions 4i+1..4i+4, then permutation P.
constexpr SpTable MakeSpTable()
{
    SpTable t{};
    for (int i = 0; i < 8; ++i)
        for (int g = 0; g < 64; ++g) {
            const int row = ((g >> 4) & 2) | (g & 1);
            const int col = (g >> 1) & 15;
            const std::uint32_t s = std::uint32_t(kS[i][row * 16 + col]) << (28 - 4 * i);
            std::uint32_t out = 0;
            for (int k = 0; k < 32; ++k)
                if (s & Bit32(kP[k]))
                    out |= Bit32(k + 1);
            t[i][g] = out;
        }
    return t;
}

constexpr NibbleTable kIPNibbles = MakeNibbleTable(kIP);
constexpr NibbleTable kFPNibbles = MakeNibbleTable(kFP);
constexpr SpTable kSP = MakeSpTable();

// E takes six neighbouring bits 4i..4i+5 of R (cyclic) for group i; the fast expansion below
// relies on that shape of the table.
constexpr bool ExpansionIsCyclicWindows()
{
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 6; ++j)
            if (kE[6 * i + j] != (4 * i + j + 31) % 32 + 1)
                return false;
    return true;
}
static_assert(ExpansionIsCyclicWindows());

inline std::uint64_t Permute(const NibbleTable &t, std::uint64_t x)
{
    std::uint64_t out = 0;
    for (int n = 0; n < 16; ++n)
        out |= t[n][(x >> (60 - 4 * n)) & 15];
    return out;
}

// A subkey as the eight 6-bit groups that meet the expanded R: groups 1, 3, 5, 7 (counted from
// 1) in the bytes of even, groups 2, 4, 6, 8 in those of odd, most significant byte first.
struct RoundKey
{
    std::uint32_t even;
    std::uint32_t odd;
};

inline RoundKey ShapeKey(const std::uint8_t k[6])
{
    const std::uint64_t key = (std::uint64_t(k[0]) << 40) | (std::uint64_t(k[1]) << 32) |
                              (std::uint64_t(k[2]) << 24) | (std::uint64_t(k[3]) << 16) |
                              (std::uint64_t(k[4]) << 8) | std::uint64_t(k[5]);
    const auto group = [key](int i) { return std::uint32_t(key >> (42 - 6 * i)) & 63; };
    return {(group(0) << 24) | (group(2) << 16) | (group(4) << 8) | group(6),
            (group(1) << 24) | (group(3) << 16) | (group(5) << 8) | group(7)};
}

// f(R, K): group i of E(R) is the cyclic window of R bits 4i..4i+5 (1-based, bit 0 = bit 32).
// Rotating R right by 3 puts the windows of groups 1, 3, 5, 7 into the low six bits of each
// byte, rotating it left by 1 those of groups 2, 4, 6, 8.
inline std::uint32_t Feistel(std::uint32_t r, RoundKey k)
{
    const std::uint32_t even = (std::rotr(r, 3) & 0x3F3F3F3F) ^ k.even;
    const std::uint32_t odd = (std::rotl(r, 1) & 0x3F3F3F3F) ^ k.odd;
    return kSP[0][even >> 24] | kSP[2][(even >> 16) & 63] | kSP[4][(even >> 8) & 63] | kSP[6][even & 63] |
           kSP[1][odd >> 24] | kSP[3][(odd >> 16) & 63] | kSP[5][(odd >> 8) & 63] | kSP[7][odd & 63];
}

// One block through IP, the sixteen iterations with subkeys key(0)..key(15), the swap and FP.
template <typename KeyOf>
inline void CryptOne(const std::uint8_t in[8], std::uint8_t out[8], KeyOf key)
{
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = (x << 8) | in[i];
    x = Permute(kIPNibbles, x);
    std::uint32_t l = std::uint32_t(x >> 32);
    std::uint32_t r = std::uint32_t(x);
    for (int round = 0; round < 16; ++round) {
        const std::uint32_t next = l ^ Feistel(r, key(round));
        l = r;
        r = next;
    }
    // The preoutput is R16 L16 (the halves swapped back).
    x = Permute(kFPNibbles, (std::uint64_t(r) << 32) | l);
    for (int i = 7; i >= 0; --i) {
        out[i] = std::uint8_t(x);
        x >>= 8;
    }
}

} // namespace

void DesKeySchedule(const std::uint8_t key[8])
{
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];

    // C and D: the two 28-bit halves of PC-1, right-aligned.
    std::uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | ((k & Bit64(kPC1[i])) ? 1 : 0);
        d = (d << 1) | ((k & Bit64(kPC1[28 + i])) ? 1 : 0);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const std::uint64_t cd = (std::uint64_t(c) << 28) | d; // bit 1 of CD at bit 55
        std::uint8_t *out = DesSubKeys[round];
        std::memset(out, 0, 6);
        for (int i = 0; i < 48; ++i)
            if (cd & (std::uint64_t(1) << (56 - kPC2[i])))
                out[i / 8] |= std::uint8_t(0x80 >> (i % 8));
    }
}

void DesCryptBlock(int direction, const std::uint8_t in[8], std::uint8_t out[8])
{
    const bool encrypt = direction == kDesEncrypt;
    CryptOne(in, out, [encrypt](int round) { return ShapeKey(DesSubKeys[encrypt ? round : 15 - round]); });
}

void DesCryptBlocks(int direction, const std::uint8_t *in, std::uint8_t *out, std::size_t count)
{
    RoundKey keys[16];
    for (int round = 0; round < 16; ++round)
        keys[round] = ShapeKey(DesSubKeys[direction == kDesEncrypt ? round : 15 - round]);
    for (std::size_t i = 0; i < count; ++i)
        CryptOne(in + 8 * i, out + 8 * i, [&keys](int round) { return keys[round]; });
}

namespace {

void ScheduleKeyText(std::string_view key)
{
    std::uint8_t k[8] = {};
    for (std::size_t i = 0; i < key.size() && i < 8; ++i)
        k[i] = static_cast<std::uint8_t>(key[i]);
    DesKeySchedule(k);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string EncryptStr(std::string_view text, std::string_view key)
{
    if (!text.empty() && text.back() == '\0')
        throw CipherError(kLastCharNullMessage);
    ScheduleKeyText(key);
    std::string out(text);
    out.resize((text.size() + 7) / 8 * 8, '\0');
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    DesCryptBlocks(kDesEncrypt, p, p, out.size() / 8);
    return out;
}

std::string DecryptStr(std::string_view bytes, std::string_view key)
{
    ScheduleKeyText(key);
    std::string out(bytes.size() / 8 * 8, '\0');
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    DesCryptBlocks(kDesDecrypt, in, p, out.size() / 8);
    const auto last = out.find_last_not_of('\0');
    out.resize(last == std::string::npos ? 0 : last + 1);
    return out;
}

std::string EncryptStrHex(std::string_view text, std::string_view key)
{
    const std::string bytes = EncryptStr(text, key);
    std::string hex(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = kHexDigits[b >> 4];
        hex[2 * i + 1] = kHexDigits[b & 15];
    }
    return hex;
}

std::string DecryptStrHex(std::string_view hexText, std::string_view key)
{
    std::string bytes(hexText.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexToByte(hexText.substr(2 * i, 2)));
    return DecryptStr(bytes, key);
}

std::uint32_t HexToByte(std::string_view hex)
{
    std::uint32_t value = 0;
    for (const char c : hex) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            throw CipherError(kNotHexMessage);
        value = value * 16 + std::uint32_t(digit);
    }
    return value;
}
