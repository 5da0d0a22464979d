/*
 * Holds 32-bit pixels in 64-byte-aligned heap memory that a QImage and a Canvas wrap without
 * copying, and moves them to and from streams, bitmap files, QImages, the clipboard and other
 * bitmaps. TThreadPersistent batches notifications: Changed fires OnChange only when no
 * BeginUpdate is outstanding, and UpdateScope pairs BeginUpdate with EndUpdate and one final
 * Changed around each assignment. Resizing goes through SetSize, which frees the old section,
 * allocates and wraps the new one, then fires HandleChanged, Changed and Resized in that order.
 * Assignment uses double dispatch: Assign asks the source's AssignTo, whose base version throws
 * EConvertError.
 */
#include "graphics/rx32.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QIODevice>
#include <QImageReader>

#include "graphics/rx32_transforms.h"
#include "platform/endian.h"

namespace strandel {

// ---- TPersistent -------------------------------------------------------------------------

void TPersistent::Assign(const TPersistent *source)
{
    // A null source is reported as "nil" through AssignError; otherwise the source decides,
    // through its AssignTo, whether it can copy itself into this object.
    if (source)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

// Default refusal: the message names this object as the source and dest as the target, so the
// error reads from the source's point of view.
void TPersistent::AssignTo(TPersistent *dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent *source) const
{
    throw EConvertError(std::string("Cannot assign a ") + (source ? source->ClassName() : "nil") + " to a " +
                        ClassName());
}

// ---- TThreadPersistent -------------------------------------------------------------------

namespace {
// One process-wide mutex guards every object's lock counter, kept apart from m_lock so LockCount
// can be read while another thread holds or waits on m_lock.
std::mutex &LockCountGuard()
{
    static std::mutex guard;
    return guard;
}
} // namespace

void TThreadPersistent::EndUpdate()
{
    // A call without a matching BeginUpdate throws instead of letting the count go negative.
    if (m_updateCount < 1)
        throw EAssertionFailed("Unpaired TThreadPersistent.EndUpdate");
    --m_updateCount;
}

void TThreadPersistent::Changed()
{
    // While any update is open the change is dropped, not queued; whoever closes the update must
    // call Changed, as UpdateScope does.
    if (m_updateCount == 0 && OnChange)
        OnChange(this);
}

void TThreadPersistent::Lock()
{
    {
        std::lock_guard g(LockCountGuard());
        // The count rises before blocking on m_lock, so LockCount includes threads still waiting,
        // not only the holder.
        ++m_lockCount;
    }
    m_lock.lock();
}

void TThreadPersistent::Unlock()
{
    // Undoes Lock in reverse order: the mutex first, then the counter under its guard.
    m_lock.unlock();
    std::lock_guard g(LockCountGuard());
    --m_lockCount;
}

int32_t TThreadPersistent::LockCount() const
{
    std::lock_guard g(LockCountGuard());
    return m_lockCount;
}

// ---- TCustomMap --------------------------------------------------------------------------

void TCustomMap::Resized()
{
    // Fires whatever the update count is, unlike Changed.
    if (OnResize)
        OnResize(this);
}

bool TCustomMap::SetSize(int32_t newWidth, int32_t newHeight)
{
    // Only stores the size and reports whether it differs; notification is left to callers or
    // overrides.
    const bool changed = newWidth != m_width || newHeight != m_height;
    m_width = newWidth;
    m_height = newHeight;
    return changed;
}

bool TCustomMap::SetSizeFrom(const TPersistent *source)
{
    // Null means 0 by 0; any map copies its dimensions; other classes throw.
    if (!source)
        return SetSize(0, 0);
    if (auto map = dynamic_cast<const TCustomMap *>(source))
        return SetSize(map->Width(), map->Height());
    throw ERx32Error(std::string("Can't set size from '") + source->ClassName() + "'");
}

// ---- TBitmap32: storage ------------------------------------------------------------------

namespace {
// QImage addresses at most 2^31 - 1 bytes; larger pictures cannot be wrapped.
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;
} // namespace

// Pairs with std::aligned_alloc in SetSize, whose memory must be released with std::free.
void TBitmap32::FreeDeleter::operator()(TColor32 *p) const { std::free(p); }

TBitmap32::TBitmap32()
{
    // Font changes are routed to FontChanged for as long as the bitmap lives.
    m_fontObject.OnChange = [this] { FontChanged(); };
}

TBitmap32::~TBitmap32()
{
    // The update is opened and never closed, so the release in SetSize fires no OnChange into
    // owners while the object dies; the font callback is cleared so the font cannot call back
    // either.
    BeginUpdate();
    Lock();
    m_fontObject.OnChange = nullptr;
    SetSize(0, 0);
    Unlock();
}

bool TBitmap32::Empty() const { return !m_bits || Width() == 0 || Height() == 0; }

// Order matters: the canvas ends painting before its QImage is dropped, and the QImage drops its
// view before the memory underneath is freed.
void TBitmap32::FreeSection()
{
    FontChanged();
    if (m_canvas)
        m_canvas->EndPaint();
    m_canvas.reset();
    m_image = QImage();
    m_memory.reset();
    m_bits = nullptr;
    StoreSize(0, 0);
}

bool TBitmap32::SetSize(int32_t newWidth, int32_t newHeight)
{
    // Negative sizes clamp to zero, so SetSize(-5, 10) yields an empty bitmap and still reports a
    // change if the old one was not empty.
    if (newWidth < 0)
        newWidth = 0;
    if (newHeight < 0)
        newHeight = 0;
    // An unchanged size keeps the pixels and fires nothing.
    if (newWidth == Width() && newHeight == Height())
        return false;
    FreeSection();
    // A zero width or height leaves no memory at all, so m_bits is null and Empty() is true.
    if (newWidth != 0 && newHeight != 0) {
        // Done in 64 bits so 65536 by 65536 cannot wrap before the kMaxBytes test. Example: 3 by 1
        // is 12 bytes, allocated as one 64-byte block.
        const uint64_t bytes = uint64_t(newWidth) * uint64_t(newHeight) * 4;
        // Whole 64-byte blocks so that aligned_alloc accepts the size; zeroed: transparent black.
        void *p = bytes <= kMaxBytes ? std::aligned_alloc(64, size_t((bytes + 63) & ~uint64_t(63))) : nullptr;
        if (!p)
            throw ERx32Error("Can't allocate the DIB handle");
        std::memset(p, 0, size_t(bytes));
        m_memory.reset(static_cast<TColor32 *>(p));
        m_bits = m_memory.get();
        // A view on m_bits with a stride of exactly width*4 bytes; QImage neither owns nor frees
        // this buffer.
        m_image = QImage(reinterpret_cast<uchar *>(m_bits), newWidth, newHeight, newWidth * 4, QImage::Format_ARGB32);
        m_canvas = std::make_unique<Canvas>(&m_image);
    }
    // Notifications come only once the new section is in place, so handlers can read the pixels.
    StoreSize(newWidth, newHeight);
    HandleChanged();
    Changed();
    Resized();
    return true;
}

Canvas *TBitmap32::Handle()
{
    // Null for an empty bitmap, so callers must check before painting.
    if (Empty())
        return nullptr;
    // Someone holds a copy of the view: rewrap, so that painting never detaches (moves) it.
    if (!m_canvas->IsPainting() && !m_image.isDetached())
        m_image = QImage(reinterpret_cast<uchar *>(m_bits), Width(), Height(), Width() * 4, QImage::Format_ARGB32);
    return m_canvas.get();
}

bool TBitmap32::ExchangeBits(TBitmap32 &other)
{
    // Only equally sized bitmaps swap; a mismatch returns false and changes nothing, while a self
    // swap or an empty pair succeeds with nothing to do.
    if (other.Width() != Width() || other.Height() != Height())
        return false;
    if (&other == this || Empty())
        return true;
    // The painters end first: they hold the memory they paint.
    for (TBitmap32 *b : {this, &other}) {
        b->FontChanged();
        b->m_canvas->EndPaint();
    }
    // Only memory and pointers swap; each bitmap keeps its own canvas bound to its own m_image,
    // which is why the images are rewrapped below.
    std::swap(m_memory, other.m_memory);
    std::swap(m_bits, other.m_bits);
    for (TBitmap32 *b : {this, &other}) {
        b->m_image = QImage(reinterpret_cast<uchar *>(b->m_bits), Width(), Height(), Width() * 4, QImage::Format_ARGB32);
        b->HandleChanged();
        b->Changed();
    }
    return true;
}

void TBitmap32::Clear(TColor32 fillColor)
{
    if (Empty())
        return;
    // The count is in pixels; Changed fires once for the whole fill.
    FillLongword(m_bits, Width() * Height(), fillColor);
    Changed();
}

void TBitmap32::HandleChanged()
{
    if (OnHandleChanged)
        OnHandleChanged(this);
}

void TBitmap32::SetDrawMode(TDrawMode value)
{
    // Setters fire Changed only on a real change, so repeating a value costs no notification.
    if (value != m_drawMode) {
        m_drawMode = value;
        Changed();
    }
}

void TBitmap32::SetMasterAlpha(uint32_t value)
{
    // Larger values would index past the blend routines' weight range.
    if (value > 255)
        value = 255;
    if (value != m_masterAlpha) {
        m_masterAlpha = value;
        Changed();
    }
}

void TBitmap32::SetStretchFilter(TStretchFilter value)
{
    if (value != m_stretchFilter) {
        m_stretchFilter = value;
        Changed();
    }
}

// ---- TBitmap32: assignment ---------------------------------------------------------------

namespace {
struct UpdateScope
{
    TThreadPersistent &target;
    // Holds a reference, so the target must outlive the scope.
    explicit UpdateScope(TThreadPersistent &t) : target(t) { target.BeginUpdate(); }
    ~UpdateScope() noexcept(false)
    {
        // EndUpdate comes first so the count is back at its outer level when Changed checks it;
        // inside an outer update the notification is dropped.
        target.EndUpdate();
        if (std::uncaught_exceptions() == 0) {
            target.Changed();
            return;
        }
        try { // already unwinding: a second exception would end the program
            target.Changed();
        } catch (...) {
        }
    }
};
} // namespace

void TBitmap32::Assign(const TPersistent *source)
{
    // The scope folds the Changed calls made by SetSize and the copies below into at most one
    // OnChange at the end, even on an early return or a throw.
    UpdateScope scope(*this);
    if (!source) {
        SetSize(0, 0);
        return;
    }
    if (auto src = dynamic_cast<const TBitmap32 *>(source)) {
        if (src == this)
            return;
        SetSize(src->Width(), src->Height());
        if (!Empty())
            std::memcpy(m_bits, src->m_bits, size_t(Width()) * size_t(Height()) * 4);
        // Settings go straight into the fields, bypassing the setters and their Changed calls; the
        // scope notifies once instead.
        m_drawMode = src->m_drawMode;
        m_masterAlpha = src->m_masterAlpha;
        OuterColor = src->OuterColor;
        m_stretchFilter = src->m_stretchFilter;
        return;
    }
    // Any other class goes through the source's AssignTo, which throws unless that class overrides
    // it.
    TPersistent::Assign(source);
}

void TBitmap32::Assign(const QImage &image)
{
    UpdateScope scope(*this);
    SetSize(image.width(), image.height());
    if (Empty())
        return;
    // Only 32-bit images keep their alpha; an 8-bit indexed image, for example, converts to RGB32
    // and is then made opaque by ResetAlpha.
    const bool keepAlpha = image.depth() == 32;
    const QImage src =
        image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
            ? image
            : image.convertToFormat(keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Copied row by row through constScanLine, so the source's own stride is respected rather than
    // assumed.
    for (int y = 0; y < Height(); ++y)
        std::memcpy(PixelPtr(0, y), src.constScanLine(y), size_t(Width()) * 4);
    if (!keepAlpha)
        ResetAlpha();
}

void TBitmap32::AssignTo(QImage &dest) const
{
    // copy() gives the caller its own pixels; a shallow QImage would still point into m_bits,
    // which a later resize frees.
    dest = Empty() ? QImage() : m_image.copy();
}

void TBitmap32::AssignTo(TPersistent *dest) const { TPersistent::AssignTo(dest); }

void TBitmap32::AssignFromClipboard()
{
    // Without a QGuiApplication the bitmap is resized to empty.
    Assign(qGuiApp ? QGuiApplication::clipboard()->image() : QImage());
}

void TBitmap32::AssignToClipboard() const
{
    if (qGuiApp) {
        QImage image;
        AssignTo(image);
        QGuiApplication::clipboard()->setImage(image);
    }
}

bool TBitmap32::Equal(const TBitmap32 *b) const
{
    if (!b)
        return false;
    // Two empty bitmaps are equal whatever their stored sizes, e.g. 0 by 10 and 10 by 0; an empty
    // and a non-empty one are not.
    if (Empty() || b->Empty())
        return Empty() && b->Empty();
    // Bitmaps of different classes never compare equal, even with identical pixels.
    if (std::strcmp(ClassName(), b->ClassName()) != 0)
        return false;
    // Same bytes as comparing the two saved bitmap files.
    return Width() == b->Width() && Height() == b->Height() &&
           std::memcmp(m_bits, b->m_bits, size_t(Width()) * size_t(Height()) * 4) == 0;
}

// ---- TBitmap32: "Data" ---------------------------------------------------------------------

namespace {
// QIODevice::read may return fewer bytes than asked, so this loops; a zero or negative return, at
// end of data or on error, throws EReadError.
void ReadExactly(QIODevice &stream, void *dst, uint64_t bytes)
{
    auto *p = static_cast<char *>(dst);
    while (bytes > 0) {
        const qint64 n = stream.read(p, qint64(bytes));
        if (n <= 0)
            throw EReadError();
        p += n;
        bytes -= uint64_t(n);
    }
}

// Stored pixels are little-endian words, which is already the memory layout on little-endian
// hosts, so only big-endian builds convert.
void SwapPixelsFromLe(TColor32 *p, uint64_t count)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (uint64_t i = 0; i < count; ++i)
            p[i] = GetLe32(reinterpret_cast<const uint8_t *>(p + i));
    } else {
        (void)p;
        (void)count;
    }
}
} // namespace

void TBitmap32::ReadData(QIODevice &stream)
{
    // Layout: width then height as 32-bit little-endian words, then width*height pixels; a 100 by
    // 50 bitmap takes 8 + 20000 bytes.
    uint8_t header[8];
    ReadExactly(stream, header, 8);
    const int32_t w = int32_t(GetLe32(header));
    const int32_t h = int32_t(GetLe32(header + 4));
    // Hostile sizes are refused before anything is allocated or changed.
    if (w < 0 || h < 0)
        throw EReadError();
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    if (bytes > kMaxBytes)
        throw EReadError();
    // On random-access devices a short stream is refused before SetSize, leaving the old bitmap
    // untouched; a sequential stream can only fail inside ReadExactly, after the resize.
    if (!stream.isSequential() && uint64_t(stream.size() - stream.pos()) < bytes)
        throw EReadError();
    SetSize(w, h);
    // A zero dimension leaves m_bits null, so no pixels follow the header.
    if (m_bits) {
        ReadExactly(stream, m_bits, bytes);
        SwapPixelsFromLe(m_bits, bytes / 4);
    }
    // SetSize already notified before the pixels arrived; this call reports the loaded content.
    Changed();
}

void TBitmap32::WriteData(QIODevice &stream) const
{
    uint8_t header[8];
    // The header is written even for an empty bitmap, matching what ReadData expects to find.
    PutLe32(header, uint32_t(Width()));
    PutLe32(header + 4, uint32_t(Height()));
    stream.write(reinterpret_cast<const char *>(header), 8);
    if (Empty())
        return;
    // One write of the whole buffer on little-endian hosts; elsewhere each pixel is converted and
    // written separately.
    if constexpr (std::endian::native == std::endian::little) {
        stream.write(reinterpret_cast<const char *>(m_bits), qint64(Width()) * Height() * 4);
    } else {
        for (int64_t i = 0, n = int64_t(Width()) * Height(); i < n; ++i) {
            uint8_t px[4];
            PutLe32(px, m_bits[i]);
            stream.write(reinterpret_cast<const char *>(px), 4);
        }
    }
}

bool TBitmap32::DataStored(const TPersistent *ancestor) const
{
    // With an ancestor, data is stored when the ancestor is not a bitmap or the pixels differ;
    // without one, only a non-empty bitmap is stored.
    if (ancestor) {
        auto a = dynamic_cast<const TBitmap32 *>(ancestor);
        return !a || !Equal(a);
    }
    return !Empty();
}

// ---- TBitmap32: bitmap files -------------------------------------------------------------

namespace {
constexpr int kFileHeader = 14, kInfoHeader = 40;

// The uncompressed 32-bit form keeps its alpha bytes; Qt's reader would drop them.
bool Parse32BitBmp(const QByteArray &data, QImage &out)
{
    // Fields read below sit at these bitmap-file offsets: 10 pixel-data offset, 14 info-header
    // size, 18 width, 22 height, 28 bits per pixel, 30 compression; 54 bytes are the minimum.
    if (data.size() < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M')
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    const uint32_t offset = GetLe32(p + 10);
    const uint32_t infoSize = GetLe32(p + 14);
    const int32_t w = int32_t(GetLe32(p + 18));
    const int32_t hRaw = int32_t(GetLe32(p + 22));
    // Anything but uncompressed 32-bit data with positive width returns false so the caller can
    // fall back to Qt's reader; INT32_MIN is refused because negating it would overflow.
    if (infoSize < 40 || GetLe16(p + 28) != 32 || GetLe32(p + 30) != 0 || w <= 0 || hRaw == 0 ||
        hRaw == INT32_MIN)
        return false;
    // A negative height marks rows stored top to bottom, a positive one bottom to top.
    const int32_t h = hRaw < 0 ? -hRaw : hRaw;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    // Bytes after the offset are compared by subtraction, so offset plus size cannot wrap.
    if (bytes > kMaxBytes || offset > uint64_t(data.size()) || uint64_t(data.size()) - offset < bytes)
        return false;
    out = QImage(w, h, QImage::Format_ARGB32);
    if (out.isNull())
        return false;
    for (int32_t y = 0; y < h; ++y) {
        // 32-bit rows need no padding, so each is w*4 bytes; with h = 3 stored bottom-up, output
        // row 0 reads stored row 2.
        const uint8_t *row = p + offset + uint64_t(hRaw < 0 ? y : h - 1 - y) * uint64_t(w) * 4;
        auto *dst = reinterpret_cast<uint32_t *>(out.scanLine(y));
        for (int32_t x = 0; x < w; ++x)
            dst[x] = GetLe32(row + size_t(x) * 4);
    }
    return true;
}
} // namespace

void TBitmap32::LoadFromStream(QIODevice &stream)
{
    const QByteArray data = stream.readAll();
    QImage image;
    // The own parser runs first to keep alpha; only if it declines does Qt decode the data as BMP,
    // and failure of both throws.
    if (!Parse32BitBmp(data, image) && !image.loadFromData(data, "BMP"))
        throw ERx32Error("Bitmap image is not valid");
    Assign(image);
    // Assign's scope has already fired Changed; this notifies once more.
    Changed();
}

void TBitmap32::SaveToStream(QIODevice &stream) const
{
    // Pixel data size in bytes, also added into the total file size.
    const uint32_t imageBytes = uint32_t(uint64_t(Width()) * Height() * 4);
    // Zero-initialised, so compression and the unused fields stay zero.
    uint8_t h[kFileHeader + kInfoHeader] = {};
    h[0] = 'B';
    h[1] = 'M';
    PutLe32(h + 2, kFileHeader + kInfoHeader + imageBytes);
    PutLe32(h + 10, kFileHeader + kInfoHeader);
    PutLe32(h + 14, kInfoHeader);
    PutLe32(h + 18, uint32_t(Width()));
    // A positive height declares bottom-up rows, which is why the loop below starts at the last
    // row.
    PutLe32(h + 22, uint32_t(Height()));
    PutLe16(h + 26, 1);
    PutLe16(h + 28, 32);
    PutLe32(h + 34, imageBytes);
    // The 54-byte header goes out even for an empty bitmap; Parse32BitBmp rejects its zero width
    // when read back.
    stream.write(reinterpret_cast<const char *>(h), sizeof h);
    if (Empty())
        return;
    std::vector<uint8_t> row(size_t(Width()) * 4);
    for (int32_t y = Height() - 1; y >= 0; --y) {
        const TColor32 *src = PixelPtr(0, y);
        for (int32_t x = 0; x < Width(); ++x)
            PutLe32(row.data() + size_t(x) * 4, src[x]);
        stream.write(reinterpret_cast<const char *>(row.data()), qint64(row.size()));
    }
}

bool TBitmap32::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    QImage image;
    // Unlike LoadFromStream, Qt may detect any format it reads here, and failure returns false
    // instead of throwing.
    if (!Parse32BitBmp(data, image) && !image.loadFromData(data))
        return false;
    Assign(image);
    return true;
}

bool TBitmap32::SaveToFile(const QString &fileName) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    SaveToStream(file);
    // Reports write errors the file recorded; an open failure has already returned false.
    return file.error() == QFileDevice::NoError;
}

