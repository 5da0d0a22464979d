/*
 * Helpers for store tests that build expected data and disk images and read them back. TimeAt and
 * SecondsOf map a second count to and from a 7-byte time. RecordData, RecordHeader and SealCrc
 * build record payloads, 128-byte record headers and CRC-sealed structures. RecordExtents and
 * PlayForward inspect a file image, either by walking its block and unit tables or by replaying it
 * through the store reader. DiskImage creates a sparse image file, writes records, units and
 * blocks through WriteBlock, and keeps per-group summaries in memory until FinishSubBlocks and
 * WriteHeader write the sub-block and disk headers.
 */
#include "storetestutil.h"

#include "viewer/link/crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace strandel::test {

// Only the last three bytes vary: hours offset by 12, then minutes and seconds. For example, 3725
// gives 13, 2, 5, and SecondsOf maps that back to 3725.
Time TimeAt(int seconds)
{
    return {20, 26, 12, 10, uint8_t(12 + seconds / 3600), uint8_t(seconds / 60 % 60), uint8_t(seconds % 60)};
}

int SecondsOf(const uint8_t *t) { return (t[4] - 12) * 3600 + t[5] * 60 + t[6]; }

// Bytes depend only on id and position, so a record can be rebuilt for comparison. For example, id
// 1 at index 1 gives 0x11 + 7 + 13 = 0x25.
std::vector<uint8_t> RecordData(int id, uint32_t size)
{
    std::vector<uint8_t> d(size);
    for (uint32_t i = 0; i < size; ++i)
        d[i] = uint8_t(0x11 + id * 7 + i * 13);
    if (size > 0)
        d[0] = 0xFF; // never 00 00 01 xx
    return d;
}

// The part sizes at offsets 76, 80 and 84 always add up to the data size, because part 0 takes
// whatever part1 and part2 leave. PlayForward relies on this sum to recover the payload length.
std::array<uint8_t, 128> RecordHeader(const TestRecord &r, uint32_t sectors)
{
    std::array<uint8_t, 128> h{};
    h[0] = r.ch1;
    h[1] = r.ch2;
    std::memcpy(h.data() + 37, r.time.data(), 7);
    const uint32_t p0 = uint32_t(r.data.size()) - r.part1 - r.part2;
    PutLe32(h.data() + 64, sectors);
    PutLe32(h.data() + 76, p0);
    PutLe32(h.data() + 80, r.part1);
    PutLe32(h.data() + 84, r.part2);
    return h;
}

// Stores the CRC of the first n - 4 bytes, little-endian, in the last four bytes, so n must be at
// least 4.
void SealCrc(uint8_t *p, size_t n) { PutLe32(p + n - 4, CrcUpdate(0, p, int(n - 4))); }

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // If the file cannot be opened, the iterator range is empty and an empty vector comes back.
    return {std::istreambuf_iterator<char>(f), {}};
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Each record ends at the next record start or unit position above it. For example, a unit at 5000
// holding records at 1000 and 3000 gives the extents (1000, 3000) and (3000, 5000).
std::vector<std::pair<uint64_t, uint64_t>> RecordExtents(const std::vector<uint8_t> &file)
{
    std::vector<uint64_t> starts, marks;
    // The loop stops once a whole block header no longer fits, so a short trailing block is
    // ignored.
    for (uint64_t b = kFileFirstBlock; b + BlockHeader::kSize <= file.size(); b += kFileBlockSpan) {
        const uint8_t *block = &file[b];
        for (int u = 0; u < BlockUnitCount(block); ++u) {
            const uint32_t unit = BlockUnitPosition(block, u);
            marks.push_back(unit);
            for (int i = 0; i < UnitRecordCount(&file[unit]); ++i)
                starts.push_back(UnitRecordPosition(&file[unit], i));
        }
    }
    // Unit positions count as boundaries too, so the last record before a unit header ends where
    // that header begins.
    marks.insert(marks.end(), starts.begin(), starts.end());
    std::sort(marks.begin(), marks.end());
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    for (uint64_t s : starts)
        extents.emplace_back(s, *std::upper_bound(marks.begin(), marks.end(), s));
    return extents;
}

