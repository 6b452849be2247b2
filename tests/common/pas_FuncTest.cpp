/*
 * Checks general helpers that split text, make GUID text, judge a date range, round numbers,
 * measure files and name a component by its owners. The splitting, date and rounding checks are
 * table-driven: a case struct reaches one test body through GetParam(), and its name field becomes
 * the suffix of the test's name. The date checks also read a message recorder to see which warning
 * was shown, and the file checks work in a temporary directory filled by their fixture.
 */
#include "common/pas_Func.h"
#include "platform/core/MessageBox.h"
#include "support/MessageRecorder.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace {

struct SplitCase
{
    // Becomes part of the test name, so within a table it must be unique and made of letters,
    // digits and underscores only.
    const char *name;
    QString text;
    QString separator;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the object's raw bytes.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class SplitTextTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitTextTest, Pieces)
{
    const SplitCase &c = GetParam();
    // The old entry shows that SplitText empties the list first, also when it finds no piece.
    QStringList list{QStringLiteral("left over")};
    SplitText(list, c.text, c.separator);
    EXPECT_EQ(list, c.expected);
}

// A piece counts only when a separator follows it: a;b;c gives a and b, and c is dropped, while
// abc gives nothing. Pieces may be empty, so ;; gives two empty ones. An empty separator gives no
// pieces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    ::testing::Values(
        SplitCase{"empty_text", QString(), QStringLiteral(";"), {}},
        SplitCase{"no_separator", QStringLiteral("abc"), QStringLiteral(";"), {}},
        SplitCase{"two_separators_only", QStringLiteral(";;"), QStringLiteral(";"), {QString(), QString()}},
        SplitCase{"three_terminated", QStringLiteral("a;b;c;"), QStringLiteral(";"), {"a", "b", "c"}},
        SplitCase{"last_piece_dropped", QStringLiteral("a;b;c"), QStringLiteral(";"), {"a", "b"}},
        SplitCase{"leading_separator", QStringLiteral(";a;"), QStringLiteral(";"), {QString(), "a"}},
        SplitCase{"long_separator", QStringLiteral("x=>y=>z"), QStringLiteral("=>"), {"x", "y"}},
        SplitCase{"chinese", QStringLiteral(";广州站;深圳站;"), QStringLiteral(";"), {QString(), "广州站", "深圳站"}},
        SplitCase{"empty_separator", QStringLiteral("a;b;"), QString(), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NewGuidText, FormAndUniqueness)
{
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString guid = NewGuidText();
        // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
        ASSERT_EQ(guid.size(), 38);
        ASSERT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200);
}

struct DateRangeCase
{
    const char *name;
    QString start;
    QString end;
    int maxDays;
    // The expected return value: true means that the range was refused.
    bool faulty;
    QString text;      // empty: no message
    QString caption;
};

void PrintTo(const DateRangeCase &c, std::ostream *os) { *os << c.name; }

class CheckDateRangeTest : public ::testing::TestWithParam<DateRangeCase>
{
protected:
    void SetUp() override
    {
    }
        MessageRecorder m_boxes;
};

