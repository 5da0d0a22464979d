// Recordings with lost, zeroed or shifted bytes: the reader, stepped forward as the file player
// steps it, plays every record whose bytes the damage left alone, in order, and invents none.
#include "storetestutil.h"

#include "platform/endian.h"
#include "viewer/store/dvrstore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace strandel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::PlayForward;
using test::ReadFile;
using test::WriteFile;

std::string HeaderKey(const Bytes &record) { return {record.begin(), record.begin() + kRecordHeaderSize}; }

// An intact recording: its bytes, where each record lies (from its header up to the next
// record or unit header), and the records as it plays.
struct Recording {
    Bytes bytes;
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    std::vector<Bytes> played;
    std::map<std::string, size_t> byHeader; // record by its header bytes

    explicit Recording(Bytes file)
        : bytes(std::move(file)), extents(test::RecordExtents(bytes)), played(PlayForward(bytes))
    {
        for (size_t i = 0; i < played.size(); ++i)
            byHeader[HeaderKey(played[i])] = i;
    }
};

// `removed` bytes at `at` (of the intact file) give way to `inserted` bytes, zero or seeded
// noise; equal counts overwrite.
struct Damage {
    uint64_t at = 0, removed = 0, inserted = 0;
    bool noise = false;
    uint32_t seed = 0;
};

Damage Zeroed(uint64_t at, uint64_t n) { return {at, n, n}; }

Bytes Apply(const Bytes &intact, std::vector<Damage> damage)
{
    std::sort(damage.begin(), damage.end(), [](const Damage &a, const Damage &b) { return a.at > b.at; });
    Bytes out = intact;
    for (const Damage &d : damage) {
        const uint64_t at = std::min<uint64_t>(d.at, out.size());
        const uint64_t end = std::min<uint64_t>(at + d.removed, out.size());
        Bytes fill(d.inserted, 0);
        std::mt19937 rng(d.seed);
        if (d.noise)
            for (auto &b : fill)
                b = uint8_t(rng());
        out.erase(out.begin() + long(at), out.begin() + long(end));
        out.insert(out.begin() + long(at), fill.begin(), fill.end());
    }
    return out;
}

bool Touches(const std::pair<uint64_t, uint64_t> &extent, const Damage &d)
{
    if (d.removed == 0)
        return extent.first < d.at && d.at < extent.second;
    return extent.first < d.at + d.removed && d.at < extent.second;
}

struct Outcome {
    size_t whole = 0;  // records the damage left alone
    size_t played = 0; // of those, played whole
};

// Plays a damaged copy. The records it plays keep the intact file's order; a record whose
// header the damage left is played as it was; nothing plays that the file did not hold.
Outcome PlayDamaged(const Recording &intact, const std::vector<Damage> &damage)
{
    std::vector<bool> whole(intact.extents.size(), true);
    size_t touched = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        whole[i] = std::none_of(damage.begin(), damage.end(), [&](const Damage &d) { return Touches(intact.extents[i], d); });
        touched += !whole[i];
    }
    Outcome out;
    out.whole = size_t(std::count(whole.begin(), whole.end(), true));
    size_t unknown = 0;
    long previous = -1;
    for (const Bytes &rec : PlayForward(Apply(intact.bytes, damage))) {
        const auto it = intact.byHeader.find(HeaderKey(rec));
        if (it == intact.byHeader.end()) {
            ++unknown;
            continue;
        }
        EXPECT_GT(long(it->second), previous) << "out of order";
        previous = long(it->second);
        if (whole[it->second]) {
            EXPECT_EQ(rec, intact.played[it->second]) << "record " << it->second;
            ++out.played;
        }
    }
    EXPECT_LE(unknown, touched);
    return out;
}

const Recording &Demo()
{
    static const Recording demo(ReadFile(STRANDEL_TEST_DATA "/../../samples/demo.dvr"));
    return demo;
}

uint64_t SectorOf(uint64_t at) { return at / kSectorSize * kSectorSize; }

