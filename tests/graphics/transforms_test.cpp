/*
 * Tests StretchTransfer, BlockTransfer and BuildMapping by filling TBitmap32 objects with
 * labelled, random or uniform pixels, running a transfer, and comparing the whole destination
 * against pixels predicted from the source. Pixels flattens a bitmap so whole images compare in
 * one assertion, and Message turns an ETransformError into its text so the checks can match exact
 * wording. The bound blend set is global state: the free CombineReg, BlendMem and BlendLineEx
 * calls here use whichever set is bound. Tests that call BindBlendSet therefore restore
 * DefaultBlendKind before returning, so later tests see the default set.
 */
#include <cstdlib>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/rx32_blend.h"
#include "graphics/rx32_transforms.h"

using namespace strandel;

namespace {

// Copies Width * Height pixels from Bits() onward, so a single EXPECT_EQ compares and prints whole
// bitmaps.
std::vector<TColor32> Pixels(const TBitmap32 &b)
{
    return {b.Bits(), b.Bits() + size_t(b.Width()) * size_t(b.Height())};
}

// Pixel (x, y) holds 0xFF0000yx so that every read names its source.
void Label(TBitmap32 &b, int w, int h)
{
    // SetSize comes before the writes because PixelPtr needs the storage. The label y << 4 | x
    // stays unique only while x and y are below 16; for example, (1, 1) gives 0xFF000011.
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *b.PixelPtr(x, y) = 0xFF000000u | TColor32(y << 4 | x);
}

void Random(TBitmap32 &b, int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    b.SetSize(w, h);
    // The span covers all w * h pixels from Bits(), which is the same range Pixels later reads
    // back.
    for (TColor32 &p : std::span(b.Bits(), size_t(w * h))) {
        p = rng();
        // About one pixel in three is forced opaque, so both the alpha-255 path and the general
        // path get pixels.
        if (rng() % 3 == 0)
            p |= 0xFF000000; // opaque ones take the shortcuts
    }
}

void Uniform(TBitmap32 &b, int w, int h, TColor32 c)
{
    b.SetSize(w, h);
    b.Clear(c);
}

// Returns the text of an ETransformError, or an empty string when f throws nothing; any other
// exception passes through to the test.
std::string Message(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ETransformError &e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(Transforms, NearestTwoByTwoToFourByFour)
{
    TBitmap32 src, dst;
    Label(src, 2, 2);
    dst.SetSize(4, 4);
    StretchTransfer(&dst, MakeRect(0, 0, 4, 4), &src, MakeRect(0, 0, 2, 2), sfNearest, dmOpaque);
    // Enlarging two to four gives each source pixel two destination columns and rows, so index i
    // reads source i / 2.
    const int idx[4] = {0, 0, 1, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*dst.PixelPtr(x, y), *src.PixelPtr(idx[x], idx[y])) << x << "," << y;

    dst.Clear(0);
    // The rectangle starts one column left of the bitmap, so visible columns 0 to 2 are rectangle
    // columns 1 to 3 and read source 0, 1, 1. Column 3 lies outside the rectangle and keeps the 0
    // from Clear.
    StretchTransfer(&dst, MakeRect(-1, 0, 3, 4), &src, MakeRect(0, 0, 2, 2), sfNearest, dmOpaque);
    const int moved[3] = {0, 1, 1};
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(*dst.PixelPtr(x, 0), *src.PixelPtr(moved[x], 0)) << x;
    EXPECT_EQ(*dst.PixelPtr(3, 0), 0u);
}

// The opaque nearest stretch copies its rows through the bound set's StretchRow: the same
// bitmap under every set, pixel for pixel the sampled source, stretching up, shrinking to above
// and below half, clipped on the left and top.
TEST(Transforms, NearestOpaqueSameUnderEverySet)
{
    struct Case { int srcW, srcH; TRect srcRect, dstRect; };
    const Case cases[] = {
        {360, 240, MakeRect(3, 0, 357, 240), MakeRect(-20, -4, 457, 258)},
        {352, 240, MakeRect(0, 0, 352, 240), MakeRect(40, 0, 940, 300)},
        {720, 480, MakeRect(8, 2, 712, 478), MakeRect(5, 7, 482, 269)},
        {720, 480, MakeRect(8, 2, 712, 478), MakeRect(-3, 0, 117, 90)},
    };
    const BlendKind start = DefaultBlendKind();
    for (const Case &c : cases) {
        TBitmap32 src, dst;
        Random(src, c.srcW, c.srcH, uint32_t(c.srcW));
        dst.SetSize(960, 320);
        // These lines clip the destination rectangle to the 960 by 320 bitmap; l - Left is how far
        // into the rectangle the visible part starts. In the first case, Left = -20 gives l = 0,
        // offset 20 and 457 columns.
        const int64_t l = std::max(c.dstRect.Left, 0), t = std::max(c.dstRect.Top, 0);
        const int64_t r = std::min(c.dstRect.Right, 960), b = std::min(c.dstRect.Bottom, 320);
        const auto xs = NearestTable(c.srcRect.Left, c.srcRect.Right - c.srcRect.Left,
                                     c.dstRect.Right - c.dstRect.Left, l - c.dstRect.Left, r - l);
        const auto ys = NearestTable(c.srcRect.Top, c.srcRect.Bottom - c.srcRect.Top,
                                     c.dstRect.Bottom - c.dstRect.Top, t - c.dstRect.Top, b - t);
        // The sentinel must survive everywhere outside the clipped rectangle, which catches writes
        // past a row's end.
        std::vector<TColor32> want(960 * 320, 0x12345678);
        for (int64_t y = t; y < b; ++y)
            for (int64_t x = l; x < r; ++x)
                want[size_t(y * 960 + x)] = *src.PixelPtr(xs[size_t(x - l)], ys[size_t(y - t)]);
        for (BlendKind kind : {BlendKind::Plain, BlendKind::VectorRef, BlendKind::Sse2, BlendKind::Avx2}) {
            // Unsupported sets are skipped rather than bound.
            if (!BlendKindAvailable(kind))
                continue;
            // Binding before the transfer makes StretchTransfer use this set; the default is
            // rebound after the loop.
            BindBlendSet(kind);
            dst.Clear(0x12345678);
            StretchTransfer(&dst, c.dstRect, &src, c.srcRect, sfNearest, dmOpaque);
            EXPECT_EQ(Pixels(dst), want) << c.srcW << " -> " << c.dstRect.Right - c.dstRect.Left << " set "
                                         << int(kind);
        }
    }
    BindBlendSet(start);
}

TEST(Transforms, EqualSizesAreABlockTransfer)
{
    TBitmap32 src, base;
    Random(src, 3, 2, 1);
    src.SetMasterAlpha(200);
    Random(base, 5, 4, 2);
    // The xor combine gives dmCustom a result unlike opaque or blend, so a wrong mode shows up in
    // the comparison.
    const TPixelCombineEvent xorer = [](TColor32 f, TColor32 &b, TColor32 m) { b ^= f + m; };
    for (TStretchFilter filter : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
        for (TDrawMode mode : {dmOpaque, dmBlend, dmCustom}) {
            for (uint32_t ma : {255u, 200u}) {
                src.SetMasterAlpha(ma);
                TBitmap32 a, b;
                a.Assign(&base);
                b.Assign(&base);
                // The 3 by 2 destination rectangle matches the source size, so every filter and
                // mode must give exactly the BlockTransfer result.
                StretchTransfer(&a, MakeRect(3, 3, 6, 5), &src, MakeRect(0, 0, 3, 2), filter, mode, xorer);
                BlockTransfer(&b, 3, 3, &src, MakeRect(0, 0, 3, 2), mode, xorer);
                EXPECT_EQ(Pixels(a), Pixels(b)) << int(filter) << " " << int(mode) << " " << ma;
            }
        }
    }
}

TEST(Transforms, ChecksAndTheirMessages)
{
    TBitmap32 src, dst, empty;
    Label(src, 2, 2);
    dst.SetSize(2, 2);
    const char *noDst = "Destination bitmap is nil or empty", *noSrc = "Source bitmap is nil or empty";
    // With both bitmaps null, the destination message is the one expected, so the destination is
    // checked first.
    EXPECT_EQ(Message([&] { BlockTransfer(nullptr, 0, 0, nullptr, MakeRect(0, 0, 1, 1), dmOpaque); }), noDst);
    EXPECT_EQ(Message([&] { BlockTransfer(&empty, 0, 0, &src, MakeRect(0, 0, 1, 1), dmOpaque); }), noDst);
    EXPECT_EQ(Message([&] { BlockTransfer(&dst, 0, 0, &empty, MakeRect(0, 0, 1, 1), dmOpaque); }), noSrc);
    EXPECT_EQ(Message([&] { StretchTransfer(&dst, MakeRect(0, 0, 2, 2), nullptr, {}, sfLinear, dmBlend); }), noSrc);
    EXPECT_EQ(Message([&] {
                  StretchTransfer(&dst, MakeRect(0, 0, 2, 2), &src, MakeRect(0, 0, 3, 2), sfNearest, dmOpaque);
              }),
              "Source rectangle is invalid");
    EXPECT_EQ(Pixels(dst), std::vector<TColor32>(4, 0));
    // An empty source rectangle draws nothing and raises nothing.
    StretchTransfer(&dst, MakeRect(0, 0, 2, 2), &src, MakeRect(1, 0, 1, 2), sfSpline, dmOpaque);
    EXPECT_EQ(Pixels(dst), std::vector<TColor32>(4, 0));
    // Block transfer clips the same rectangle silently.
    BlockTransfer(&dst, 0, 0, &src, MakeRect(0, 0, 3, 2), dmOpaque);
    EXPECT_EQ(Pixels(dst), Pixels(src));
    dst.Clear(0);
    // The rectangle is clipped to the bitmap but keeps its offset from the placement point. Source
    // (0, 0) lies one step right and down from the corner at (-1, -1), so it lands at destination
    // (1, 1), index 3.
    BlockTransfer(&dst, 0, 0, &src, MakeRect(-1, -1, 1, 1), dmOpaque);
    EXPECT_EQ(Pixels(dst), (std::vector<TColor32>{0, 0, 0, *src.PixelPtr(0, 0)}));
}

TEST(Transforms, MasterAlphaZeroAndMissingMethods)
{
    TBitmap32 src, dst;
    Label(src, 2, 2);
    src.SetMasterAlpha(0);
    dst.SetSize(4, 4);
    for (TStretchFilter filter : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
        // With master alpha 0, blending draws nothing for any filter, and the destination stays
        // all zero.
        StretchTransfer(&dst, MakeRect(0, 0, 4, 4), &src, MakeRect(0, 0, 2, 2), filter, dmBlend);
        EXPECT_EQ(Pixels(dst), std::vector<TColor32>(16, 0)) << int(filter);
    }
    BlockTransfer(&dst, 0, 0, &src, MakeRect(0, 0, 2, 2), dmBlend);
    StretchTransfer(&dst, MakeRect(0, 0, 4, 4), &src, MakeRect(0, 0, 2, 2), sfLinear, dmOpaque);
    EXPECT_EQ(Pixels(dst), std::vector<TColor32>(16, 0));
    StretchTransfer(&dst, MakeRect(0, 0, 4, 4), &src, MakeRect(0, 0, 2, 2), sfNearest, dmOpaque);
    EXPECT_EQ(*dst.PixelPtr(3, 3), *src.PixelPtr(1, 1));

    // Custom without a method is opaque.
    src.SetMasterAlpha(255);
    dst.Clear(0);
    // With no combine method given, dmCustom is expected to copy like dmOpaque.
    BlockTransfer(&dst, 0, 0, &src, MakeRect(0, 0, 2, 2), dmCustom);
    EXPECT_EQ(*dst.PixelPtr(1, 1), *src.PixelPtr(1, 1));
    dst.Clear(0);
    StretchTransfer(&dst, MakeRect(0, 0, 4, 4), &src, MakeRect(0, 0, 2, 2), sfLinear2, dmCustom);
    EXPECT_EQ(*dst.PixelPtr(0, 0), *src.PixelPtr(0, 0));
}

TEST(Transforms, BlendAndCustomModes)
{
    TBitmap32 src, dst, expect;
    Random(src, 7, 3, 3);
    Random(dst, 7, 3, 4);
    expect.Assign(&dst);
    // dst and expect carry over between rounds, so the alpha-100 round blends over the result of
    // the alpha-255 round. The expected values use the bound set's BlendMem at 255 and BlendLineEx
    // with master alpha 100 otherwise.
    for (uint32_t ma : {255u, 100u}) {
        src.SetMasterAlpha(ma);
        BlockTransfer(&dst, 0, 0, &src, MakeRect(0, 0, 7, 3), dmBlend);
        for (int i = 0; i < 21; ++i) {
            if (ma == 255)
                BlendMem(src.Bits()[i], expect.Bits()[i]);
            else
                BlendLineEx(src.Bits() + i, expect.Bits() + i, 1, ma);
        }
        EXPECT_EQ(Pixels(dst), Pixels(expect));
    }
    // The combine method sees source, destination and master alpha; its exception ends the run.
    int calls = 0;
    const TPixelCombineEvent stopper = [&](TColor32 f, TColor32 &b, TColor32 m) {
        // m is the master alpha left at 100 by the loop above.
        EXPECT_EQ(m, 100u);
        if (++calls == 3)
            throw std::runtime_error("stop");
        b = f;
    };
    EXPECT_THROW(BlockTransfer(&dst, 0, 0, &src, MakeRect(0, 0, 7, 3), dmCustom, stopper), std::runtime_error);
    // The second call wrote pixel 1 before the third call threw, so pixels are expected in order
    // from the first, with earlier writes kept after the throw.
    EXPECT_EQ(dst.Bits()[1], src.Bits()[1]);
    EXPECT_EQ(calls, 3);
}

TEST(Transforms, BuildMapping)
{
    const TMappingTable expected = {{{0, 256}}, {{0, 171}, {1, 85}}, {{0, 85}, {1, 171}}, {{1, 256}}};
    // Enlarging two to four gives clusters whose weights add to 256, for example 171 + 85.
    EXPECT_EQ(BuildMapping(4, 2, 0, 2, sfLinear2), expected);
    const TMappingTable reduced = BuildMapping(2, 4, 0, 4, sfLinear2);
    ASSERT_EQ(reduced.size(), 2u);
    int sum = 0;
    for (const TClusterEntry &e : reduced[0])
        sum += e.Weight;
    // Reducing four to two spreads an output over five taps whose weights add to 255, with the
    // centre tap at 85.
    EXPECT_EQ(sum, 255);
    EXPECT_EQ(reduced[0].size(), 5u); // 28, 57, 85, 57, 28 with clamped positions
    EXPECT_EQ(reduced[0][2], (TClusterEntry{0, 85}));
    // A zero length gives an empty table, and a length of one gives every output the single tap
    // (0, 255). The last case expects two clusters that are both empty.
    EXPECT_EQ(BuildMapping(3, 0, 0, 0, sfSpline), TMappingTable{});
    EXPECT_EQ(BuildMapping(2, 1, 0, 1, sfSpline), (TMappingTable{{{0, 255}}, {{0, 255}}}));
    EXPECT_EQ(BuildMapping(2, 4, 3, 1, sfLinear2), (TMappingTable(2)));
}

TEST(Transforms, ResamplerUniformAreas)
{
    TBitmap32 src, dst;
    Uniform(src, 2, 2, 0xFFFFFFFF);
    dst.SetSize(4, 4);
    StretchTransfer(&dst, MakeRect(0, 0, 4, 4), &src, MakeRect(0, 0, 2, 2), sfLinear2, dmOpaque);
    EXPECT_EQ(Pixels(dst), std::vector<TColor32>(16, 0xFFFFFFFF));
    Uniform(src, 4, 4, 0xFFFFFFFF);
    dst.SetSize(2, 2);
    StretchTransfer(&dst, MakeRect(0, 0, 2, 2), &src, MakeRect(0, 0, 4, 4), sfLinear2, dmOpaque);
    // Reduction runs a horizontal pass and a vertical pass whose weights total 255. White loses
    // about one step per pass, 255 to 254 to 253, which gives 0xFD.
    EXPECT_EQ(Pixels(dst), std::vector<TColor32>(4, 0xFDFDFDFD));
}

TEST(Transforms, OnePixelSourcesAndDestinations)
{
    // A one-pixel-wide source rectangle: column i reads Left + i, limited to the bitmap.
    TBitmap32 src, dst;
    Label(src, 3, 2);
    dst.SetSize(3, 2);
    // The source rectangle is one pixel wide, yet column i reads Left + i limited to the bitmap:
    // min(1 + i, 2).
    StretchTransfer(&dst, MakeRect(0, 0, 3, 2), &src, MakeRect(1, 0, 2, 2), sfLinear2, dmOpaque);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(*dst.PixelPtr(x, y), *src.PixelPtr(std::min(1 + x, 2), y)) << x << "," << y;
    // The bilinear stretch repeats that column and reads nothing beside it.
    StretchTransfer(&dst, MakeRect(0, 0, 3, 2), &src, MakeRect(1, 1, 2, 2), sfLinear, dmOpaque);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(*dst.PixelPtr(x, y), *src.PixelPtr(1, 1)) << x << "," << y;

    // A one-pixel destination shows the source, not transparent black.
    Uniform(src, 4, 4, 0xFF808080);
    for (TStretchFilter filter : {sfLinear2, sfSpline}) {
        dst.SetSize(1, 1);
        StretchTransfer(&dst, MakeRect(0, 0, 1, 1), &src, MakeRect(0, 0, 4, 4), filter, dmOpaque);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((dst.Bits()[0] >> shift) & 255), 0x80, 2) << int(filter);
    }
}

TEST(Transforms, SteepReductionsAndFarRectangles)
{
    TBitmap32 src, dst;
    Uniform(src, 3000, 1, 0xFF404040);
    dst.SetSize(2, 1);
    for (TStretchFilter filter : {sfLinear2, sfSpline}) {
        dst.Clear(0);
        // A 3000 to 2 reduction gives each output a very wide cluster; it must not throw and must
        // keep the 0x40 grey.
        EXPECT_NO_THROW(StretchTransfer(&dst, MakeRect(0, 0, 2, 1), &src, MakeRect(0, 0, 3000, 1), filter, dmOpaque));
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(int(dst.Bits()[i] & 255), 0x40, 2) << int(filter);
    }

    // Destination rectangles far larger than 32-bit steps allow.
    TBitmap32 small;
    Label(small, 3, 3);
    dst.SetSize(4, 4);
    const TRect far = MakeRect(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30);
    for (TStretchFilter filter : {sfNearest, sfLinear, sfLinear2, sfSpline}) {
        dst.Clear(0);
        StretchTransfer(&dst, far, &small, MakeRect(0, 0, 3, 3), filter, dmOpaque);
        // OR-ing in 0xFF000000 changes nothing only when the alpha is already 0xFF, so the pixel
        // shown is opaque source and not the cleared 0.
        EXPECT_EQ(dst.Bits()[0] | 0xFF000000, dst.Bits()[0]) << int(filter);
    }
    dst.Clear(0);
    StretchTransfer(&dst, far, &small, MakeRect(0, 0, 3, 3), sfNearest, dmOpaque);
    // The four visible pixels lie at the centre of a rectangle centred on the origin, so the
    // nearest filter shows the middle source pixel.
    EXPECT_EQ(dst.Bits()[0], *small.PixelPtr(1, 1));
    // The whole 32-bit range across: the four columns shown lie in the middle third, so every
    // row shows the middle source column (nearest) or one colour across (linear).
    dst.Clear(0);
    StretchTransfer(&dst, MakeRect(INT32_MIN, 0, INT32_MAX, 4), &small, MakeRect(0, 0, 3, 3), sfNearest, dmOpaque);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*dst.PixelPtr(x, y), *small.PixelPtr(1, y * 3 / 4)) << x << "," << y;
    dst.Clear(0);
    StretchTransfer(&dst, MakeRect(INT32_MIN, 0, INT32_MAX, 4), &small, MakeRect(0, 0, 3, 3), sfLinear, dmBlend);
    for (int y = 0; y < 4; ++y) {
        EXPECT_NE(*dst.PixelPtr(0, y), 0u) << y;
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(*dst.PixelPtr(x, y), *dst.PixelPtr(0, y)) << x << "," << y;
    }
    // A block placed at the far corner lands nowhere.
    const auto before = Pixels(dst);
    // Both the placement and the source rectangle are at the limits of the 32-bit range; after
    // clipping nothing lands, and the bitmap is unchanged.
    BlockTransfer(&dst, INT32_MAX, INT32_MIN, &small, MakeRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), dmBlend);
    EXPECT_EQ(Pixels(dst), before);
}

