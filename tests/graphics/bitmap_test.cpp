/*
 * Tests the 32-bit bitmap and the update-counting and locking base it uses: sizing and the events
 * it fires, trading and copying pixel memory, the little-endian data stream and bitmap files, and
 * blits to and from painter surfaces. EventLog records events as letters so a test can compare
 * their whole order, while Fill, Pixels and DataOf put pixels in, read them out in row order, and
 * serialise through WriteData into memory. Each test builds its own bitmaps, so no test depends on
 * another's state.
 */
#include <cstring>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

#include "graphics/rx32.h"
#include "platform/endian.h"

using namespace strandel;

namespace {

// Records the events of a bitmap as letters: H handle, C change, R resize.
struct EventLog
{
    // Letters are appended in the order the handlers fire, so a test checks sequence as well as
    // count, such as "HCR" for one SetSize.
    std::string text;
    // Held so the destructor can detach the handlers; the log must not outlive the bitmap.
    TBitmap32 &bitmap;
    explicit EventLog(TBitmap32 &b) : bitmap(b)
    {
        // Each handler captures this, which is why the destructor clears all three before the log
        // goes away.
        b.OnHandleChanged = [this](TThreadPersistent *) { text += 'H'; };
        b.OnChange = [this](TThreadPersistent *) { text += 'C'; };
        b.OnResize = [this](TThreadPersistent *) { text += 'R'; };
    }
    // The bitmap outlives the log and still fires as it goes.
    ~EventLog() { bitmap.OnHandleChanged = bitmap.OnChange = bitmap.OnResize = nullptr; }
};

// Writes from index 0 in row order with no bounds check, so the bitmap must already hold at least
// as many pixels as the list.
void Fill(TBitmap32 &b, std::initializer_list<TColor32> pixels)
{
    size_t i = 0;
    for (TColor32 p : pixels)
        b.Bits()[i++] = p;
}

std::vector<TColor32> Pixels(const TBitmap32 &b)
{
    // Casting each dimension to size_t before multiplying keeps a large product from overflowing
    // int; an empty bitmap yields an empty vector.
    return {b.Bits(), b.Bits() + size_t(b.Width()) * size_t(b.Height())};
}

// For a 2 by 1 bitmap this gives 16 bytes: width and height as little-endian 32-bit values, then
// each pixel.
QByteArray DataOf(const TBitmap32 &b)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    b.WriteData(buffer);
    return bytes;
}

} // namespace

TEST(ThreadPersistent, UpdateCountingAndLocks)
{
    TBitmap32 b;
    int changes = 0;
    b.OnChange = [&](TThreadPersistent *sender) {
        EXPECT_EQ(sender, &b);
        ++changes;
    };
    // An unpaired EndUpdate throws and leaves the count at zero rather than letting it go
    // negative.
    EXPECT_THROW(b.EndUpdate(), EAssertionFailed);
    EXPECT_EQ(b.UpdateCount(), 0);
    try {
        // The count is still zero, so this call throws again and lets the message be checked.
        b.EndUpdate();
    } catch (const EAssertionFailed &e) {
        EXPECT_STREQ(e.what(), "Unpaired TThreadPersistent.EndUpdate");
    }
    // A change made inside a Begin/EndUpdate pair is not reported, not even when EndUpdate closes
    // the pair, as the count below stays 0.
    b.BeginUpdate();
    b.Changed();
    b.EndUpdate();
    EXPECT_EQ(changes, 0);
    b.Changed();
    EXPECT_EQ(changes, 1);

    b.Lock();
    b.Lock(); // the object's lock is re-entrant
    EXPECT_EQ(b.LockCount(), 2);
    b.Unlock();
    b.Unlock();
    EXPECT_EQ(b.LockCount(), 0);
}

