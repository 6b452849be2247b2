/*
 * Computes MD5 digests by feeding bytes to nettle, in steps or in one call. A context goes through
 * MD5Init, then MD5Update as often as needed, then MD5Final, which erases it; it needs MD5Init
 * again before the next message. MD5String runs that sequence on a local context.
 */
#include "crypto/Wmd5.h"

#include <cstring>

void MD5Init(MD5Context &context)
{
    md5_init(&context.context);
}

void MD5Update(MD5Context &context, const void *data, std::size_t length)
{
    // An empty view may carry a null pointer, so a zero length is not passed on to nettle.
    if (length)
        md5_update(&context.context, length, static_cast<const std::uint8_t *>(data));
}

void MD5Final(MD5Digest &digest, MD5Context &context)
{
    md5_digest(&context.context, digest.size(), digest.data());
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
