// The `.dvr` reader: positions by time and steps record by record in either direction.
// Every count, position and size comes from the file and is checked before it is used.
#include "viewer/store/dvrstore.h"

#include "platform/debuglog.h"
#include "viewer/store/dvrstore_p.h"

#include <algorithm>
#include <cstring>

namespace strandel {

using namespace store;

namespace {

enum class Move { Continue, Failed, End };

bool ReadAt(DvrStoreContext *ctx, uint64_t pos, uint8_t *p, uint32_t n)
{
    if (!ctx->stream || fseeko(ctx->stream, off_t(pos), SEEK_SET) != 0)
        return false;
    return StoreReadBytes(ctx, p, n);
}

int LastIndex(int count) { return count > 0 ? count - 1 : 0; }

// Reads the unit at the context's unit index; an index past the block's units is an empty unit.
bool ReadCurrentUnit(DvrStoreContext *ctx) { return StoreReadHeader(ctx, StoreUnitHeader); }

// Reads the data of a record whose header passed the checks. Data that begin with eight zero
// bytes may be the padded kind: the 96 bytes after them are read too, so the players, which
// skip 96 bytes of such data, get the whole record.
bool ReadRecordData(DvrStoreContext *ctx, const uint8_t *header, uint8_t *data)
{
    const uint32_t total = uint32_t(RecordDataSize(header));
    if (!StoreReadBytes(ctx, data, total))
        return false;
    const uint32_t lead = std::min<uint32_t>(total, 8);
    if (total < 4 || std::any_of(data, data + lead, [](uint8_t b) { return b != 0; }))
        return true;
    const size_t got = std::fread(data + total, 1, kRecordPadSize, ctx->stream);
    std::memset(data + total + got, 0, kRecordPadSize - got);
    return true;
}

Move MoveBackward(DvrStoreContext *ctx)
{
    if (ctx->recordIndex > 0) {
        --ctx->recordIndex;
        return Move::Continue;
    }
    if (ctx->unitIndex > 0) {
        --ctx->unitIndex;
        if (!ReadCurrentUnit(ctx))
            return Move::Failed;
        ctx->recordIndex = uint8_t(LastIndex(UnitRecordCount(ctx->unitHdr.data())));
        return Move::Continue;
    }
    if (ctx->blockPos < kFileBlockSpan)
        return Move::End;
    ctx->blockPos -= kFileBlockSpan;
    if (!StoreReadHeader(ctx, StoreBlockHeader))
        return Move::Failed;
    ctx->unitIndex = uint8_t(LastIndex(BlockUnitCount(ctx->blkHdr.data())));
    if (!ReadCurrentUnit(ctx))
        return Move::Failed;
    ctx->recordIndex = uint8_t(LastIndex(UnitRecordCount(ctx->unitHdr.data())));
    return Move::Continue;
}

Move MoveForward(DvrStoreContext *ctx)
{
    if (ctx->recordIndex + 1 < UnitRecordCount(ctx->unitHdr.data())) {
        ++ctx->recordIndex;
        return Move::Continue;
    }
    ctx->recordIndex = 0;
    if (ctx->unitIndex + 1 < BlockUnitCount(ctx->blkHdr.data())) {
        ++ctx->unitIndex;
        return ReadCurrentUnit(ctx) ? Move::Continue : Move::Failed;
    }
    if (uint64_t(ctx->blockPos) + kFileBlockSpan > UINT32_MAX)
        return Move::End;
    const uint32_t previous = ctx->blockPos;
    ctx->blockPos += kFileBlockSpan;
    if (!StoreReadHeader(ctx, StoreBlockHeader)) {
        const bool atEnd = std::feof(ctx->stream);
        ctx->blockPos = previous;
        if (atEnd) {
            // Keep the last record current, so the next call does not read past it.
            ctx->recordIndex = uint8_t(LastIndex(UnitRecordCount(ctx->unitHdr.data())));
            return Move::End;
        }
        return Move::Failed;
    }
    ctx->unitIndex = 0;
    return ReadCurrentUnit(ctx) ? Move::Continue : Move::Failed;
}

int64_t FileLength(DvrStoreContext *ctx)
{
    if (!ctx->stream || fseeko(ctx->stream, 0, SEEK_END) != 0)
        return -1;
    return ftello(ctx->stream);
}

// A record header as the writer lays it down: channels 0..16 and the sector count it fills in.
bool WrittenRecordHeader(const uint8_t *header)
{
    return header[kRecChannel1] <= kStoreChannels && header[kRecChannel2] <= kStoreChannels &&
           RecordSane(header) && GetLe32(header + kRecSectors) == RecordSectors(RecordDataSize(header));
}

// Bytes the record whose header sits at `at` takes in the file: the header, the 96 extra bytes
// before data of the padded kind, the data. 0 when it does not end by `to`.
uint64_t RecordExtent(DvrStoreContext *ctx, uint64_t at, const uint8_t *header, uint64_t to)
{
    const uint64_t dataSize = RecordDataSize(header);
    uint64_t size = kRecordHeaderSize + dataSize;
    uint8_t lead[kRecordPadSize + 4];
    if (dataSize >= 4 && at + kRecordHeaderSize + sizeof lead <= to &&
        ReadAt(ctx, at + kRecordHeaderSize, lead, sizeof lead) &&
        std::all_of(lead, lead + 8, [](uint8_t b) { return b == 0; }) && IsPaddedKind(lead + kRecordPadSize, 4))
        size += kRecordPadSize;
    return at + size <= to ? size : 0;
}

// The record at `at`, when it is one the writer laid down and it ends by `to`: its header and extent.
uint64_t WrittenRecordAt(DvrStoreContext *ctx, uint64_t at, uint64_t to, uint8_t *header)
{
    if (at + kRecordHeaderSize > to || !ReadAt(ctx, at, header, kRecordHeaderSize) || !WrittenRecordHeader(header))
        return 0;
    return RecordExtent(ctx, at, header, to);
}

// The unit header the writer puts at `at` after the unit's last record, whose header is `last`:
// it names that record's channels last and holds its time. Its positions are not compared, so
// a unit header that bytes put in or taken out have moved still counts.
bool UnitHeaderAfter(DvrStoreContext *ctx, uint64_t at, const uint8_t *last, uint64_t to)
{
    UnitHeaderBuffer unit;
    if (at + UnitHeader::kSize > to || !ReadAt(ctx, at, unit.data(), UnitHeader::kSize))
        return false;
    const int count = unit[UnitHeader::kRecordCount];
    if (count < 1 || count > kMaxRecordsPerUnit)
        return false;
    const uint8_t *pair = unit.data() + UnitHeader::kChannelPairs + 2 * (count - 1);
    const uint8_t c = last[kRecChannel1];
    return pair[0] == c && pair[1] == last[kRecChannel2] &&
           (c == 0 || std::memcmp(unit.data() + UnitHeader::kTimes + c * kStoreTimeSize, last + kRecTime,
                                  kStoreTimeSize) == 0);
}

// A record found away from where the walk expected one is taken only when what follows it is
// what the writer puts after a record: the next record, the unit header naming it, or the end.
bool FollowedAsWritten(DvrStoreContext *ctx, uint64_t at, const uint8_t *header, uint64_t extent, uint64_t to)
{
    const uint64_t next = at + extent;
    uint8_t following[kRecordHeaderSize];
    return next == to ||
           (next + kRecordHeaderSize <= to && ReadAt(ctx, next, following, kRecordHeaderSize) &&
            WrittenRecordHeader(following)) ||
           UnitHeaderAfter(ctx, next, header, to);
}

// The first record that starts in [from, to), ends by `end` and is followed as written; 0 when none.
uint64_t Resync(DvrStoreContext *ctx, uint64_t from, uint64_t to, uint64_t end, uint8_t *header, uint64_t *extent)
{
    // Most looks end within a record or two: read small pieces first, larger ones over long damage.
    constexpr uint64_t kMaxChunk = 65536;
    std::vector<uint8_t> buffer(kMaxChunk + kRecordHeaderSize);
    uint64_t chunk = 4096;
    for (uint64_t pos = from; pos < to && pos + kRecordHeaderSize <= end; pos += chunk, chunk = std::min(2 * chunk, kMaxChunk)) {
        const uint64_t n = std::min<uint64_t>(chunk + kRecordHeaderSize - 1, end - pos);
        if (!ReadAt(ctx, pos, buffer.data(), uint32_t(n)))
            return 0;
        for (uint64_t i = 0; i < chunk && pos + i < to && i + kRecordHeaderSize <= n; ++i) {
            const uint8_t *h = buffer.data() + i;
            if (h[kRecChannel1] > kStoreChannels || h[kRecChannel2] > kStoreChannels || !WrittenRecordHeader(h))
                continue;
            std::memcpy(header, h, kRecordHeaderSize);
            *extent = RecordExtent(ctx, pos + i, header, end);
            if (*extent != 0 && FollowedAsWritten(ctx, pos + i, header, *extent, end))
                return pos + i;
        }
    }
    return 0;
}

// The in-memory index of a block: units as the writer would have written them, and the block
// header they add up to.
class BlockIndex {
public:
    explicit BlockIndex(DvrStoreContext *ctx) : ctx_(ctx) { block_.fill(0); }

