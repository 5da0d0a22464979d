#include "platform/inifile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace strandel;

namespace {

// Keys and values QSettings has to escape, and ones it writes as they are.
const QString kTrickyValues[] = {
    "", "plain", "a,b", " lead", "trail ", "semi;c", "a=b", "@at", "@", "@@x", "tab\there\nnl", "q\"uo\\te",
    QString("x") + QChar(1) + "ay", QString("nul") + QChar(0) + "5", QString(QChar(0x7F)), QString::fromUtf8("été"),
    QString::fromUtf8("☺ \xF0\x9F\x98\x80"), "#hash", "[x]", "%41", "\\", "\"", "\\x41", "a \"b\" c", "1;2,3",
    "\r\n", "  ", QString::fromUtf8("\xC2\xA0nbsp"),
    // A byte-order mark at the start of a run of plain text, and halves of a pair without the other.
    QString(QChar(0xFEFF)) + "bom", QString("\t") + QChar(0xFEFF), QString(QChar(0xFEFF)),
};
// Halves of a pair without the other, which QSettings cannot write (UTF-8 has no form for them).
const QString kLoneHalves[] = {QString("x") + QChar(0xD83D), QString(QChar(0xDE00)) + "5",
                               QString(QChar(0xDC00)) + QChar(0xD800) + "a"};
const QString kTrickyKeys[] = {"MainPosX", "Key With Space", QString::fromUtf8("Kéy"), "a*b+c!", "x.y-z_w~",
                               "%", QString::fromUtf8("日本"), "U%U1", "semi;colon", "eq=ual"};

QString RandomText(std::mt19937 &rng, int maxLength)
{
    static const char16_t alphabet[] = {u'a', u'Z', u'0', u'9', u' ', u'\t', u'\n', u'\r', u'\0', u'\x01', u'\x1f',
                                        u'\x7f', u'"', u'\\', u';', u',', u'=', u'@', u'%', u'#', u'[', u']',
                                        u'x', u'f', u'/', u'\u00e9', u'\u263a', u'\u00a0'};
    QString s;
    const int n = int(rng() % unsigned(maxLength + 1));
    for (int i = 0; i < n; ++i)
        s += QChar(alphabet[rng() % std::size(alphabet)]);
    return s;
}

class IniTextTest : public ::testing::Test {
protected:
    // A new path each time: QSettings keeps what it read of a path.
    QString NewPath() { return dir.filePath(QString("s%1.ini").arg(++files)); }
    QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Each pair both ways: what QSettings writes reads back here (unless it cannot write the
    // value), what is written here reads back here and in QSettings.
    void ExpectBothWays(const std::vector<std::pair<QString, QString>> &pairs, bool theirsToo = true)
    {
        const QString theirs = NewPath();
        {
            QSettings s(theirs, QSettings::IniFormat);
            for (const auto &[k, v] : pairs)
                s.setValue(k, v);
        }
        IniText read;
        read.Parse(Read(theirs));
        EXPECT_TRUE(read.UnreadableLines().empty()) << Read(theirs).constData();
        IniText ours;
        for (const auto &[k, v] : pairs)
            ours.SetValue(k, v);
        const QString path = NewPath();
        Write(path, ours.Text());
        QSettings s(path, QSettings::IniFormat);
        IniText back;
        back.Parse(ours.Text());
        for (const auto &[k, v] : pairs) {
            if (theirsToo)
                EXPECT_EQ(read.Value(k).value_or("<none>"), v) << qPrintable(k);
            EXPECT_EQ(back.Value(k).value_or("<none>"), v) << qPrintable(k);
            EXPECT_EQ(s.value(k).toString(), v) << qPrintable(k) << "\n" << ours.Text().constData();
        }
    }
    QTemporaryDir dir;
    int files = 0;
};

} // namespace

TEST_F(IniTextTest, KeysAndValuesReadAsQSettingsWritesThemAndBack)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString &k : kTrickyKeys)
        pairs.emplace_back(k, "1");
    for (size_t i = 0; i < std::size(kTrickyValues); ++i)
        pairs.emplace_back(QString("V%1").arg(i), kTrickyValues[i]);
    ExpectBothWays(pairs);
    pairs.clear();
    for (size_t i = 0; i < std::size(kLoneHalves); ++i)
        pairs.emplace_back(QString("H%1").arg(i), kLoneHalves[i]);
    ExpectBothWays(pairs, false);
}

TEST_F(IniTextTest, RandomKeysAndValuesReadBothWays)
{
    std::mt19937 rng(20261212);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<QString, QString>> pairs;
        std::set<QString> keys;
        for (int i = 0; i < 25; ++i) {
            // QSettings makes groups of '/' and drops a key's blanks at its ends.
            QString k = RandomText(rng, 8).remove(u'/').trimmed();
            k.remove(QChar(0));
            if (k.isEmpty() || !keys.insert(k).second)
                continue;
            pairs.emplace_back(k, RandomText(rng, 12));
        }
        ExpectBothWays(pairs);
    }
}