TEST(CustomMap, SetSizeFrom)
{
    TBitmap32 a, b;
    a.SetSize(3, 4);
    EXPECT_TRUE(b.SetSizeFrom(&a));
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 4);
    // A platform image of 5 by 6 sets the size directly, without a bitmap in between.
    EXPECT_TRUE(b.SetSizeFrom(QImage(5, 6, QImage::Format_RGB32)));
    EXPECT_EQ(b.Width(), 5);
    // The cast picks the pointer overload; a null source empties the bitmap and still succeeds.
    EXPECT_TRUE(b.SetSizeFrom(static_cast<const TPersistent *>(nullptr)));
    EXPECT_TRUE(b.Empty());
    TPersistent other;
    try {
        // Any other persistent type is refused, with its class name in the message.
        b.SetSizeFrom(&other);
        FAIL();
    } catch (const ERx32Error &e) {
        EXPECT_STREQ(e.what(), "Can't set size from 'TPersistent'");
    }
}

TEST(Bitmap32, SetSizeEventsAndEmptyShapes)
{
    TBitmap32 b;
    EventLog log(b);
    // The first sizing fires handle, change and resize in that order; repeating the same size
    // returns false and fires nothing.
    EXPECT_TRUE(b.SetSize(2, 3));
    EXPECT_EQ(log.text, "HCR");
    EXPECT_FALSE(b.SetSize(2, 3));
    EXPECT_EQ(log.text, "HCR");
    EXPECT_EQ(Pixels(b), std::vector<TColor32>(6, 0)); // new memory is transparent black
    EXPECT_EQ(b.Image().constBits(), reinterpret_cast<const uchar *>(b.Bits())); // wrapped, not copied

    // A negative width becomes 0 while the height of 10 is kept, leaving an empty bitmap with null
    // bits; this still counts as a change.
    EXPECT_TRUE(b.SetSize(-3, 10));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 10);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_FALSE(b.SetSize(-3, 10));
    EXPECT_EQ(log.text, "HCRHCR");
}

TEST(Bitmap32, HugeSizeFailsCleanly)
{
    TBitmap32 b;
    b.SetSize(2, 2);
    EventLog log(b);
    try {
        // 0x10000 by 0x10000 is 2^32 pixels; the allocation fails, the old 2 by 2 memory is gone
        // too, and no event fires.
        b.SetSize(0x10000, 0x10000);
        FAIL();
    } catch (const ERx32Error &e) {
        EXPECT_STREQ(e.what(), "Can't allocate the DIB handle");
    }
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(log.text, "");
}

TEST(Bitmap32, ExchangeBitsTradesMemoryOfTheSameSizeOnly)
{
    TBitmap32 a, b, c;
    a.SetSize(2, 1);
    b.SetSize(2, 1);
    c.SetSize(1, 2);
    Fill(a, {1, 2});
    Fill(b, {3, 4});
    // The painter opened on a's memory shows below that, after the trade, it draws into the memory
    // a now owns.
    a.Handle()->Painter().fillRect(0, 0, 1, 1, Qt::white); // a painter holds a's memory
    const TColor32 *memA = a.Bits(), *memB = b.Bits();
    EventLog log(a);
    EXPECT_TRUE(a.ExchangeBits(b));
    // Equal sizes mean no resize, so only handle and change fire.
    EXPECT_EQ(log.text, "HC");
    EXPECT_EQ(a.Bits(), memB); // traded, not copied
    EXPECT_EQ(b.Bits(), memA);
    EXPECT_EQ(Pixels(a), (std::vector<TColor32>{3, 4}));
    // The white pixel painted before the trade went into memA, which b now holds, so it reads
    // 0xFFFFFFFF there.
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xFFFFFFFF, 2}));
    EXPECT_EQ(a.Image().constBits(), reinterpret_cast<const uchar *>(a.Bits()));
    EXPECT_EQ(b.Image().constBits(), reinterpret_cast<const uchar *>(b.Bits()));
    a.Handle()->Painter().fillRect(1, 0, 1, 1, Qt::black); // painting goes to its new memory
    EXPECT_EQ(Pixels(a), (std::vector<TColor32>{3, 0xFF000000}));
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xFFFFFFFF, 2}));

    log.text.clear();
    // c holds the same pixel count in another shape, 1 by 2, so the trade is refused and nothing
    // moves or fires.
    EXPECT_FALSE(a.ExchangeBits(c));
    EXPECT_EQ(a.Bits(), memB);
    EXPECT_EQ(Pixels(c), (std::vector<TColor32>{0, 0}));
    EXPECT_EQ(log.text, "");
}

