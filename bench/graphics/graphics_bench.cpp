// Blending throughput against memcpy of the same bytes (the memory bound), and the
// viewer's hot path: a 708 x 476 picture stretched into the 16 panes of a 1920 x 1080 window.
// At the end it prints the nearest stretch row's ns per output pixel beside memcpy of the same
// output, and the ratio.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/collector.h"
#include "graphics/rx32_blend.h"
#include "graphics/rx32_transforms.h"

using namespace strandel;

namespace {

// Fills n pixels from a Mersenne Twister seeded with seed, so every run, and every benchmark given
// the same seed, sees the same bytes. The alpha byte is random too, so the blends see mixed alpha.
std::vector<TColor32> RandomPixels(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<TColor32> v(n);
    for (TColor32 &p : v)
        p = rng();
    return v;
}

// Arg 0: pixels per line; arg 1: lines.
size_t Pixels(const benchmark::State &state) { return size_t(state.range(0) * state.range(1)); }

// Copies the whole buffer once per iteration. ClobberMemory keeps the compiler from dropping the
// copy as dead, and the bytes processed count 4 per pixel, so its bytes/s line up with the blend
// rows.
void Memcpy(benchmark::State &state)
{
    const auto src = RandomPixels(Pixels(state), 1);
    std::vector<TColor32> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()) * 4);
}

// Blends src into dst one line of w pixels at a time, so the argument pair {1920, 1080} makes 1080
// calls of 1920 pixels each. A BlendKind with no set on this processor skips the row with an error
// and does not fail the run.
void BlendLineOf(benchmark::State &state, BlendKind kind)
{
    const BlendSet *set = GetBlendSet(kind);
    if (!set) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const auto src = RandomPixels(Pixels(state), 1);
    auto dst = RandomPixels(src.size(), 2);
    const int32_t w = int32_t(state.range(0));
    for (auto _ : state) {
        for (size_t row = 0; row < src.size(); row += size_t(w))
            set->BlendLine(src.data() + row, dst.data() + row, w);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()) * 4);
}

// Same loop as BlendLineOf, with BlendLineEx's extra argument fixed at 200.
void BlendLineExOf(benchmark::State &state, BlendKind kind)
{
    const BlendSet *set = GetBlendSet(kind);
    if (!set) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const auto src = RandomPixels(Pixels(state), 1);
    auto dst = RandomPixels(src.size(), 2);
    const int32_t w = int32_t(state.range(0));
    for (auto _ : state) {
        for (size_t row = 0; row < src.size(); row += size_t(w))
            set->BlendLineEx(src.data() + row, dst.data() + row, w, 200);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()) * 4);
}

// Calls CombineMem once per pixel, with a third argument of 100, through a pointer read once
// before the loop. The figure therefore includes one indirect call per pixel, which the line
// functions do only once per line.
void CombineMemOf(benchmark::State &state, BlendKind kind)
{
    const BlendSet *set = GetBlendSet(kind);
    if (!set) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const auto src = RandomPixels(Pixels(state), 1);
    auto dst = RandomPixels(src.size(), 2);
    const TCombineMem combine = set->CombineMem;
    for (auto _ : state) {
        for (size_t i = 0; i < src.size(); ++i)
            combine(src[i], dst[i], 100);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()) * 4);
}

// One refresh: the picture stretched into every pane of a 4 x 4 split of 1920 x 1080.
void SixteenPanes(benchmark::State &state, TStretchFilter filter)
{
    // The window splits into panes of 480 x 270 (1920/4 by 1080/4), so each pane shrinks the 708 x
    // 476 picture by about 0.68 across and 0.57 down.
    TBitmap32 picture, window;
    picture.SetSize(708, 476);
    const auto pixels = RandomPixels(708 * 476, 3);
    std::memcpy(picture.Bits(), pixels.data(), pixels.size() * 4);
    window.SetSize(1920, 1080);
    for (auto _ : state) {
        for (int pane = 0; pane < 16; ++pane) {
            // Pane 6 gives col 2 and row 1, so its rectangle runs from (960, 270) to (1440, 540).
            const int col = pane % 4, row = pane / 4;
            const TRect r = MakeRect(col * 480, row * 270, col * 480 + 480, row * 270 + 270);
            StretchTransfer(&window, r, &picture, MakeRect(0, 0, 708, 476), filter, dmOpaque);
        }
        benchmark::ClobberMemory();
    }
    // Items are window pixels, so items/s counts output pixels across the whole refresh of
    // 2,073,600.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1920 * 1080);
}

// One pane of the live view: a picture srcW wide and 240 high stretched to 477 x 262 by nearest
// sampling, every output row through the set's StretchRow (forcing opaque, as the pane does).
// Arg 0: srcW.
constexpr int kPaneW = 477, kPaneH = 262, kPictureH = 240;