    bool Full() const { return ctx_->rebuiltUnits.size() >= size_t(kMaxUnitsPerBlock); }

    void AddStoredUnit(const UnitHeaderBuffer &unit)
    {
        CloseUnit();
        if (Full())
            return;
        std::memcpy(lastTime_, unit.data() + UnitHeader::kTimes, kStoreTimeSize);
        Fold(unit);
        ctx_->rebuiltUnits.push_back(unit);
    }

    void AddRecord(uint64_t at, const uint8_t *header)
    {
        if (Full())
            return;
        PutLe32(unit_.data() + UnitHeader::kRecordPositions + 4 * count_, uint32_t(at));
        for (int j = 0; j < 2; ++j) {
            const uint8_t c = header[kRecChannel1 + j];
            unit_[size_t(UnitHeader::kChannelPairs + 2 * count_ + j)] = c;
            if (c == 0)
                continue;
            PutLe16(unit_.data() + UnitHeader::kChannelMask,
                    uint16_t(GetLe16(unit_.data() + UnitHeader::kChannelMask) | (1u << (c - 1))));
            std::memcpy(unit_.data() + UnitHeader::kTimes + c * kStoreTimeSize, header + kRecTime, kStoreTimeSize);
        }
        if (header[kRecChannel1] > 0)
            std::memcpy(lastTime_, header + kRecTime, kStoreTimeSize);
        ++found_;
        if (++count_ == kMaxRecordsPerUnit)
            CloseUnit();
    }