// The file is taken by value because fmemopen reads straight from that buffer for the whole
// replay. If the stream or the file header fails, an empty list comes back.
std::vector<std::vector<uint8_t>> PlayForward(std::vector<uint8_t> file)
{
    std::vector<std::vector<uint8_t>> records;
    DvrStoreContext r;
    r.stream = fmemopen(file.data(), file.size(), "rb");
    if (!r.stream || !StoreReadFileHeader(&r))
        return records;
    const uint8_t earliest[kStoreTimeSize] = {};
    StoreSeekTime(&r, 0, earliest);
    r.direction = kPlayForward;
    uint8_t header[kRecordHeaderSize];
    std::vector<uint8_t> data(kMaxRecordBytes);
    // The call cap bounds the loop in case the reader never reports an end.
    for (int calls = 0; calls < 100000; ++calls) {
        bool read = false;
        const int result = StoreNextRecord(&r, header, data.data(), &read);
        // A record read in the same call that returns StoreEnd or StoreFailed is still kept, since
        // this check comes before the break.
        if (read) {
            std::vector<uint8_t> rec(header, header + kRecordHeaderSize);
            const uint64_t size = uint64_t(GetLe32(header + 76)) + GetLe32(header + 80) + GetLe32(header + 84);
            // The length is clamped to the buffer so bad part sizes in a header cannot read past
            // it.
            rec.insert(rec.end(), data.begin(), data.begin() + long(std::min<uint64_t>(size, data.size())));
            records.push_back(std::move(rec));
        }
        if (result == StoreFailed || result == StoreEnd)
            break;
    }
    StoreCloseStream(&r);
    return records;
}

DiskImage::DiskImage(const std::string &path, uint32_t totalSectors) : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // ftruncate sizes the file to 512 bytes per sector without writing the data.
    if (fd < 0 || ::ftruncate(fd, off_t(uint64_t(totalSectors) * 512)) != 0)
        throw std::runtime_error("cannot create image");
    ::close(fd);
    PutLe32(header_.data() + DiskHeader::kTotalSectors, totalSectors);
    StoreComputeLayout(header_.data(), totalSectors);
    const uint32_t blocks = (GetLe32(header_.data() + DiskHeader::kLastBlockLba) -
                             GetLe32(header_.data() + DiskHeader::kFirstBlockLba)) / kDiskBlockSectors + 1;
    // One summary per group of ten blocks, with one spare. For example, 25 blocks give 3 entries.
    subBlocks_.resize(blocks / 10 + 1);
}

uint32_t DiskImage::BlockLba(int b) const
{
    return GetLe32(header_.data() + DiskHeader::kFirstBlockLba) + uint32_t(b) * kDiskBlockSectors;
}

