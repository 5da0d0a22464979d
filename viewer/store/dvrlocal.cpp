/*
 * Stands in for a recorder when the view plays a file or reads a recorder disk directly. Commands
 * the view sends are queued and then handled on a later queue-timer tick under lock_, and answers
 * go straight back through the owner's OnPacket as if a link had received them. CDvrFile reads
 * records from an opened file stream and CDvrHdd from a chosen physical disk. In both, playTimer_
 * reads one record per tick, pushes it as DvrCmdRecord packets and paces the next tick. All
 * playback state sits in store_, which Init resets before the virtual Open runs.
 */
#include "viewer/store/dvrlocal.h"

#include "platform/debuglog.h"
#include "platform/endian.h"
#include "viewer/protocol/dvrcommand.h"
#include "viewer/protocol/framerecord.h"
#include "viewer/base/global.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace strandel {

namespace {

// The timeout handed to every EventGuard on lock_ in this code.
constexpr int kLockTimeoutMs = 5000;
// Base play tick, and the unit for slow play: a slow factor of 4 gives 4 × 20 = 80 ms between
// records.
constexpr int kFileTickMs = 20;
// Tick after an MPEG video record in file play, so the next record follows almost at once.
constexpr int kMpegTickMs = 1;
// The delay field of a record header (10 ms units); the view keeps pauses up to 99 ms itself, a
// longer one the file player keeps, up to a second (a damaged field stalls no longer).
constexpr size_t kRecordDelayOffset = 68;
constexpr uint64_t kViewPauseMaxMs = 99;
constexpr uint64_t kLongPauseMaxMs = 1000;
// First tick after a disk time, event or block search has positioned the play.
constexpr int kDiskStartMs = 5;
// Upper bound on entries one event or block search answers; the output buffers are sized to it.
constexpr int kSearchMax = 1000;
// Open probes drive numbers 0 to 19.
constexpr int kPhysicalDrives = 20;

// Matches when the first four bytes are 00 00 01 followed by a byte whose high four bits are E;
// fewer than four bytes never match.
bool IsMpegVideo(const uint8_t *data, uint64_t size)
{
    return size >= 4 && (GetLe32(data) & 0xF0FFFFFFu) == 0xE0010000u;
}

} // namespace

// ---- CDvrLocal ---------------------------------------------------------------------------

CDvrLocal::CDvrLocal(DvrViewLink *owner) : CDvrBase(owner, true)
{
    // Each QueueCommand starts this timer and its tick stops it again, so it acts as a one-shot
    // that runs the queue after the current call has returned.
    queueTimer_.setInterval(1);
    // The ticks keep the pauses that records ask for, which are short (10 to 99 ms).
    playTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&queueTimer_, &QTimer::timeout, [this] { OnQueueTimer(); });
    QObject::connect(&playTimer_, &QTimer::timeout, [this] { OnPlayTimer(); });
}

CDvrLocal::~CDvrLocal()
{
    queueTimer_.stop();
    playTimer_.stop();
}

// record_ must be set before Open, since CDvrHdd::Open writes each probed drive number into it.
// Open is called here rather than from the constructor, so the derived version runs.
bool CDvrLocal::Init(DvrListRecord *record)
{
    record_ = record;
    StoreResetState(&store_);
    return Open();
}

// No link to build: the owner hears of the connection at once and the call cannot fail.
bool CDvrLocal::Connect()
{
    if (owner_)
        owner_->OnConnected();
    return true;
}

void CDvrLocal::Close()
{
    // Taken so that Stop does not close the stream or disk while a tick or queued command holds
    // lock_ and uses it.
    EventGuard guard(lock_, kLockTimeoutMs);
    playTimer_.stop();
    Stop();
}

bool CDvrLocal::Disconnect() { return true; }

// Only queues the command, so the result is true even before it is handled; the answer comes on a
// later queue tick. A length of 70000 is clamped to 65535, and null data gives length 0.
bool CDvrLocal::Send(uint8_t cmd, uint8_t flag, const uint8_t *data, int length)
{
    PacketHeader header;
    header.cmd = cmd;
    header.flag = flag;
    header.length = uint16_t(data ? std::clamp(length, 0, 0xFFFF) : 0);
    QueueCommand(header, data);
    return true;
}