    // Records are grouped as the writer grouped them: a unit ends at 128, at a unit header or
    // before a stored unit, so a block never needs more units than it had.
    void CloseUnit()
    {
        if (count_ == 0)
            return;
        unit_[UnitHeader::kRecordCount] = uint8_t(count_);
        std::memcpy(unit_.data() + UnitHeader::kTimes, lastTime_, kStoreTimeSize);
        Fold(unit_);
        ctx_->rebuiltUnits.push_back(unit_);
        unit_.fill(0);
        count_ = 0;
    }

    size_t Found() const { return found_; }

    const BlockHeaderBuffer &Finish()
    {
        CloseUnit();
        block_[BlockHeader::kUnitCount] = uint8_t(ctx_->rebuiltUnits.size());
        std::memcpy(block_.data() + BlockHeader::kTimes, lastTime_, kStoreTimeSize);
        return block_;
    }

private:
    void Fold(const UnitHeaderBuffer &unit)
    {
        const uint16_t mask = GetLe16(unit.data() + UnitHeader::kChannelMask);
        PutLe16(block_.data() + BlockHeader::kChannelMask, uint16_t(GetLe16(block_.data() + BlockHeader::kChannelMask) | mask));
        for (int c = 1; c <= kStoreChannels; ++c)
            if (mask & (1u << (c - 1)))
                std::memcpy(block_.data() + BlockHeader::kTimes + c * kStoreTimeSize,
                            unit.data() + UnitHeader::kTimes + c * kStoreTimeSize, kStoreTimeSize);
    }

