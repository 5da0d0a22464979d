// SSE2 twins of the RGB row conversions; same bits as the plain ones.
#include "decoder/dsp.h"
#include "decoder/scaled.h"

#if defined(__SSE2__)
#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace strandel::lumaset {
namespace {

struct Rgb16 {
    __m128i r, g, b; // clamped 0..255 in 16-bit lanes
};

// Eight pixels from their luma and chroma values in 16-bit lanes, not yet clamped to 0..255.
inline Rgb16 ConvertWords(__m128i y, __m128i u, __m128i v)
{
    const __m128i yv = _mm_slli_epi16(_mm_subs_epu16(y, _mm_set1_epi16(16)), 3);
    const __m128i yc = _mm_mulhi_epi16(yv, _mm_set1_epi16(kConvLuma));
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i uv = _mm_slli_epi16(_mm_sub_epi16(u, k128), 3);
    const __m128i vv = _mm_slli_epi16(_mm_sub_epi16(v, k128), 3);
    const __m128i r = _mm_adds_epi16(yc, _mm_mulhi_epi16(vv, _mm_set1_epi16(kConvVToR)));
    const __m128i g = _mm_adds_epi16(_mm_adds_epi16(yc, _mm_mulhi_epi16(uv, _mm_set1_epi16(kConvUToG))),
                                     _mm_mulhi_epi16(vv, _mm_set1_epi16(kConvVToG)));
    const __m128i b = _mm_adds_epi16(yc, _mm_mulhi_epi16(uv, _mm_set1_epi16(kConvUToB)));
    return {r, g, b};
}

// Eight pixels from eight luma bytes and four chroma bytes each.
inline Rgb16 Convert8(const uint8_t *y, const uint8_t *u, const uint8_t *v)
{
    const __m128i zero = _mm_setzero_si128();
    int32_t u4, v4;
    std::memcpy(&u4, u, 4);
    std::memcpy(&v4, v, 4);
    const __m128i u8 = _mm_cvtsi32_si128(u4), v8 = _mm_cvtsi32_si128(v4);
    const Rgb16 c = ConvertWords(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y)), zero),
                                 _mm_unpacklo_epi8(_mm_unpacklo_epi8(u8, u8), zero),
                                 _mm_unpacklo_epi8(_mm_unpacklo_epi8(v8, v8), zero));
    // Clamp to 0..255 through a byte pack and back.
    auto clamp = [zero](__m128i x) { return _mm_unpacklo_epi8(_mm_packus_epi16(x, x), zero); };
    return {clamp(c.r), clamp(c.g), clamp(c.b)};
}

inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

template <int Format>
void Row(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width)
{
    for (int x = 0; x < width; x += 8) {
        const Rgb16 c = Convert8(y + x, u + x / 2, v + x / 2);
        if constexpr (Format == 6 || Format == 7) {
            const __m128i r5 = _mm_slli_epi16(_mm_srli_epi16(c.r, 3), Format == 6 ? 10 : 11);
            const __m128i g = Format == 6 ? _mm_slli_epi16(_mm_srli_epi16(c.g, 3), 5)
                                          : _mm_slli_epi16(_mm_srli_epi16(c.g, 2), 5);
            Store(out + 2 * x, _mm_or_si128(_mm_or_si128(r5, g), _mm_srli_epi16(c.b, 3)));
        } else {
            const __m128i bg = _mm_or_si128(c.b, _mm_slli_epi16(c.g, 8)); // bytes B G per pixel
            const __m128i px0 = _mm_unpacklo_epi16(bg, c.r);               // B G R 0, pixels 0..3
            const __m128i px1 = _mm_unpackhi_epi16(bg, c.r);               // pixels 4..7
            if constexpr (Format == 4) {
                Store(out + 4 * x, px0);
                Store(out + 4 * x + 16, px1);
            } else {
                alignas(16) uint8_t t[32];
                _mm_store_si128(reinterpret_cast<__m128i *>(t), px0);
                _mm_store_si128(reinterpret_cast<__m128i *>(t + 16), px1);
                uint8_t *o = out + 3 * x;
                for (int i = 0; i < 7; ++i)
                    std::memcpy(o + 3 * i, t + 4 * i, 4); // the fourth byte is overwritten next
                std::memcpy(o + 21, t + 28, 3);          // never a byte past the row
            }
        }
    }
}

