// AVX2 twins of the RGB row conversions: sixteen pixels a step; same bits as the plain ones.
#include "decoder/dsp.h"

#if defined(__x86_64__) || defined(__i386__)
#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace strandel::lumaset {
namespace {

struct Rgb16 {
    __m256i r, g, b; // 16-bit lanes, pixels in order; clamped to 0..255 by Convert16
};

[[gnu::target("avx2")]] inline __m256i Clamp255(__m256i x)
{
    return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The conversion's constants in 16-bit lanes.
struct Coefficients {
    __m256i k16, k128, luma, vToR, uToG, vToG, uToB;

    [[gnu::target("avx2")]] static Coefficients Make()
    {
        return {_mm256_set1_epi16(16),        _mm256_set1_epi16(128),       _mm256_set1_epi16(kConvLuma),
                _mm256_set1_epi16(kConvVToR), _mm256_set1_epi16(kConvUToG), _mm256_set1_epi16(kConvVToG),
                _mm256_set1_epi16(kConvUToB)};
    }
};

// Sixteen pixels from their luma and chroma values in 16-bit lanes, not yet clamped to 0..255.
[[gnu::target("avx2")]] inline Rgb16 ConvertWords(__m256i y, __m256i u, __m256i v, const Coefficients &k)
{
    const __m256i yv = _mm256_slli_epi16(_mm256_subs_epu16(y, k.k16), 3);
    const __m256i yc = _mm256_mulhi_epi16(yv, k.luma);
    const __m256i uv = _mm256_slli_epi16(_mm256_sub_epi16(u, k.k128), 3);
    const __m256i vv = _mm256_slli_epi16(_mm256_sub_epi16(v, k.k128), 3);
    const __m256i r = _mm256_adds_epi16(yc, _mm256_mulhi_epi16(vv, k.vToR));
    const __m256i g =
        _mm256_adds_epi16(_mm256_adds_epi16(yc, _mm256_mulhi_epi16(uv, k.uToG)), _mm256_mulhi_epi16(vv, k.vToG));
    const __m256i b = _mm256_adds_epi16(yc, _mm256_mulhi_epi16(uv, k.uToB));
    return {r, g, b};
}

// Sixteen pixels from sixteen luma bytes and eight chroma bytes each, a chroma byte to two pixels.
[[gnu::target("avx2")]] inline Rgb16 Convert16(const uint8_t *y, const uint8_t *u, const uint8_t *v)
{
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v));
    const Rgb16 c = ConvertWords(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y))),
                                 _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)),
                                 _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), Coefficients::Make());
    return {Clamp255(c.r), Clamp255(c.g), Clamp255(c.b)};
}

template <int Format>
[[gnu::target("avx2")]] void Row(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width)
{
    for (int x = 0; x < width; x += 16) {
        const Rgb16 c = Convert16(y + x, u + x / 2, v + x / 2);
        if constexpr (Format == 6 || Format == 7) {
            const __m256i r5 = _mm256_slli_epi16(_mm256_srli_epi16(c.r, 3), Format == 6 ? 10 : 11);
            const __m256i g = Format == 6 ? _mm256_slli_epi16(_mm256_srli_epi16(c.g, 3), 5)
                                          : _mm256_slli_epi16(_mm256_srli_epi16(c.g, 2), 5);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * x),
                                _mm256_or_si256(_mm256_or_si256(r5, g), _mm256_srli_epi16(c.b, 3)));
        } else {
            const __m256i bg = _mm256_or_si256(c.b, _mm256_slli_epi16(c.g, 8)); // bytes B G per pixel
            const __m256i lo = _mm256_unpacklo_epi16(bg, c.r); // B G R 0: pixels 0..3 and 8..11
            const __m256i hi = _mm256_unpackhi_epi16(bg, c.r); // pixels 4..7 and 12..15
            const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);  // pixels 0..7
            const __m256i second = _mm256_permute2x128_si256(lo, hi, 0x31); // pixels 8..15
            if constexpr (Format == 4) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x), first);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x + 32), second);
            } else {
                // Drop every fourth byte: each 16-byte lane packs to 12 bytes.
                const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                                      4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
                const __m256i a = _mm256_shuffle_epi8(first, pack), b = _mm256_shuffle_epi8(second, pack);
                uint8_t *o = out + 3 * x;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(a));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 12), _mm256_extracti128_si256(a, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 24), _mm256_castsi256_si128(b));
                // The last 12 bytes may end the row: never a byte past it.
                alignas(16) uint8_t t[16];
                _mm_store_si128(reinterpret_cast<__m128i *>(t), _mm256_extracti128_si256(b, 1));
                std::memcpy(o + 36, t, 12);
            }
        }
    }
}

[[gnu::target("avx2")]] void RgbRowAvx2(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                        int width, int format)
{
    switch (format) {
    case 4: Row<4>(out, y, u, v, width); break;
    case 5: Row<5>(out, y, u, v, width); break;
    case 6: Row<6>(out, y, u, v, width); break;
    default: Row<7>(out, y, u, v, width); break;
    }
}

