// The local players against a recording view: golden packet traces for scripted commands.
#include "storetestutil.h"

#include "platform/endian.h"
#include "platform/settings.h"
#include "viewer/store/dvrlocal.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace strandel {
namespace {

using test::TimeAt;

void EnsureApp()
{
    // QCoreApplication needs argc and argv to stay valid for its whole life, so they are static.
    // The application is made once per process and never deleted.
    static int argc = 1;
    static char name[] = "store_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Each byte becomes two lower-case hex digits, separated by single spaces with none in front. For
// example {0x1e, 0x00} gives "1e 00". The 4-byte buffer fits a space, two digits and the
// terminating NUL.
std::string Hex(const uint8_t *p, int n)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", p[i]);
        s += buf;
    }
    return s;
}

// Records what the player answers, one line per packet.
struct FakeView : DvrViewLink {
    void OnConnected() override { trace.push_back("connected"); }
    void OnDisconnected() override { trace.push_back("disconnected"); }
    void ShowMessageText(const std::string &text) override { trace.push_back("msg " + text); }
    bool IsConnected() const override { return true; }
    // Each packet becomes one trace line "cmd/flag" followed by a summary that depends on the
    // packet kind.
    void OnPacket(const PacketHeader &h, const uint8_t *p) override
    {
        char head[32];
        std::snprintf(head, sizeof head, "%d/%02x", h.cmd, h.flag);
        // For cmd 3 with flag 0x80, the line shows the channel from byte 0, the seconds read at
        // byte 37 and the kind from byte 34, for example "3/80 ch1 @0 kind1".
        if (h.cmd == 3 && h.flag == 0x80) {
            trace.push_back(std::string(head) + " ch" + std::to_string(p[0]) + " @" +
                            std::to_string(test::SecondsOf(p + 37)) + " kind" + std::to_string(p[34]));
        } else if ((h.cmd == 3 && (h.flag & 0x20) == 0) || h.length > 20) {
            trace.push_back(std::string(head) + " n=" + std::to_string(h.length));
        } else {
            std::string line = head;
            if (h.length) {
                line += ' ';
                line += Hex(p, h.length);
            }
            trace.push_back(line);
        }
        // last keeps the full payload of the most recent packet so a test can inspect bytes the
        // trace line leaves out.
        last.assign(p, p + h.length);
    }
    // Take returns the trace and leaves it empty, so each check sees only the lines since the
    // previous Take.
    std::vector<std::string> Take() { return std::exchange(trace, {}); }

    std::vector<std::string> trace;
    std::vector<uint8_t> last;
};

void Command(CDvrLocal &player, uint8_t cmd, const std::vector<uint8_t> &payload)
{
    // The tests expect a command's answers to be in the trace as soon as this returns, so the
    // queue timer is run by hand once after Send.
    player.Send(cmd, 0, payload.data(), int(payload.size()));
    player.OnQueueTimer();
}

std::vector<uint8_t> PlayTime(uint8_t channel, int seconds)
{
    // The leading byte picks the kind of request inside cmd 7, as 7 does for opening a file and 30
    // for the play and pause buttons. The channel follows, and then the time bytes of TimeAt.
    std::vector<uint8_t> p{2, 0, channel};
    const auto t = TimeAt(seconds);
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

class LocalPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its settings file inside its own temporary directory, and the path is
        // reset after the test.
        EnsureApp();
        SetSettingsFilePath(dir.filePath("settings.ini"));
    }
    void TearDown() override { SetSettingsFilePath(QString()); }
    std::string Path(const char *name) { return dir.filePath(name).toStdString(); }

    // Three JPEG-like records of channel 1, 2, 1 at seconds 0, 1, 2 (5000 bytes, 10, 10).
    std::string Recording()
    {
        const std::string path = Path("rec.dvr");
        DvrStoreContext w;
        w.channelCount = 4;
        EXPECT_TRUE(StoreCreateFile(&w, path));
        for (int i = 0; i < 3; ++i) {
            test::TestRecord r;
            // The channels come out as 1, 2 and 1 for records 0, 1 and 2.
            r.ch1 = uint8_t(1 + i % 2);
            r.time = TimeAt(i);
            r.data = test::RecordData(i, i == 0 ? 5000 : 10);
            auto h = test::RecordHeader(r);
            // Byte 32 of the header takes the frame ids 0x40, 0x41 and 0x42, which show up at the
            // end of the "3/20" lines.
            h[32] = uint8_t(0x40 + i); // frame id
            EXPECT_TRUE(StoreAppendRecord(&w, h.data(), r.data.data()));
        }
        EXPECT_TRUE(StoreCloseFile(&w));
        return path;
    }

    QTemporaryDir dir;
    FakeView view;
};