// ---- TBitmap32: drawing between bitmaps and surfaces ---------------------------------------

void TBitmap32::DrawTo(TBitmap32 *dst) { DrawTo(dst, 0, 0); }

void TBitmap32::DrawTo(TBitmap32 *dst, int32_t dstX, int32_t dstY)
{
    // An empty source or target, or a null target, draws nothing.
    if (Empty() || !dst || dst->Empty())
        return;
    // The whole source lands at dstX, dstY, combined per m_drawMode and OnPixelCombine; only dst
    // is notified.
    BlockTransfer(dst, dstX, dstY, this, MakeRect(0, 0, Width(), Height()), m_drawMode, OnPixelCombine);
    dst->Changed();
}

void TBitmap32::DrawTo(TBitmap32 *dst, const TRect &dstRect)
{
    DrawTo(dst, dstRect, MakeRect(0, 0, Width(), Height()));
}

void TBitmap32::DrawTo(TBitmap32 *dst, const TRect &dstRect, const TRect &srcRect)
{
    if (Empty() || !dst || dst->Empty())
        return;
    // Scales srcRect into dstRect with this bitmap's stretch filter and draw mode.
    StretchTransfer(dst, dstRect, this, srcRect, m_stretchFilter, m_drawMode, OnPixelCombine);
    dst->Changed();
}

