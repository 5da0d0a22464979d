#include "platform/debuglog.h"
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace strandel;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { SetSettingsFilePath(dir.filePath("Holvane/Strandel.ini")); }
    void TearDown() override { SetSettingsFilePath({}); }
    void WriteRaw(const QByteArray &ini)
    {
        QDir().mkpath(dir.filePath("Holvane"));
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    QByteArray ReadRaw()
    {
        QFile f(SettingsFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(SettingsTest, ReadsWithoutAStoreReturnTheDefaultAndCreateNothing)
{
    EXPECT_EQ(RegReadInt("MainPosX", 100), 100);
    EXPECT_EQ(RegReadString("IpServerName", "x"), "x");
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));
}

TEST_F(SettingsTest, IntegerReadOfAMissingValueWritesTheDefault)
{
    RegWriteInt("Other", 1);
    EXPECT_EQ(RegReadInt("MainPosX", 100), 100);
    QSettings s(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("MainPosX").toInt(), 100);
}

TEST_F(SettingsTest, StringReadOfAMissingValueReturnsTheDefaultAndWritesNothing)
{
    RegWriteInt("Other", 1);
    EXPECT_EQ(RegReadString("IpServerName", "dflt"), "dflt");
    QSettings s(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_FALSE(s.contains("IpServerName"));
}

TEST_F(SettingsTest, WrongTypeFallsBackAndIsRepaired)
{
    WriteRaw("[General]\nMainPosX=abc\nFontName=Arial\nEmpty=\n");
    EXPECT_EQ(RegReadInt("MainPosX", 7), 7);
    EXPECT_EQ(RegReadInt("MainPosX", 9), 7);
    EXPECT_EQ(RegReadString("FontName", "x"), "Arial");
    EXPECT_EQ(RegReadString("Empty", "x"), "");
}

// A string longer than what it can mean costs nothing further: the default is taken and said.
TEST_F(SettingsTest, StringsOverTheirBoundTakeTheDefault)
{
    std::vector<std::string> lines;
    SetDebugSink([&](const std::string &l) { lines.push_back(l); });
    struct Case {
        int length, bound;
        bool kept;
    } cases[] = {{255, kMaxNameLength, true},     {256, kMaxNameLength, false},
                 {kMaxPathLength, kMaxPathLength, true}, {kMaxPathLength + 1, kMaxPathLength, false},
                 {1000000, kMaxPathLength, false}};
    for (const Case &c : cases) {
        RegWriteString("S", QString(c.length, u'a'));
        lines.clear();
        EXPECT_EQ(RegReadString("S", "dflt", c.bound).size(), c.kept ? c.length : 4) << c.length;
        EXPECT_EQ(lines.size(), c.kept ? 0u : 1u) << c.length;
    }
    RegWriteString("S", QString(kMaxPathLength + 1, u'a'));
    EXPECT_EQ(RegReadString("S", "dflt"), "dflt"); // a path, unless the caller says otherwise
    SetDebugSink({});
}

TEST_F(SettingsTest, WritesRoundTripIncludingNegativeAndUnsignedValues)
{
    RegWriteInt("A", -5);
    RegWriteInt("B", int(0xC4B094u));
    RegWriteString("S", QString::fromUtf8("192.0.2.1"));
    EXPECT_EQ(RegReadInt("A", 0), -5);
    EXPECT_EQ(RegReadInt("B", 0), int(0xC4B094u));
    EXPECT_EQ(RegReadString("S", ""), "192.0.2.1");
}

// A write that fails reaches no caller; the values written stay for the session, the operator
// hears once, naming the file and the reason, and the next write that succeeds takes them all.
// Each way to fail holds for root as well: a folder where a file is, a folder where the file is,
// a file without write bits (root could write it: its mode is what counts).
TEST_F(SettingsTest, AFailedWriteKeepsTheValuesAndIsToldOnce)
{
    std::vector<QString> told;
    SetSettingsNoticeSink([&](const QString &text) { told.push_back(text); });
    struct Case {
        const char *name;
        QString path;
        std::function<void()> spoil, mend;
        const char *reason;
    };
    const QString inFile = dir.filePath("plain/Strandel.ini");
    const QString isDir = dir.filePath("dir/Strandel.ini");
    const QString readOnly = dir.filePath("ro/Strandel.ini");
    const Case cases[] = {
        {"folder is a file", inFile,
         [&] { QFile f(dir.filePath("plain")); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); },
         [&] { QFile::remove(dir.filePath("plain")); }, "cannot be made"},
        {"file is a folder", isDir, [&] { ASSERT_TRUE(QDir().mkpath(isDir)); },
         [&] { ASSERT_TRUE(QDir().rmdir(isDir)); }, "Strandel.ini"},
        {"file is read-only", readOnly,
         [&] {
             ASSERT_TRUE(QDir().mkpath(dir.filePath("ro")));
             QFile f(readOnly);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[General]\nA=0\n");
             f.close();
             ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
         },
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0644), 0); }, "read-only"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        c.spoil();
        SetSettingsFilePath(c.path);
        const QFileInfo before(c.path);
        RegWriteInt("A", 1);
        RegWriteString("S", "two");
        {
            SettingsBatch batch;
            RegWriteInt("B", 3);
        }
        EXPECT_EQ(RegReadInt("A", 9), 1);
        EXPECT_EQ(RegReadString("S", "x"), "two");
        EXPECT_EQ(RegReadInt("B", 9), 3);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(c.path))) << qPrintable(told[0]);
        EXPECT_TRUE(told[0].contains(c.reason)) << qPrintable(told[0]);
        if (before.isFile()) {
            EXPECT_EQ(ReadRaw(), "[General]\nA=0\n");
            EXPECT_EQ(QFileInfo(c.path).permissions(), before.permissions());
        }
        // Mended: the next write takes every value of the session; a later failure is told again.
        c.mend();
        RegWriteInt("C", 4);
        QSettings s(c.path, QSettings::IniFormat);
        EXPECT_EQ(s.value("A").toInt(), 1);
        EXPECT_EQ(s.value("S").toString(), "two");
        EXPECT_EQ(s.value("B").toInt(), 3);
        EXPECT_EQ(s.value("C").toInt(), 4);
        EXPECT_EQ(told.size(), 1u);
    }
    SetSettingsNoticeSink({});
}