TEST(Bitmap32, PropertiesAndClear)
{
    TBitmap32 b;
    int changes = 0;
    b.OnChange = [&](TThreadPersistent *) { ++changes; };
    // The value stays 255 with no change fired, so the bitmap already held 255 before the call.
    b.SetMasterAlpha(300); // clamped: larger values index past the weight range
    EXPECT_EQ(b.MasterAlpha(), 255u);
    EXPECT_EQ(changes, 0);
    b.SetMasterAlpha(7);
    b.SetDrawMode(dmBlend);
    b.SetDrawMode(dmBlend);
    b.SetStretchFilter(sfSpline);
    // Three changes for four setter calls: setting dmBlend a second time fires nothing.
    EXPECT_EQ(changes, 3);
    b.Clear(); // empty: nothing
    EXPECT_EQ(changes, 3);
    b.SetSize(2, 1);
    b.Clear();
    // Clear on a sized bitmap writes opaque black, 0xFF000000, to each pixel.
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xFF000000, 0xFF000000}));
}

TEST(Bitmap32, AssignBitmapAndNothing)
{
    TBitmap32 a, b;
    a.SetSize(2, 1);
    Fill(a, {0x00123456, 0x80ABCDEF});
    a.SetDrawMode(dmBlend);
    a.SetMasterAlpha(99);
    a.OuterColor = 5;
    a.SetStretchFilter(sfLinear);
    EventLog log(b);
    b.Assign(&a);
    // Only one change fires, after the resize, because Assign brackets its work in one update.
    EXPECT_EQ(log.text, "HRC"); // the resize's change waits for the final one
    EXPECT_EQ(Pixels(b), Pixels(a));
    EXPECT_EQ(b.DrawMode(), dmBlend);
    EXPECT_EQ(b.MasterAlpha(), 99u);
    EXPECT_EQ(b.OuterColor, 5u);
    EXPECT_EQ(b.StretchFilter(), sfLinear);

    log.text.clear();
    b.Assign(static_cast<const TPersistent *>(nullptr));
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(log.text, "HRC");
    TPersistent other;
    // The refused assignment still closes its update bracket, so the count returns to 0.
    EXPECT_THROW(b.Assign(&other), EConvertError);
    EXPECT_EQ(b.UpdateCount(), 0);
}

TEST(Bitmap32, AssignPlatformImages)
{
    QImage rgb(2, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, 0x112233);
    rgb.setPixel(1, 0, 0x445566);
    TBitmap32 b;
    b.Assign(rgb);
    // A 24-bit image gains alpha 0xFF on each pixel.
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xFF112233, 0xFF445566}));

    QImage argb(2, 1, QImage::Format_ARGB32);
    reinterpret_cast<uint32_t *>(argb.bits())[0] = 0x00ABCDEF; // colour under alpha 0 survives
    reinterpret_cast<uint32_t *>(argb.bits())[1] = 0x7F010203;
    b.Assign(argb);
    // Pixels of a 32-bit alpha image are copied as they are, not premultiplied.
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0x00ABCDEF, 0x7F010203}));

    QImage out;
    b.AssignTo(out);
    EXPECT_EQ(out.format(), QImage::Format_ARGB32);
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(out.constBits())[0], 0x00ABCDEFu);
    // AssignTo makes the platform image its own copy of the pixels rather than wrapping the
    // bitmap's memory.
    EXPECT_NE(out.constBits(), reinterpret_cast<const uchar *>(b.Bits()));
}