TEST_P(CheckDateRangeTest, ResultAndMessage)
{
    const DateRangeCase &c = GetParam();
    EXPECT_EQ(CheckDateRange(c.start, c.end, c.maxDays, true), c.faulty);
    if (c.text.isEmpty()) {
        EXPECT_TRUE(m_boxes.asked.isEmpty());
    } else {
        ASSERT_EQ(m_boxes.asked.size(), 1);
        EXPECT_EQ(m_boxes.asked[0].text, c.text);
        EXPECT_EQ(m_boxes.asked[0].caption, c.caption);
        EXPECT_EQ(m_boxes.asked[0].icon, platform::MessageIcon::Warning);
        EXPECT_EQ(m_boxes.asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // Without the flag the result is the same and nothing is shown.
    m_boxes.asked.clear();
    EXPECT_EQ(CheckDateRange(c.start, c.end, c.maxDays, false), c.faulty);
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

// These two texts are fixed; the text for a range that is too long quotes maxDays and is therefore
// written out in its cases.
const QString kFormatText = QStringLiteral("详细：您所输入的日期时间错误！");
const QString kEarlyText = QStringLiteral("详细：结束日期不能比开始日期还早！");

// The limit is inclusive and counted to the second: from May 1 08:00:00, seven days reach to May 8
// 08:00:00, and 08:00:01 is refused. In the leap year 2024, February 27 to March 5 is also exactly
// seven days. Equal dates and texts without a time pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDateRangeTest,
    ::testing::Values(
        DateRangeCase{"exactly_max", "2024-05-01 08:00:00", "2024-05-08 08:00:00", 7, false, {}, {}},
        DateRangeCase{"equal", "2024-05-01 08:00:00", "2024-05-01 08:00:00", 7, false, {}, {}},
        DateRangeCase{"one_second_early", "2024-05-01 08:00:00", "2024-05-01 07:59:59", 7, true, kEarlyText,
                      QStringLiteral("日期时间错误")},
        DateRangeCase{"seven_days_one_minute", "2024-05-01 08:00:00", "2024-05-08 08:01:00", 7, true,
                      QStringLiteral("详细：结束日期不能超过开始日期\"7\"天！"), QStringLiteral("日期时间错误")},
        DateRangeCase{"one_second_too_long", "2024-05-01 08:00:00", "2024-05-08 08:00:01", 7, true,
                      QStringLiteral("详细：结束日期不能超过开始日期\"7\"天！"), QStringLiteral("日期时间错误")},
        DateRangeCase{"other_maximum", "2024-05-01 08:00:00", "2024-05-04 00:00:00", 2, true,
                      QStringLiteral("详细：结束日期不能超过开始日期\"2\"天！"), QStringLiteral("日期时间错误")},
        DateRangeCase{"across_month_end", "2024-02-27 00:00:00", "2024-03-05 00:00:00", 7, false, {}, {}},
        DateRangeCase{"date_only_texts", "2024-05-01", "2024-05-02", 7, false, {}, {}},
        DateRangeCase{"bad_start", "2024-13-01 08:00:00", "2024-05-02 08:00:00", 7, true, kFormatText,
                      QStringLiteral("日期时间格式")},
        DateRangeCase{"bad_end", "2024-05-01 08:00:00", "tomorrow", 7, true, kFormatText,
                      QStringLiteral("日期时间格式")},
        DateRangeCase{"empty_texts", "", "", 7, true, kFormatText, QStringLiteral("日期时间格式")},
        DateRangeCase{"sql_in_text", "2024-05-01'; drop table tab_notice;--", "2024-05-02 08:00:00", 7, true,
                      kFormatText, QStringLiteral("日期时间格式")}),
    [](const auto &info) { return std::string(info.param.name); });

struct RoundCase
{
    const char *name;
    double value;
    int digits;
    double expected;
};

void PrintTo(const RoundCase &c, std::ostream *os) { *os << c.name; }

class RoundFloatTest : public ::testing::TestWithParam<RoundCase>
{
};

TEST_P(RoundFloatTest, Value)
{
    const RoundCase &c = GetParam();
    EXPECT_DOUBLE_EQ(RoundFloat(c.value, c.digits), c.expected);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The double nearest to 1.005 lies
// just below it, so multiplying by 100 and rounding would give 1.00, yet 1.01 is expected. With 16
// digits the value still comes back; 17 and -1 digits give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundFloatTest,
    ::testing::Values(RoundCase{"below_half", 1.2349, 2, 1.23}, RoundCase{"half_up", 1.235, 2, 1.24},
                      RoundCase{"half_negative", -1.235, 2, -1.24}, RoundCase{"zero_digits_half", 2.5, 0, 3},
                      RoundCase{"zero_digits_negative_half", -2.5, 0, -3},
                      RoundCase{"only_next_digit_counts", 1.2349999, 2, 1.23},
                      RoundCase{"binary_neighbour", 1.005, 2, 1.01}, RoundCase{"zero", 0.0, 3, 0.0},
                      RoundCase{"integer", 42.0, 2, 42.0}, RoundCase{"file_size_megabytes", 1536.0 / 1024, 1, 1.5},
                      RoundCase{"sixteen_digits", 0.5, 16, 0.5}, RoundCase{"seventeen_digits", 1.5, 17, 0.0},
                      RoundCase{"negative_digits", 1.5, -1, 0.0}, RoundCase{"large_value", 1e300, 2, 1e300},
                      RoundCase{"tiny_value", 1e-300, 2, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

class FileSizeOfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Four different sizes, so a result tells which file was measured.
        write(QStringLiteral("b.txt"), 7);
        write(QStringLiteral("a.dat"), 3);
        write(QStringLiteral(".hidden"), 5);
        write(QStringLiteral("附件.doc"), 11);
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    }
    void write(const QString &name, int size)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile destructor closes the file when the helper returns, so the bytes are written
        // out before a size is read.
        file.write(QByteArray(size, 'x'));
    }
    QTemporaryDir m_dir;
};

// A pattern yields the size of one file, not a sum: * gives 5, the size of .hidden, not 26, so
// hidden files take part. The directory, missing files and patterns without a match give 0.
TEST_F(FileSizeOfTest, Sizes)
{
    const struct
    {
        const char *pattern;
        qint32 expected;
    } cases[] = {
        {"b.txt", 7},     {"附件.doc", 11}, {".hidden", 5}, {"missing.txt", 0}, {"folder", 0},
        {"*.txt", 7},     {"?.dat", 3},     {"*", 5},       {"*.none", 0},      {"missing/*.txt", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSizeOf(m_dir.filePath(QString::fromUtf8(c.pattern))), c.expected) << c.pattern;
    EXPECT_EQ(FileSizeOf(QString()), 0);
}

TEST(ComponentPath, WalksNamedOwners)
{
    // Parents are declared before children, so the children are destroyed first and leave their
    // parent, which would otherwise delete objects on the stack.
    QObject form;
    form.setObjectName(QStringLiteral("frm_RecNotice"));
    QObject frame(&form);
    frame.setObjectName(QStringLiteral("DataView1"));
    QObject grid(&frame);
    grid.setObjectName(QStringLiteral("DataViewGrid"));
    EXPECT_EQ(ComponentPath(&grid), QStringLiteral("frm_RecNotice.DataView1.DataViewGrid."));
    EXPECT_EQ(ComponentPath(&form), QStringLiteral("frm_RecNotice."));

    QObject unnamed;
    EXPECT_EQ(ComponentPath(&unnamed), QString());
    EXPECT_EQ(ComponentPath(nullptr), QString());
}

TEST(ComponentPath, StopsAtUnnamedOwnerAndFollowsDeclaredOwner)
{
    QObject window;   // an unnamed container above the form
    QObject form(&window);
    form.setObjectName(QStringLiteral("frm_RecNotice"));
    QObject page(&form);   // an unnamed page between form and frame
    QObject frame(&page);
    frame.setObjectName(QStringLiteral("DataView1"));
    QObject grid(&frame);
    grid.setObjectName(QStringLiteral("DataViewGrid"));
    // The walk upwards ends at the unnamed page, so the named form above it is missing.
    EXPECT_EQ(ComponentPath(&grid), QStringLiteral("DataView1.DataViewGrid."));

    // The declared owner goes before the QObject parent: from frame the walk now leads straight to
    // form, past page, and ends at the unnamed window.
    SetComponentOwner(&frame, &form);
    EXPECT_EQ(ComponentOwner(&frame), &form);
    EXPECT_EQ(ComponentPath(&grid), QStringLiteral("frm_RecNotice.DataView1.DataViewGrid."));
}

} // namespace