void TBitmap32::DrawTo(Canvas &hDst, int32_t dstX, int32_t dstY)
{
    if (Empty())
        return;
    // Copies m_image straight to the canvas; draw mode, master alpha and the combine callback are
    // not passed here.
    hDst.BitBlt(dstX, dstY, Width(), Height(), m_image, 0, 0);
}

void TBitmap32::DrawTo(Canvas &hDst, const TRect &dstRect, const TRect &srcRect)
{
    if (Empty())
        return;
    // Each TRect is converted to a QRect from its left, top, width and height.
    hDst.StretchBlt(QRect(dstRect.Left, dstRect.Top, dstRect.Width(), dstRect.Height()), m_image,
                    QRect(srcRect.Left, srcRect.Top, srcRect.Width(), srcRect.Height()));
}

void TBitmap32::Draw(int32_t x, int32_t y, TBitmap32 *src)
{
    // A null source is ignored; drawing is delegated so the source's own mode and filter apply.
    if (src)
        src->DrawTo(this, x, y);
}

void TBitmap32::Draw(const TRect &dstRect, const TRect &srcRect, TBitmap32 *src)
{
    if (src)
        src->DrawTo(this, dstRect, srcRect);
}

void TBitmap32::Draw(const TRect &dstRect, const TRect &srcRect, const QImage &hSrc)
{
    if (Empty())
        return;
    // Goes through Handle() so a shared view is rewrapped before painting; this bitmap's Changed
    // fires afterwards.
    Handle()->StretchBlt(QRect(dstRect.Left, dstRect.Top, dstRect.Width(), dstRect.Height()), hSrc,
                         QRect(srcRect.Left, srcRect.Top, srcRect.Width(), srcRect.Height()));
    Changed();
}

