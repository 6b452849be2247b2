/*
 * Checks an INI settings store against real files: each fixture test gets its own temporary
 * folder, and most put exact bytes on disk, call the manager, then compare the values read or the
 * whole file afterwards. Several tests start a helper process, either to write from two processes
 * at once or to access a file under another user's rights. Refused writes are checked twice, by
 * the false result and by what is on disk being as before. The last test drives the property
 * storage on top of the same manager, so a value travels from a QObject property into the file and
 * back.
 */
#include "platform/settings/IniStorage.h"
#include "platform/settings/PropStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::IniStorageManager;
using platform::IniValues;

namespace {

// The manager is pointed at a path that does not exist yet, so a test that needs prior content has
// to write it first. Members are destroyed in reverse order, which means the manager goes before
// the temporary folder is deleted.
class IniStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Notice.ini"));
        manager.setIniFileName(path);
    }

    // Reads around the manager, so a comparison sees the raw bytes, line endings and damaged lines
    // included. A file that cannot be opened gives an empty array, the same as an empty file.
    QByteArray fileBytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces the whole content without using the manager. The QFile closes when the function
    // returns, so the bytes are on disk before the next manager call. A failing ASSERT leaves just
    // this helper; the calling test continues.
    void writeBytes(const QByteArray &bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir dir;
    QString path;
    IniStorageManager manager;
};

// The trailing dot belongs to the section name, so the header in the file ends in ".]".
const QString kGridSection = QStringLiteral("frm_RecNotice.DataView1.DataViewGrid.");

TEST_F(IniStorageTest, KeepsChineseKeysLiterallyAndSurvivesANewManager)
{
    EXPECT_FALSE(manager.fileExists());
    ASSERT_TRUE(manager.writeValues(kGridSection, {{QStringLiteral("发布时间"), QStringLiteral("120")},
                                                   {QStringLiteral("FieldIndex"), QStringLiteral("发布时间;标题;")}}));
    // The raw UTF-8 text is searched because a round trip through the manager would also succeed
    // if keys were stored escaped.
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains(QStringLiteral("[frm_RecNotice.DataView1.DataViewGrid.]").toUtf8()));
    EXPECT_TRUE(bytes.contains(QStringLiteral("发布时间=120").toUtf8()));

    // A second manager shares no state with the first, so these values can come from nowhere but
    // the file.
    IniStorageManager again;
    again.setIniFileName(path);
    EXPECT_EQ(again.readInteger(kGridSection, QStringLiteral("发布时间")), 120);
    EXPECT_EQ(again.readString(kGridSection, QStringLiteral("FieldIndex")), QStringLiteral("发布时间;标题;"));
    // Keys are matched exactly, letter case included.
    EXPECT_EQ(again.readString(kGridSection, QStringLiteral("fieldindex"), QStringLiteral("-")), QStringLiteral("-"));
}

TEST_F(IniStorageTest, WritingOneSectionKeepsTheOthersAndWhatItCannotRead)
{
    // The target section sits between two others and holds a line without "=" and one that is not
    // valid UTF-8, so the write has to carry over text it cannot interpret.
    writeBytes("; comment kept\n[Other]\nA=1\nB=2\n\n[" + kGridSection.toUtf8()
               + "]\nTITLE=80\nnot a key line\n\xff\xfe binary\n\n[Last]\nZ=9\n");
    ASSERT_TRUE(manager.writeValues(kGridSection, {{QStringLiteral("TITLE"), QStringLiteral("90")},
                                                   {QStringLiteral("NEW"), QStringLiteral("5")}}));
    EXPECT_EQ(manager.readInteger(QStringLiteral("Other"), QStringLiteral("B")), 2);
    EXPECT_EQ(manager.readInteger(QStringLiteral("Last"), QStringLiteral("Z")), 9);
    // The order counts in this comparison: TITLE keeps its place with 90 instead of 80, and NEW
    // follows it. The two unreadable lines yield no entries.
    EXPECT_EQ(manager.readSection(kGridSection),
              (IniValues{{QStringLiteral("TITLE"), QStringLiteral("90")}, {QStringLiteral("NEW"), QStringLiteral("5")}}));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.startsWith("; comment kept\n"));
    EXPECT_TRUE(bytes.contains("not a key line\n"));
    EXPECT_TRUE(bytes.contains("\xff\xfe binary\n"));
}