TEST_F(LocalPlayer, FilePlaysAScriptedSession)
{
    CDvrFile player(&view);
    int channels = -1, video = -1;
    // The first hook receives the channel count and the video byte when a file opens; both start
    // at -1 so an uncalled hook is noticed.
    player.SetHooks({[&](int c, uint8_t v) { channels = c, video = v; }, nullptr, nullptr});
    DvrListRecord record;
    ASSERT_TRUE(player.Init(&record));
    ASSERT_TRUE(player.Connect());
    // The login carries 16 zero bytes, and its answer is the second golden line.
    Command(player, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string path = Recording();
    std::vector<uint8_t> playFile{7};
    playFile.insert(playFile.end(), path.begin(), path.end());
    // This path is NUL-terminated; the pause test opens one without the NUL.
    playFile.push_back(0);
    Command(player, 7, playFile);
    // The hook reports the 4 channels the recording was written with, and a video byte of 0.
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(video, 0);
    Command(player, 7, PlayTime(0, 0));
    EXPECT_TRUE(player.PlayTimerActive());
    EXPECT_EQ(player.PlayInterval(), 20);
    // One tick per record plays all three; the loop also ends early if the timer stops.
    for (int i = 0; i < 3 && player.PlayTimerActive(); ++i)
        player.OnPlayTimer();

    // The 5000-byte first record is sent in 1024-byte chunks: 4 × 1024 + 904 = 5000. The first
    // chunk is flagged 0x40 and the following ones 0x00. Each record ends with a 0x20 packet of
    // size and frame id and then a 0x80 header line. Two state answers close the play.
    const std::vector<std::string> golden = {
        "connected",
        "1/00 01 00 00 00 00 00 00 00 00", // the full 9-byte login answer
        "7/00 1e 00 00 00 00 00 00 00",
        "7/00 1e 01 01 01 1f 00 00 00",
        "3/40 n=1024", "3/00 n=1024", "3/00 n=1024", "3/00 n=1024", "3/00 n=904",
        "3/20 88 13 00 00 40", "3/80 ch1 @0 kind1",
        "3/40 n=10", "3/20 0a 00 00 00 41", "3/80 ch2 @1 kind1",
        "3/40 n=10", "3/20 0a 00 00 00 42", "3/80 ch1 @2 kind1",
        "7/00 1e 00 01 01 1f 00 00 00",
        "7/00 09 00 01 01 1f 00 00 00",
    };
    EXPECT_EQ(view.Take(), golden);
    EXPECT_FALSE(player.PlayTimerActive());

    player.Close();
    EXPECT_FALSE(player.FileOpen());
}

TEST_F(LocalPlayer, FilePauseStepAndDirection)
{
    CDvrFile player(&view);
    ASSERT_TRUE(player.Init(nullptr));
    // A play request without a file still answers (paused, so only the direction is taken).
    Command(player, 7, {30, 1, 0, 0, 31});
    EXPECT_EQ(view.Take(), std::vector<std::string>{"7/00 1e 00 00 00 1f 00 00 00"});

    const std::string path = Recording();
    std::vector<uint8_t> playFile{7};
    playFile.insert(playFile.end(), path.begin(), path.end());
    Command(player, 7, playFile); // no NUL: the payload's end ends the path
    ASSERT_TRUE(player.FileOpen());
    Command(player, 7, PlayTime(0, 1));
    // The answers to the open and the play request are dropped so the pause answers can be checked
    // on their own.
    view.Take();
    Command(player, 7, {30, 0, 0, 0, 31}); // pause
    EXPECT_FALSE(player.PlayTimerActive());
    // Play with a new direction while paused: only the direction changes.
    Command(player, 7, {30, 1, 0, 0, 32});
    EXPECT_EQ(view.Take(), (std::vector<std::string>{"7/00 1e 00 00 00 1f 00 00 00", "7/00 1e 00 00 00 20 00 00 00"}));
    EXPECT_FALSE(player.PlayTimerActive());

    // Pause while paused plays exactly one record, answering the state twice.
    Command(player, 7, {30, 0, 0, 0, 32});
    EXPECT_TRUE(player.PlayTimerActive());
    player.OnPlayTimer();
    const std::vector<std::string> golden = {
        "7/00 1e 01 00 00 20 00 00 00",
        "3/40 n=10", "3/20 0a 00 00 00 41", "3/80 ch2 @1 kind1",
        "7/00 1e 00 00 00 20 00 00 00",
    };
    EXPECT_EQ(view.Take(), golden);
    EXPECT_FALSE(player.PlayTimerActive());
}

TEST_F(LocalPlayer, PlayAndBackReturnToNormalSpeedWhenTheyTurn)
{
    // A picture of channel 1 each second, 0..7: at normal speed every one is played, at twice
    // the rate every second one.
    const std::string path = Path("seconds.dvr");
    DvrStoreContext w;
    // All eight records use the default TestRecord channel, which the play below addresses as
    // channel 1.
    w.channelCount = 1;
    ASSERT_TRUE(StoreCreateFile(&w, path));
    for (int i = 0; i < 8; ++i) {
        test::TestRecord r;
        r.time = TimeAt(i);
        r.data = test::RecordData(i, 10);
        auto h = test::RecordHeader(r);
        ASSERT_TRUE(StoreAppendRecord(&w, h.data(), r.data.data()));
    }
    ASSERT_TRUE(StoreCloseFile(&w));

    // Each row: the buttons pressed while playing from second 5, the status the last one
    // answers, and the seconds of the next three records played; at normal speed one a tick.
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> presses;
        std::string status;
        std::vector<int> seconds;
    };
    // The fourth status byte records the speed: after fast then back, it is 00, and back returns
    // to normal speed with seconds 5, 4, 3. Fast back keeps 02 and plays every second record
    // backwards: 4, 2, 0.
    const Case cases[] = {
        {"back after fast", {{30, 1, 1, 0, 31}, {30, 1, 0, 0, 32}}, "7/00 1e 01 00 00 20 00 00 00", {5, 4, 3}},
        {"back after slow", {{30, 1, 0, 1, 31}, {30, 1, 0, 0, 32}}, "7/00 1e 01 00 00 20 00 00 00", {5, 4, 3}},
        {"fast back turns only", {{30, 1, 1, 0, 31}, {30, 1, 1, 0, 32}}, "7/00 1e 01 02 00 20 00 00 00", {4, 2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDvrFile player(&view);
        ASSERT_TRUE(player.Init(nullptr));
        std::vector<uint8_t> playFile{7};
        playFile.insert(playFile.end(), path.begin(), path.end());
        Command(player, 7, playFile);
        // Every case starts playing from second 5 before its presses.
        Command(player, 7, PlayTime(1, 5));
        for (const auto &p : c.presses)
            Command(player, 7, p);
        // Only the status answered by the last press is compared.
        EXPECT_EQ(view.Take().back(), c.status);
        std::vector<int> seconds;
        for (int i = 0; i < 3; ++i) {
            player.OnPlayTimer();
            // Only the "3/80" header lines are kept, and the number after '@' is the record's
            // second.
            for (const std::string &line : view.Take())
                if (line.rfind("3/80 ", 0) == 0)
                    seconds.push_back(std::stoi(line.substr(line.find('@') + 1)));
        }
        EXPECT_EQ(seconds, c.seconds);
        // The play tick stays at 20 ms in every case, slow press included.
        EXPECT_EQ(player.PlayInterval(), 20); // slow play would stretch the tick
    }
}

// At normal speed each record's delay (the time to the next record) paces a recording: the
// view's pause for the short ones, which the next tick waits for, the player's own wait for
// longer ones (up to a second); pictures due together follow each other at once, not each a
// fixed 20 ms tick after the one before.
TEST_F(LocalPlayer, FilePlaysAtThePaceItsRecordsDelaysGive)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> delays; // of the records in turn, repeating (10 ms units)
        int64_t lo, hi;               // the play's length, ms: the pauses up to the last record
    };
    // The play's length follows from the delays over the 59 gaps between 60 records. With {0, 1},
    // 29 of the odd records before the last each hold 10 ms: 290 ms. With {0, 0, 0, 25}, 14
    // records hold 250 ms: 3500 ms. With {100}, 59 × 1000 ms gives 59000 ms. The upper bound
    // allows one extra millisecond per record.
    constexpr int kRecords = 60;
    const Case cases[] = {
        {"two channels at a time, 100 pictures a second", {0, 1}, 290, 290 + kRecords},
        {"four channels at a time, 4 a second", {0, 0, 0, 25}, 3500, 3500 + kRecords},
        {"one a second", {100}, 59000, 59000 + kRecords},
        {"a damaged delay waits a second", {0xFFFFFFF0u}, 59000, 59000 + kRecords},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("paced.dvr");
        DvrStoreContext w;
        w.channelCount = 4;
        ASSERT_TRUE(StoreCreateFile(&w, path));
        for (int i = 0; i < kRecords; ++i) {
            test::TestRecord r;
            // Four channels take turns and every record has the same time, so only the delays pace
            // the play.
            r.ch1 = uint8_t(1 + i % 4);
            r.time = TimeAt(0);
            r.data = test::RecordData(i, 10);
            auto h = test::RecordHeader(r);
            // The delay is written little-endian at byte 68 of the record header, repeating the
            // case's pattern through the records.
            PutLe32(h.data() + 68, c.delays[size_t(i) % c.delays.size()]);
            ASSERT_TRUE(StoreAppendRecord(&w, h.data(), r.data.data()));
        }
        ASSERT_TRUE(StoreCloseFile(&w));

        // The view's side on a clock the test moves: a record's delay of 10 to 90 ms holds the
        // next record for that long.
        int64_t now = 0, pauseUntil = 0;
        int records = 0;
        struct PacingView : FakeView {
            std::function<void(const uint8_t *)> onHeader;
            void OnPacket(const PacketHeader &h, const uint8_t *p) override
            {
                if (h.cmd == 3 && h.flag == 0x80)
                    onHeader(p);
            }
        } pacing;
        pacing.onHeader = [&](const uint8_t *p) {
            ++records;
            // The delay is in 10 ms units. Only pauses from 1 to 99 ms hold the view; a delay of
            // 25, that is 250 ms, or a damaged delay is left to the player's own wait.
            const uint64_t pause = uint64_t(GetLe32(p + 68)) * 10;
            if (pause >= 1 && pause <= 99)
                pauseUntil = now + int64_t(pause);
        };
        CDvrFile player(&pacing);
        // The fourth hook tells the player how many milliseconds of the view's pause remain, never
        // less than zero.
        player.SetHooks({nullptr, nullptr, nullptr, [&] { return int(std::max<int64_t>(0, pauseUntil - now)); }});
        ASSERT_TRUE(player.Init(nullptr));
        std::vector<uint8_t> playFile{7};
        playFile.insert(playFile.end(), path.begin(), path.end());
        Command(player, 7, playFile);
        Command(player, 7, PlayTime(0, 0));
        // The cap of 10 ticks per record keeps a stuck play from looping forever.
        for (int tick = 0; tick < 10 * kRecords && player.PlayTimerActive(); ++tick) {
            player.OnPlayTimer();
            // The clock only advances while the play is still running, so now ends at the tick of
            // the last record.
            if (player.PlayTimerActive())
                now += player.PlayInterval();
        }
        EXPECT_EQ(records, kRecords);
        EXPECT_GE(now, c.lo);
        EXPECT_LE(now, c.hi);
        player.Close();
    }
}