void TBitmap32::ResetAlpha()
{
    if (!Empty()) {
        const int64_t n = int64_t(Width()) * Height();
        // Sets every alpha byte to 255 and keeps the colour; Changed fires even when the bitmap is
        // empty.
        for (int64_t i = 0; i < n; ++i)
            m_bits[i] |= 0xFF000000u;
    }
    Changed();
}

void TBitmap32::Roll(int32_t dx, int32_t dy, bool fillBack, TColor32 fillColor)
{
    if (Empty() || (dx == 0 && dy == 0))
        return;
    const int64_t w = Width(), h = Height();
    // A shift of the full width or height or more leaves nothing of the picture; with fillBack the
    // bitmap is cleared, otherwise it stays as it was.
    if ((dx < 0 ? -int64_t(dx) : dx) >= w || (dy < 0 ? -int64_t(dy) : dy) >= h) {
        if (fillBack)
            Clear(fillColor);
        return;
    }
    // Rows are contiguous, so a 2-D shift becomes one linear move; with w = 4, h = 3, dx = 1, dy =
    // 1 the shift is 5, moving 7 pixels from index 0 to 5, and a pixel leaving a row's right end
    // lands in column 0 of the next.
    const int64_t shift = dx + dy * w;
    const int64_t total = w * h;
    if (shift > 0)
        std::memmove(m_bits + shift, m_bits, size_t(total - shift) * 4);
    else if (shift < 0)
        std::memmove(m_bits, m_bits - shift, size_t(total + shift) * 4);
    // The fill covers the vacated top or bottom rows, then the vacated column strip of the rows
    // between; in the example, row 0 and column 0 of rows 1 and 2. Without fillBack those cells
    // keep the moved data.
    if (fillBack) {
        int64_t rowFrom = 0, rowTo = h; // rows the picture still covers
        if (dy > 0) {
            FillLongword(m_bits, int32_t(dy * w), fillColor);
            rowFrom = dy;
        } else if (dy < 0) {
            FillLongword(m_bits + (h + dy) * w, int32_t(-dy * w), fillColor);
            rowTo = h + dy;
        }
        if (dx != 0) {
            const int64_t col = dx > 0 ? 0 : w + dx;
            const int32_t n = dx > 0 ? dx : -dx;
            for (int64_t y = rowFrom; y < rowTo; ++y)
                FillLongword(m_bits + y * w + col, n, fillColor);
        }
    }
    Changed();
}

} // namespace strandel