TEST_F(IniStorageTest, DamagedLinesAreIgnoredOnReading)
{
    // The explicit length is needed because the data starts with a NUL byte, at which a plain C
    // string would end: 2 control bytes plus the 9 characters of "garbage=7" make 11.
    const QByteArray binary("\x00\x01garbage=7", 11);
    // One sample for each tolerated defect. The byte order mark must not hide the [S] header, the
    // binary line is dropped although it contains "=", "=novalue" has no key, and blanks around B
    // and its value are trimmed. "[broken" has no closing bracket and so starts no section, which
    // is why C=3 still belongs to S.
    writeBytes("\xEF\xBB\xBF[S]\r\nA=1\r\n" + binary + "\r\n=novalue\r\n  B  =  two words  \r\n[broken\r\nC=3\r\n");
    EXPECT_EQ(manager.readSection(QStringLiteral("S")),
              (IniValues{{QStringLiteral("A"), QStringLiteral("1")},
                         {QStringLiteral("B"), QStringLiteral("two words")},
                         {QStringLiteral("C"), QStringLiteral("3")}}));
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("4")));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("A=4\r\n")) << "line endings of the file are kept";
    EXPECT_TRUE(bytes.contains(QByteArray(binary + "\r\n")));
}

TEST_F(IniStorageTest, FirstOfDuplicateSectionsAndKeysCounts)
{
    // The second [S] is not merged into the first: B stands only there, so reading it gives an
    // empty string.
    writeBytes("[S]\nA=1\nA=2\n[S]\nA=3\nB=4\n");
    EXPECT_EQ(manager.readString(QStringLiteral("S"), QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(manager.readString(QStringLiteral("S"), QStringLiteral("B")), QString());
    // Writing follows the same rule as reading and changes the first A of the first [S]; the later
    // duplicates stay byte for byte.
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("5")));
    EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=5\nA=2\n[S]\nA=3\nB=4\n"));
    // Erasing has to take out both [S] sections. If just the first went, the second would become
    // the first one found and the read would return A=3 and B=4.
    ASSERT_TRUE(manager.eraseSection(QStringLiteral("S")));
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
}

// A damaged or hostile file may fill the whole size limit with one section: it reads in one
// pass (a read that compares every key with every earlier one would not finish).
TEST_F(IniStorageTest, ASectionAsBigAsTheFileLimitReadsWhole)
{
    QByteArray bytes = "[S]\n";
    int keys = 0;
    // The margin of 64 bytes leaves room for the last line of the loop and the extra "k0=2" line,
    // so the file ends up just under the limit and is still accepted.
    while (bytes.size() < IniStorageManager::MaxFileSize - 64)
        bytes += 'k' + QByteArray::number(keys++) + "=1\n";
    // Repeats the very first key as the very last line, the greatest distance over which a
    // duplicate has to be noticed.
    bytes += "k0=2\n";
    writeBytes(bytes);
    const IniValues values = manager.readSection(QStringLiteral("S"));
    // Equal to the number of distinct keys: the repeated k0 adds no entry, and its first value, 1,
    // is the one that stays.
    ASSERT_EQ(values.size(), keys);
    EXPECT_EQ(values.first(), (QPair<QString, QString>{QStringLiteral("k0"), QStringLiteral("1")}));
}