void CDvrLocal::HandleCommand(const PacketHeader &, const uint8_t *) {}
bool CDvrLocal::Open() { return true; }
void CDvrLocal::Stop() {}

// The payload is copied, so the caller's buffer need not outlive the call. With null data or zero
// length the header length is forced to 0, and handlers then check the length before reading.
void CDvrLocal::QueueCommand(const PacketHeader &header, const uint8_t *data)
{
    Queued q{header, {}};
    if (data && header.length > 0)
        q.data.assign(data, data + header.length);
    else
        q.header.length = 0;
    queue_.push_back(std::move(q));
    queueTimer_.start();
}

void CDvrLocal::OnQueueTimer()
{
    // Stopped first; a command handled below that queues another restarts it through QueueCommand.
    queueTimer_.stop();
    size_t count = queue_.size(); // commands queued while answering wait for the next tick
    EventGuard guard(lock_, kLockTimeoutMs);
    while (count-- > 0 && !queue_.empty()) {
        Queued q = std::move(queue_.front());
        queue_.pop_front();
        HandleCommand(q.header, q.data.data());
    }
}

// Delivers on the calling thread. Null data is replaced by a static zero byte, so the receiver
// never gets a null payload. The length is cut to 16 bits.
void CDvrLocal::SendAnswer(uint8_t cmd, uint8_t flag, const uint8_t *data, int length)
{
    if (!owner_)
        return;
    PacketHeader header;
    header.cmd = cmd;
    header.flag = flag;
    header.length = uint16_t(length);
    static const uint8_t none = 0;
    owner_->OnPacket(header, data ? data : &none);
}

// Per part with a nonzero size: chunks of at most kMaxPayload bytes, the first flagged PartFirst,
// the rest Part, then a five-byte end mark holding the size and frame id. Example: a part of 2.5 ×
// kMaxPayload goes as three chunks, the last one half full. The header goes last because the
// receiver resets its frame ids after each header.
void CDvrLocal::SendRecord(const uint8_t *header, const uint8_t *part0, const uint8_t *part1, const uint8_t *part2)
{
    const FrameRecordHeader h = FrameRecordHeader::Read(header);
    const uint8_t *parts[kFramePartCount] = {part0, part1, part2};
    for (int p = 0; p < kFramePartCount; ++p) {
        const uint32_t size = h.partSize[p];
        if (size == 0)
            continue;
        for (uint32_t at = 0; at < size; at += kMaxPayload) {
            const uint8_t flag = uint8_t(at == 0 ? DvrFlagPartFirst | p : DvrFlagPart | p);
            SendAnswer(DvrCmdRecord, flag, parts[p] + at, int(std::min<uint32_t>(kMaxPayload, size - at)));
        }
        uint8_t end[5];
        PutLe32(end, size);
        end[4] = h.frameId;
        SendAnswer(DvrCmdRecord, uint8_t(DvrFlagPartEnd | p), end, sizeof end);
    }
    SendAnswer(DvrCmdRecord, DvrFlagRecordHeader, header, kFrameRecordHeaderSize);
}

void CDvrLocal::AnswerPlayStatus()
{
    // Eight bytes: the PT_PLAY sub-code, then play state, fast and slow factors and direction,
    // padded with zeros.
    const uint8_t status[8] = {PT_PLAY, store_.playState, store_.fastFactor, store_.slowFactor, store_.direction, 0, 0, 0};
    SendAnswer(DvrCmdPlay, 0, status, sizeof status);
}

void CDvrLocal::AnswerPlayEnd()
{
    const uint8_t status[8] = {PLAY_END, store_.playState, store_.fastFactor, store_.slowFactor, store_.direction, 0, 0, 0};
    SendAnswer(DvrCmdPlay, 0, status, sizeof status);
}

void CDvrLocal::AnswerNoData()
{
    const uint8_t answer[1] = {PLAY_NODATA};
    SendAnswer(DvrCmdPlay, 0, answer, sizeof answer);
}

