/*
 * Tests the JPEG round trip: a helper encodes a synthetic gradient, and each test decodes it
 * through a different entry point, either a full decode, a reduction, a decode scaled in eighths
 * or a decode into a caller-given area. The tests compare the sizes and pixels they get with
 * computed expectations or with another decode path. Broken input is expected to fail, give a
 * reason and leave the output object unchanged.
 */
#include "platform/jpeg.h"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

using namespace strandel;

namespace {

std::vector<uint8_t> EncodeGradient(int w, int h)
{
    // Red rises with x, green rises with y, blue stays at 0x40 and alpha is opaque; for example,
    // with w=64 the pixel at x=32 gets red 32*255/64=127.
    std::vector<uint32_t> px(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y * w + x)] = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40u;
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(JpegEncode(px.data(), w, h, w, 95, jpeg));
    return jpeg;
}

} // namespace

TEST(Jpeg, EncodeThenDecodeKeepsSizeAndColours)
{
    auto jpeg = EncodeGradient(64, 48);
    int w = 0, h = 0;
    ASSERT_TRUE(JpegReadSize(jpeg.data(), jpeg.size(), &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    JpegImage img;
    ASSERT_TRUE(JpegDecode(jpeg.data(), jpeg.size(), img));
    ASSERT_EQ(img.pixels.size(), 64u * 48u);
    // This is the centre pixel (32,24), so red and green should both be about 127; the tolerance
    // of 6 allows for lossy compression.
    const uint32_t p = img.pixels[size_t(24 * 64 + 32)];
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 32 * 255 / 64, 6);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 24 * 255 / 48, 6);
    EXPECT_NEAR(int(p & 0xFF), 0x40, 6);
}