TEST_F(IniStorageTest, NewKeysGoBehindTheSectionsKeysNotIntoTheNextSection)
{
    // The blank line before [B] shows where an insertion lands: z=3 goes directly behind x=1, and
    // the blank line keeps separating the sections.
    writeBytes("[A]\nx=1\n\n[B]\ny=2\n");
    ASSERT_TRUE(manager.writeString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3")));
    EXPECT_EQ(fileBytes(), QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=2\n"));
    // A section the file lacks is appended at the end, with a blank line put before its header.
    ASSERT_TRUE(manager.writeString(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4")));
    EXPECT_EQ(fileBytes(), QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n"));
}

TEST_F(IniStorageTest, TextsThatWouldNotReadBackAreRefusedAndNothingIsWritten)
{
    writeBytes("[S]\nA=1\n");
    struct Case { const char *name; QString section, key, value; };
    // Each text would change its meaning once it is a line in the file. The value "1\n[T]", for
    // example, would become the line a=1 followed by a header opening section T, and " a" would
    // lose its blank because keys are trimmed on reading.
    const Case cases[] = {
        {"key with equals", QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("1")},
        {"key with line break", QStringLiteral("S"), QStringLiteral("a\nb"), QStringLiteral("1")},
        {"key opening a section", QStringLiteral("S"), QStringLiteral("[x"), QStringLiteral("1")},
        {"comment key", QStringLiteral("S"), QStringLiteral(";x"), QStringLiteral("1")},
        {"empty key", QStringLiteral("S"), QString(), QStringLiteral("1")},
        {"key with blanks around", QStringLiteral("S"), QStringLiteral(" a"), QStringLiteral("1")},
        {"value with line break", QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("1\n[T]")},
        {"section with bracket", QStringLiteral("S]x"), QStringLiteral("a"), QStringLiteral("1")},
        {"empty section", QString(), QStringLiteral("a"), QStringLiteral("1")},
    };
    // The file is compared after each case, so a failure names the text that got through and not a
    // later one.
    for (const Case &c : cases) {
        EXPECT_FALSE(manager.writeString(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=1\n")) << c.name;
    }
    // The same key rule can be asked without a manager or a file, so a caller can test a key
    // before writing.
    EXPECT_FALSE(IniStorageManager::isStorableKey(QStringLiteral("a=b")));
    EXPECT_TRUE(IniStorageManager::isStorableKey(QStringLiteral("发布时间")));
}

TEST_F(IniStorageTest, WritesReplaceTheFileThroughARename)
{
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    // The inode number identifies the file behind the name. Overwriting in place would keep it; a
    // replacement exists next to the old file until the rename and therefore has a different one.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2")));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A new file took the old one's name: a crash before the rename leaves the old file whole.
    EXPECT_NE(before.st_ino, after.st_ino);
    // Hidden files are listed too, so a temporary file left behind would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Notice.ini")});
}

// Writing what the file holds already leaves the file as it is; any other value, or a key it
// lacks, is written.
TEST_F(IniStorageTest, WritingWhatTheFileHoldsLeavesItAlone)
{
    // Both pairs are used separately below, once in reverse order and once as a partial set.
    const IniValues layout = {{QStringLiteral("发布时间"), QStringLiteral("120")}, {QStringLiteral("FieldIndex"), QStringLiteral("发布时间;")}};
    ASSERT_TRUE(manager.writeValues(kGridSection, layout));
    // Dated back a day: a file written again is new and of now.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    // Opened without truncation, because setting the time needs an open file while the content has
    // to stay.
    auto dateBack = [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(dayAgo, QFileDevice::FileModificationTime));
    };
    // A difference of less than a second counts as equal, which tolerates file systems that store
    // times more coarsely. A rewritten file would be about 86400 seconds off.
    auto untouched = [&] { return QFileInfo(path).lastModified().secsTo(dayAgo) == 0; };
    dateBack();
    // Neither another order nor leaving out FieldIndex counts as a change: the call compares the
    // given pairs with the file, and a key that is not given is not removed.
    const IniValues reordered = {layout[1], layout[0]};
    EXPECT_TRUE(manager.writeValues(kGridSection, reordered));
    EXPECT_TRUE(manager.writeValues(kGridSection, {layout[0]}));
    EXPECT_TRUE(untouched());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Notice.ini")});

    struct Case { const char *name; QString section; IniValues values; };
    // The cases build on one another. By the third, the grid section already holds the value 121
    // for this key, yet the write must still happen because section S lacks it.
    const Case cases[] = {
        {"another value", kGridSection, {{QStringLiteral("发布时间"), QStringLiteral("121")}}},
        {"a new key", kGridSection, {{QStringLiteral("标题"), QStringLiteral("280")}}},
        {"another section", QStringLiteral("S"), {{QStringLiteral("发布时间"), QStringLiteral("121")}}},
    };
    for (const Case &c : cases) {
        // Needed in each round, since the write of the round before gave the file a current time.
        dateBack();
        ASSERT_TRUE(manager.writeValues(c.section, c.values)) << c.name;
        EXPECT_FALSE(untouched()) << c.name;
        for (const auto &[key, value] : c.values)
            EXPECT_EQ(manager.readString(c.section, key), value) << c.name;
    }
}

TEST_F(IniStorageTest, UnusableFilesAndFoldersAreIgnored)
{
    // A folder where the file should be: nothing to read, nothing written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Notice.ini")));
    EXPECT_FALSE(manager.fileExists());
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
    EXPECT_FALSE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    // The folder must still be there: the write may not remove it to make room for its file.
    EXPECT_TRUE(QFileInfo(path).isDir());

    // A folder that does not exist, and one whose "folder" is a plain file.
    IniStorageManager missing;
    // The parent folder is missing, so the write fails, while a read falls back to the default
    // passed by the caller.
    missing.setIniFileName(dir.filePath(QStringLiteral("WindowsIni/Notice.ini")));
    EXPECT_FALSE(missing.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_EQ(missing.readString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("d")), QStringLiteral("d"));
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The path runs through a plain file used as if it were a folder, so nothing can be created
    // below it.
    IniStorageManager underFile;
    underFile.setIniFileName(dir.filePath(QStringLiteral("plain/Notice.ini")));
    EXPECT_FALSE(underFile.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));

    // Without a file name the manager stays usable: writes report false and reads come back empty.
    IniStorageManager unnamed;
    EXPECT_FALSE(unnamed.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_TRUE(unnamed.readSection(QStringLiteral("S")).isEmpty());
}

TEST_F(IniStorageTest, AnOversizedFileIsNeitherReadNorOverwritten)
{
    // A=1 stands at the very start, so a reader that took just the first part of the file would
    // find it. The filler of MaxFileSize bytes after these 8 puts the total 8 bytes over the
    // limit.
    QByteArray big = "[S]\nA=1\n";
    big += QByteArray(int(IniStorageManager::MaxFileSize), ';');
    writeBytes(big);
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
    EXPECT_FALSE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2")));
    EXPECT_EQ(QFileInfo(path).size(), big.size());
}

// Runs the helper process; its standard error goes into *error.
int runWriter(const QStringList &arguments, QByteArray *output = nullptr, QByteArray *error = nullptr)
{
    QProcess process;
    // INI_WRITER has to be defined by the build as a string literal, the path of the helper
    // program.
    process.start(QStringLiteral(INI_WRITER), arguments);
    // Also false when the process could not be started. Both output arguments are then left as
    // they were.
    if (!process.waitForFinished(120000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    if (error)
        *error = process.readAllStandardError();
    // A crash is reported as -1 as well, so it cannot be mistaken for the helper's own codes: 0
    // for success, 1 for a storage error, 2 for bad usage or failed privilege dropping.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The helper runs as nobody when the test runs as root (root reads every file); the folder and
// files then belong to nobody, so the writer meets the same condition as an ordinary user.
void handToWriter(const QString &path)
{
    // 65534 is the id the helper switches to. Without root the helper keeps the user of the test,
    // who owns the files already, so there is nothing to hand over.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0) << path.toStdString();
    }
}

TEST_F(IniStorageTest, AnUnreadableFileIsNotReplaced)
{
    writeBytes("[S]\nA=1\n");
    // A second file in the same folder proves that the later failure comes from the unreadable
    // file and not from the folder's rights.
    const QString control = dir.filePath(QStringLiteral("control.ini"));
    handToWriter(dir.path());
    handToWriter(path);
    // The owner may write but not read. A writer that took the failed read for an empty file would
    // replace the content and lose A=1.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // The writer can write in the folder: a readable file there takes the write.
    QByteArray error;
    // The count 1 makes the helper write the single key k0, which the next call reads back.
    ASSERT_EQ(runWriter({u"--unprivileged"_qs, u"write"_qs, control, u"T"_qs, u"1"_qs}, nullptr, &error), 0) << error.toStdString();
    EXPECT_EQ(runWriter({u"--unprivileged"_qs, u"read"_qs, control, u"T"_qs, u"k0"_qs}), 0);

    QByteArray output;
    // The helper prints the empty value followed by a newline, so the output is "\n"; the exit
    // status 1 comes from the error string, which says that the settings file cannot be read.
    EXPECT_EQ(runWriter({u"--unprivileged"_qs, u"read"_qs, path, u"S"_qs, u"A"_qs}, &output, &error), 1);
    EXPECT_EQ(output, QByteArray("\n"));
    EXPECT_TRUE(QString::fromUtf8(error).contains(u"无法读取设置文件"_qs)) << error.toStdString();
    EXPECT_EQ(runWriter({u"--unprivileged"_qs, u"write"_qs, path, u"T"_qs, u"1"_qs}, nullptr, &error), 1);
    EXPECT_TRUE(QString::fromUtf8(error).contains(u"无法读取设置文件"_qs)) << error.toStdString();
    // Without read permission fileBytes() would return an empty array for an ordinary user.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=1\n"));
    EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_qs));
}

TEST_F(IniStorageTest, ASettingsFileThatIsALinkIsLeftAloneWithItsTarget)
{
    struct Case { const char *name; bool targetExists; };
    // The dangling case matters because writing through such a link would create a file at a place
    // outside the settings folder.
    for (const Case c : {Case{"link to a file", true}, Case{"dangling link", false}}) {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("passwd"));
        if (c.targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("root:x:0:0\n");
        }
        // Removes the link left by the previous round, not the file it points to. In the first
        // round there is nothing to remove and the result is ignored.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(target, path)) << c.name;

        // False even when the target exists: a link does not count as a settings file. The message
        // checked below contains the words for "symbolic link".
        EXPECT_FALSE(manager.fileExists()) << c.name;
        EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty()) << c.name;
        EXPECT_TRUE(manager.errorString().contains(u"符号链接"_qs)) << c.name;
        EXPECT_FALSE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1"))) << c.name;
        EXPECT_TRUE(manager.errorString().contains(u"符号链接"_qs)) << manager.errorString().toStdString();
        EXPECT_FALSE(manager.eraseSection(QStringLiteral("S"))) << c.name;

        // The link itself must survive too; a rename onto this path would have put a regular file
        // in its place.
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), target) << c.name;
        if (c.targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("root:x:0:0\n")) << c.name;
        } else {
            EXPECT_FALSE(QFileInfo::exists(target)) << c.name;
        }
    }
}

TEST_F(IniStorageTest, AFileOfAnotherUserIsNotReplaced)
{
    // Changing the owner needs root, so the test is skipped for other users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    writeBytes("[S]\nA=1\n");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    // Reading needs no ownership; the restriction applies to writing. Root could write this file,
    // so the refusal must rest on comparing the owner, as the message about the current user says.
    EXPECT_EQ(manager.readInteger(QStringLiteral("S"), QStringLiteral("A")), 1);
    EXPECT_FALSE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2")));
    EXPECT_TRUE(manager.errorString().contains(u"不属于当前用户"_qs)) << manager.errorString().toStdString();
    EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=1\n"));
    // A replacement through a rename would belong to the writing user, so the owner is checked
    // along with the content.
    EXPECT_EQ(QFileInfo(path).ownerId(), 65534u);
}

TEST_F(IniStorageTest, KeptLinesKeepTheirOwnLineEndings)
{
    struct Case { const char *name; QByteArray before, after; };
    // B=2 always goes directly behind A=1 and takes the ending used by the intact lines, LF in the
    // first case and CRLF in the second, while the damaged line keeps its differing one. In the
    // last case "; note" gains the newline it lacked.
    const Case cases[] = {
        {"damaged line with CRLF in an LF file", "[S]\nA=1\n\xfe bad\r\n[T]\nC=3\n",
         "[S]\nA=1\nB=2\n\xfe bad\r\n[T]\nC=3\n"},
        {"damaged line with LF in a CRLF file", "[S]\r\nA=1\r\n\xfe bad\n[T]\r\nC=3\r\n",
         "[S]\r\nA=1\r\nB=2\r\n\xfe bad\n[T]\r\nC=3\r\n"},
        {"stray carriage return inside a line", "[S]\nA=1\nx\ry\r\r\n", "[S]\nA=1\nB=2\nx\ry\r\r\n"},
        {"last line without an ending", "[S]\nA=1\n; note", "[S]\nA=1\nB=2\n; note\n"},
    };
    for (const Case &c : cases) {
        writeBytes(c.before);
        ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("2"))) << c.name;
        EXPECT_EQ(fileBytes(), c.after) << c.name;
    }
}