TEST(Transforms, NearestRowReuseAndLinearWeights)
{
    TBitmap32 src, dst;
    Label(src, 2, 2);
    dst.SetSize(2, 8); // rows repeat: 2 * 2 < 8
    StretchTransfer(&dst, MakeRect(0, 0, 2, 8), &src, MakeRect(0, 0, 2, 2), sfNearest, dmOpaque);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(*dst.PixelPtr(1, y), *src.PixelPtr(1, y / 4)) << y;

    // Bilinear halfway between black and white columns.
    src.SetSize(2, 1);
    src.Bits()[0] = 0xFF000000;
    src.Bits()[1] = 0xFFFFFFFF;
    dst.SetSize(2, 1);
    // Same-size linear stretching is expected to reduce to a block copy, so the pixels match the
    // source exactly.
    StretchTransfer(&dst, MakeRect(0, 0, 2, 1), &src, MakeRect(0, 0, 2, 1), sfLinear, dmOpaque); // a block copy
    EXPECT_EQ(Pixels(dst), Pixels(src));
    dst.SetSize(4, 1);
    StretchTransfer(&dst, MakeRect(0, 0, 4, 1), &src, MakeRect(0, 0, 2, 1), sfLinear, dmOpaque);
    // dx = 0x4000: weights of the left column 255, 191, 127, 63.
    const TColor32 w[4] = {255, 191, 127, 63};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dst.Bits()[i], CombineReg(0xFF000000, 0xFFFFFFFF, w[i])) << i;
}

TEST(Transforms, BlockTransferWithinOneBitmap)
{
    // Overlapping moves inside one bitmap copy as if from a snapshot, in every direction.
    for (auto [dx, dy] : {std::pair{1, 1}, std::pair{-1, -1}, std::pair{1, -1}, std::pair{0, 2}}) {
        TBitmap32 b, snapshot;
        Label(b, 4, 4);
        snapshot.Assign(&b);
        // Source and destination are the same bitmap. The result must match a copy taken from the
        // snapshot, whatever the direction of overlap.
        BlockTransfer(&b, dx, dy, &b, MakeRect(0, 0, 4, 4), dmOpaque);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int sx = x - dx, sy = y - dy;
                // Destination pixels whose source position falls outside the bitmap are not
                // written and keep their old value.
                const TColor32 want = sx >= 0 && sx < 4 && sy >= 0 && sy < 4 ? *snapshot.PixelPtr(sx, sy)
                                                                            : *snapshot.PixelPtr(x, y);
                EXPECT_EQ(*b.PixelPtr(x, y), want) << dx << "," << dy << " at " << x << "," << y;
            }
    }
}
