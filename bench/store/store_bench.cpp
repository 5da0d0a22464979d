// The recording store: appending records, and stepping through a recording as the file player
// does, against a plain buffered write of the same bytes.
#include "platform/endian.h"
#include "viewer/store/dvrstore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace strandel;

std::string TempPath(const char *name) { return std::string(P_tmpdir) + "/strandel_bench_" + name; }

std::vector<uint8_t> Header(uint32_t size, int i)
{
    std::vector<uint8_t> h(128, 0);
    h[0] = uint8_t(1 + i % 16);
    const uint8_t t[7] = {20, 26, 12, 10, 12, uint8_t(i / 3600 % 60), uint8_t(i / 60 % 60)};
    std::memcpy(h.data() + 37, t, 7);
    PutLe32(h.data() + 76, size);
    return h;
}

// 2000 records of `size` bytes, channels 1 to 16 in turn.
void WriteRecording(const std::string &path, uint32_t size)
{
    const std::vector<uint8_t> data(size, 0x5A);
    DvrStoreContext w;
    StoreCreateFile(&w, path);
    for (int i = 0; i < 2000; ++i) {
        auto h = Header(size, i);
        StoreAppendRecord(&w, h.data(), data.data());
    }
    StoreCloseFile(&w);
}

// Plays an open recording forward from `start` to its end; returns the records read.
int64_t PlayToEnd(DvrStoreContext &r, const uint8_t *start, std::vector<uint8_t> &data)
{
    StoreSeekTime(&r, 0, start);
    JpegPlayControl(&r, 0, 0, 0);
    uint8_t header[128];
    int64_t records = 0;
    bool read = false;
    for (int result = StoreRecord; result != StoreEnd && result != StoreFailed;) {
        result = StoreNextRecord(&r, header, data.data(), &read);
        records += read;
    }
    return records;
}

void BM_AppendRecord(benchmark::State &state)
{
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<uint8_t> data(size, 0x5A);
    const std::string path = TempPath("append.dvr");
    for (auto _ : state) {
        state.PauseTiming();
        DvrStoreContext w;
        StoreCreateFile(&w, path);
        state.ResumeTiming();
        for (int i = 0; i < 2000; ++i) {
            auto h = Header(size, i);
            StoreAppendRecord(&w, h.data(), data.data());
        }
        StoreCloseFile(&w);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * (size + 128));
    std::remove(path.c_str());
}
BENCHMARK(BM_AppendRecord)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The floor: the same bytes through one stdio stream.
void BM_PlainWrite(benchmark::State &state)
{
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<uint8_t> data(size + 128, 0x5A);
    const std::string path = TempPath("plain.bin");
    for (auto _ : state) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < 2000; ++i)
            std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * (size + 128));
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainWrite)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_NextRecord(benchmark::State &state)
{
    const uint32_t size = uint32_t(state.range(0));
    const std::string path = TempPath("read.dvr");
    WriteRecording(path, size);
    std::vector<uint8_t> data(kMaxRecordBytes);
    const uint8_t start[7] = {20, 26, 12, 10, 12, 0, 0};
    int64_t records = 0;
    for (auto _ : state) {
        DvrStoreContext r;
        StoreOpenFile(&r, path);
        records += PlayToEnd(r, start, data);
    }
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(records * (size + 128));
    std::remove(path.c_str());
}
BENCHMARK(BM_NextRecord)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Plays a recording held in memory from its start; returns the records read.
int64_t PlayBytes(std::vector<uint8_t> &bytes, std::vector<uint8_t> &data)
{
    DvrStoreContext r;
    r.stream = fmemopen(bytes.data(), bytes.size(), "rb");
    StoreReadFileHeader(&r);
    const uint8_t start[7] = {};
    const int64_t records = PlayToEnd(r, start, data);
    StoreCloseStream(&r);
    return records;
}

// A recording of two blocks with lost and shifted bytes (64 KB zeroed, 1 MB of noise over unit
// headers, 100 KB put in), against the same recording intact: the walk that finds the records
// the damaged index no longer names, and the looks past the damage, cost this much more.
void BM_NextRecordDamaged(benchmark::State &state)
{
    const uint32_t size = 20000;
    std::vector<uint8_t> intact;
    {
        const std::string path = TempPath("damaged.dvr") + std::to_string(getpid());
        WriteRecording(path, size);
        std::FILE *f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        intact.resize(size_t(std::ftell(f)));
        std::rewind(f);
        if (std::fread(intact.data(), 1, intact.size(), f) != intact.size())
            state.SkipWithError("cannot read the recording");
        std::fclose(f);
        std::remove(path.c_str());
    }
    std::vector<uint8_t> damaged = intact;
    std::fill(damaged.begin() + 10000000, damaged.begin() + 10000000 + 65536, 0);
    std::mt19937 rng(5);
    for (size_t i = 15000000; i < 16000000; ++i)
        damaged[i] = uint8_t(rng());
    damaged.insert(damaged.begin() + 25000000, 102400, 0);
    std::vector<uint8_t> data(kMaxRecordBytes);
    int64_t whole = 0;
    double intactMs = 1e9;
    for (int i = 0; i < 5; ++i) { // the best of a few: the reference should not carry a cold start
        const auto t0 = std::chrono::steady_clock::now();
        whole = PlayBytes(intact, data);
        intactMs = std::min(intactMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    int64_t records = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        records = PlayBytes(damaged, data);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    ms /= double(state.iterations());
    state.counters["records"] = double(records);
    state.counters["intact_records"] = double(whole);
    state.counters["intact_ms"] = intactMs;
    state.counters["ratio"] = ms / intactMs;
}
BENCHMARK(BM_NextRecordDamaged)->Unit(benchmark::kMillisecond);

} // namespace
