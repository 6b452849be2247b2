#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nettle/md5.h>

// MD5 message digest (RFC 1321), computed by nettle.

using MD5Digest = std::array<std::uint8_t, 16>;

// Chaining words A B C D, message length and the 64-byte input buffer.
struct MD5Context
{
    md5_ctx context;
};

void MD5Init(MD5Context &context);
void MD5Update(MD5Context &context, const void *data, std::size_t length);
// Pads, appends the bit length, writes the digest and overwrites the whole context with zeros.
void MD5Final(MD5Digest &digest, MD5Context &context);

// Digest of the text's bytes exactly as stored (no terminating zero, no re-encoding).
MD5Digest MD5String(std::string_view text);

// 32 lower-case hexadecimal characters, high nibble of each byte first.
std::string MD5DigestToHex(const MD5Digest &digest);
