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

// Loads the block's stored units when its index can be followed: unit headers inside the block
// and the file, in order, each naming records that lie before it and after the one before.
// Returns where the last unit header ends, or 0 (and no units) when the index cannot be followed.
uint64_t LoadStoredIndex(DvrStoreContext *ctx, uint64_t limit)
{
    const uint8_t *block = ctx->blkHdr.data();
    const int units = block[BlockHeader::kUnitCount];
    ctx->rebuiltUnits.clear();
    if (units == 0 || units > kMaxUnitsPerBlock)
        return 0;
    uint64_t next = uint64_t(ctx->blockPos) + BlockHeader::kSize;
    UnitHeaderBuffer unit;
    for (int u = 0; u < units; ++u) {
        const uint64_t at = BlockUnitPosition(block, u);
        bool usable = at >= next && at + UnitHeader::kSize <= limit && ReadAt(ctx, at, unit.data(), UnitHeader::kSize) &&
                      unit[UnitHeader::kRecordCount] <= kMaxRecordsPerUnit;
        for (int r = 0; usable && r < unit[UnitHeader::kRecordCount]; ++r) {
            const uint64_t record = UnitRecordPosition(unit.data(), r);
            usable = record >= next && record + kRecordHeaderSize <= at;
            next = record + kRecordHeaderSize;
        }
        if (!usable) {
            ctx->rebuiltUnits.clear();
            return 0;
        }
        ctx->rebuiltUnits.push_back(unit);
        next = at + UnitHeader::kSize;
    }
    return next;
}

// A record header as the writer lays it down: channels 0..16 and the sector count it fills in.
bool WrittenRecordHeader(const uint8_t *header)
{
    return header[kRecChannel1] <= kStoreChannels && header[kRecChannel2] <= kStoreChannels &&
           RecordSane(header) && GetLe32(header + kRecSectors) == RecordSectors(RecordDataSize(header));
}

// Walks the records from `at` as the writer lays them down: a header (with the 96 extra bytes
// before data of the padded kind) and its data, a unit header after every 128. Stops at the
// first thing that is not a whole record before `limit`. The units it adds carry what the
// writer's would: positions, channel pairs, masks and times, folded into `block` as well.
void ScanRecords(DvrStoreContext *ctx, uint64_t at, uint64_t limit, uint8_t *block, uint8_t *lastTime)
{
    UnitHeaderBuffer unit{};
    int count = 0;
    const auto closeUnit = [&] {
        if (count == 0)
            return;
        unit[UnitHeader::kRecordCount] = uint8_t(count);
        std::memcpy(unit.data() + UnitHeader::kTimes, lastTime, kStoreTimeSize);
        const uint16_t mask = GetLe16(unit.data() + UnitHeader::kChannelMask);
        PutLe16(block + BlockHeader::kChannelMask, uint16_t(GetLe16(block + BlockHeader::kChannelMask) | mask));
        for (int c = 1; c <= kStoreChannels; ++c)
            if (mask & (1u << (c - 1)))
                std::memcpy(block + BlockHeader::kTimes + c * kStoreTimeSize,
                            unit.data() + UnitHeader::kTimes + c * kStoreTimeSize, kStoreTimeSize);
        ctx->rebuiltUnits.push_back(unit);
        unit.fill(0);
        count = 0;
    };
    uint8_t header[kRecordHeaderSize];
    while (ctx->rebuiltUnits.size() < size_t(kMaxUnitsPerBlock) && at + kRecordHeaderSize <= limit) {
        if (!ReadAt(ctx, at, header, kRecordHeaderSize) || !WrittenRecordHeader(header))
            break;
        const uint64_t dataSize = RecordDataSize(header);
        uint64_t size = kRecordHeaderSize + dataSize;
        uint8_t lead[kRecordPadSize + 4];
        if (dataSize >= 4 && at + kRecordHeaderSize + sizeof lead <= limit && StoreReadBytes(ctx, lead, sizeof lead) &&
            std::all_of(lead, lead + 8, [](uint8_t b) { return b == 0; }) && IsPaddedKind(lead + kRecordPadSize, 4))
            size += kRecordPadSize;
        if (at + size > limit)
            break; // cut short
        PutLe32(unit.data() + UnitHeader::kRecordPositions + 4 * count, uint32_t(at));
        for (int j = 0; j < 2; ++j) {
            const uint8_t c = header[kRecChannel1 + j];
            unit[size_t(UnitHeader::kChannelPairs + 2 * count + j)] = c;
            if (c == 0)
                continue;
            PutLe16(unit.data() + UnitHeader::kChannelMask,
                    uint16_t(GetLe16(unit.data() + UnitHeader::kChannelMask) | (1u << (c - 1))));
            std::memcpy(unit.data() + UnitHeader::kTimes + c * kStoreTimeSize, header + kRecTime, kStoreTimeSize);
        }
        if (header[kRecChannel1] > 0)
            std::memcpy(lastTime, header + kRecTime, kStoreTimeSize);
        at += size;
        if (++count == kMaxRecordsPerUnit) {
            closeUnit();
            at += UnitHeader::kSize; // the unit header the writer put after them, whatever it holds
        }
    }
    closeUnit();
}

// After a block header was read. Records the stored index does not reach (a copy cut short, a
// unit never finished, a damaged header) are found by walking them and indexed in memory; the
// file is never changed. A block with no record at all reads as empty.
void CheckBlockIndex(DvrStoreContext *ctx)
{
    ctx->blockRebuilt = false;
    const int64_t length = FileLength(ctx);
    if (length < 0)
        return;
    const uint64_t limit = std::min<uint64_t>(uint64_t(ctx->blockPos) + kFileBlockSpan, uint64_t(length));
    ctx->rebuiltAt = ctx->blockPos;
    uint8_t *block = ctx->rebuiltBlkHdr.data();
    uint8_t lastTime[kStoreTimeSize] = {};
    uint64_t at = LoadStoredIndex(ctx, limit);
    const size_t stored = ctx->rebuiltUnits.size();
    if (at != 0) {
        ctx->rebuiltBlkHdr = ctx->blkHdr;
        std::memcpy(lastTime, block + BlockHeader::kTimes, kStoreTimeSize);
    } else {
        ctx->rebuiltBlkHdr.fill(0);
        at = uint64_t(ctx->blockPos) + BlockHeader::kSize;
    }
    ScanRecords(ctx, at, limit, block, lastTime);
    if (ctx->rebuiltUnits.size() == stored && stored > 0)
        return; // the stored index holds every record
    if (ctx->rebuiltUnits.empty()) {
        ctx->blkHdr.fill(0);
        return;
    }
    block[BlockHeader::kUnitCount] = uint8_t(ctx->rebuiltUnits.size());
    std::memcpy(block + BlockHeader::kTimes, lastTime, kStoreTimeSize);
    DebugPrint("Block %u: %zu of %zu units found past its stored index\n", ctx->blockPos,
               ctx->rebuiltUnits.size() - stored, ctx->rebuiltUnits.size());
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
