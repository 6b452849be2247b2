#include "notice_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <deque>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// A text laid out by the caller, with a reference count of its choosing.
struct CallerText
{
    CallerText(std::int32_t refCount, std::string_view bytes) : refCount(refCount), length(std::int32_t(bytes.size()))
    {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    std::int32_t refCount;
    std::int32_t length;
    char data[64] = {};
};

std::string_view View(const char *text)
{
    return {text ? text : "", std::size_t(NoticeTextLength(text))};
}

class Exports : public testing::Test
{
protected:
    // A variable released at the end of the test.
    NoticeText &Own(NoticeText initial = nullptr)
    {
        m_owned.push_back(initial);
        return m_owned.back();
    }
    NoticeText &Make(std::string_view bytes)
    {
        NoticeText &t = Own();
        EXPECT_EQ(NoticeTextSet(&t, bytes.data(), std::int32_t(bytes.size())), 0);
        return t;
    }
    void TearDown() override
    {
        for (NoticeText &t : m_owned)
            NoticeTextRelease(&t);
    }
    std::deque<NoticeText> m_owned;
};

TEST_F(Exports, TextLayoutIsCountLengthBytesZero)
{
    const NoticeText t = Make("a\0b"s);
    std::int32_t header[2];
    std::memcpy(header, t - 8, 8);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], 3);
    EXPECT_EQ(std::memcmp(t, "a\0b\0", 4), 0);
    EXPECT_EQ(NoticeTextLength(t), 3);
    EXPECT_EQ(NoticeTextLength(nullptr), 0);
}