TEST_F(IniStorageTest, ALeftOverTemporaryFileIsGoneAfterTheNextWrite)
{
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    // What a write killed before its rename leaves: a half-written temporary file, or a link
    // that someone put in its place.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("keep"));
    {
        // The inner scope closes the file, so "keep" is on disk before the loop begins.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    for (bool link : {false, true}) {
        // Each round needs a value the file does not hold yet; otherwise the write would be
        // skipped as unchanged and the leftover would not be touched.
        const QString value = link ? u"3"_qs : u"2"_qs;
        const QString temporary = path + u".tmp"_qs;
        if (link) {
            ASSERT_TRUE(QFile::link(outside, temporary));
        } else {
            QFile file(temporary);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[S]\nA=hal");
        }
        ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("B"), value)) << link;
        // System makes the listing include links whose target is missing, so a leftover link could
        // not go unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("Notice.ini")}) << link;
        // A=1 comes from the settings file. Had the half-written temporary file been used as a
        // source, "A=hal" would appear here.
        EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=1\nB=") + value.toLatin1() + "\n") << link;
    }
    // Opening the temporary name through the link would have overwritten this file, so its content
    // shows that the link was removed and not followed.
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
}

// Two processes writing the same file at the same time: every write of each survives.
TEST_F(IniStorageTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWrites = 1000;
    QProcess first, second;
    const QStringList common{u"write"_qs, path};
    // Both processes rewrite the same file but use different sections. If one read the file, the
    // other wrote, and the first then saved its older copy, keys of the other section would be
    // missing below.
    first.start(QStringLiteral(INI_WRITER), common + QStringList{u"form1.DataView1.DataViewGrid."_qs, QString::number(kWrites)});
    second.start(QStringLiteral(INI_WRITER), common + QStringList{u"form2.DataView1.DataViewGrid."_qs, QString::number(kWrites)});
    ASSERT_TRUE(first.waitForFinished(240000));
    ASSERT_TRUE(second.waitForFinished(240000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    for (const QString &section : {u"form1.DataView1.DataViewGrid."_qs, u"form2.DataView1.DataViewGrid."_qs}) {
        const IniValues values = manager.readSection(section);
        // Checked before indexing, because values[k] needs all 1000 entries. The keys must also
        // stand in the order written, k0=0 to k999=999.
        ASSERT_EQ(values.size(), kWrites) << section.toStdString();
        for (int k = 0; k < kWrites; ++k)
            ASSERT_EQ(values[k], (QPair<QString, QString>{QStringLiteral("k%1").arg(k), QString::number(k)}));
    }
    // Neither a temporary file nor a lock file may remain beside the settings file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Notice.ini")});
}

TEST_F(IniStorageTest, TwoUsersOfOneFileKeepEachOthersSections)
{
    IniStorageManager other;
    other.setIniFileName(path);
    ASSERT_TRUE(manager.writeValues(QStringLiteral("form.DataView1.DataViewGrid."),
                                    {{QStringLiteral("A"), QStringLiteral("10")}, {QStringLiteral("FieldIndex"), QStringLiteral("A;")}}));
    ASSERT_TRUE(other.writeValues(QStringLiteral("form.DataView2.DataViewGrid."),
                                  {{QStringLiteral("B"), QStringLiteral("20")}, {QStringLiteral("FieldIndex"), QStringLiteral("B;")}}));
    // By now the file contains the other manager's section as well. Saving from content remembered
    // since the first write would drop it, so a write has to start from the current file.
    ASSERT_TRUE(manager.writeString(QStringLiteral("form.DataView1.DataViewGrid."), QStringLiteral("A"), QStringLiteral("11")));
    // The other manager must see 11 and not a value it may have met earlier, so reads have to
    // reflect the file as it is now.
    EXPECT_EQ(other.readInteger(QStringLiteral("form.DataView1.DataViewGrid."), QStringLiteral("A")), 11);
    EXPECT_EQ(manager.readInteger(QStringLiteral("form.DataView2.DataViewGrid."), QStringLiteral("B")), 20);
}

// The storage reaches the property by its name through Qt's meta-object system, which needs
// Q_OBJECT. As the class is declared in a .cpp file, the generated .moc file has to be included at
// the end.
class Owner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel)
public:
    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }

private:
    int m_level = 3;
};

TEST_F(IniStorageTest, PropertyStorageWritesOnlyWhenActiveWithProperties)
{
    Owner owner;
    platform::PropStorage storage(&owner);
    storage.setStorageManager(&manager);
    storage.setSection(QStringLiteral("frm_BasicBoot."));
    // Two conditions are tried one after the other: first no property is named, then "level" is
    // named but the storage is still inactive. Neither attempt may create the file.
    EXPECT_FALSE(storage.saveProperties());
    storage.setStoredProperties({QStringLiteral("level")});
    EXPECT_FALSE(storage.saveProperties()) << "inactive";
    EXPECT_FALSE(QFileInfo::exists(path));
    storage.setActive(true);
    ASSERT_TRUE(storage.saveProperties());
    // Moves the live value away from the saved 3, so the restore has to take it from the file to
    // pass.
    owner.setLevel(0);
    ASSERT_TRUE(storage.restoreProperties());
    EXPECT_EQ(owner.level(), 3);
    // The text "x" cannot become an int: the restore reports false and the property keeps its 3
    // instead of falling to 0.
    ASSERT_TRUE(manager.writeString(QStringLiteral("frm_BasicBoot."), QStringLiteral("level"), QStringLiteral("x")));
    EXPECT_FALSE(storage.restoreProperties()) << "a text that is no number";
    EXPECT_EQ(owner.level(), 3);
}

} // namespace

#include "IniStorageTest.moc"