// Arguments are play, fast, slow and direction; fewer than four bytes change nothing. Pausing
// while paused plays a single record. Play while paused with a new direction only turns the
// direction and stays paused. Anything else sets the state and the factors.
bool CDvrLocal::PlayRequest(const uint8_t *args, int length)
{
    if (length < 4)
        return false;
    const uint8_t play = args[0], fast = args[1], slow = args[2], direction = args[3];
    if (play == 0 && store_.playState == 0) {
        store_.singleStep = 1; // the next tick plays one record and pauses again
        store_.playState = 1;
    } else if (play == 1 && store_.playState == 0 && direction != store_.direction) {
        JpegPlayControl(&store_, 0, 0, direction);
    } else {
        store_.playState = play;
        JpegPlayControl(&store_, fast, slow, direction);
        // Play and Back ask for normal speed: a turn by them must not keep the fast or slow
        // factor, or "<" after ">>" would run back at twice the rate.
        if (play == 1 && fast == 0 && slow == 0 && (direction == kPlayForward || direction == kPlayBackward))
            store_.fastFactor = store_.slowFactor = 0;
    }
    return true;
}

// Sets forward play at normal speed with this tick but does not start the timer; PlayControl
// starts it afterwards because playState is now 1.
void CDvrLocal::StartPlay(int intervalMs)
{
    store_.playState = 1;
    store_.singleStep = 0;
    store_.running = 1;
    store_.fastFactor = 1;
    store_.slowFactor = 1;
    store_.direction = kPlayForward;
    playTimer_.setInterval(intervalMs);
}

void CDvrLocal::SetPlayTimer(bool on)
{
    if (on)
        playTimer_.start();
    else
        playTimer_.stop();
}

// Ends a single step after its one record: paused again, with the new state reported.
void CDvrLocal::EndSingleStep()
{
    store_.singleStep = 0;
    store_.playState = 0;
    playTimer_.stop();
    AnswerPlayStatus();
}

// While the view still holds a pause, the read is skipped and the tick retries once that time is
// up. start(left) also sets the interval, which SetNextTick replaces on the next real tick.
bool CDvrLocal::WaitForView()
{
    const int left = hooks_.pauseLeft ? hooks_.pauseLeft() : 0;
    if (left <= 0)
        return false;
    playTimer_.start(left);
    return true;
}

void CDvrLocal::SetNextTick(int interval)
{
    const int left = hooks_.pauseLeft ? hooks_.pauseLeft() : 0;
    // The tick never comes before the view's pause ends: an interval of 20 ms with 35 ms left
    // gives 35.
    playTimer_.setInterval(std::max(interval, left));
}

// The three parts lie back to back after the optional pad: with partSize[0] = 1000, part 1 starts
// 1000 bytes in. The result tells whether part 0 begins as MPEG video.
bool CDvrLocal::PushRecord(const uint8_t *header, const uint8_t *data)
{
    // Data that begin with eight zeros carry the 96 extra header bytes first.
    static const uint8_t zeros[8] = {};
    if (std::memcmp(data, zeros, sizeof zeros) == 0)
        data += kRecordPadSize;
    const FrameRecordHeader h = FrameRecordHeader::Read(header);
    const uint8_t *part1 = data + h.partSize[0];
    SendRecord(header, data, part1, part1 + h.partSize[1]);
    return IsMpegVideo(data, h.partSize[0]);
}

// ---- CDvrFile ----------------------------------------------------------------------------

CDvrFile::CDvrFile(DvrViewLink *owner) : CDvrLocal(owner), header_(128), data_(kMaxRecordBytes) {}

bool CDvrFile::Open() { return true; }

void CDvrFile::Stop() { StoreCloseStream(&store_); }

// Login succeeds with every other answer byte zero. Play commands carry their sub-code in the
// first byte, and all other commands are ignored.
void CDvrFile::HandleCommand(const PacketHeader &header, const uint8_t *data)
{
    if (header.cmd == DvrCmdLogin) {
        // Logged in; the channel count and video byte come with the file.
        const uint8_t answer[kLoginAnswerSize] = {1};
        SendAnswer(DvrCmdLogin, 0, answer, sizeof answer);
    } else if (header.cmd == DvrCmdPlay && header.length >= 1) {
        PlayControl(data[0], data + 1, header.length - 1);
    }
}

