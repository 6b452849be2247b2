#include "platform/settings/IniStorage.h"
#include "platform/settings/PropStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::IniStorageManager;
using platform::IniValues;

namespace {

class IniStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Notice.ini"));
        manager.setIniFileName(path);
    }

    QByteArray fileBytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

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

const QString kGridSection = QStringLiteral("frm_RecNotice.DataView1.DataViewGrid.");

TEST_F(IniStorageTest, KeepsChineseKeysLiterallyAndSurvivesANewManager)
{
    EXPECT_FALSE(manager.fileExists());
    ASSERT_TRUE(manager.writeValues(kGridSection, {{QStringLiteral("发布时间"), QStringLiteral("120")},
                                                   {QStringLiteral("FieldIndex"), QStringLiteral("发布时间;标题;")}}));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains(QStringLiteral("[frm_RecNotice.DataView1.DataViewGrid.]").toUtf8()));
    EXPECT_TRUE(bytes.contains(QStringLiteral("发布时间=120").toUtf8()));

    IniStorageManager again;
    again.setIniFileName(path);
    EXPECT_EQ(again.readInteger(kGridSection, QStringLiteral("发布时间")), 120);
    EXPECT_EQ(again.readString(kGridSection, QStringLiteral("FieldIndex")), QStringLiteral("发布时间;标题;"));
    // Keys are matched exactly, letter case included.
    EXPECT_EQ(again.readString(kGridSection, QStringLiteral("fieldindex"), QStringLiteral("-")), QStringLiteral("-"));
}

TEST_F(IniStorageTest, WritingOneSectionKeepsTheOthersAndWhatItCannotRead)
{
    writeBytes("; comment kept\n[Other]\nA=1\nB=2\n\n[" + kGridSection.toUtf8()
               + "]\nTITLE=80\nnot a key line\n\xff\xfe binary\n\n[Last]\nZ=9\n");
    ASSERT_TRUE(manager.writeValues(kGridSection, {{QStringLiteral("TITLE"), QStringLiteral("90")},
                                                   {QStringLiteral("NEW"), QStringLiteral("5")}}));
    EXPECT_EQ(manager.readInteger(QStringLiteral("Other"), QStringLiteral("B")), 2);
    EXPECT_EQ(manager.readInteger(QStringLiteral("Last"), QStringLiteral("Z")), 9);
    EXPECT_EQ(manager.readSection(kGridSection),
              (IniValues{{QStringLiteral("TITLE"), QStringLiteral("90")}, {QStringLiteral("NEW"), QStringLiteral("5")}}));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.startsWith("; comment kept\n"));
    EXPECT_TRUE(bytes.contains("not a key line\n"));
    EXPECT_TRUE(bytes.contains("\xff\xfe binary\n"));
}

TEST_F(IniStorageTest, DamagedLinesAreIgnoredOnReading)
{
    const QByteArray binary("\x00\x01garbage=7", 11);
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
    writeBytes("[S]\nA=1\nA=2\n[S]\nA=3\nB=4\n");
    EXPECT_EQ(manager.readString(QStringLiteral("S"), QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(manager.readString(QStringLiteral("S"), QStringLiteral("B")), QString());
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("5")));
    EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=5\nA=2\n[S]\nA=3\nB=4\n"));
    ASSERT_TRUE(manager.eraseSection(QStringLiteral("S")));
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
}

// A damaged or hostile file may fill the whole size limit with one section: it reads in one
// pass (a read that compares every key with every earlier one would not finish).
TEST_F(IniStorageTest, ASectionAsBigAsTheFileLimitReadsWhole)
{
    QByteArray bytes = "[S]\n";
    int keys = 0;
    while (bytes.size() < IniStorageManager::MaxFileSize - 64)
        bytes += 'k' + QByteArray::number(keys++) + "=1\n";
    bytes += "k0=2\n";
    writeBytes(bytes);
    const IniValues values = manager.readSection(QStringLiteral("S"));
    ASSERT_EQ(values.size(), keys);
    EXPECT_EQ(values.first(), (QPair<QString, QString>{QStringLiteral("k0"), QStringLiteral("1")}));
}