TEST(Bitmap32, DataStreamOfTwoByOne)
{
    TBitmap32 b;
    b.SetSize(2, 1);
    Fill(b, {0x11223344, 0xAABBCCDD});
    const QByteArray bytes = DataOf(b);
    const uint8_t expected[] = {2, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA};
    ASSERT_EQ(bytes.size(), 16);
    EXPECT_EQ(std::memcmp(bytes.constData(), expected, 16), 0);

    TBitmap32 c;
    EventLog log(c);
    QByteArray in = bytes;
    QBuffer buffer(&in);
    buffer.open(QIODevice::ReadOnly);
    c.ReadData(buffer);
    EXPECT_TRUE(c.Equal(&b));
    // Reading fires the sizing's handle, change and resize, then one more change once the pixels
    // are in.
    EXPECT_EQ(log.text, "HCRC");
    // The reader consumes exactly the 8 header bytes and 8 pixel bytes.
    EXPECT_EQ(buffer.pos(), 16);
}

TEST(Bitmap32, ReadDataRefusesBadStreams)
{
    // Builds an 8-byte width and height header followed by extraBytes of 0x5A filler.
    const auto header = [](int32_t w, int32_t h, int extraBytes) {
        QByteArray a(8 + extraBytes, '\x5A');
        PutLe32(reinterpret_cast<uint8_t *>(a.data()), uint32_t(w));
        PutLe32(reinterpret_cast<uint8_t *>(a.data()) + 4, uint32_t(h));
        return a;
    };
    const QByteArray cases[] = {
        QByteArray(5, '\0'),               // short header
        header(-1, 1, 4),                  // negative width
        header(1, -1, 4),                  // negative height
        header(0x7FFFFFFF, 0x7FFFFFFF, 4), // overflowing size
        header(0x10000, 0x8000, 4),        // more than a bitmap can hold
        header(2, 2, 15),                  // one byte short
    };
    // Each bitmap starts as 1 by 1 with a known pixel, so a refused stream is shown to leave both
    // size and pixels as they were.
    for (const QByteArray &bytes : cases) {
        TBitmap32 b;
        b.SetSize(1, 1);
        b.Bits()[0] = 0x01020304;
        QByteArray in = bytes;
        QBuffer buffer(&in);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_THROW(b.ReadData(buffer), EReadError) << bytes.toHex().toStdString();
        EXPECT_EQ(b.Width(), 1); // untouched
        EXPECT_EQ(b.Bits()[0], 0x01020304u);
    }
    // A zero dimension is a legal empty bitmap that reads no pixels.
    QByteArray in = header(0, 5, 0);
    QBuffer buffer(&in);
    buffer.open(QIODevice::ReadOnly);
    TBitmap32 b;
    // With width 0 no pixel bytes are read, and the height of 5 is kept as SetSize keeps it.
    b.ReadData(buffer);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap32, EqualAndDataStored)
{
    TBitmap32 e1, e2, one, other;
    one.SetSize(1, 1);
    other.SetSize(1, 1);
    // Two empty bitmaps compare equal; an empty and a sized one, or a bitmap and null, do not.
    EXPECT_TRUE(e1.Equal(&e2));
    EXPECT_FALSE(e1.Equal(&one));
    EXPECT_FALSE(one.Equal(nullptr));
    EXPECT_TRUE(one.Equal(&other));
    other.Bits()[0] = 1;
    EXPECT_FALSE(one.Equal(&other));

    TPersistent notABitmap;
    // DataStored is false for an empty bitmap and for one equal to the given bitmap; otherwise,
    // with null or a non-bitmap ancestor, it is true.
    EXPECT_FALSE(e1.DataStored(nullptr));
    EXPECT_TRUE(one.DataStored(nullptr));
    EXPECT_TRUE(one.DataStored(&notABitmap));
    EXPECT_TRUE(one.DataStored(&other));
    other.Bits()[0] = 0;
    EXPECT_FALSE(one.DataStored(&other));
}