// PLAY_TIME needs nine argument bytes: the channel at args[1] and the time from args[2]; shorter
// ones are ignored, though status is still answered. PLAY_FILE only opens the file and reports its
// format, so playing it needs a PLAY_TIME. The status answer comes before the no-data answer.
void CDvrFile::PlayControl(uint8_t sub, const uint8_t *args, int length)
{
    bool noData = false;
    switch (sub) {
    case PLAY_TIME:
        if (length >= 9) {
            if (FileOpen() && StoreSeekTime(&store_, args[1], args + 2)) {
                StartPlay(kFileTickMs);
                played_ = false;
            } else {
                // No file that reads, or nothing of the channel in it: the view says so.
                StoreCloseStream(&store_);
                noData = true;
            }
        }
        break;
    case PLAY_FILE: {
        // The path ends at the first zero byte, or at the end of the payload when there is none.
        const auto *end = static_cast<const uint8_t *>(std::memchr(args, 0, size_t(length)));
        const std::string path(reinterpret_cast<const char *>(args), end ? size_t(end - args) : size_t(length));
        StoreCloseStream(&store_);
        StoreResetState(&store_);
        if (StoreOpenFile(&store_, path) && hooks_.setVideoFormat)
            hooks_.setVideoFormat(store_.channelCount, store_.videoStandard);
        break;
    }
    case PT_PLAY:
        PlayRequest(args, length);
        break;
    default:
        break;
    }
    SetPlayTimer(store_.playState == 1);
    AnswerPlayStatus();
    if (noData)
        AnswerNoData();
}

// With the play buffer full the tick just returns, and the timer retries at its current interval.
// Results below StoreNothing mean the step did something; any other result only sets the next
// tick.
void CDvrFile::OnPlayTimer()
{
    if (WaitForView() || (hooks_.isPlayBufferHigh && hooks_.isPlayBufferHigh()))
        return;
    EventGuard guard(lock_, kLockTimeoutMs);
    bool read = false;
    const int r = StoreNextRecord(&store_, header_.data(), data_.data(), &read);
    int base = kFileTickMs;
    if (r < StoreNothing) {
        if (read) {
            base = PushRecord(header_.data(), data_.data()) ? kMpegTickMs : kFileTickMs;
            if (store_.fastFactor <= 1 && store_.direction == kPlayForward) {
                // At normal speed the record's delay, the time to the next record, paces the play:
                // the view holds the short pauses (the next tick waits for them), the player the
                // longer ones. A fixed 20 ms after every picture would cap a recording at 50
                // pictures a second, and pictures due together would trail each other.
                const uint64_t delayMs = uint64_t(GetLe32(header_.data() + kRecordDelayOffset)) * 10;
                // Delay field 5 gives 50 ms, at most 99, so the tick is 1 ms and the view holds
                // the 50 ms. Field 30 gives a 300 ms tick, and field 500 gives 5000 ms, capped at
                // 1000.
                base = delayMs > kViewPauseMaxMs ? int(std::min<uint64_t>(delayMs, kLongPauseMaxMs)) : kMpegTickMs;
            }
        }
        played_ = played_ || read;
        if (r == StoreFailed || r == StoreEnd) {
            DebugPrint("Play End ...%d\n", r);
            store_.playState = 0;
            playTimer_.stop();
            AnswerPlayStatus();
            // A play that ends before its first record had nothing to play: the view says so.
            if (played_)
                AnswerPlayEnd();
            else
                AnswerNoData();
        }
        if (store_.singleStep)
            EndSingleStep();
    }
    // A slow factor of 2 or more overrides the pacing above, e.g. slow 3 gives 60 ms.
    SetNextTick(store_.slowFactor >= 2 ? store_.slowFactor * kFileTickMs : base);
}

// ---- CDvrHdd -----------------------------------------------------------------------------