TEST_F(Exports, TextSetMakesEmptyTextNullAndRefusesBadArguments)
{
    NoticeText &t = Own();
    EXPECT_EQ(NoticeTextSet(&t, nullptr, 0), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(NoticeLastError(), nullptr);

    ASSERT_EQ(NoticeTextSet(&t, "abc", 3), 0);
    const NoticeText before = t;
    EXPECT_EQ(NoticeTextSet(&t, "abc", -1), -1);
    EXPECT_NE(NoticeLastError(), nullptr);
    EXPECT_EQ(NoticeTextSet(&t, nullptr, 2), -1);
    EXPECT_EQ(NoticeTextSet(nullptr, "abc", 3), -1);
    EXPECT_EQ(t, before);
    EXPECT_EQ(View(t), "abc");
}

TEST_F(Exports, RoundTripKeepsInnerZeroBytes)
{
    const NoticeText key = Make("12345678");
    NoticeText &hex = Own();
    NoticeText &plain = Own();
    _EncryStrHex(&hex, Make("a\0b"s), key);
    ASSERT_EQ(NoticeLastError(), nullptr);
    EXPECT_EQ(View(hex), "AEC9BE94D8855464");
    _DecryStrHex(&plain, hex, key);
    ASSERT_EQ(NoticeLastError(), nullptr);
    EXPECT_EQ(View(plain), "a\0b"s);
    EXPECT_EQ(plain[3], '\0');
}

TEST_F(Exports, EmptyTextsAreNull)
{
    NoticeText &result = Make("old");
    _EncryStrHex(&result, nullptr, nullptr);
    EXPECT_EQ(NoticeLastError(), nullptr);
    EXPECT_EQ(result, nullptr);
    _DecryStrHex(&result, nullptr, Make("k"));
    EXPECT_EQ(result, nullptr);
}

struct ErrorCase
{
    const char *name;
    bool encrypt;
    std::string input;
    const char *message;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class ExportErrors : public Exports, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ExportErrors, KeepTheOldValueAndReportTheMessage)
{
    const ErrorCase &c = GetParam();
    NoticeText &result = Make("old");
    const NoticeText old = result;
    (c.encrypt ? _EncryStrHex : _DecryStrHex)(&result, Make(c.input), Make("key"));
    ASSERT_NE(NoticeLastError(), nullptr);
    EXPECT_STREQ(NoticeLastError(), c.message);
    EXPECT_EQ(result, old);
    EXPECT_EQ(View(result), "old");

    // The next successful call clears the error.
    _EncryStrHex(&result, Make("x"), nullptr);
    EXPECT_EQ(NoticeLastError(), nullptr);
}

const ErrorCase kErrorCases[] = {
    {"trailing_zero_byte", true, "ab\0"s, "Error: the last char is NULL char."},
    {"only_a_zero_byte", true, "\0"s, "Error: the last char is NULL char."},
    {"non_hex", false, "6AC583C5B63A820G", "Error: not a Hex String"},
    {"zero_byte_in_hex", false, "6A\0"s "C", "Error: not a Hex String"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExportErrors, testing::ValuesIn(kErrorCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Exports, NullResultVariableIsAnError)
{
    _EncryStrHex(nullptr, Make("abc"), nullptr);
    EXPECT_NE(NoticeLastError(), nullptr);
}

TEST_F(Exports, InputsAreOnlyReadAndTheOldResultIsReleased)
{
    CallerText text(3, "abc"), key(1, "12345678"), previous(2, "previous");
    NoticeText result = previous.data;
    _EncryStrHex(&result, text.data, key.data);
    ASSERT_EQ(NoticeLastError(), nullptr);
    EXPECT_EQ(text.refCount, 3);
    EXPECT_EQ(key.refCount, 1);
    EXPECT_EQ(previous.refCount, 1); // released once, still alive for its other holder
    EXPECT_EQ(View(result), "2C8369311A2E38FA");
    NoticeTextRelease(&result);
    EXPECT_EQ(result, nullptr);
}

TEST_F(Exports, ConstantTextsAreNeverChanged)
{
    CallerText text(-1, "abc"), key(-1, "12345678"), previous(-1, "previous");
    NoticeText result = previous.data;
    _EncryStrHex(&result, text.data, key.data);
    EXPECT_EQ(text.refCount, -1);
    EXPECT_EQ(key.refCount, -1);
    EXPECT_EQ(previous.refCount, -1);
    Own(result);
    NoticeText constant = text.data;
    NoticeTextRelease(&constant);
    EXPECT_EQ(text.refCount, -1);
}

TEST_F(Exports, ResultMayBeTheInputVariable)
{
    const NoticeText key = Make("12345678");
    NoticeText &value = Make("abcdefghi");
    _EncryStrHex(&value, value, key);
    EXPECT_EQ(View(value), "94D4436BC3B5B693080742BE601A0C44");
    _DecryStrHex(&value, value, key);
    EXPECT_EQ(View(value), "abcdefghi");
}

// A C host may call the exports from any thread: each call keeps its own key schedule.
TEST_F(Exports, ThreadsWithDifferentKeysAtOnceGetEveryResultRight)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    struct Work
    {
        std::string key, plain, hex;
        int wrong = 0;
        std::string firstWrong;
    };
    std::array<Work, kThreads> work;
    for (int i = 0; i < kThreads; ++i) {
        Work &w = work[i];
        w.key = "key" + std::to_string(i) + "-" + std::string(i, char('a' + i));
        w.plain = "text of thread " + std::to_string(i) + std::string(40 + 8 * i, char('A' + i));
        NoticeText &hex = Own();
        _EncryStrHex(&hex, Make(w.plain), Make(w.key));
        ASSERT_EQ(NoticeLastError(), nullptr);
        w.hex = std::string(View(hex));
    }
    for (int i = 1; i < kThreads; ++i)
        ASSERT_NE(work[i].hex.substr(0, 16), work[0].hex.substr(0, 16)); // keys really differ

    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (Work &w : work)
        threads.emplace_back([&w, &start] {
            NoticeText key = nullptr, plain = nullptr, hex = nullptr, back = nullptr;
            NoticeTextSet(&key, w.key.data(), std::int32_t(w.key.size()));
            NoticeTextSet(&plain, w.plain.data(), std::int32_t(w.plain.size()));
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                _EncryStrHex(&hex, plain, key);
                _DecryStrHex(&back, hex, key);
                if (View(hex) != w.hex || View(back) != w.plain || NoticeLastError()) {
                    if (w.wrong++ == 0)
                        w.firstWrong = std::string(View(hex)) + " / " + std::string(View(back));
                }
            }
            for (NoticeText *t : {&key, &plain, &hex, &back})
                NoticeTextRelease(t);
        });
    for (std::thread &t : threads)
        t.join();
    for (const Work &w : work)
        EXPECT_EQ(w.wrong, 0) << "key " << w.key << ": " << w.firstWrong;
}

} // namespace