TEST(Bitmap32, BitmapFilesKeepAlpha)
{
    TBitmap32 b;
    b.SetSize(3, 2);
    Fill(b, {0x00112233, 0x80445566, 0xFF778899, 0x01000000, 0xFEFFFFFF, 0x7F7F7F7F});
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    b.SaveToStream(out);
    // A 54-byte file header and 3 by 2 pixels at 4 bytes each; offset 28 holds the bit count, 32,
    // so alpha is stored.
    ASSERT_EQ(bytes.size(), 54 + 24);
    EXPECT_EQ(GetLe16(reinterpret_cast<const uint8_t *>(bytes.constData()) + 28), 32);

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TBitmap32 c;
    c.LoadFromStream(in);
    // The round trip keeps each alpha, including 0x00 and 0x01.
    EXPECT_TRUE(c.Equal(&b));

    // Qt's own reader for a 24-bit file: opaque result.
    QImage rgb(1, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, 0x123456);
    QByteArray bmp24;
    QBuffer w24(&bmp24);
    w24.open(QIODevice::WriteOnly);
    ASSERT_TRUE(rgb.save(&w24, "BMP"));
    QBuffer r24(&bmp24);
    r24.open(QIODevice::ReadOnly);
    c.LoadFromStream(r24);
    EXPECT_EQ(Pixels(c), std::vector<TColor32>{0xFF123456});

    QByteArray junk("not a bitmap");
    QBuffer rj(&junk);
    rj.open(QIODevice::ReadOnly);
    // Bytes that are not a bitmap file throw instead of leaving a half-read bitmap.
    EXPECT_THROW(c.LoadFromStream(rj), ERx32Error);
}

TEST(Bitmap32, ResetAlpha)
{
    TBitmap32 b;
    b.SetSize(5, 1);
    Fill(b, {0x00123456, 0x80000000, 0xFFFFFFFF, 0x00000001, 0x7F7F7F7F});
    int changes = 0;
    b.OnChange = [&](TThreadPersistent *) { ++changes; };
    b.ResetAlpha();
    // Only the alpha byte is forced to 0xFF, colour bytes are kept, and the whole pass fires one
    // change.
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xFF123456, 0xFF000000, 0xFFFFFFFF, 0xFF000001, 0xFF7F7F7F}));
    EXPECT_EQ(changes, 1);
}

TEST(Bitmap32, Roll)
{
    enum : TColor32 { a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, C = 9 };
    struct Case { int dx, dy; bool fill; std::vector<TColor32> result; int changes; };
    // On the 3 by 2 grid a..f, fill writes C where nothing moved in; without fill the buffer
    // shifts as one run, so {0,1} repeats the top row and {1,0} carries c into the start of the
    // second row.
    const Case cases[] = {
        {1, 0, true, {C, a, b, C, d, e}, 1},
        {-1, 0, true, {b, c, C, e, f, C}, 1},
        {0, 1, false, {a, b, c, a, b, c}, 1},
        {0, -1, true, {d, e, f, C, C, C}, 1},
        {1, 1, true, {C, C, C, C, a, b}, 1},
        {1, 0, false, {a, a, b, c, d, e}, 1}, // a row's end carries into the next row
        {3, 0, true, {C, C, C, C, C, C}, 1},
        {3, 0, false, {a, b, c, d, e, f}, 0},
        {0, 0, true, {a, b, c, d, e, f}, 0},
        {0, -2, true, {C, C, C, C, C, C}, 1},
    };
    for (const Case &k : cases) {
        TBitmap32 bmp;
        bmp.SetSize(3, 2);
        Fill(bmp, {a, b, c, d, e, f});
        int changes = 0;
        bmp.OnChange = [&](TThreadPersistent *) { ++changes; };
        // The no-fill shift by a whole row width and the zero shift both leave the pixels alone
        // and fire no change.
        bmp.Roll(k.dx, k.dy, k.fill, C);
        EXPECT_EQ(Pixels(bmp), k.result) << k.dx << "," << k.dy << "," << k.fill;
        EXPECT_EQ(changes, k.changes) << k.dx << "," << k.dy;
    }
}