// A reader's default that cannot be written is no change of the operator's: nothing is told.
TEST_F(SettingsTest, AReadOnlyFileIsNotToldOfReadersDefaults)
{
    WriteRaw("[General]\nA=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(SettingsFilePath()).constData(), 0444), 0);
    int told = 0;
    SetSettingsNoticeSink([&](const QString &) { ++told; });
    EXPECT_EQ(RegReadInt("Missing", 5), 5);
    EXPECT_EQ(RegReadInt("Missing", 6), 5); // written in memory all the same
    EXPECT_EQ(told, 0);
    EXPECT_EQ(ReadRaw(), "[General]\nA=1\n");
    RegWriteInt("A", 2);
    EXPECT_EQ(told, 1);
    SetSettingsNoticeSink({});
}

// A file is rewritten with the mode it had, whoever runs the program; root rewriting another's
// file leaves it theirs (they could not write it again otherwise).
TEST_F(SettingsTest, TheFilesModeAndOwnerAreKept)
{
    const QByteArray path = QFile::encodeName(SettingsFilePath());
    for (const mode_t mode : {0600, 0640, 0664, 02664}) {
        WriteRaw("[General]\nA=1\n");
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        RegWriteInt("A", int(mode));
        struct stat st = {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(RegReadInt("A", 0), int(mode));
    }
    if (::geteuid() != 0)
        return; // only root may give a file away
    ASSERT_EQ(::chown(path.constData(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(path.constData(), 0644), 0);
    RegWriteInt("A", 2);
    struct stat st = {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(RegReadInt("A", 0), 2);
}

// Start-up reads many values from one file: the file is opened once, not once a value. A
// large file, as the costly case is (small files may be cached by Qt).
TEST_F(SettingsTest, ManyReadsOpenTheFileOnce)
{
    QByteArray ini = "[General]\n";
    for (int i = 0; i < 20000; ++i)
        ini += "Filler" + QByteArray::number(i) + "=" + QByteArray(40, 'x') + "\n";
    ini += "MainPosX=17\n";
    WriteRaw(ini);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(SettingsFilePath()).constData(), IN_OPEN | IN_CLOSE), 0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(RegReadInt("MainPosX", 0), 17);
        EXPECT_EQ(RegReadString("Filler7", ""), QString(40, u'x'));
    }
    // Closes are watched too: the kernel merges repeated events that follow each other.
    int opens = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char *p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
            opens += (reinterpret_cast<inotify_event *>(p)->mask & IN_OPEN) != 0;
    ::close(watch);
    EXPECT_LE(opens, 2);
}

// What one part of the program writes, another reads at once; a change made to the file
// directly (another process) is seen too.
TEST_F(SettingsTest, SharedStoreSeesWritesFromBothSides)
{
    RegWriteInt("A", 1);
    EXPECT_EQ(RegReadInt("A", 0), 1);
    {
        QSettings s(SettingsFilePath(), QSettings::IniFormat);
        EXPECT_EQ(s.value("A").toInt(), 1);
    }
    WriteRaw("[General]\nA=2\nB=long enough to change the size\n");
    EXPECT_EQ(RegReadInt("A", 0), 2);
    QFile::remove(SettingsFilePath());
    RegWriteInt("C", 3);
    // The file itself: QSettings keeps what it read of a path, and a file of the same size
    // written within the same instant looks unchanged to it.
    EXPECT_EQ(ReadRaw(), "[General]\nC=3\n");
}

// One line the reader cannot make sense of costs only that line: every other value is taken,
// nothing present is overwritten, and the line stays in the file as it was.
TEST_F(SettingsTest, AnUnreadableLineCostsOnlyItself)
{
    const QByteArray bad[] = {"just some words", "\x01", "[[[x", "Key\x02=1", QByteArray("\0x", 2)};
    for (const QByteArray &line : bad) {
        const QByteArray ini = "[General]\nMainPosX=10\n" + line + "\nMainPosY=20\nFontName=Courier\n";
        WriteRaw(ini);
        std::vector<std::string> log;
        SetDebugSink([&](const std::string &l) { log.push_back(l); });
        EXPECT_EQ(RegReadInt("MainPosX", 100), 10) << line.toHex().constData();
        EXPECT_EQ(RegReadInt("MainPosY", 100), 20) << line.toHex().constData();
        EXPECT_EQ(RegReadString("FontName", "Arial"), "Courier") << line.toHex().constData();
        EXPECT_EQ(RegReadInt("FontSize", 8), 8);
        SetDebugSink({});
        EXPECT_FALSE(log.empty()) << "the unreadable line is named in the debug log";
        const QByteArray after = ReadRaw();
        EXPECT_TRUE(after.startsWith(ini)) << after.constData(); // only the missing key is added
        EXPECT_TRUE(after.contains("FontSize=8")) << after.constData();
    }
}

// A file whose section a hand wrote in lower case (QSettings reads it so) is the program's.
TEST_F(SettingsTest, ALowerCaseSectionIsTheProgramsOwn)
{
    WriteRaw("[general]\nMainPosX=10\n");
    EXPECT_EQ(RegReadInt("MainPosX", 100), 10);
    EXPECT_EQ(RegReadInt("MainPosY", 100), 100);
    EXPECT_EQ(ReadRaw(), "[general]\nMainPosX=10\nMainPosY=100\n");
}