// xs holds the source column for each of the 477 output columns, and ys the source row for each of
// the 262 output rows. Because 262 rows come from 240, some source rows are used twice.
void StretchRowOf(benchmark::State &state, BlendKind kind)
{
    const BlendSet *set = GetBlendSet(kind);
    if (!set) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const int32_t srcW = int32_t(state.range(0));
    const auto picture = RandomPixels(size_t(srcW) * kPictureH, 4);
    const auto xs = NearestTable(0, srcW, kPaneW, 0, kPaneW);
    const auto ys = NearestTable(0, kPictureH, kPaneH, 0, kPaneH);
    std::vector<TColor32> pane(size_t(kPaneW) * kPaneH);
    for (auto _ : state) {
        for (int k = 0; k < kPaneH; ++k)
            set->StretchRow(picture.data() + size_t(ys[size_t(k)]) * size_t(srcW), xs.data(),
                            pane.data() + size_t(k) * kPaneW, kPaneW, 0xFF000000);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaneW * kPaneH);
}

// The reference: the same pane's rows copied whole from a picture already 477 wide.
void PaneMemcpy(benchmark::State &state)
{
    // Uses the same ys table as StretchRowOf, so the copy reads the same source rows in the same
    // order. Only the horizontal sampling differs, and the items are the same 477 x 262 = 124,974
    // pixels.
    const auto picture = RandomPixels(size_t(kPaneW) * kPictureH, 4);
    const auto ys = NearestTable(0, kPictureH, kPaneH, 0, kPaneH);
    std::vector<TColor32> pane(size_t(kPaneW) * kPaneH);
    for (auto _ : state) {
        for (int k = 0; k < kPaneH; ++k)
            std::memcpy(pane.data() + size_t(k) * kPaneW, picture.data() + size_t(ys[size_t(k)]) * kPaneW,
                        kPaneW * sizeof(TColor32));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaneW * kPaneH);
}

// One line (in cache), one frame (in the last-level cache here), four frames (main memory).
void LineArgs(benchmark::internal::Benchmark *b) { b->Args({1920, 1})->Args({1920, 1080})->Args({1920, 4320}); }

} // namespace

BENCHMARK(Memcpy)->Apply(LineArgs);
BENCHMARK_CAPTURE(BlendLineOf, plain, BlendKind::Plain)->Apply(LineArgs);
BENCHMARK_CAPTURE(BlendLineOf, reference, BlendKind::VectorRef)->Apply(LineArgs);
BENCHMARK_CAPTURE(BlendLineOf, sse2, BlendKind::Sse2)->Apply(LineArgs);
BENCHMARK_CAPTURE(BlendLineOf, avx2, BlendKind::Avx2)->Apply(LineArgs);
BENCHMARK_CAPTURE(BlendLineExOf, sse2, BlendKind::Sse2)->Apply(LineArgs);
BENCHMARK_CAPTURE(BlendLineExOf, avx2, BlendKind::Avx2)->Apply(LineArgs);
BENCHMARK_CAPTURE(CombineMemOf, plain, BlendKind::Plain)->Apply(LineArgs);
BENCHMARK_CAPTURE(CombineMemOf, sse2, BlendKind::Sse2)->Apply(LineArgs);
BENCHMARK_CAPTURE(SixteenPanes, nearest, sfNearest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SixteenPanes, linear, sfLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(PaneMemcpy);
// Arg 354 makes the table repeat columns (477 from 354) and Arg 704 skips columns (477 from 704).
// The runs are named StretchRowOf/plain/354 and so on, which are the names main looks up.
BENCHMARK_CAPTURE(StretchRowOf, plain, BlendKind::Plain)->Arg(354)->Arg(704);
BENCHMARK_CAPTURE(StretchRowOf, sse2, BlendKind::Sse2)->Arg(354)->Arg(704);
BENCHMARK_CAPTURE(StretchRowOf, avx2, BlendKind::Avx2)->Arg(354)->Arg(704);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    CounterCollector collector("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Turns items per second into ns per item: 2e8 items/s gives 5 ns. A missing name or a zero
    // rate gives 0, which the loop below takes as no figure.
    const auto ns = [&](const std::string &name) {
        const auto it = collector.values.find(name);
        return it != collector.values.end() && it->second > 0 ? 1e9 / it->second : 0.0;
    };
    const double copy = ns("PaneMemcpy");
    bool header = false;
    for (const char *set : {"plain", "sse2", "avx2"})
        for (int srcW : {354, 704}) {
            const double ours = ns("StretchRowOf/" + std::string(set) + "/" + std::to_string(srcW));
            // A set that was skipped as unavailable, or a missing PaneMemcpy figure, leaves no
            // row. The header prints before the first row only, and not at all when no row prints.
            if (ours <= 0 || copy <= 0)
                continue;
            if (!header)
                std::printf("\nnearest row into a %dx%d pane   ns/pixel   memcpy ns/pixel   ratio\n", kPaneW, kPaneH);
            header = true;
            // The ratio is ours over memcpy: 1.50 means the stretch row costs half again as much
            // as copying the same output.
            std::printf("%-5s %4d -> %d                %8.3f   %15.3f   %5.2f\n", set, srcW, kPaneW, ours, copy,
                        ours / copy);
        }
    benchmark::Shutdown();
    return 0;
}