CDvrHdd::CDvrHdd(DvrViewLink *owner) : CDvrLocal(owner), recordBuf_(kDiskRecordBufferSize) {}

CDvrHdd::~CDvrHdd() { Stop(); }

// Each drive is opened, its header is read and copied, and the drive is closed again. The choice
// comes from the selectDisk hook, which defaults to the first disk found. A choice outside the
// list, such as a negative one, fails the open. The chosen drive is then opened again for play.
bool CDvrHdd::Open()
{
    struct Found {
        int n;
        DiskHeaderBuffer header;
    };
    std::vector<Found> found;
    std::string denied; // disks that are there but that we may not read
    for (int n = 0; n < kPhysicalDrives; ++n) {
        if (record_)
            record_->driveNumber = uint8_t(n);
        errno = 0; // a drive without a path fails without setting it
        const int handle = OpenPhysicalDisk(n);
        if (handle < 0) {
            if (errno == EACCES || errno == EPERM)
                denied += (denied.empty() ? "" : ", ") + PhysicalDiskPath(n);
            continue;
        }
        store_.disk = handle;
        if (StoreOpenDisk(&store_))
            found.push_back({n, store_.diskHdr});
        ClosePhysicalDisk(handle);
        store_.disk = -1;
    }
    if (found.empty()) {
        if (owner_)
            owner_->ShowMessageText(denied.empty() ? std::string("Cannot Find DVR Hdd")
                                                   : "Cannot Find DVR Hdd (no permission to read " + denied + ")");
        return false;
    }
    std::vector<std::string> lines;
    for (const Found &f : found)
        lines.push_back("HDD " + std::to_string(f.n) + " : " +
                        TimeText(ReadRecorderTime(f.header.data() + DiskHeader::kFirstTime)) + " - " +
                        TimeText(ReadRecorderTime(f.header.data() + DiskHeader::kLastTime)));
    const int chosen = hooks_.selectDisk ? hooks_.selectDisk(lines) : 0;
    if (chosen < 0 || chosen >= int(found.size()))
        return false;
    const int n = found[size_t(chosen)].n;
    if (record_)
        record_->driveNumber = uint8_t(n);
    store_.disk = OpenPhysicalDisk(n);
    if (store_.disk < 0)
        return false;
    StoreOpenDisk(&store_);
    return true;
}

void CDvrHdd::StopPlay()
{
    store_.playState = 0;
    store_.running = 0;
    playTimer_.stop();
}

void CDvrHdd::Stop()
{
    StopPlay();
    ClosePhysicalDisk(store_.disk);
    store_.disk = -1;
}

// The login answer carries the channel count and video standard that Open read from the chosen
// disk, followed by a mask with all sixteen channels on. Mode 0 (live) stops the play timer.
void CDvrHdd::HandleCommand(const PacketHeader &header, const uint8_t *data)
{
    const int n = header.length;
    switch (header.cmd) {
    case DvrCmdLogin: {
        const uint8_t answer[kLoginAnswerSize] = {1, store_.channelCount, store_.videoStandard};
        SendAnswer(DvrCmdLogin, 0, answer, sizeof answer);
        const uint8_t all[2] = {0xFF, 0xFF};
        SendAnswer(DvrCmdChannelMask, 0, all, sizeof all);
        break;
    }
    case DvrCmdMode:
        if (n >= 1 && data[0] == 0) {
            DebugPrint("DVR Live Mode\n");
            playTimer_.stop();
        } else {
            DebugPrint("DVR Play Mode\n");
        }
        break;
    case DvrCmdPlay:
        if (n >= 1)
            PlayControl(data[0], data + 1, n - 1);
        break;
    case DvrCmdDiskIndex:
        SendAnswer(DvrCmdDiskIndex, 0, store_.diskHdr.data(), DiskHeader::kSize);
        break;
    case DvrCmdEventSearch: {
        if (n < 3 + kStoreTimeSize)
            break;
        // A disk whose end LBA is 0 is answered with one empty packet and no search runs.
        if (GetLe32(store_.diskHdr.data() + DiskHeader::kEndLba) == 0) {
            SendAnswer(DvrCmdEventSearch, 0, nullptr, 0);
            break;
        }
        std::vector<uint8_t> out(size_t(kSearchMax) * EventEntry::kSize);
        const int count = GetEventData(store_.disk, data[1], data[2], data + 3, out.data(), kSearchMax);
        DebugPrint("Search Event = %d, %d\n", data[1], count);
        // One packet per entry found, up to kSearchMax.
        for (int i = 0; i < count; ++i)
            SendAnswer(DvrCmdEventSearch, 0, out.data() + i * EventEntry::kSize, EventEntry::kSize);
        break;
    }
    case DvrCmdBlockSearch: {
        if (n < 1 + kStoreTimeSize)
            break;
        std::vector<uint8_t> out(size_t(kSearchMax) * BlockEntry::kSize);
        const int count = GetBlockData(store_.disk, data + 1, out.data(), kSearchMax);
        DebugPrint("Search Block = %d, %d\n", data[0], count);
        for (int i = 0; i < count; ++i) {
            uint8_t *e = out.data() + i * BlockEntry::kSize;
            // Each block entry has its first byte set to 0 before it is sent.
            e[0] = 0;
            SendAnswer(DvrCmdBlockSearch, 0, e, BlockEntry::kSize);
        }
        break;
    }
    default:
        break;
    }
}

