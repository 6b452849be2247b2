#include "crypto/Wmd5.h"

#include <bit>
#include <cstring>

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), i = 0..63.
constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The auxiliary functions of RFC 1321, in equivalent forms with fewer operations.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// a = b + ((a + fn(b,c,d) + X[k] + T[i]) <<< s)
#define MD5_STEP(fn, a, b, c, d, k, s, i) a = b + std::rotl(a + fn(b, c, d) + x[k] + kT[i], s)

void Transform(std::uint32_t state[4], const std::uint8_t block[64])
{
    std::uint32_t x[16];
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(x, block, 64);
    } else {
        for (int i = 0; i < 16; ++i)
            x[i] = std::uint32_t(block[4 * i]) | (std::uint32_t(block[4 * i + 1]) << 8) |
                   (std::uint32_t(block[4 * i + 2]) << 16) | (std::uint32_t(block[4 * i + 3]) << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1: word i, shifts 7 12 17 22.
    MD5_STEP(F, a, b, c, d, 0, 7, 0);    MD5_STEP(F, d, a, b, c, 1, 12, 1);
    MD5_STEP(F, c, d, a, b, 2, 17, 2);   MD5_STEP(F, b, c, d, a, 3, 22, 3);
    MD5_STEP(F, a, b, c, d, 4, 7, 4);    MD5_STEP(F, d, a, b, c, 5, 12, 5);
    MD5_STEP(F, c, d, a, b, 6, 17, 6);   MD5_STEP(F, b, c, d, a, 7, 22, 7);
    MD5_STEP(F, a, b, c, d, 8, 7, 8);    MD5_STEP(F, d, a, b, c, 9, 12, 9);
    MD5_STEP(F, c, d, a, b, 10, 17, 10); MD5_STEP(F, b, c, d, a, 11, 22, 11);
    MD5_STEP(F, a, b, c, d, 12, 7, 12);  MD5_STEP(F, d, a, b, c, 13, 12, 13);
    MD5_STEP(F, c, d, a, b, 14, 17, 14); MD5_STEP(F, b, c, d, a, 15, 22, 15);

    // Round 2: word (1 + 5i) mod 16, shifts 5 9 14 20.
    MD5_STEP(G, a, b, c, d, 1, 5, 16);   MD5_STEP(G, d, a, b, c, 6, 9, 17);
    MD5_STEP(G, c, d, a, b, 11, 14, 18); MD5_STEP(G, b, c, d, a, 0, 20, 19);
    MD5_STEP(G, a, b, c, d, 5, 5, 20);   MD5_STEP(G, d, a, b, c, 10, 9, 21);
    MD5_STEP(G, c, d, a, b, 15, 14, 22); MD5_STEP(G, b, c, d, a, 4, 20, 23);
    MD5_STEP(G, a, b, c, d, 9, 5, 24);   MD5_STEP(G, d, a, b, c, 14, 9, 25);
    MD5_STEP(G, c, d, a, b, 3, 14, 26);  MD5_STEP(G, b, c, d, a, 8, 20, 27);
    MD5_STEP(G, a, b, c, d, 13, 5, 28);  MD5_STEP(G, d, a, b, c, 2, 9, 29);
    MD5_STEP(G, c, d, a, b, 7, 14, 30);  MD5_STEP(G, b, c, d, a, 12, 20, 31);

    // Round 3: word (5 + 3i) mod 16, shifts 4 11 16 23.
    MD5_STEP(H, a, b, c, d, 5, 4, 32);   MD5_STEP(H, d, a, b, c, 8, 11, 33);
    MD5_STEP(H, c, d, a, b, 11, 16, 34); MD5_STEP(H, b, c, d, a, 14, 23, 35);
    MD5_STEP(H, a, b, c, d, 1, 4, 36);   MD5_STEP(H, d, a, b, c, 4, 11, 37);
    MD5_STEP(H, c, d, a, b, 7, 16, 38);  MD5_STEP(H, b, c, d, a, 10, 23, 39);
    MD5_STEP(H, a, b, c, d, 13, 4, 40);  MD5_STEP(H, d, a, b, c, 0, 11, 41);
    MD5_STEP(H, c, d, a, b, 3, 16, 42);  MD5_STEP(H, b, c, d, a, 6, 23, 43);
    MD5_STEP(H, a, b, c, d, 9, 4, 44);   MD5_STEP(H, d, a, b, c, 12, 11, 45);
    MD5_STEP(H, c, d, a, b, 15, 16, 46); MD5_STEP(H, b, c, d, a, 2, 23, 47);

    // Round 4: word 7i mod 16, shifts 6 10 15 21.
    MD5_STEP(I, a, b, c, d, 0, 6, 48);   MD5_STEP(I, d, a, b, c, 7, 10, 49);
    MD5_STEP(I, c, d, a, b, 14, 15, 50); MD5_STEP(I, b, c, d, a, 5, 21, 51);
    MD5_STEP(I, a, b, c, d, 12, 6, 52);  MD5_STEP(I, d, a, b, c, 3, 10, 53);
    MD5_STEP(I, c, d, a, b, 10, 15, 54); MD5_STEP(I, b, c, d, a, 1, 21, 55);
    MD5_STEP(I, a, b, c, d, 8, 6, 56);   MD5_STEP(I, d, a, b, c, 15, 10, 57);
    MD5_STEP(I, c, d, a, b, 6, 15, 58);  MD5_STEP(I, b, c, d, a, 13, 21, 59);
    MD5_STEP(I, a, b, c, d, 4, 6, 60);   MD5_STEP(I, d, a, b, c, 11, 10, 61);
    MD5_STEP(I, c, d, a, b, 2, 15, 62);  MD5_STEP(I, b, c, d, a, 9, 21, 63);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP

} // namespace

void MD5Init(MD5Context &context)
{
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
    context.count[0] = context.count[1] = 0;
    std::memset(context.buffer, 0, sizeof context.buffer);
}

void MD5Update(MD5Context &context, const void *data, std::size_t length)
{
    const auto *in = static_cast<const std::uint8_t *>(data);
    std::size_t used = (context.count[0] >> 3) & 63;

    // Bit count modulo 2^64, low word first.
    const std::uint64_t bits = ((std::uint64_t(context.count[1]) << 32) | context.count[0]) +
                               (std::uint64_t(length) << 3);
    context.count[0] = std::uint32_t(bits);
    context.count[1] = std::uint32_t(bits >> 32);

    if (used) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(context.buffer + used, in, take);
        used += take;
        in += take;
        length -= take;
        if (used < 64)
            return;
        Transform(context.state, context.buffer);
    }
    for (; length >= 64; in += 64, length -= 64)
        Transform(context.state, in);
    if (length)
        std::memcpy(context.buffer, in, length);
}

void MD5Final(MD5Digest &digest, MD5Context &context)
{
    std::uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = std::uint8_t(context.count[0] >> (8 * i));
        length[4 + i] = std::uint8_t(context.count[1] >> (8 * i));
    }
    static constexpr std::uint8_t kPadding[64] = {0x80};
    const std::size_t used = (context.count[0] >> 3) & 63;
    MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    MD5Update(context, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = std::uint8_t(context.state[i] >> (8 * j));
    // The context may hold key material: wipe it so the compiler cannot drop the stores.
    volatile std::uint8_t *p = reinterpret_cast<volatile std::uint8_t *>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i)
        p[i] = 0;
}

MD5Digest MD5String(std::string_view text)
{
    MD5Context context;
    MD5Init(context);
    MD5Update(context, text.data(), text.size());
    MD5Digest digest;
    MD5Final(digest, context);
    return digest;
}

std::string MD5DigestToHex(const MD5Digest &digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return hex;
}
