/*
 * Implements the store's header field access, the recorder disk's ring arithmetic, context reset
 * and the play-speed state shared by both readers. Counts and position lookups are clamped to the
 * slots the header buffers hold, so damaged or foreign headers never index past them. The disk
 * functions build on one another: StoreIsValidDisk gates CalcBlkCnt, which StoreHeadSequence uses
 * to step back from the newest sequence number. JpegPlayAt resets speed, direction and skip
 * counters through JpegPlayControl, then, for a non-zero block, clears the cached headers and
 * points the reader at the new block, unit and record.
 */
#include "viewer/store/dvrstore.h"

#include "platform/debuglog.h"
#include "platform/events.h"
#include "viewer/store/dvrstore_p.h"

#include <algorithm>
#include <cstring>

namespace strandel {

using namespace store;

int BlockUnitCount(const uint8_t *block) { return std::min<int>(block[BlockHeader::kUnitCount], kMaxUnitsPerBlock); }

int UnitRecordCount(const uint8_t *unit) { return std::min<int>(unit[UnitHeader::kRecordCount], kMaxRecordsPerUnit); }

uint32_t BlockUnitPosition(const uint8_t *block, int unit)
{
    // An index outside the 60 position slots gives 0 instead of reading beyond the table.
    return (unit >= 0 && unit < kMaxUnitsPerBlock) ? GetLe32(block + BlockHeader::kUnitPositions + 4 * unit) : 0;
}

uint32_t UnitRecordPosition(const uint8_t *unit, int record)
{
    return (record >= 0 && record < kMaxRecordsPerUnit) ? GetLe32(unit + UnitHeader::kRecordPositions + 4 * record)
                                                        : 0;
}

int CompareStoreTime(const uint8_t *a, const uint8_t *b) { return std::memcmp(a, b, kStoreTimeSize); }

// Worked example, T = 1,000,000: reserved = 2 + 5020 + 10 = 5032, first = 5032 + 25 + 10 = 5067,
// blocks = 994933 / 40000 = 24, last = 5067 + 23 × 40000 = 925067. The 64-bit arithmetic keeps the
// sums from overflowing for large T.
void StoreComputeLayout(uint8_t *d, uint32_t totalSectors)
{
    const int64_t t = totalSectors;
    const int64_t reserved = t / 400000 + kSubBlockLba + 10;
    const int64_t first = reserved + t / kDiskBlockSectors + 10;
    // Last block that still fits; a disk too small for one block gets 0, which no reader takes.
    const int64_t blocks = t > first ? (t - first) / kDiskBlockSectors : 0;
    const int64_t last = blocks >= 1 ? first + (blocks - 1) * kDiskBlockSectors : 0;
    PutLe32(d + DiskHeader::kTotalSectors, totalSectors);
    PutLe32(d + DiskHeader::kSubBlockLba, kSubBlockLba);
    PutLe32(d + DiskHeader::kReservedLba, uint32_t(reserved));
    PutLe32(d + DiskHeader::kFirstBlockLba, uint32_t(first));
    PutLe32(d + DiskHeader::kLastBlockLba, uint32_t(last));
}

// The ring has wrapped when the newest block sits at a lower LBA than the oldest.
bool StoreDiskWrapped(const uint8_t *d) { return DiskField(d, DiskHeader::kEndLba) < DiskField(d, DiskHeader::kStartLba); }

namespace {

bool OnBlockGrid(const uint8_t *d, uint32_t lba)
{
    const uint32_t first = DiskField(d, DiskHeader::kFirstBlockLba);
    const uint32_t last = DiskField(d, DiskHeader::kLastBlockLba);
    // The lba >= first test runs first, so the unsigned subtraction cannot wrap.
    return lba >= first && lba <= last && (lba - first) % kDiskBlockSectors == 0;
}

} // namespace

bool StoreIsValidDisk(const uint8_t *d)
{
    const uint32_t start = DiskField(d, DiskHeader::kStartLba);
    const uint32_t end = DiskField(d, DiskHeader::kEndLba);
    // A zero start or end means nothing has been recorded.
    if (start == 0 || end == 0)
        return false;
    const uint32_t first = DiskField(d, DiskHeader::kFirstBlockLba);
    const uint32_t last = DiskField(d, DiskHeader::kLastBlockLba);
    if (last == 0 || last < first || !OnBlockGrid(d, start) || !OnBlockGrid(d, end))
        return false;
    if (start <= end)
        return true;
    // A wrapped ring also walks through both wrap points.
    return OnBlockGrid(d, DiskField(d, DiskHeader::kWrapForwardLba)) &&
           OnBlockGrid(d, DiskField(d, DiskHeader::kWrapBackwardLba));
}

int64_t CalcBlkCnt(const uint8_t *d)
{
    if (!StoreIsValidDisk(d))
        return 0;
    const int64_t start = DiskField(d, DiskHeader::kStartLba);
    const int64_t end = DiskField(d, DiskHeader::kEndLba);
    // Unwrapped: start 5067, end 85067 gives 80000 / 40000 + 1 = 3 blocks.
    if (start <= end)
        return (end - start) / kDiskBlockSectors + 1;
    const int64_t wrapFwd = DiskField(d, DiskHeader::kWrapForwardLba);
    const int64_t wrapBack = DiskField(d, DiskHeader::kWrapBackwardLba);
    // Two runs, start..wrapBack and wrapFwd..end, each add one block beyond their span, hence + 2.
    // Example: start 85067, wrapBack 125067, wrapFwd 5067, end 45067 gives 80000 / 40000 + 2 = 4
    // blocks.
    return ((wrapBack - start) + (end - wrapFwd)) / kDiskBlockSectors + 2;
}

int64_t StoreHeadSequence(const uint8_t *d)
{
    // For a disk that is not valid the count is 0, so the result is the newest sequence + 1.
    return int64_t(DiskField(d, DiskHeader::kNewestSequence)) - (CalcBlkCnt(d) - 1);
}

uint32_t StoreSubBlockLba(const uint8_t *d, uint32_t blockLba)
{
    const uint32_t first = DiskField(d, DiskHeader::kFirstBlockLba);
    // Each sub-block header covers ten blocks (400000 sectors). Blocks at or before the first
    // block map to the first sub-block header.
    return kSubBlockLba + (blockLba > first ? (blockLba - first) / kSubBlockSectors : 0);
}

DvrStoreContext::~DvrStoreContext()
{
    if (stream)
        std::fclose(stream);
}

void StoreResetState(DvrStoreContext *ctx)
{
    ctx->byteCount = 0;
    ctx->channelCount = 0;
    ctx->videoStandard = 0;
    ctx->firstTime.fill(0);
    ctx->lastTime.fill(0);
    ctx->blockPos = 0;
    ctx->running = 0;
    ctx->direction = 0;
    ctx->fastFactor = 0;
    ctx->slowFactor = 0;
    ctx->recordIndex = 0;
    ctx->unitIndex = 0;
    ctx->candidateDisk = -1;
    ctx->candidateFirst = 0;
    ctx->candidateLast = 0;
    ctx->playState = 0;
    ctx->singleStep = 0;
    ctx->skip.fill(0);
    ctx->unitHdr.fill(0);
    ctx->blkHdr.fill(0);
    ctx->sblkHdr.fill(0);
    ctx->diskHdr.fill(0);
    ctx->diskHdrStale = false;
    ctx->rebuiltUnits.clear();
    ctx->rebuiltBlkHdr.fill(0);
    ctx->rebuiltAt = 0;
    ctx->blockRebuilt = false;
}

TimedEvent &StoreRecEvent() { return NamedEvent(kRecEventName); }

bool JpegPlayControl(DvrStoreContext *ctx, uint8_t fast, uint8_t slow, uint8_t direction)
{
    DebugPrint("JpegPlayControl = %d, %d, %d\n", fast, slow, direction);
    auto twice = [](uint8_t f) { return f == 0 ? uint8_t(2) : uint8_t(f * 2); }; // 8 bits, wraps past 128
    // The branch order sets priority. A factor of 2 or more is taken as given, together with its
    // direction. Otherwise a new direction is applied, where 1 toggles forward and backward. Then
    // fast == 1 doubles the fast factor (4 becomes 8) and clears slow. Then a slow request doubles
    // the slow factor. Otherwise both factors are cleared, and direction 0 restores forward.
    if (fast >= 2) {
        ctx->fastFactor = fast;
        ctx->direction = direction;
    } else if (direction > 0 && direction != ctx->direction) {
        if (direction == 1)
            ctx->direction = ctx->direction == kPlayForward ? kPlayBackward : kPlayForward;
        else
            ctx->direction = direction;
    } else if (fast == 1) {
        ctx->slowFactor = 0;
        ctx->fastFactor = twice(ctx->fastFactor);
    } else if (slow != 0) {
        ctx->fastFactor = 0;
        ctx->slowFactor = twice(ctx->slowFactor);
    } else {
        ctx->fastFactor = 0;
        ctx->slowFactor = 0;
        if (direction == 0)
            ctx->direction = kPlayForward;
    }
    DebugPrint("PlayControl() : %d, %d, %d, %d\n", ctx->playState, ctx->fastFactor, ctx->slowFactor, ctx->direction);
    return true;
}

void JpegPlayAt(DvrStoreContext *ctx, int handle, uint32_t block, uint8_t unit, uint8_t record)
{
    ctx->skip.fill(0);
    ctx->singleStep = 0;
    // Passing all zeros clears both factors and sets forward play.
    JpegPlayControl(ctx, 0, 0, 0);
    // Block 0 keeps the current position and only resets speed, step and skips.
    if (block != 0) {
        ctx->diskHdr.fill(0);
        ctx->blkHdr.fill(0);
        ctx->unitHdr.fill(0);
        ctx->disk = handle;
        ctx->blockPos = block;
        ctx->unitIndex = unit;
        ctx->recordIndex = record;
    }
    DebugPrint("JpegPlayAt(): %d, %u, %d, %d\n", handle, block, unit, record);
}

} // namespace strandel