// PLAY_POS is only logged. Time, event and block plays position the disk and start the timer at
// kDiskStartMs.
void CDvrHdd::PlayControl(uint8_t sub, const uint8_t *args, int length)
{
    switch (sub) {
    case PLAY_TIME:
        DebugPrint("Play Time\n");
        if (length >= 9 && StoreTimeSearch(&store_, store_.disk, args[1], args + 2))
            StartPlay(kDiskStartMs);
        break;
    case PLAY_EVENT:
        DebugPrint("Play Event\n");
        if (length >= EventEntry::kSize) {
            JpegPlayAt(&store_, store_.disk, GetLe32(args + EventEntry::kBlockLba), args[EventEntry::kUnitIndex],
                       args[EventEntry::kRecordIndex]);
            StartPlay(kDiskStartMs);
        }
        break;
    case PLAY_BLOCK:
        if (length >= BlockEntry::kSize) {
            DebugPrint("PLAY_BLOCK: %d, %u\n", args[0], GetLe32(args + BlockEntry::kPlayLba));
            JpegPlayAt(&store_, store_.disk, GetLe32(args + BlockEntry::kPlayLba), 0, 0);
            StartPlay(kDiskStartMs);
        }
        break;
    case PLAY_POS:
        if (length >= 8)
            DebugPrint("PLAY_POS 2 : %u, %u\n", GetLe32(args), GetLe32(args + 4));
        break;
    case PT_PLAY:
        PlayRequest(args, length);
        break;
    default:
        break;
    }
    SetPlayTimer(store_.playState == 1);
    AnswerPlayStatus();
}

// The buffer holds the record header followed by its data at kRecordHeaderSize. A failed step
// stops play without an answer, while the end of data answers the status and then the play end.
void CDvrHdd::OnPlayTimer()
{
    if (WaitForView() || (hooks_.isPlayBufferHigh && hooks_.isPlayBufferHigh()))
        return;
    EventGuard guard(lock_, kLockTimeoutMs);
    bool read = false;
    const int r = StorePlayStep(&store_, recordBuf_.data(), &read);
    if (r < StoreNothing) {
        if (read)
            PushRecord(recordBuf_.data(), recordBuf_.data() + kRecordHeaderSize);
        if (r == StoreFailed) {
            StopPlay();
        } else if (r == StoreEnd) {
            StopPlay();
            AnswerPlayStatus();
            AnswerPlayEnd();
        }
        if (store_.singleStep)
            EndSingleStep();
    }
    // There is no delay pacing here: the tick is 20 ms, or the slow factor times 20 ms when it is
    // above 1.
    SetNextTick(store_.slowFactor > 1 ? store_.slowFactor * kFileTickMs : kFileTickMs);
}

} // namespace strandel