TEST_F(LocalPlayer, FileThatCannotBeReadIsClosed)
{
    CDvrFile player(&view);
    ASSERT_TRUE(player.Init(nullptr));
    int calls = 0;
    player.SetHooks({[&](int, uint8_t) { ++calls; }, nullptr, nullptr});
    // The path "/no" does not exist, so the player must stay closed.
    Command(player, 7, {7, '/', 'n', 'o', 0});
    EXPECT_FALSE(player.FileOpen());
    const std::string path = Recording();
    std::vector<uint8_t> playFile{7};
    playFile.insert(playFile.end(), path.begin(), path.end());
    Command(player, 7, playFile);
    // Channel 9 is past the recording's four channels.
    Command(player, 7, PlayTime(9, 0)); // no such channel: the file closes, nothing plays
    EXPECT_FALSE(player.FileOpen());
    EXPECT_FALSE(player.PlayTimerActive());
    // Across both opens, the first hook runs exactly once.
    EXPECT_EQ(calls, 1);
}

// A file cut short plays its whole records; one with nothing to play says so (PLAY_NODATA)
// where the end of a play would have said it was complete.
TEST_F(LocalPlayer, CutFilePlaysWhatItHoldsAndAnEmptyOneSaysSo)
{
    const std::string rec = Recording();
    // The whole recording is read into memory so it can be written out cut at different lengths.
    std::vector<uint8_t> bytes(size_t(std::filesystem::file_size(rec)));
    std::FILE *f = std::fopen(rec.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // The third record's file offset is read from the first unit's table of record positions. Its
    // third 32-bit entry sits at byte 8 of that table.
    const uint32_t third = GetLe32(bytes.data() + BlockUnitPosition(bytes.data() + kFileFirstBlock, 0) +
                                   UnitHeader::kRecordPositions + 8);
    const struct {
        const char *name;
        size_t cut;
        int records;
    } cases[] = {
        {"cut in the third record", third + 100, 2},
        {"cut in the first record", kFileFirstRecord + 200, 0},
        {"cut in the block header", kFileFirstBlock + 10, 0},
        {"cut in the file header", 100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("cut.dvr");
        std::FILE *out = std::fopen(path.c_str(), "wb");
        // Only the first c.cut bytes are written, so each case cuts the same file at a different
        // point.
        std::fwrite(bytes.data(), 1, c.cut, out);
        std::fclose(out);
        CDvrFile player(&view);
        ASSERT_TRUE(player.Init(nullptr));
        std::vector<uint8_t> playFile{7};
        playFile.insert(playFile.end(), path.begin(), path.end());
        Command(player, 7, playFile);
        Command(player, 7, PlayTime(0, 0));
        for (int i = 0; i < 20 && player.PlayTimerActive(); ++i)
            player.OnPlayTimer();
        const auto trace = view.Take();
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string &l) { return l.rfind("3/80", 0) == 0; }),
                  c.records);
        // A play that reached records ends with the complete state "09". One with no whole record
        // answers the short "7/00 01" instead.
        EXPECT_EQ(trace.back(), c.records ? "7/00 09 00 01 01 1f 00 00 00" : "7/00 01");
    }
}