// The scaled row gathers the values of sixteen pixels at a time, in 16-bit lanes, and converts
// only those. Most chunks shuffle them out of one window of 32 luma and 16 chroma bytes repeated
// in both 128-bit lanes, and hold their pixels in the order 0..3, 8..11 | 4..7, 12..15: the order
// in which a 32-bit pack leaves their columns, and in which the 16-bit unpacks of the conversion
// give pixels 0..7 and 8..15 whole. A chunk below half size takes each half (pixels 0..7 | 8..15)
// from a window of its own, one to a lane.
enum class Lanes { kShared, kHalves };
constexpr int kChunkOrder[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};

// Sixteen opaque pixels from their values; the byte packs clamp to 0..255 as Convert16 does.
template <Lanes L>
[[gnu::target("avx2")]] inline void StoreChunk(uint32_t *out, __m256i y, __m256i u, __m256i v,
                                               const Coefficients &k)
{
    const Rgb16 c = ConvertWords(y, u, v, k);
    const __m256i br = _mm256_packus_epi16(c.b, c.r), ga = _mm256_packus_epi16(c.g, _mm256_set1_epi16(255));
    const __m256i bg = _mm256_unpacklo_epi8(br, ga), ra = _mm256_unpackhi_epi8(br, ga);
    __m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
    if constexpr (L == Lanes::kHalves) {
        const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);
        hi = _mm256_permute2x128_si256(lo, hi, 0x31);
        lo = first;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), hi);
}

// Sixteen pixels shuffled out of their windows, given each pixel's luma offset in `off`: luma
// bytes 0..15 in y0 and 16..31 in y1, chroma at offset (luma offset + k) >> 1 in u and v. The
// shuffles fill the 16-bit lanes directly: an index with its high bit set gives 0.
template <Lanes L>
[[gnu::target("avx2")]] inline void ShuffleChunk(uint32_t *out, __m256i off, __m256i y0, __m256i y1, __m256i u,
                                                 __m256i v, int k, const Coefficients &c)
{
    const __m256i high = _mm256_set1_epi16(int16_t(0x8000));
    // Offsets 16..31 leave the first window (0x70 sets their high bit), 0..15 the second.
    const __m256i first = _mm256_add_epi16(off, _mm256_set1_epi16(int16_t(0x8070)));
    const __m256i second = _mm256_or_si256(_mm256_sub_epi16(off, _mm256_set1_epi16(16)), high);
    const __m256i luma = _mm256_or_si256(_mm256_shuffle_epi8(y0, first), _mm256_shuffle_epi8(y1, second));
    const __m256i chroma =
        _mm256_or_si256(_mm256_srli_epi16(_mm256_add_epi16(off, _mm256_set1_epi16(int16_t(k))), 1), high);
    StoreChunk<L>(out, luma, _mm256_shuffle_epi8(u, chroma), _mm256_shuffle_epi8(v, chroma), c);
}

// Eight sampled columns.
[[gnu::target("avx2")]] inline __m256i Columns(const int32_t *xs)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(xs));
}

// Sixteen bytes at p in both lanes, or those at p in the low lane and at q in the high one.
[[gnu::target("avx2")]] inline __m256i Window(const uint8_t *p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
[[gnu::target("avx2")]] inline __m256i Window(const uint8_t *p, const uint8_t *q)
{
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(q), reinterpret_cast<const __m128i *>(p));
}

// A chunk whose columns span at most 32 luma and 16 chroma bytes, from one window: luma
// y[at..at+31], chroma u and v [chromaAt..chromaAt+15], a column's chroma offset being (its luma
// offset + k) >> 1.
[[gnu::target("avx2")]] inline void WindowChunk(uint32_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                const int32_t *xs, int at, int chromaAt, int k, const Coefficients &c)
{
    const __m256i base = _mm256_set1_epi32(at);
    const __m256i off =
        _mm256_packs_epi32(_mm256_sub_epi32(Columns(xs), base), _mm256_sub_epi32(Columns(xs + 8), base));
    ShuffleChunk<Lanes::kShared>(out, off, Window(y + at), Window(y + at + 16), Window(u + chromaAt),
                                 Window(v + chromaAt), k, c);
}

// A chunk whose halves each span at most 32 luma and 16 chroma bytes (down to a quarter size):
// each half from a window at its first column made even, chroma offsets half the luma ones.
[[gnu::target("avx2")]] inline void HalvesChunk(uint32_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                const int32_t *xs, const Coefficients &c)
{
    const int a = xs[0] & ~1, b = xs[8] & ~1;
    const __m256i words = _mm256_packs_epi32(_mm256_sub_epi32(Columns(xs), _mm256_set1_epi32(a)),
                                             _mm256_sub_epi32(Columns(xs + 8), _mm256_set1_epi32(b)));
    const __m256i off = _mm256_permute4x64_epi64(words, 0xD8); // 0..7 | 8..15
    ShuffleChunk<Lanes::kHalves>(out, off, Window(y + a, y + b), Window(y + a + 16, y + b + 16),
                                 Window(u + a / 2, u + b / 2), Window(v + a / 2, v + b / 2), 0, c);
}