// A file is written back as it was read but for the values changed: comments, blank lines, other
// sections, line breaks and lines that cannot be read keep their bytes.
TEST_F(IniTextTest, OnlyTheChangedLineChanges)
{
    struct Case {
        QByteArray in;
        QString key, value;
        QByteArray out;
    } cases[] = {
        {"; note\n[General]\nA=1\n\n[Other]\nA=9\n", "A", "2", "; note\n[General]\nA=2\n\n[Other]\nA=9\n"},
        {"[General]\r\nA = 1 \r\nx\x01y\r\nB=2", "A", "3", "[General]\r\nA=3\r\nx\x01y\r\nB=2"},
        {"[General]\nA=1\n\n[Other]\nB=2\n", "C", "x y", "[General]\nA=1\nC=x y\n\n[Other]\nB=2\n"},
        {"[General]\nA=1", "C", "3", "[General]\nA=1\nC=3\n"},
        {"[Other]\nB=2\n", "C", "3", "[General]\nC=3\n\n[Other]\nB=2\n"},
        {"A=1\n[Other]\nB=2\n", "C", "3", "A=1\nC=3\n[Other]\nB=2\n"},
        {"", "C", "3", "[General]\nC=3\n"},
        {"\xEF\xBB\xBF[General]\nA=1\n", "A", "1", "\xEF\xBB\xBF[General]\nA=1\n"},
        {"[General]\nA=1\n[[[x\nA=2\n", "A", "5", "[General]\nA=1\n[[[x\nA=5\n"},
        // The section's name is read without regard to case, as QSettings reads it.
        {"[general]\nA=1\n", "B", "2", "[general]\nA=1\nB=2\n"},
        {"[ GENERAL ]\r\nA=1\r\n[Other]\r\nB=1\r\n", "A", "2", "[ GENERAL ]\r\nA=2\r\n[Other]\r\nB=1\r\n"},
        {"[general]\n[Other]\nB=1\n", "B", "2", "[general]\nB=2\n[Other]\nB=1\n"},
        {"[%General]\nA=1\n", "B", "2", "[General]\nB=2\n\n[%General]\nA=1\n"},
    };
    for (const Case &c : cases) {
        IniText ini;
        ini.Parse(c.in);
        EXPECT_EQ(ini.Text(), c.in); // nothing changed yet
        ini.SetValue(c.key, c.value);
        EXPECT_EQ(ini.Text(), c.out) << c.in.constData();
    }
}

// Values a hand or another program wrote: a byte-order mark where a run of plain text begins is
// part of the value; only the file's first bytes are the file's own mark.
TEST_F(IniTextTest, ValuesReadAsWritten)
{
    const QChar bom(0xFEFF);
    struct Case {
        QByteArray file;
        QString a;
    } cases[] = {
        {"[General]\nA=\xEF\xBB\xBFx\n", QString(bom) + "x"},
        {"[General]\nA=\\t\xEF\xBB\xBF\n", QString("\t") + bom},
        {"[General]\nA=\"\xEF\xBB\xBF\"\n", QString(bom)},
        {"[General]\nA=x,\xEF\xBB\xBFy\n", QString("x,") + bom + "y"},
        {"\xEF\xBB\xBF[General]\nA=x\n", "x"},
        {"\xEF\xBB\xBF""A=\xEF\xBB\xBF\n", QString(bom)},
        {"[general]\nA=1\n[Other]\nA=2\n", "1"},
        {"[Other]\nA=2\n[GeNeRaL]\nA=1\n", "1"},
    };
    for (const Case &c : cases) {
        IniText ini;
        ini.Parse(c.file);
        EXPECT_EQ(ini.Value("A"), c.a) << c.file.toHex().constData();
    }
}

// What cannot be read is said by its line number and taken for no value; what can be read is.
TEST_F(IniTextTest, UnreadableLinesAreNamedAndSkipped)
{
    IniText ini;
    ini.Parse("[General]\nA=1\nwords\n\x01\n[[[x\nB=\"open\nC=x\\\nD=\xC3(\n=5\nE=2\n[x]y\nF=3\n# c\n; c\n");
    EXPECT_EQ(ini.UnreadableLines(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 11}));
    EXPECT_EQ(ini.Value("A"), "1");
    EXPECT_EQ(ini.Value("E"), "2");
    EXPECT_EQ(ini.Value("F"), "3");
    for (const char *k : {"B", "C", "D", "words"})
        EXPECT_FALSE(ini.Value(k)) << k;
}

// Any bytes: read back as they were, and a value set in them reads back as set, with every line
// that could not be read still there.
TEST_F(IniTextTest, AnyBytesSurviveAndTakeAValue)
{
    static const char *const pieces[] = {"[General]", "[", "]", "A", "B", "=", "\"", "\\", ";", ",", " ", "\t",
                                         "@", "%", "%4", "x", "\r", "\n", "\n", "\n", "\x01", "\0", "\xC3",
                                         "\xA9", "\xEF\xBB\xBF", "1"};
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        const int n = int(rng() % 40);
        for (int i = 0; i < n; ++i) {
            const char *p = pieces[rng() % std::size(pieces)];
            text += *p ? QByteArray(p) : QByteArray(1, '\0');
        }
        IniText ini;
        ini.Parse(text);
        ASSERT_EQ(ini.Text(), text) << text.toHex().constData();
        std::vector<QByteArray> unreadable;
        for (int line : ini.UnreadableLines())
            unreadable.push_back(ini.LineText(line));
        const QString value = RandomText(rng, 6);
        ini.SetValue("A", value);
        IniText again;
        again.Parse(ini.Text());
        ASSERT_EQ(again.Value("A"), value) << text.toHex().constData();
        std::vector<QByteArray> still;
        for (int line : again.UnreadableLines())
            still.push_back(again.LineText(line));
        EXPECT_EQ(still, unreadable) << text.toHex().constData();
    }
}