class LocalDisk : public LocalPlayer {
protected:
    // Blocks 0 and 1 with two units of two records each, starting at `first` seconds.
    std::string Disk(const char *name, int first, bool recorded = true)
    {
        test::DiskImage img(Path(name), 1000000);
        // g counts records across both blocks, so the disk holds seconds first through first+7, on
        // channels alternating 2, 1, 2 and so on.
        int g = first;
        for (int b = 0; b < 2; ++b) {
            std::vector<std::vector<test::TestRecord>> units(2);
            for (auto &u : units) {
                for (int r = 0; r < 2; ++r, ++g) {
                    test::TestRecord rec;
                    rec.ch1 = uint8_t(1 + g % 2);
                    rec.time = TimeAt(g);
                    rec.data = test::RecordData(g, 100);
                    u.push_back(rec);
                }
            }
            img.WriteBlock(b, units);
        }
        img.FinishSubBlocks();
        // Only a recorded disk gets a start and end block, a newest sequence of 2 and one event in
        // the event ring; the unrecorded one keeps just the times set below.
        if (recorded) {
            PutLe32(img.Header() + DiskHeader::kStartLba, img.BlockLba(0));
            PutLe32(img.Header() + DiskHeader::kEndLba, img.BlockLba(1));
            PutLe32(img.Header() + DiskHeader::kNewestSequence, 2);
            img.WriteEvent(0, 1, 1, TimeAt(first + 2), 1, 0, 0, 2);
            PutLe32(img.Header() + DiskHeader::kEventRing + 4, 1);
        }
        std::memcpy(img.Header() + DiskHeader::kFirstTime, TimeAt(first).data(), 7);
        // g has run one past the last record, so g - 1 = first + 7 is the last record's second.
        std::memcpy(img.Header() + DiskHeader::kLastTime, TimeAt(g - 1).data(), 7);
        img.WriteHeader();
        return img.Path();
    }
};