    DvrStoreContext *ctx_;
    BlockHeaderBuffer block_;
    UnitHeaderBuffer unit_{};
    int count_ = 0;
    size_t found_ = 0;
    uint8_t lastTime_[kStoreTimeSize] = {};
};

// Walks the records in [at, to) as the writer lays them down: each record header followed by its
// data, a unit header after a unit's last record. Where the walk meets something else (lost or
// shifted bytes), it looks for the next record that what follows confirms and walks on from there.
// Records start before `to` and end by `end`.
void ScanRecords(DvrStoreContext *ctx, BlockIndex &index, uint64_t at, uint64_t to, uint64_t end, bool onRecord)
{
    uint8_t header[kRecordHeaderSize], lastHeader[kRecordHeaderSize];
    uint64_t last = 0;
    bool any = false;
    while (at < to && at + kRecordHeaderSize <= end && !index.Full()) {
        uint64_t extent = 0;
        if (onRecord && (extent = WrittenRecordAt(ctx, at, end, header)) != 0) {
            // as laid down
        } else if (onRecord && any && UnitHeaderAfter(ctx, at, lastHeader, end)) {
            index.CloseUnit();
            at += UnitHeader::kSize;
            continue;
        } else {
            // The record before may be the one that lost bytes: look again from just after its start.
            const uint64_t found = Resync(ctx, any ? last + 1 : onRecord ? at + 1 : at, to, end, header, &extent);
            if (found == 0)
                break;
            at = found; // the unit goes on: a record lost from it must not cost the block a unit
        }
        index.AddRecord(at, header);
        std::memcpy(lastHeader, header, kRecordHeaderSize);
        last = at;
        any = true;
        at += extent;
        onRecord = true;
    }
    index.CloseUnit();
}

// A stored unit the index can use: a unit header inside the block and the file, after what came
// before it, holding at least one record and naming records (on channels 0..16) that lie in order
// before it, the last of which ends where the unit header begins.
bool UsableStoredUnit(DvrStoreContext *ctx, uint64_t at, uint64_t from, uint64_t limit, UnitHeaderBuffer &unit)
{
    if (at < from || at + UnitHeader::kSize > limit || !ReadAt(ctx, at, unit.data(), UnitHeader::kSize))
        return false;
    const int count = unit[UnitHeader::kRecordCount];
    if (count < 1 || count > kMaxRecordsPerUnit)
        return false;
    uint64_t next = from;
    for (int r = 0; r < count; ++r) {
        const uint64_t record = UnitRecordPosition(unit.data(), r);
        const uint8_t *pair = unit.data() + UnitHeader::kChannelPairs + 2 * r;
        if (record < next || record + kRecordHeaderSize > at || pair[0] > kStoreChannels || pair[1] > kStoreChannels)
            return false;
        next = record + kRecordHeaderSize;
    }
    const uint64_t last = UnitRecordPosition(unit.data(), count - 1);
    uint8_t header[kRecordHeaderSize];
    const uint8_t *pair = unit.data() + UnitHeader::kChannelPairs + 2 * (count - 1);
    return WrittenRecordAt(ctx, last, at, header) == at - last && pair[0] == header[kRecChannel1] &&
           pair[1] == header[kRecChannel2];
}

// After a block header was read. The stored index is followed as far as it holds; records it does
// not reach (a copy cut short, a unit never finished, lost or shifted bytes, a damaged header) are
// found by walking them and indexed in memory; the file is never changed. A block with no record
// at all reads as empty.
void CheckBlockIndex(DvrStoreContext *ctx)
{
    ctx->blockRebuilt = false;
    ctx->rebuiltUnits.clear();
    const int64_t length = FileLength(ctx);
    if (length < 0)
        return;
    const uint64_t start = uint64_t(ctx->blockPos) + BlockHeader::kSize;
    const uint64_t limit = std::min<uint64_t>(uint64_t(ctx->blockPos) + kFileBlockSpan, uint64_t(length));
    const BlockHeaderBuffer stored = ctx->blkHdr;
    const int units = BlockUnitCount(stored.data());
    BlockIndex index(ctx);
    uint64_t cursor = start;
    int used = 0;
    bool gaps = false;
    UnitHeaderBuffer unit;
    for (int u = 0; u < units; ++u) {
        const uint64_t at = BlockUnitPosition(stored.data(), u);
        if (!UsableStoredUnit(ctx, at, cursor, limit, unit)) {
            // Empty units (closing right after a unit filled up) name nothing and are passed over.
            if (at == cursor && at + UnitHeader::kSize <= limit && ReadAt(ctx, at, unit.data(), UnitHeader::kSize) &&
                unit[UnitHeader::kRecordCount] == 0) {
                cursor = at + UnitHeader::kSize;
                ++used;
            }
            continue;
        }
        const uint64_t first = UnitRecordPosition(unit.data(), 0);
        if (first > cursor) {
            gaps = true;
            ScanRecords(ctx, index, cursor, first, first, true);
        }
        index.AddStoredUnit(unit);
        ++used;
        cursor = at + UnitHeader::kSize;
    }
    // After the last stored unit: records of a unit never finished, or, when nothing stored could
    // be used, the whole block; a block header that is no longer where it was is not relied on.
    // A record that bytes put in have pushed over the end of the block's span is still taken;
    // the next block's walk starts at its own header position, after that record's start.
    uint8_t header[kRecordHeaderSize];
    if (used > 0 || WrittenRecordAt(ctx, start, uint64_t(length), header) != 0)
        ScanRecords(ctx, index, cursor, limit, uint64_t(length), true);
    else
        ScanRecords(ctx, index, ctx->blockPos, limit, uint64_t(length), false);
    if (!gaps && index.Found() == 0 && used == units && units > 0) {
        ctx->rebuiltUnits.clear();
        return; // the stored index holds every record
    }
    if (ctx->rebuiltUnits.empty()) {
        ctx->blkHdr.fill(0);
        return;
    }
    ctx->rebuiltAt = ctx->blockPos;
    ctx->rebuiltBlkHdr = index.Finish();
    DebugPrint("Block %u: %zu records found past its stored index, %d of %d stored units used\n", ctx->blockPos,
               index.Found(), used, units);
    ctx->blkHdr = ctx->rebuiltBlkHdr;
    ctx->blockRebuilt = true;
}

} // namespace

bool StoreOpenFile(DvrStoreContext *ctx, const std::string &path)
{
    StoreCloseStream(ctx);
    ctx->stream = std::fopen(path.c_str(), "rb");
    if (!ctx->stream) {
        DebugPrint("Cannot open %s\n", path.c_str());
        return false;
    }
    if (!StoreReadFileHeader(ctx)) {
        StoreCloseStream(ctx);
        return false;
    }
    return true;
}

void StoreCloseStream(DvrStoreContext *ctx)
{
    if (ctx->stream)
        std::fclose(ctx->stream);
    ctx->stream = nullptr;
    ctx->rebuiltUnits.clear();
    ctx->blockRebuilt = false;
}

bool StoreReadBytes(DvrStoreContext *ctx, uint8_t *p, uint32_t n)
{
    if (!ctx->stream)
        return false;
    return n == 0 || std::fread(p, 1, n, ctx->stream) == n;
}

bool StoreReadFileHeader(DvrStoreContext *ctx)
{
    DebugPrint("Read File Header\n");
    if (!StoreReadHeader(ctx, StoreFileHeader))
        return false;
    ctx->channelCount = std::min<uint8_t>(ctx->diskHdr[DiskHeader::kChannelCount], kStoreChannels);
    ctx->videoStandard = ctx->diskHdr[DiskHeader::kVideo];
    return true;
}

bool StoreReadHeader(DvrStoreContext *ctx, int mode)
{
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
    uint64_t pos = 0;
    switch (mode) {
    case StoreUnitHeader:
        buffer = ctx->unitHdr.data();
        size = UnitHeader::kSize;
        if (ctx->unitIndex >= BlockUnitCount(ctx->blkHdr.data())) {
            ctx->unitHdr.fill(0); // no such unit: nothing to read, nothing to play
            return true;
        }
        if (ctx->blockRebuilt && ctx->rebuiltAt == ctx->blockPos) {
            if (ctx->unitIndex < ctx->rebuiltUnits.size())
                ctx->unitHdr = ctx->rebuiltUnits[ctx->unitIndex];
            else
                ctx->unitHdr.fill(0);
            return true;
        }
        pos = BlockUnitPosition(ctx->blkHdr.data(), ctx->unitIndex);
        break;
    case StoreBlockHeader:
        buffer = ctx->blkHdr.data();
        size = BlockHeader::kSize;
        pos = ctx->blockPos;
        break;
    case StoreFileHeader:
        buffer = ctx->diskHdr.data();
        size = DiskHeader::kSize;
        break;
    default:
        return false;
    }
    if (ReadAt(ctx, pos, buffer, size)) {
        if (mode == StoreBlockHeader)
            CheckBlockIndex(ctx);
        return true;
    }
    std::memset(buffer, 0, size);
    if (mode == StoreBlockHeader)
        ctx->blockRebuilt = false;
    return false;
}

bool StoreSeekImage(DvrStoreContext *ctx, uint8_t channel, const uint8_t *time)
{
    const uint8_t *unit = ctx->unitHdr.data();
    const int count = UnitRecordCount(unit);
    uint8_t header[kRecordHeaderSize];
    for (int r = 0; r < count; ++r) {
        if (!ReadAt(ctx, UnitRecordPosition(unit, r), header, kRecordHeaderSize))
            return false;
        for (int j = 0; j < 2; ++j) {
            if ((channel == 0 || header[kRecChannel1 + j] == channel) && TimeAtMost(time, header + kRecTime)) {
                ctx->recordIndex = uint8_t(r);
                DebugPrint("Search Time Found..........\n");
                return true;
            }
        }
    }
    ctx->recordIndex = uint8_t(LastIndex(count));
    return false;
}

bool StoreSeekUnit(DvrStoreContext *ctx, uint8_t channel, const uint8_t *time)
{
    const int units = BlockUnitCount(ctx->blkHdr.data());
    for (int u = 0; u < units; ++u) {
        ctx->unitIndex = uint8_t(u);
        if (!ReadCurrentUnit(ctx))
            return false;
        if (TimeAtMost(time, ChannelTime(ctx->unitHdr.data() + UnitHeader::kTimes, channel))) {
            StoreSeekImage(ctx, channel, time);
            return true;
        }
    }
    ctx->unitIndex = uint8_t(LastIndex(units));
    if (units == 0)
        ctx->unitHdr.fill(0);
    StoreSeekImage(ctx, channel, time);
    return false;
}

bool StoreSeekBlock(DvrStoreContext *ctx, uint8_t channel, const uint8_t *time)
{
    if (!ctx->stream || channel > kStoreChannels)
        return false;
    if (fseeko(ctx->stream, 0, SEEK_END) != 0)
        return false;
    const int64_t length = ftello(ctx->stream);
    int64_t remembered = -1;
    for (int64_t p = kFileFirstBlock; p <= length && p <= UINT32_MAX; p += kFileBlockSpan) {
        ctx->blockPos = uint32_t(p);
        if (!StoreReadHeader(ctx, StoreBlockHeader))
            break;
        const uint8_t *block = ctx->blkHdr.data();
        if (TimeAtMost(time, ChannelTime(block + BlockHeader::kTimes, channel))) {
            ctx->unitIndex = 0;
            ctx->recordIndex = 0;
            StoreSeekUnit(ctx, channel, time);
            return true;
        }
        if (channel == 0 || (GetLe16(block + BlockHeader::kChannelMask) & (1u << (channel - 1))))
            remembered = p;
    }
    if (remembered < 0) {
        ctx->blockPos = 0;
        ctx->blkHdr.fill(0);
        ctx->unitHdr.fill(0);
        DebugPrint("No Data : %d\n", channel);
        return false;
    }
    // Nothing reaches the time: play from the channel's last records.
    ctx->blockPos = uint32_t(remembered);
    if (!StoreReadHeader(ctx, StoreBlockHeader))
        return false;
    StoreSeekUnit(ctx, channel, time);
    return true;
}

bool StoreSeekTime(DvrStoreContext *ctx, uint8_t channel, const uint8_t *time)
{
    ctx->blockPos = 0;
    ctx->unitIndex = 0;
    ctx->recordIndex = 0;
    if (channel > kStoreChannels) {
        DebugPrint("No Data : %d\n", channel);
        return false;
    }
    return StoreSeekBlock(ctx, channel, time);
}

int StoreNextRecord(DvrStoreContext *ctx, uint8_t *header, uint8_t *data, bool *recordRead)
{
    bool read = false;
    if (recordRead)
        *recordRead = false;
    if (!ctx->stream)
        return StoreFailed;
    for (int step = 0; step < 32; ++step) {
        const uint8_t *unit = ctx->unitHdr.data();
        const int count = UnitRecordCount(unit);
        if (count > 0) {
            ctx->recordIndex = uint8_t(std::min<int>(ctx->recordIndex, count - 1));
            const uint8_t c = unit[UnitHeader::kChannelPairs + 2 * ctx->recordIndex];
            if (c > kStoreChannels) {
                DebugPrint(">>---->>> ERROR 1 = %d, %d, %d, %d\n", c, 0, ctx->unitIndex, ctx->recordIndex);
            } else if (++ctx->skip[c] >= ctx->fastFactor) {
                ctx->skip[c] = 0;
                if (!ReadAt(ctx, UnitRecordPosition(unit, ctx->recordIndex), header, kRecordHeaderSize))
                    return StoreFailed;
                if (RecordSane(header)) {
                    header[kRecKind] = kRecKindPlayback;
                    if (data && !ReadRecordData(ctx, header, data))
                        return StoreFailed;
                    read = true;
                } else {
                    DebugPrint(">>---->>> ERROR 1 = %d, %u, %d, %d\n", c, GetLe32(header + kRecSectors),
                               ctx->unitIndex, ctx->recordIndex);
                }
            }
        }
        const Move move = ctx->direction == kPlayBackward ? MoveBackward(ctx) : MoveForward(ctx);
        if (recordRead)
            *recordRead = read;
        if (move == Move::Failed)
            return StoreFailed;
        if (move == Move::End)
            return StoreEnd;
        if (read)
            return StoreRecord;
    }
    return StoreNothing;
}

namespace {

// The time of the first (or, backward, the last) whole record of the block on a channel.
bool BlockRecordTime(DvrStoreContext *ctx, uint64_t length, bool backward, uint8_t *time)
{
    const int units = BlockUnitCount(ctx->blkHdr.data());
    for (int i = 0; i < units; ++i) {
        ctx->unitIndex = uint8_t(backward ? units - 1 - i : i);
        if (!ReadCurrentUnit(ctx))
            return false;
        const int count = UnitRecordCount(ctx->unitHdr.data());
        for (int j = 0; j < count; ++j) {
            const uint64_t at = UnitRecordPosition(ctx->unitHdr.data(), backward ? count - 1 - j : j);
            uint8_t header[kRecordHeaderSize];
            if (!ReadAt(ctx, at, header, kRecordHeaderSize) || !RecordSane(header))
                continue;
            // Channel 0 carries no picture: the writer's span leaves such records out too.
            const uint8_t c = header[kRecChannel1];
            if (c == 0 || c > kStoreChannels || at + kRecordHeaderSize + RecordDataSize(header) > length)
                continue;
            std::memcpy(time, header + kRecTime, kStoreTimeSize);
            return true;
        }
    }
    return false;
}

} // namespace

bool StoreFileSpan(const std::string &path, uint8_t *first, uint8_t *last)
{
    DvrStoreContext ctx;
    if (!StoreOpenFile(&ctx, path))
        return false;
    const int64_t length = FileLength(&ctx);
    std::vector<uint32_t> blocks;
    for (int64_t p = kFileFirstBlock; p < length && p <= UINT32_MAX; p += kFileBlockSpan)
        blocks.push_back(uint32_t(p));
    const auto find = [&](bool backward, uint8_t *time) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            ctx.blockPos = blocks[backward ? blocks.size() - 1 - i : i];
            if (StoreReadHeader(&ctx, StoreBlockHeader) && BlockRecordTime(&ctx, uint64_t(length), backward, time))
                return true;
        }
        return false;
    };
    const bool found = find(false, first) && find(true, last);
    StoreCloseStream(&ctx);
    return found;
}

} // namespace strandel