TEST_F(IniStorageTest, NewKeysGoBehindTheSectionsKeysNotIntoTheNextSection)
{
    writeBytes("[A]\nx=1\n\n[B]\ny=2\n");
    ASSERT_TRUE(manager.writeString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3")));
    EXPECT_EQ(fileBytes(), QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=2\n"));
    ASSERT_TRUE(manager.writeString(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4")));
    EXPECT_EQ(fileBytes(), QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n"));
}

TEST_F(IniStorageTest, TextsThatWouldNotReadBackAreRefusedAndNothingIsWritten)
{
    writeBytes("[S]\nA=1\n");
    struct Case { const char *name; QString section, key, value; };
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
    for (const Case &c : cases) {
        EXPECT_FALSE(manager.writeString(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=1\n")) << c.name;
    }
    EXPECT_FALSE(IniStorageManager::isStorableKey(QStringLiteral("a=b")));
    EXPECT_TRUE(IniStorageManager::isStorableKey(QStringLiteral("发布时间")));
}

TEST_F(IniStorageTest, WritesReplaceTheFileThroughARename)
{
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_TRUE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2")));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A new file took the old one's name: a crash before the rename leaves the old file whole.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Notice.ini")});
}

TEST_F(IniStorageTest, UnusableFilesAndFoldersAreIgnored)
{
    // A folder where the file should be: nothing to read, nothing written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Notice.ini")));
    EXPECT_FALSE(manager.fileExists());
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
    EXPECT_FALSE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_TRUE(QFileInfo(path).isDir());

    // A folder that does not exist, and one whose "folder" is a plain file.
    IniStorageManager missing;
    missing.setIniFileName(dir.filePath(QStringLiteral("WindowsIni/Notice.ini")));
    EXPECT_FALSE(missing.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_EQ(missing.readString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("d")), QStringLiteral("d"));
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    IniStorageManager underFile;
    underFile.setIniFileName(dir.filePath(QStringLiteral("plain/Notice.ini")));
    EXPECT_FALSE(underFile.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));

    IniStorageManager unnamed;
    EXPECT_FALSE(unnamed.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_TRUE(unnamed.readSection(QStringLiteral("S")).isEmpty());
}

TEST_F(IniStorageTest, AnOversizedFileIsNeitherReadNorOverwritten)
{
    QByteArray big = "[S]\nA=1\n";
    big += QByteArray(int(IniStorageManager::MaxFileSize), ';');
    writeBytes(big);
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
    EXPECT_FALSE(manager.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2")));
    EXPECT_EQ(QFileInfo(path).size(), big.size());
}

TEST_F(IniStorageTest, AnUnreadableFileIsNotReplaced)
{
    writeBytes("[S]\nA=1\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the file stays readable for this user (root)";
    EXPECT_TRUE(manager.readSection(QStringLiteral("S")).isEmpty());
    EXPECT_FALSE(manager.writeString(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("2")));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(fileBytes(), QByteArray("[S]\nA=1\n"));
}

TEST_F(IniStorageTest, TwoUsersOfOneFileKeepEachOthersSections)
{
    IniStorageManager other;
    other.setIniFileName(path);
    ASSERT_TRUE(manager.writeValues(QStringLiteral("form.DataView1.DataViewGrid."),
                                    {{QStringLiteral("A"), QStringLiteral("10")}, {QStringLiteral("FieldIndex"), QStringLiteral("A;")}}));
    ASSERT_TRUE(other.writeValues(QStringLiteral("form.DataView2.DataViewGrid."),
                                  {{QStringLiteral("B"), QStringLiteral("20")}, {QStringLiteral("FieldIndex"), QStringLiteral("B;")}}));
    ASSERT_TRUE(manager.writeString(QStringLiteral("form.DataView1.DataViewGrid."), QStringLiteral("A"), QStringLiteral("11")));
    EXPECT_EQ(other.readInteger(QStringLiteral("form.DataView1.DataViewGrid."), QStringLiteral("A")), 11);
    EXPECT_EQ(manager.readInteger(QStringLiteral("form.DataView2.DataViewGrid."), QStringLiteral("B")), 20);
}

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
    EXPECT_FALSE(storage.saveProperties());
    storage.setStoredProperties({QStringLiteral("level")});
    EXPECT_FALSE(storage.saveProperties()) << "inactive";
    EXPECT_FALSE(QFileInfo::exists(path));
    storage.setActive(true);
    ASSERT_TRUE(storage.saveProperties());
    owner.setLevel(0);
    ASSERT_TRUE(storage.restoreProperties());
    EXPECT_EQ(owner.level(), 3);
    ASSERT_TRUE(manager.writeString(QStringLiteral("frm_BasicBoot."), QStringLiteral("level"), QStringLiteral("x")));
    EXPECT_FALSE(storage.restoreProperties()) << "a text that is no number";
    EXPECT_EQ(owner.level(), 3);
}

} // namespace

#include "IniStorageTest.moc"