TEST_F(LocalDisk, PicksAmongTheDisksFound)
{
    const std::string a = Disk("a.img", 0), b = Disk("b.img", 100);
    // The missing none.img is not listed, so the two disks found keep their list positions 0 and 2
    // in the lines the picker is shown.
    RegWriteString("HddDrives", QString::fromStdString(a + ";" + Path("none.img") + ";" + b));
    CDvrHdd player(&view);
    std::vector<std::string> shown;
    player.SetHooks({nullptr, nullptr, [&](const std::vector<std::string> &lines) {
                         shown = lines;
                         // Returning 1 picks the second line shown, so the disk at list position 2
                         // is used.
                         return 1;
                     }});
    DvrListRecord record;
    ASSERT_TRUE(player.Init(&record));
    EXPECT_EQ(shown, (std::vector<std::string>{"HDD 0 : 2026/12/10  12:00:00 - 2026/12/10  12:00:07",
                                               "HDD 2 : 2026/12/10  12:01:40 - 2026/12/10  12:01:47"}));
    EXPECT_EQ(record.driveNumber, 2);
    Command(player, 1, {});
    Command(player, 14, {0});
    // A login, the answer "10/00 ff ff" and then a 394-byte reply to cmd 14. That reply's
    // first-time field must be second 100, the picked disk's start.
    EXPECT_EQ(view.Take(), (std::vector<std::string>{"1/00 01 10 01 00 00 00 00 00 00", "10/00 ff ff", "14/00 n=394"}));
    EXPECT_EQ(0, std::memcmp(view.last.data() + DiskHeader::kFirstTime, TimeAt(100).data(), 7));

    // Cancelled: no connection.
    CDvrHdd other(&view);
    // A picker returning -1 is a cancel, and Init then fails.
    other.SetHooks({nullptr, nullptr, [](const std::vector<std::string> &) { return -1; }});
    EXPECT_FALSE(other.Init(&record));
}