// The bytes are copied first, so sealing never changes the caller's buffer. The file is reopened
// on every call, and a short write throws.
void DiskImage::WriteAt(uint64_t lba, const uint8_t *p, size_t n, bool seal)
{
    std::vector<uint8_t> buf(p, p + n);
    if (seal)
        SealCrc(buf.data(), n);
    const int fd = ::open(path_.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && ::pwrite(fd, buf.data(), n, off_t(lba * 512)) == ssize_t(n);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write image");
}

std::vector<uint8_t> DiskImage::ReadAt(uint64_t lba, size_t n) const
{
    std::vector<uint8_t> buf(n);
    const int fd = ::open(path_.c_str(), O_RDONLY);
    const bool ok = fd >= 0 && ::pread(fd, buf.data(), n, off_t(lba * 512)) == ssize_t(n);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot read image");
    return buf;
}

// Records start one sector after the block header. Each unit's header follows its records and
// takes two sectors. The block header is written last, once all unit positions are known. Returns
// each record's LBA in write order.
std::vector<uint32_t> DiskImage::WriteBlock(int b, const std::vector<std::vector<TestRecord>> &units)
{
    const uint32_t lba = BlockLba(b);
    BlockHeaderBuffer block{};
    uint32_t cur = lba + 1;
    std::vector<uint32_t> records;
    SubBlock &sb = subBlocks_[size_t(b / 10)];
    for (size_t u = 0; u < units.size(); ++u) {
        UnitHeaderBuffer unit{};
        for (size_t r = 0; r < units[u].size(); ++r) {
            const TestRecord &rec = units[u][r];
            // The 128-byte header plus the data, rounded up to whole sectors. For example, 384
            // bytes give 1 sector and 385 give 2.
            const uint32_t sectors = uint32_t(((rec.data.size() + 127) >> 9) + 1);
            std::vector<uint8_t> bytes(size_t(sectors) * 512);
            const auto h = RecordHeader(rec, sectors);
            std::memcpy(bytes.data(), h.data(), 128);
            std::memcpy(bytes.data() + 128, rec.data.data(), rec.data.size());
            WriteAt(cur, bytes.data(), bytes.size(), false);
            records.push_back(cur);
            PutLe32(unit.data() + UnitHeader::kRecordPositions + 4 * r, cur);
            cur += sectors;
            uint8_t *pair = unit.data() + UnitHeader::kChannelPairs + 2 * r;
            pair[0] = rec.ch1;
            pair[1] = rec.ch2;
            // Slot 0 of each time table is overwritten for every record, so it ends up holding the
            // last record's time.
            std::memcpy(unit.data() + UnitHeader::kTimes, rec.time.data(), 7);
            std::memcpy(block.data() + BlockHeader::kTimes, rec.time.data(), 7);
            if (!sb.used) {
                sb.used = true;
                sb.playLba = lba;
                sb.start = rec.time;
            }
            sb.last[0] = rec.time;
            for (uint8_t c : {rec.ch1, rec.ch2}) {
                // Only channels 1 to 16 have a mask bit and a time slot. For example, channel 3
                // sets 0x0004 and time slot 3.
                if (c == 0 || c > 16)
                    continue;
                PutLe16(unit.data() + 2, uint16_t(GetLe16(unit.data() + 2) | (1u << (c - 1))));
                PutLe16(block.data() + 2, uint16_t(GetLe16(block.data() + 2) | (1u << (c - 1))));
                sb.mask |= uint16_t(1u << (c - 1));
                std::memcpy(unit.data() + UnitHeader::kTimes + 7 * c, rec.time.data(), 7);
                std::memcpy(block.data() + BlockHeader::kTimes + 7 * c, rec.time.data(), 7);
                sb.last[c] = rec.time;
            }
        }
        unit[UnitHeader::kRecordCount] = uint8_t(units[u].size());
        WriteAt(cur, unit.data(), unit.size(), true);
        PutLe32(block.data() + BlockHeader::kUnitPositions + 4 * u, cur);
        cur += 2;
    }
    block[BlockHeader::kUnitCount] = uint8_t(units.size());
    WriteAt(lba, block.data(), block.size(), true);
    return records;
}

// Call this after all WriteBlock calls, because summaries only exist in memory until then. Unused
// groups are skipped and keep whatever their sectors already hold.
void DiskImage::FinishSubBlocks()
{
    for (size_t i = 0; i < subBlocks_.size(); ++i) {
        const SubBlock &sb = subBlocks_[i];
        if (!sb.used)
            continue;
        SubBlockHeaderBuffer h{};
        PutLe16(h.data() + SubBlockHeader::kChannelMask, sb.mask);
        PutLe32(h.data() + SubBlockHeader::kPlayLba, sb.playLba);
        std::memcpy(h.data() + SubBlockHeader::kStartTime, sb.start.data(), 7);
        for (int c = 0; c < 17; ++c)
            std::memcpy(h.data() + SubBlockHeader::kTimes + 7 * c, sb.last[size_t(c)].data(), 7);
        WriteAt(kSubBlockLba + i, h.data(), h.size(), true);
    }
}

void DiskImage::WriteEvent(int slot, uint8_t channel, uint8_t events, const Time &time, int block, uint8_t unit,
                           uint8_t record, uint32_t sequence)
{
    uint8_t e[EventEntry::kSize] = {};
    e[EventEntry::kChannel] = channel;
    e[EventEntry::kEvents] = events;
    std::memcpy(e + EventEntry::kTime, time.data(), 7);
    e[EventEntry::kUnitIndex] = unit;
    e[EventEntry::kRecordIndex] = record;
    PutLe32(e + EventEntry::kBlockLba, BlockLba(block));
    PutLe32(e + EventEntry::kBlockSequence, sequence);
    // Slots fill fixed-size chunks one after another. For example, slot kEventsPerChunk + 2 lands
    // in chunk 1 at entry 2. The entry is written without a CRC.
    const int chunk = slot / kEventsPerChunk;
    const uint64_t byte = uint64_t(kEventRingLba + kEventChunkSectors * chunk) * 512 +
                          uint64_t(slot % kEventsPerChunk) * EventEntry::kSize;
    const int fd = ::open(path_.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && ::pwrite(fd, e, sizeof e, off_t(byte)) == ssize_t(sizeof e);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write event");
}

// The header held in memory reaches the image only through this call.
void DiskImage::WriteHeader(bool goodAt10, bool goodAt11)
{
    DiskHeaderBuffer h = header_;
    SealCrc(h.data(), h.size());
    DiskHeaderBuffer bad = h;
    // The byte is changed after sealing, so this copy fails its CRC check. Tests can then make
    // either header location invalid.
    bad[0] ^= 0x5A;
    WriteAt(kDiskHeaderLba, (goodAt10 ? h : bad).data(), h.size(), false);
    WriteAt(kDiskHeaderCopyLba, (goodAt11 ? h : bad).data(), h.size(), false);
}

} // namespace strandel::test