void RgbRowSse2(uint8_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int format)
{
    switch (format) {
    case 4: Row<4>(out, y, u, v, width); break;
    case 5: Row<5>(out, y, u, v, width); break;
    case 6: Row<6>(out, y, u, v, width); break;
    default: Row<7>(out, y, u, v, width); break;
    }
}

// Eight opaque pixels from their values in 16-bit lanes; the byte packs clamp to 0..255.
inline void StoreOpaque8(uint32_t *out, __m128i y, __m128i u, __m128i v)
{
    const Rgb16 c = ConvertWords(y, u, v);
    const __m128i br = _mm_packus_epi16(c.b, c.r), ga = _mm_packus_epi16(c.g, _mm_set1_epi16(255));
    const __m128i bg = _mm_unpacklo_epi8(br, ga), ra = _mm_unpackhi_epi8(br, ga);
    Store(reinterpret_cast<uint8_t *>(out), _mm_unpacklo_epi16(bg, ra));
    Store(reinterpret_cast<uint8_t *>(out + 4), _mm_unpackhi_epi16(bg, ra));
}

// The sampled values picked one by one, a batch at a time (read back once their stores have
// long gone through), and converted eight at a time.
void ScaledGathered(uint32_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, const int32_t *xs, int width)
{
    constexpr int kBatch = 64;
    alignas(16) uint16_t gy[kBatch], gu[kBatch], gv[kBatch];
    for (int i = 0; i < width; i += kBatch) {
        const int n = std::min(kBatch, width - i), whole = n & ~7;
        for (int k = 0; k < n; ++k) {
            const int x = xs[i + k];
            gy[k] = y[x], gu[k] = u[x >> 1], gv[k] = v[x >> 1];
        }
        auto at = [](const uint16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); };
        for (int k = 0; k < whole; k += 8)
            StoreOpaque8(out + i + k, at(gy + k), at(gu + k), at(gv + k));
        if (whole < n) {
            std::fill(gy + n, gy + whole + 8, 0), std::fill(gu + n, gu + whole + 8, 0);
            std::fill(gv + n, gv + whole + 8, 0);
            alignas(16) uint32_t pixels[8];
            StoreOpaque8(pixels, at(gy + whole), at(gu + whole), at(gv + whole));
            std::memcpy(out + i + whole, pixels, size_t(n - whole) * sizeof *pixels);
        }
    }
}

// Converting the whole stretch of the source row and picking from it pays while the row keeps
// most of its columns; smaller than about 0.6 of the size (as measured) picking the values first
// and converting only those is faster.
void ScaledRowSse2(uint32_t *out, const uint8_t *y, const uint8_t *u, const uint8_t *v, const int32_t *xs, int width)
{
    if (width <= 0)
        return;
    if (5 * (int64_t(xs[width - 1]) - xs[0] + 1) > 8 * int64_t(width))
        ScaledGathered(out, y, u, v, xs, width);
    else
        ScaledThrough<RgbRowSse2, 8>(out, y, u, v, xs, width);
}

} // namespace

RgbRow RgbRowSse2Routine() { return RgbRowSse2; }
ScaledRow ScaledRowSse2Routine() { return ScaledRowSse2; }

} // namespace strandel::lumaset

#else
namespace strandel::lumaset {
RgbRow RgbRowSse2Routine() { return nullptr; }
ScaledRow ScaledRowSse2Routine() { return nullptr; }
} // namespace strandel::lumaset
#endif