TEST_F(LocalDisk, NoDiskFound)
{
    RegWriteString("HddDrives", QString::fromStdString(Path("none.img")));
    CDvrHdd player(&view);
    EXPECT_FALSE(player.Init(nullptr));
    EXPECT_EQ(view.Take(), std::vector<std::string>{"msg Cannot Find DVR Hdd"});
}

// A disk that is there but may not be read is named in the message. The search runs in a child
// as an unprivileged user, since root reads any file.
TEST_F(LocalDisk, UnreadableDiskIsNamed)
{
    const std::string locked = Disk("locked.img", 0);
    // The image gets mode 0 while the directory stays searchable, so the file is found but cannot
    // be read.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    RegWriteString("HddDrives", QString::fromStdString(Path("none.img") + ";" + locked));
    ::chmod(SettingsFilePath().toLocal8Bit().constData(), 0644);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child opens the player and writes its first message, or "opened" or "nothing", into the
    // pipe. The parent reads it after the child exits.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // When run as root, the child drops to uid and gid 65534. If that fails it exits with 2,
        // which the status check catches.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        CDvrHdd player(&view);
        const bool opened = player.Init(nullptr);
        const auto shown = view.Take();
        const std::string text = opened ? "opened" : shown.empty() ? "nothing" : shown[0];
        [[maybe_unused]] ssize_t n = ::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    // Reading goes on until end of file, which comes once the child's write end is closed by its
    // exit.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A status of 0 means the child exited normally with code 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "msg Cannot Find DVR Hdd (no permission to read " + locked + ")");
}