TEST(Bitmap32, BlitsToAndFromSurfaces)
{
    TBitmap32 b;
    b.SetSize(2, 1);
    Fill(b, {0x00123456, 0x80FEDCBA});

    // A memory surface gets all four bytes, clipped to its size.
    QImage memory(2, 2, QImage::Format_ARGB32);
    memory.fill(0);
    Canvas mem(&memory);
    b.DrawTo(mem, 1, 1);
    // A memory surface takes all four bytes, alpha 0 included, at the offset (1,1); the part past
    // its edge is clipped.
    EXPECT_EQ(memory.pixel(1, 1), 0x00123456u);
    EXPECT_EQ(memory.pixel(0, 1), 0u);

    // A screen-like surface ignores alpha.
    QImage screen(2, 1, QImage::Format_RGB32);
    screen.fill(0);
    {
        Canvas scr(static_cast<QPaintDevice *>(&screen));
        b.DrawTo(scr, 0, 0);
    }
    // An RGB32 surface drops alpha, so both pixels read with 0xFF in front.
    EXPECT_EQ(screen.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(screen.pixel(1, 0), 0xFFFEDCBAu);

    // Stretching a platform image into the bitmap, nearest neighbour.
    TBitmap32 big;
    big.SetSize(4, 2);
    int changes = 0;
    big.OnChange = [&](TThreadPersistent *) { ++changes; };
    big.Draw(MakeRect(0, 0, 4, 2), MakeRect(0, 0, 2, 1), b.Image());
    // A 2 by 1 source stretched to 4 by 2 by nearest neighbour gives each source pixel a 2 by 2
    // block.
    EXPECT_EQ(Pixels(big), (std::vector<TColor32>{0x00123456, 0x00123456, 0x80FEDCBA, 0x80FEDCBA, 0x00123456,
                                                  0x00123456, 0x80FEDCBA, 0x80FEDCBA}));
    EXPECT_EQ(changes, 1);

    // A stretched copy to a screen-like surface: nearest pixels, alpha ignored.
    QImage wide(4, 1, QImage::Format_RGB32);
    wide.fill(0);
    {
        Canvas scr(static_cast<QPaintDevice *>(&wide));
        b.DrawTo(scr, MakeRect(0, 0, 4, 1), MakeRect(0, 0, 2, 1));
    }
    EXPECT_EQ(wide.pixel(1, 0), 0xFF123456u);
    EXPECT_EQ(wide.pixel(2, 0), 0xFFFEDCBAu);

    TBitmap32 empty;
    empty.DrawTo(mem, 0, 0); // nothing
    EXPECT_EQ(memory.pixel(1, 1), 0x00123456u);
}

// Painting through the handle never reallocates, even with heldCopy sharing the wrapper; pixel 5
// is (1,1) of the 4 by 4 grid, now 0x00123456 made opaque.
TEST(Bitmap32, PaintingNeverMovesThePixels)
{
    TBitmap32 b;
    b.SetSize(4, 4);
    const QImage heldCopy = b.Image(); // shares the wrapper
    const TColor32 *bits = b.Bits();
    Canvas *canvas = b.Handle();
    ASSERT_NE(canvas, nullptr);
    canvas->Painter().fillRect(0, 0, 4, 4, QColor(0x12, 0x34, 0x56));
    canvas->EndPaint();
    EXPECT_EQ(b.Bits(), bits);
    EXPECT_EQ(b.Image().constBits(), reinterpret_cast<const uchar *>(bits));
    EXPECT_EQ(b.Bits()[5], 0xFF123456u);
    TBitmap32 empty;
    // An empty bitmap has no surface to hand out.
    EXPECT_EQ(empty.Handle(), nullptr);
}

// A bitmap drawn onto its own surface writes its own pixels: the wrapper image stays on them.
TEST(Bitmap32, DrawingOntoItselfKeepsImageAndBitsTogether)
{
    // The 3 by 3 grid 1..9 is read in row order.
    const std::vector<TColor32> start{1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char *name;
        std::function<void(TBitmap32 &)> draw;
        std::vector<TColor32> want;
    };
    // Shifting right by one from its own handle gives 1 1 2 / 4 4 5 / 7 7 8, so the source is read
    // before it is overwritten; a left-to-right smear would give 1 1 1.
    const Case cases[] = {
        {"Draw, same size", [](TBitmap32 &b) { b.Draw(MakeRect(0, 0, 2, 2), MakeRect(1, 1, 3, 3), b.Image()); },
         {5, 6, 3, 8, 9, 6, 7, 8, 9}},
        {"Draw, stretched", [](TBitmap32 &b) { b.Draw(MakeRect(0, 0, 2, 2), MakeRect(2, 2, 3, 3), b.Image()); },
         {9, 9, 3, 9, 9, 6, 7, 8, 9}},
        {"DrawTo its own handle", [](TBitmap32 &b) { b.DrawTo(*b.Handle(), 1, 0); }, {1, 1, 2, 4, 4, 5, 7, 7, 8}},
        {"DrawTo its own handle, stretched",
         [](TBitmap32 &b) { b.DrawTo(*b.Handle(), MakeRect(0, 0, 3, 2), MakeRect(0, 2, 3, 3)); },
         {7, 8, 9, 7, 8, 9, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 b;
        b.SetSize(3, 3);
        std::copy(start.begin(), start.end(), b.Bits());
        const TColor32 *bits = b.Bits();
        c.draw(b);
        // Each case must leave the bits where they were and the image still wrapping them, so
        // later writes stay visible.
        EXPECT_EQ(b.Bits(), bits);
        EXPECT_EQ(Pixels(b), c.want);
        EXPECT_EQ(b.Image().constBits(), reinterpret_cast<const uchar *>(b.Bits()));
        // Later writes through the bits show in the image too.
        b.Bits()[0] = 0xFFABCDEF;
        EXPECT_EQ(b.Image().pixel(0, 0), 0xFFABCDEFu);
    }
}

TEST(Bitmap32, DrawBetweenBitmapsFiresOnDestination)
{
    TBitmap32 src, dst, empty;
    src.SetSize(1, 1);
    src.Bits()[0] = 0xFF010203;
    dst.SetSize(2, 2);
    int changes = 0;
    dst.OnChange = [&](TThreadPersistent *) { ++changes; };
    // An empty source, an empty destination and a null source each do nothing and fire no change
    // on dst.
    empty.DrawTo(&dst);
    src.DrawTo(&empty);
    dst.Draw(0, 0, nullptr);
    EXPECT_EQ(changes, 0);
    dst.Draw(1, 1, &src);
    // Index 3 is (1,1) in a 2 pixel wide bitmap.
    EXPECT_EQ(dst.Bits()[3], 0xFF010203u);
    dst.Draw(MakeRect(0, 0, 2, 1), MakeRect(0, 0, 1, 1), &src);
    // The 1 by 1 source stretched over the 2 by 1 top row fills both, keeping the pixel drawn at
    // (1,1) before; the two draws fire two changes.
    EXPECT_EQ(Pixels(dst), (std::vector<TColor32>{0xFF010203, 0xFF010203, 0, 0xFF010203}));
    EXPECT_EQ(changes, 2);
}
