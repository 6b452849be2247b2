#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nettle/des.h>

// DES (FIPS 46-3), single key, on 8-byte blocks, and the hexadecimal string cipher built on it.
//
// Bit order: bit 1 of the standard is the most significant bit of byte 0, bit 64 the least
// significant bit of byte 7; the left half is bytes 0-3. Key bytes are numbered the same way;
// their least significant bits (parity) are dropped by PC-1 and never tested.
//
// The block cipher is nettle's. Every key schedule is a value of its caller, so any number of
// threads may encipher and decipher at once.

// The 16 subkeys of one key.
struct DesSubKeys
{
    des_ctx context;
};

inline constexpr int kDesEncrypt = 0;
inline constexpr int kDesDecrypt = 1;

// Subkeys K1..K16 of the 8-byte key. Weak and semi-weak keys are scheduled like any other.
DesSubKeys DesKeySchedule(const std::uint8_t key[8]);

// Enciphers (direction 0, K1..K16) or deciphers (direction 1, K16..K1) one 8-byte block.
// in and out may be the same buffer.
void DesCryptBlock(const DesSubKeys &keys, int direction, const std::uint8_t in[8], std::uint8_t out[8]);

// DesCryptBlock on count consecutive blocks (ECB). in may equal out.
void DesCryptBlocks(const DesSubKeys &keys, int direction, const std::uint8_t *in, std::uint8_t *out,
                    std::size_t count);

// An error of the string cipher; what() is the message for the user.
class CipherError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kLastCharNullMessage = "Error: the last char is NULL char.";
inline constexpr const char *kNotHexMessage = "Error: not a Hex String";

// Texts are byte strings (code page 936 for this module's users); every length is in bytes.
// Only the first 8 bytes of a key are used; a shorter key is filled with zero bytes.
// Blocks are enciphered one by one (ECB), the text filled with zero bytes to a multiple of 8.

// Enciphered bytes of text. Throws CipherError when text ends in a zero byte.
std::string EncryptStr(std::string_view text, std::string_view key);

// Deciphers every whole 8-byte block (an incomplete last block is ignored) and removes all zero
// bytes at the end.
std::string DecryptStr(std::string_view bytes, std::string_view key);

// EncryptStr as upper-case hexadecimal text, two digits per byte.
std::string EncryptStrHex(std::string_view text, std::string_view key);

// DecryptStr of the bytes spelled by hexText (either case). A last single character of an
// odd-length text is ignored and never examined. Throws CipherError on any other non-digit.
std::string DecryptStrHex(std::string_view hexText, std::string_view key);

// Value of a text of hexadecimal digits (either case), modulo 2^32; the cipher uses it on
// two-digit pieces. Throws CipherError on a non-digit.
std::uint32_t HexToByte(std::string_view hex);