TEST_F(LocalDisk, SearchesAndPlaysABlock)
{
    RegWriteString("HddDrives", QString::fromStdString(Disk("a.img", 0) + ";" + Disk("empty.img", 50, false)));
    CDvrHdd player(&view);
    ASSERT_TRUE(player.Init(nullptr)); // no picker: the first disk
    auto search = [&](uint8_t channel, uint8_t mask) {
        // The search payload is a leading 0, the channel and the mask, followed by the search
        // time.
        std::vector<uint8_t> p{0, channel, mask};
        const auto t = TimeAt(1000);
        p.insert(p.end(), t.begin(), t.end());
        Command(player, 15, p);
        return view.Take();
    };
    EXPECT_EQ(search(0, 0xFF), std::vector<std::string>{"15/00 01 01 14 1a 0c 0a 0c 00 02 00 00 00 0b b0 00 00 02 00 00 00"});
    EXPECT_TRUE(search(2, 0xFF).empty()); // nothing matches: no answer

    // Play from block 1: four records, then the end of the data.
    std::vector<uint8_t> block(19, 0);
    block[0] = 4;
    PutLe32(block.data() + 1 + BlockEntry::kPlayLba, 5067 + 40000);
    Command(player, 7, block);
    // While the disk plays, the tick is 5 ms; after the data ends it is back to 20.
    EXPECT_EQ(player.PlayInterval(), 5);
    for (int i = 0; i < 10 && player.PlayTimerActive(); ++i)
        player.OnPlayTimer();
    // Block 1 holds seconds 4 to 7, since block 0 took 0 to 3, and their channels alternate 1, 2,
    // 1, 2. Each 100-byte record gets a 0x20 line with 64 00 00 00, that is 100 little-endian.
    const std::vector<std::string> golden = {
        "7/00 1e 01 01 01 1f 00 00 00",
        "3/40 n=100", "3/20 64 00 00 00 00", "3/80 ch1 @4 kind1",
        "3/40 n=100", "3/20 64 00 00 00 00", "3/80 ch2 @5 kind1",
        "3/40 n=100", "3/20 64 00 00 00 00", "3/80 ch1 @6 kind1",
        "3/40 n=100", "3/20 64 00 00 00 00", "3/80 ch2 @7 kind1",
        "7/00 1e 00 01 01 1f 00 00 00",
        "7/00 09 00 01 01 1f 00 00 00",
    };
    EXPECT_EQ(view.Take(), golden);
    EXPECT_EQ(player.PlayInterval(), 20);

    // A disk on which nothing was ever recorded answers one empty event reply.
    RegWriteString("HddDrives", QString::fromStdString(Path("empty.img")));
    CDvrHdd empty(&view);
    ASSERT_TRUE(empty.Init(nullptr));
    std::vector<uint8_t> p{0, 0, 0xFF};
    const auto t = TimeAt(1000);
    p.insert(p.end(), t.begin(), t.end());
    Command(empty, 15, p);
    // With no recording at all, the search answers a single cmd 15 packet with an empty payload.
    EXPECT_EQ(view.Take(), std::vector<std::string>{"15/00"});
}

// Random commands with short, long and garbage payloads: answered or ignored, never read past.
TEST_F(LocalDisk, RandomCommandsAreSafe)
{
    RegWriteString("HddDrives", QString::fromStdString(Disk("a.img", 0)));
    const std::string path = Recording();
    CDvrHdd disk(&view);
    CDvrFile file(&view);
    ASSERT_TRUE(disk.Init(nullptr));
    ASSERT_TRUE(file.Init(nullptr));
    std::vector<uint8_t> playFile{7};
    playFile.insert(playFile.end(), path.begin(), path.end());
    Command(file, 7, playFile);
    // The answer to a login before the noise; the same must come after it.
    auto login = [&](CDvrLocal &p) {
        view.Take();
        Command(p, 1, {});
        const auto replies = view.Take();
        return replies.empty() ? std::string() : replies[0];
    };
    const std::string diskLogin = login(disk), fileLogin = login(file);
    ASSERT_EQ(diskLogin.substr(0, 5), "1/00 ");
    ASSERT_EQ(fileLogin.substr(0, 5), "1/00 ");
    uint32_t seed = 99;
    // The fixed seed makes the same sequence of commands on every run, and only the upper 24 bits
    // of each step are used.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int i = 0; i < 3000; ++i) {
        // Payloads run from 0 to 39 bytes of random data.
        std::vector<uint8_t> payload(next() % 40);
        for (auto &b : payload)
            b = uint8_t(next());
        if (!payload.empty() && next() % 2)
            payload[0] = uint8_t(std::vector<int>{2, 3, 4, 7, 8, 30}[next() % 6]);
        const uint8_t cmd = uint8_t(next() % 20);
        if (cmd == 7 && !payload.empty() && payload[0] == 7)
            continue; // a random path could name any file
        // Each command goes at random to the disk player or the file player.
        CDvrLocal &player = next() % 2 ? static_cast<CDvrLocal &>(disk) : file;
        Command(player, cmd, payload);
        // If a command started a play, one tick runs so the played records are exercised too.
        if (player.PlayTimerActive())
            player.OnPlayTimer();
        view.Take();
        // Whatever came before, both players still answer a login as on the first day.
        if (i % 500 == 499) {
            EXPECT_EQ(login(disk), diskLogin) << i;
            EXPECT_EQ(login(file), fileLogin) << i;
        }
    }
}

} // namespace
} // namespace strandel