// Where a row's windows may go: none past its last sampled column.
struct Windows {
    int lumaEnd, chromaEnd; // the furthest a window may start; lumaEnd < 0 in a row shorter than one
    int endK;               // chroma offset rule of the windows that end there (-1 or 0)
    explicit Windows(int last) : lumaEnd(last - 31), chromaEnd((last >> 1) - 15), endK((last & 1) - 1) {}

    // Whether columns xs[0..n-1] fit the window at their first column made even (luma offsets
    // up to 31 when the chroma ones go up to 15), that window ending in the row.
    template <int n>
    bool Fit(const int32_t *xs) const
    {
        return (xs[0] & ~1) <= lumaEnd && (xs[n - 1] >> 1) - (xs[0] >> 1) <= 15;
    }
    bool FitHalves(const int32_t *xs) const { return Fit<8>(xs) && Fit<8>(xs + 8); }
};

// Any chunk: one window at its first column, or near the row's end the windows that end there,
// or at down to a quarter size a window for each half; the rest (smaller still, or in a row
// shorter than a window) gather value by value.
// Out of the row's loops, which keep their registers to themselves.
[[gnu::target("avx2"), gnu::noinline]] void AnyChunk(uint32_t *out, const uint8_t *y, const uint8_t *u,
                                                     const uint8_t *v, const int32_t *xs, const Windows &w,
                                                     const Coefficients &c)
{
    if (w.Fit<16>(xs))
        return WindowChunk(out, y, u, v, xs, xs[0] & ~1, xs[0] >> 1, 0, c);
    if (w.lumaEnd >= 0 && (xs[0] & ~1) > w.lumaEnd)
        return WindowChunk(out, y, u, v, xs, w.lumaEnd, w.chromaEnd, w.endK, c);
    if (w.FitHalves(xs))
        return HalvesChunk(out, y, u, v, xs, c);
    alignas(32) uint16_t gy[16], gu[16], gv[16];
    for (int k = 0; k < 16; ++k) {
        const int x = xs[kChunkOrder[k]];
        gy[k] = y[x], gu[k] = u[x >> 1], gv[k] = v[x >> 1];
    }
    StoreChunk<Lanes::kShared>(out, _mm256_load_si256(reinterpret_cast<const __m256i *>(gy)),
                               _mm256_load_si256(reinterpret_cast<const __m256i *>(gu)),
                               _mm256_load_si256(reinterpret_cast<const __m256i *>(gv)), c);
}

[[gnu::target("avx2")]] void ScaledRowAvx2(uint32_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                           const int32_t *xs, int width)
{
    if (width <= 0)
        return;
    const int last = xs[width - 1], whole = width & ~15;
    const Windows w(last);
    // The constants held in registers: left to itself, GCC rebuilds them from immediates in
    // every chunk, on the port the shuffles need.
    Coefficients c = Coefficients::Make();
    asm("" : "+x"(c.k16), "+x"(c.k128), "+x"(c.luma), "+x"(c.vToR), "+x"(c.uToG), "+x"(c.vToG), "+x"(c.uToB));
    for (int i = 0; i < whole;) {
        // Runs of chunks from one window and of chunks from two, each in a loop of its own.
        for (; i < whole && w.Fit<16>(xs + i); i += 16)
            WindowChunk(out + i, y, u, v, xs + i, xs[i] & ~1, xs[i] >> 1, 0, c);
        for (; i < whole && !w.Fit<16>(xs + i) && w.FitHalves(xs + i); i += 16)
            HalvesChunk(out + i, y, u, v, xs + i, c);
        if (i < whole && !w.Fit<16>(xs + i)) {
            AnyChunk(out + i, y, u, v, xs + i, w, c);
            i += 16;
        }
    }
    if (whole < width) {
        // The last few pixels: their columns padded with the last one, written through a copy.
        const int n = width - whole;
        alignas(32) int32_t cols[16];
        alignas(32) uint32_t pixels[16];
        std::memcpy(cols, xs + whole, size_t(n) * sizeof *cols);
        std::fill(cols + n, cols + 16, last);
        AnyChunk(pixels, y, u, v, cols, w, c);
        std::memcpy(out + whole, pixels, size_t(n) * sizeof *pixels);
    }
}

} // namespace

RgbRow RgbRowAvx2Routine() { return __builtin_cpu_supports("avx2") ? RgbRowAvx2 : nullptr; }
ScaledRow ScaledRowAvx2Routine() { return __builtin_cpu_supports("avx2") ? ScaledRowAvx2 : nullptr; }

} // namespace strandel::lumaset

#else
namespace strandel::lumaset {
RgbRow RgbRowAvx2Routine() { return nullptr; }
ScaledRow ScaledRowAvx2Routine() { return nullptr; }
} // namespace strandel::lumaset
#endif