TEST(Jpeg, BrokenDataFailsWithAReasonAndLeavesTheOutputAlone)
{
    auto jpeg = EncodeGradient(16, 16);
    JpegImage img;
    // The width is set to 3 beforehand, so the test can see that a failed decode leaves img
    // untouched.
    img.width = 3;
    std::string why;
    // Only the first 20 bytes are kept, which truncates the stream partway.
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_FALSE(JpegDecode(cut.data(), cut.size(), img, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(img.width, 3);
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(JpegDecode(junk, sizeof junk, img, &why));
    // A null pointer with zero length must also fail rather than be read.
    EXPECT_FALSE(JpegDecode(nullptr, 0, img, &why));
}

TEST(Jpeg, ReducedDecodeGivesTheFractionOfThePicture)
{
    // Odd sides round up; each reduced pixel is near the full picture's average over its box.
    const int w = 70, h = 45;
    auto jpeg = EncodeGradient(w, h);
    JpegImage full;
    ASSERT_TRUE(JpegDecode(jpeg.data(), jpeg.size(), full));
    for (int r : {1, 2, 4, 8, 3}) {
        const int f = r == 3 ? 1 : r; // a reduction libjpeg cannot do decodes at full size
        std::vector<uint32_t> px;
        int gotW = 0, gotH = 0;
        ASSERT_TRUE(JpegDecodeInto(
            jpeg.data(), jpeg.size(),
            [&](int cw, int ch, size_t *stride) {
                gotW = cw, gotH = ch;
                px.assign(size_t(cw) * size_t(ch), 0);
                *stride = size_t(cw);
                return px.data();
            },
            nullptr, r));
        // The expected side is the ceiling of the side divided by the reduction; for example, 70
        // wide at reduction 4 gives (70+3)/4=18, and 45 high at reduction 8 gives 6.
        EXPECT_EQ(gotW, (w + f - 1) / f) << "reduction " << r;
        EXPECT_EQ(gotH, (h + f - 1) / f) << "reduction " << r;
        // The last row and column are skipped because, with sides rounded up, their boxes reach
        // past the picture's edge.
        for (int y = 0; y < gotH - 1; ++y)
            for (int x = 0; x < gotW - 1; ++x)
                for (int shift : {16, 8, 0}) {
                    int sum = 0;
                    for (int dy = 0; dy < f; ++dy)
                        for (int dx = 0; dx < f; ++dx)
                            sum += int(full.pixels[size_t((y * f + dy) * w + x * f + dx)] >> shift & 0xFF);
                    ASSERT_NEAR(int(px[size_t(y * gotW + x)] >> shift & 0xFF), sum / (f * f), 8)
                        << "reduction " << r << " at " << x << "," << y;
                }
    }
}

// Every eighth step scales while decoding: each side is the picture's times M/8, rounded up,
// and the halving steps give the same pixels as the reductions.
TEST(Jpeg, ScaledDecodeTakesEveryEighthStep)
{
    const int w = 70, h = 45;
    const auto jpeg = EncodeGradient(w, h);
    // A zero eighths value selects the reduction path; any other value selects the scaled path.
    const auto decode = [&](int eighths, int reduction, int *gotW, int *gotH) {
        std::vector<uint32_t> px;
        const JpegTarget into = [&](int cw, int ch, size_t *stride) {
            *gotW = cw, *gotH = ch;
            px.assign(size_t(cw) * size_t(ch), 0);
            *stride = size_t(cw);
            return px.data();
        };
        const bool ok = eighths ? JpegDecodeIntoScaled(jpeg.data(), jpeg.size(), into, eighths)
                                : JpegDecodeInto(jpeg.data(), jpeg.size(), into, nullptr, reduction);
        EXPECT_TRUE(ok);
        return px;
    };
    for (int m = 1; m <= 9; ++m) {
        const int f = m == 9 ? 8 : m; // no step above the full size
        int gotW = 0, gotH = 0;
        decode(m, 0, &gotW, &gotH);
        // For example, m=3 gives (70*3+7)/8=27 wide and (45*3+7)/8=17 high.
        EXPECT_EQ(gotW, (w * f + 7) / 8) << m << "/8";
        EXPECT_EQ(gotH, (h * f + 7) / 8) << m << "/8";
    }
    for (int r : {2, 4, 8}) {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        // A reduction of r matches 8/r eighths; for example, reduction 4 matches 2/8, and the two
        // pixel vectors must be identical.
        EXPECT_EQ(decode(8 / r, 0, &w1, &h1), decode(0, r, &w2, &h2)) << "reduction " << r;
    }
}

// An area of another size than the picture takes what overlaps, row for row as a whole decode,
// and is left alone elsewhere; the target is told both sizes.
TEST(Jpeg, AreaDecodeTakesTheOverlapAndLeavesTheRest)
{
    const int w = 70, h = 45;
    const auto jpeg = EncodeGradient(w, h);
    std::vector<uint32_t> whole;
    int sw = 0, sh = 0;
    ASSERT_TRUE(JpegDecodeIntoScaled(
        jpeg.data(), jpeg.size(),
        [&](int cw, int ch, size_t *stride) {
            sw = cw, sh = ch;
            whole.assign(size_t(cw) * size_t(ch), 0);
            *stride = size_t(cw);
            return whole.data();
        },
        6));
    // At 6/8, the picture's 70x45 become 420/8=52.5, rounded up to 53, and 270/8=33.75, rounded up
    // to 34.
    ASSERT_EQ(sw, 53);
    ASSERT_EQ(sh, 34);
    constexpr uint32_t kUntouched = 0x12345678;
    // The first area is smaller than the picture and has a stride wider than itself; the second
    // area is larger than the picture in both sides.
    for (const auto [aw, ah, stride] : {std::array{20, 10, 25}, std::array{60, 40, 64}}) {
        SCOPED_TRACE(testing::Message() << aw << "x" << ah);
        // One extra row past ah is allocated, so any write beyond the area shows up as a changed
        // sentinel.
        std::vector<uint32_t> px(size_t(stride) * size_t(ah + 1), kUntouched);
        int told[4] = {};
        ASSERT_TRUE(JpegDecodeIntoArea(
            jpeg.data(), jpeg.size(),
            [&](int cw, int ch, int fw, int fh) {
                told[0] = cw, told[1] = ch, told[2] = fw, told[3] = fh;
                return JpegArea{px.data(), size_t(stride), aw, ah};
            },
            6));
        EXPECT_EQ(told[0], sw);
        EXPECT_EQ(told[1], sh);
        EXPECT_EQ(told[2], w);
        EXPECT_EQ(told[3], h);
        for (int y = 0; y <= ah; ++y)
            for (int x = 0; x < stride; ++x) {
                // Only the top-left overlap of the area and the picture should hold decoded
                // pixels.
                const bool inside = y < std::min(ah, sh) && x < std::min(aw, sw);
                ASSERT_EQ(px[size_t(y * stride + x)], inside ? whole[size_t(y * sw + x)] : kUntouched) << x << "," << y;
            }
    }
    std::string why;
    // An empty JpegArea gives the decoder nowhere to write, so it must fail with this reason.
    EXPECT_FALSE(JpegDecodeIntoArea(jpeg.data(), jpeg.size(), [](int, int, int, int) { return JpegArea{}; }, 6, &why));
    EXPECT_EQ(why, "no room for the picture");
}