TEST(StoreDamage, DemoPlaysEveryWholeRecord)
{
    const Recording &demo = Demo();
    ASSERT_EQ(demo.extents.size(), 960u);
    ASSERT_EQ(demo.played.size(), 960u);
    ASSERT_EQ(demo.byHeader.size(), 960u);
    const uint8_t *block = &demo.bytes[kFileFirstBlock];
    const uint64_t unit2 = BlockUnitPosition(block, 2);
    const uint64_t unit7 = BlockUnitPosition(block, 7);
    const struct {
        const char *name;
        std::vector<Damage> damage;
    } cases[] = {
        {"sector over an early record header", {Zeroed(SectorOf(demo.extents[5].first), kSectorSize)}},
        {"sector over a record header of the last unit", {Zeroed(SectorOf(demo.extents[900].first), kSectorSize)}},
        {"sector over a unit header", {Zeroed(SectorOf(unit2 + 10), kSectorSize)}},
        {"sector over the last unit header", {Zeroed(SectorOf(unit7 + 10), kSectorSize)}},
        {"sector over the block header", {Zeroed(0, 1024)}},
        {"64 KB", {Zeroed(2000000, 65536)}},
        {"64 KB of noise over a unit header", {{unit2 - 30000, 65536, 65536, true, 7}}},
        {"noise over a unit header's channels only", {{unit2 + 150, 190, 190, true, 3}}},
        {"300 KB near the start", {Zeroed(550000, 307200)}},
        {"two runs", {Zeroed(1200000, 5000), {3000000, 200000, 200000, true, 9}}},
        {"100 KB inserted", {{2500000, 0, 102400}}},
        {"100 KB of noise inserted", {{2500000, 0, 102400, true, 3}}},
        {"100 KB removed", {{2500000, 102400, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = PlayDamaged(demo, c.damage);
        EXPECT_EQ(o.played, o.whole);
    }
}

// Damage at and across the boundary between two blocks, and bytes that move records from one
// block's span into the next.
TEST(StoreDamage, TwoBlocksPlayEveryWholeRecord)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("two.dvr").toStdString();
    DvrStoreContext w;
    ASSERT_TRUE(StoreCreateFile(&w, path));
    for (int i = 0; i < 150; ++i) {
        test::TestRecord r;
        r.ch1 = uint8_t(1 + i % 4);
        r.time = test::TimeAt(i);
        r.data = test::RecordData(i, 150000 + uint32_t(i % 7) * 9000);
        auto h = test::RecordHeader(r);
        ASSERT_TRUE(StoreAppendRecord(&w, h.data(), r.data.data()));
    }
    ASSERT_TRUE(StoreCloseFile(&w));
    const Recording two(ReadFile(path));
    ASSERT_EQ(two.played.size(), 150u);
    const uint64_t second = kFileFirstBlock + kFileBlockSpan;
    ASSERT_GT(two.bytes.size(), second + 1000000);
    const struct {
        const char *name;
        std::vector<Damage> damage;
    } cases[] = {
        {"run across the boundary", {Zeroed(second - 400000, 800000)}},
        {"second block header", {Zeroed(second, kSectorSize)}},
        {"unit header of the first block", {Zeroed(SectorOf(BlockUnitPosition(&two.bytes[kFileFirstBlock], 0)), 2048)}},
        {"100 KB inserted in the first block", {{5000000, 0, 102400, true, 5}}},
        {"100 KB removed from the first block", {{5000000, 102400, 0}}},
        {"100 KB inserted in the second block", {{second + 1000000, 0, 102400}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = PlayDamaged(two, c.damage);
        EXPECT_EQ(o.played, o.whole);
    }
}

// A block that holds all the units it may: damage that splits a unit's records must not cost the
// records of the block's last unit.
TEST(StoreDamage, FullBlockPlaysEveryWholeRecord)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("full.dvr").toStdString();
    DvrStoreContext w;
    ASSERT_TRUE(StoreCreateFile(&w, path));
    const int count = kMaxUnitsPerBlock * kMaxRecordsPerUnit + 100;
    for (int i = 0; i < count; ++i) {
        test::TestRecord r;
        r.ch1 = uint8_t(1 + i % 16);
        r.time = test::TimeAt(i);
        r.data = test::RecordData(i, 200);
        auto h = test::RecordHeader(r);
        ASSERT_TRUE(StoreAppendRecord(&w, h.data(), r.data.data()));
    }
    ASSERT_TRUE(StoreCloseFile(&w));
    const Recording full(ReadFile(path));
    ASSERT_EQ(full.played.size(), size_t(count));
    const uint8_t *block = &full.bytes[kFileFirstBlock];
    ASSERT_EQ(BlockUnitCount(block), kMaxUnitsPerBlock);
    std::vector<Damage> damage;
    for (int u = 10; u < 50; u += 10) { // a record in the middle of the unit, and its unit header
        damage.push_back(Zeroed(UnitRecordPosition(&full.bytes[BlockUnitPosition(block, u)], 64) + 10, 100));
        damage.push_back(Zeroed(BlockUnitPosition(block, u) + 1, 10));
    }
    const Outcome o = PlayDamaged(full, damage);
    EXPECT_EQ(o.played, o.whole);
}

// The time search lists a damaged recording from its first whole record on.
TEST(StoreDamage, SpanStartsAtTheFirstWholeRecord)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("d.dvr").toStdString();
    const Bytes damaged = Apply(Demo().bytes, {Zeroed(550000, 307200)});
    WriteFile(path, damaged);
    uint8_t first[kStoreTimeSize], last[kStoreTimeSize];
    ASSERT_TRUE(StoreFileSpan(path, first, last));
    EXPECT_EQ(test::SecondsOf(first), 0);
    EXPECT_EQ(test::SecondsOf(last), 59);
    EXPECT_EQ(ReadFile(path), damaged); // read, never mended in place
}

// Seeded runs of zeros or noise, one to three to a copy; in some copies the first run is bytes
// put in or taken out instead.
TEST(StoreDamage, SeededCopiesPlayEveryWholeRecord)
{
    const Recording &demo = Demo();
    std::mt19937 rng(20261212);
    for (int copy = 0; copy < 200; ++copy) {
        std::vector<Damage> damage;
        const int runs = 1 + int(rng() % 3);
        for (int k = 0; k < runs; ++k) {
            const uint64_t n = 1 + rng() % (rng() % 2 ? 4096 : 307200);
            const uint64_t at = rng() % (demo.bytes.size() - n);
            damage.push_back({at, n, n, rng() % 2 == 0, uint32_t(rng())});
        }
        // Applied last, so the other runs keep their places.
        auto &first = *std::min_element(damage.begin(), damage.end(),
                                         [](const Damage &a, const Damage &b) { return a.at < b.at; });
        switch (rng() % 6) {
        case 0: first.removed = 0; break;
        case 1: first.inserted = 0; break;
        default: break;
        }
        SCOPED_TRACE("copy " + std::to_string(copy));
        const Outcome o = PlayDamaged(demo, damage);
        ASSERT_EQ(o.played, o.whole);
    }
}

} // namespace
} // namespace strandel
