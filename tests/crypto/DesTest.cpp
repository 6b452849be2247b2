/*
 * Checks a DES block cipher through two calls: a key schedule that turns eight key bytes into
 * subkeys, and a block function that enciphers or deciphers eight bytes with them. Most checks go
 * through a helper that converts hex text to blocks and builds a new schedule per call, so no
 * state passes between them. Published vectors pin exact results in both directions, while the
 * other tests pin properties: ignored parity bits, weak and semi-weak keys, and the round trip
 * within one buffer. The subkeys must be built before a block is processed, and the same subkeys
 * serve both directions.
 */
#include "crypto/Des.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using Block = std::array<std::uint8_t, 8>;

// Reads two hex digits per byte, so "7CA1..." gives 0x7C, 0xA1 and so on. The text must hold at
// least 16 digits, because the length is not checked before the pairs are read.
Block FromHex(const char *hex)
{
    Block b{};
    for (int i = 0; i < 8; ++i)
        b[i] = std::uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

// Input and output are separate buffers here; DecipherInvertsEncipherInPlace covers the case where
// they are the same.
Block Crypt(int direction, const Block &key, const Block &in)
{
    const DesSubKeys keys = DesKeySchedule(key.data());
    Block out{};
    DesCryptBlock(keys, direction, in.data(), out.data());
    return out;
}

// Each string is one block of 16 hex digits, as FromHex needs. They stay text so that they can
// also serve in test names and failure messages.
struct KnownAnswer
{
    const char *key;
    const char *plain;
    const char *cipher;
};

// NBS validation vectors (substitution-table, variable-plaintext and variable-key sets), the
// FIPS 81 ECB example ("Now is the time for all "), and two classic single blocks.
const KnownAnswer kKnownAnswers[] = {
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
    {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KnownAnswer; without it a failure would show raw pointers or bytes.
void PrintTo(const KnownAnswer &v, std::ostream *os) { *os << v.key << "/" << v.plain; }

class DesKnownAnswer : public testing::TestWithParam<KnownAnswer> {};

TEST_P(DesKnownAnswer, EnciphersAndDeciphers)
{
    const KnownAnswer &v = GetParam();
    EXPECT_EQ(Crypt(kDesEncrypt, FromHex(v.key), FromHex(v.plain)), FromHex(v.cipher));
    EXPECT_EQ(Crypt(kDesDecrypt, FromHex(v.key), FromHex(v.cipher)), FromHex(v.plain));
}

TEST_P(DesKnownAnswer, ParityBitsOfTheKeyDoNotMatter)
{
    const KnownAnswer &v = GetParam();
    Block key = FromHex(v.key);
    // Taken before the loop changes key, so that the two schedules can be compared below.
    const DesSubKeys subkeys = DesKeySchedule(key.data());
    // DES leaves the lowest bit of each key byte out of the key. Flipping it turns 0x7C into 0x7D
    // and 0x01 into 0x00, yet the cipher text must stay the same.
    for (auto &b : key)
        b ^= 1;
    EXPECT_EQ(Crypt(kDesEncrypt, key, FromHex(v.plain)), FromHex(v.cipher));
    const DesSubKeys flipped = DesKeySchedule(key.data());
    // Stricter than comparing cipher texts: the two subkey objects must match byte for byte.
    EXPECT_EQ(std::memcmp(&subkeys, &flipped, sizeof subkeys), 0);
}

// Test names must be unique, and neither part is enough alone: four rows share the key
// 0101010101010101 and two share the all-zero plain text.
INSTANTIATE_TEST_SUITE_P(Vectors, DesKnownAnswer, testing::ValuesIn(kKnownAnswers),
                         [](const auto &info) { return std::string(info.param.key) + "_" + info.param.plain; });

// The empty key text gives the zero key, a weak key: it must be scheduled like any other.
TEST(Des, ZeroKeyIsScheduled)
{
    EXPECT_EQ(Crypt(kDesEncrypt, Block{}, Block{}), FromHex("8CA64DE9C1B123A7"));
    EXPECT_EQ(Crypt(kDesDecrypt, Block{}, FromHex("8CA64DE9C1B123A7")), Block{});
}

// Standard properties of the weak keys (enciphering twice gives the block back) and of the
// semi-weak pairs (enciphering with one key of a pair deciphers with the other).
TEST(Des, WeakAndSemiWeakKeysBehaveAsTheStandardSays)
{
    // With these keys all sixteen round subkeys are equal, so reversing their order changes
    // nothing and enciphering is its own inverse.
    const char *weak[] = {"0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E"};
    // Three of the six semi-weak pairs. One key of a pair yields the subkeys of the other in
    // reverse order.
    const char *semiWeak[][2] = {{"01FE01FE01FE01FE", "FE01FE01FE01FE01"},
                                 {"1FE01FE00EF10EF1", "E01FE01FF10EF10E"},
                                 {"01E001E001F101F1", "E001E001F101F101"}};
    const Block plain = FromHex("0123456789ABCDEF");
    for (const char *k : weak) {
        const Block once = Crypt(kDesEncrypt, FromHex(k), plain);
        // Without this, a cipher that merely copied its input would pass the next check.
        EXPECT_NE(once, plain) << k;
        EXPECT_EQ(Crypt(kDesEncrypt, FromHex(k), once), plain) << k;
    }
    for (const auto &pair : semiWeak) {
        const Block once = Crypt(kDesEncrypt, FromHex(pair[0]), plain);
        EXPECT_NE(once, plain) << pair[0];
        EXPECT_EQ(Crypt(kDesEncrypt, FromHex(pair[1]), once), plain) << pair[0];
        // The same relation from the other side: deciphering the plain text with the partner key
        // equals enciphering it with the first key.
        EXPECT_EQ(Crypt(kDesDecrypt, FromHex(pair[1]), plain), once) << pair[0];
    }
}

TEST(Des, DecipherInvertsEncipherInPlace)
{
    // The fixed seed makes the sequence repeatable, so a reported round number always means the
    // same key and block.
    std::mt19937_64 random(46);
    for (int round = 0; round < 200; ++round) {
        Block key, plain;
        for (auto &b : key)
            b = std::uint8_t(random());
        for (auto &b : plain)
            b = std::uint8_t(random());
        const DesSubKeys keys = DesKeySchedule(key.data());
        Block block = plain;
        // Input and output are the same buffer, so the block function must not overwrite input
        // bytes that it still has to read.
        DesCryptBlock(keys, kDesEncrypt, block.data(), block.data());
        EXPECT_NE(block, plain);
        DesCryptBlock(keys, kDesDecrypt, block.data(), block.data());
        // Stops at the first bad round instead of reporting up to 200 failures.
        ASSERT_EQ(block, plain) << "round " << round;
    }
}

} // namespace
