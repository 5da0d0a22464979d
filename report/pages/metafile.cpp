/*
 * Records drawing calls into a compact little-endian byte format and plays them back onto any
 * TPgxPageCanvas. TPgxMetafileCanvas appends each call as a record (a head with type, reserved
 * zero and total length, then the payload) to a metafile's buffer, clamping coordinates and sizes
 * to the ranges the loader checks. Load validates the header and walks every record without a
 * canvas before it accepts the bytes; Play walks them again with a canvas. TPgxPainterCanvas turns
 * the played calls into QPainter calls, and Replay scales a whole page into a target rectangle.
 * Nested metafiles are stored whole inside a record, with their depth bounded by MaxNesting.
 */
#include "report/pages/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include "platform/endian.h"

namespace strandel {

namespace {

// Record type codes, consecutive from 1; they are the first two bytes of each record head, and
// Walk fails on any other value.
enum RecordType : uint16_t {
    RecPen = 1, RecBrush, RecFont, RecRectangle, RecFillRect, RecEllipse, RecRoundRect, RecLine,
    RecText, RecClipRect, RecResetClip, RecImage, RecMetafile,
};

// First four bytes of every saved metafile, nested ones included; ReadHeader compares them before
// reading any other field.
constexpr uint8_t Magic[4] = {'S', 'P', 'M', 'F'};
// ReadHeader accepts only this exact version together with HeaderSize, so changing either makes
// pages saved before unreadable.
constexpr uint16_t Version = 1;
// Record head: type (16 bits), a reserved 16-bit zero, then the record's total length (32 bits)
// counting the head itself.
constexpr size_t RecordHead = 8;
// Coordinates are kept well inside 32 bits so that widths and scaling never overflow.
constexpr int32_t CoordLimit = 1 << 24;
// Bound on page width, page height and font height, shared by the constructor, the writer and the
// reader.
constexpr int32_t SizeLimit = 1 << 20;
// Image limits: each side up to 32768 and at most 1 << 26 pixels, so pixel data stays at most 1 <<
// 28 bytes (4 bytes a pixel).
constexpr uint32_t MaxImageSide = 32768;
constexpr uint64_t MaxImagePixels = uint64_t(1) << 26;
// Font family length in UTF-16 units: the writer truncates to it and the reader fails on more.
constexpr uint32_t MaxFamily = 256;

// The writer clamps through this so every stored coordinate passes Reader::Coord; for example
// 20,000,000 is stored as 16,777,216.
int32_t ClampCoord(int32_t v) { return std::clamp(v, -CoordLimit, CoordLimit); }

// Bounds-checked reader over one record or header; any short read sets failed.
struct Reader {
    const uint8_t *p;
    const uint8_t *end;
    bool failed = false;

    // Failure is sticky: after one short read every later read returns 0 without advancing, so a
    // case can read all its fields and test failed once.
    bool Need(size_t n)
    {
        if (failed || size_t(end - p) < n) {
            failed = true;
            return false;
        }
        return true;
    }
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return *p++;
    }
    uint16_t U16()
    {
        if (!Need(2))
            return 0;
        uint16_t v = GetLe16(p);
        p += 2;
        return v;
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        uint32_t v = GetLe32(p);
        p += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    // An out-of-range value is still returned, but failed is set, so the record is rejected after
    // its case ends.
    int32_t Coord()
    {
        int32_t v = I32();
        if (v < -CoordLimit || v > CoordLimit)
            failed = true;
        return v;
    }
    PgxRect Rect()
    {
        PgxRect r;
        r.left = Coord();
        r.top = Coord();
        r.right = Coord();
        r.bottom = Coord();
        return r;
    }
    // Reads a 32-bit unit count and that many 16-bit units; the count is checked against maxUnits
    // and the remaining bytes before anything is allocated.
    QString String16(uint32_t maxUnits)
    {
        uint32_t n = U32();
        if (n > maxUnits || !Need(size_t(n) * 2)) {
            failed = true;
            return {};
        }
        QString s(qsizetype(n), Qt::Uninitialized);
        for (uint32_t i = 0; i < n; ++i)
            s[qsizetype(i)] = QChar(GetLe16(p + 2 * i));
        p += size_t(n) * 2;
        return s;
    }
    // Bytes left in the record; image and nested-metafile records require their payload to use
    // exactly this much.
    size_t Left() const { return size_t(end - p); }
};

// Header fields in saved order, after the magic, version and header size.
struct Header {
    uint32_t total;
    int32_t width, height, dpiX, dpiY;
    uint32_t count;
};

// Checks only the header bytes; whether total fits in the buffer is left to the caller (Load
// requires total <= size, a nested record requires total == Left()).
bool ReadHeader(const uint8_t *data, size_t size, Header &h, QString *error)
{
    auto fail = [&](const char *why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    if (size < TPgxMetafile::HeaderSize)
        return fail("the page is shorter than its header");
    if (!std::equal(Magic, Magic + 4, data))
        return fail("the page is not a page metafile");
    // The reader spans just the header, starting after the four magic bytes.
    Reader r{data + 4, data + TPgxMetafile::HeaderSize};
    uint16_t version = r.U16();
    uint16_t headerSize = r.U16();
    h.total = r.U32();
    h.width = r.I32();
    h.height = r.I32();
    h.dpiX = r.I32();
    h.dpiY = r.I32();
    h.count = r.U32();
    if (version != Version || headerSize != TPgxMetafile::HeaderSize)
        return fail("the page metafile has an unknown version");
    // total must hold at least the header and stay within the signed 32-bit range.
    if (h.total < TPgxMetafile::HeaderSize || h.total > 0x7fffffffu)
        return fail("the page metafile has a bad length");
    if (h.width < 0 || h.width > SizeLimit || h.height < 0 || h.height > SizeLimit || h.dpiX < 1
        || h.dpiX > 100000 || h.dpiY < 1 || h.dpiY > 100000)
        return fail("the page metafile has a bad size or resolution");
    // Every record takes at least its head.
    if (h.count > (h.total - TPgxMetafile::HeaderSize) / RecordHead)
        return fail("the page metafile has a bad record count");
    return true;
}

// Payload after the rect: width, height, then exactly w * h * 4 bytes of pixels ending the record;
// a 3 x 2 image needs exactly 24 bytes left. All checks come before the image is allocated.
QImage ReadImage(Reader &r)
{
    uint32_t w = r.U32(), h = r.U32();
    if (r.failed || w < 1 || h < 1 || w > MaxImageSide || h > MaxImageSide || uint64_t(w) * h > MaxImagePixels
        || r.Left() != size_t(w) * h * 4) {
        r.failed = true;
        return {};
    }
    // A null image (allocation failed) is treated as a bad record.
    QImage img(int(w), int(h), QImage::Format_ARGB32);
    if (img.isNull()) {
        r.failed = true;
        return {};
    }
    for (uint32_t y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(int(y)));
        for (uint32_t x = 0; x < w; ++x)
            line[x] = GetLe32(r.p + 4 * x);
        r.p += size_t(w) * 4;
    }
    return img;
}

// Walks the records; with a canvas it plays them. Returns false at the first bad record.
bool Walk(const uint8_t *p, size_t size, uint32_t count, TPgxPageCanvas *canvas, int depth, QString *error,
          int *deepest = nullptr)
{
    // deepest records the greatest nesting reached; Load keeps it as m_depth so DrawMetafile can
    // refuse an embedding that a loader would reject.
    if (deepest)
        *deepest = std::max(*deepest, depth);
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const uint8_t *end = p + size;
    uint32_t seen = 0;
    // Each step adds a len already checked against the bytes left, so p lands exactly on end when
    // the records are well formed.
    while (p < end) {
        if (size_t(end - p) < RecordHead)
            return fail(QStringLiteral("the page metafile ends inside a record"));
        uint16_t type = GetLe16(p);
        uint16_t reserved = GetLe16(p + 2);
        uint32_t len = GetLe32(p + 4);
        // The length must cover at least the head and never run past the buffer, so p += len stays
        // inside.
        if (reserved != 0 || len < RecordHead || len > size_t(end - p))
            return fail(QStringLiteral("the page metafile has a bad record length"));
        // Each record gets its own bounded reader, so a payload read can never spill into the next
        // record.
        Reader r{p + RecordHead, p + len};
        switch (type) {
        case RecPen: {
            PgxPen pen;
            pen.color = r.U32();
            pen.width = r.I32();
            uint8_t style = r.U8();
            // Same ranges the writer clamps to; a style above Clear's value fails.
            if (pen.width < 0 || pen.width > 10000 || style > uint8_t(PgxPenStyle::Clear))
                r.failed = true;
            // The cast happens even on failure, but a failed record never reaches the canvas and
            // ends the walk.
            pen.style = PgxPenStyle(style);
            if (!r.failed && canvas)
                canvas->SetPen(pen);
            break;
        }
        case RecBrush: {
            PgxBrush brush;
            brush.color = r.U32();
            uint8_t style = r.U8();
            if (style > uint8_t(PgxBrushStyle::DiagCross))
                r.failed = true;
            brush.style = PgxBrushStyle(style);
            if (!r.failed && canvas)
                canvas->SetBrush(brush);
            break;
        }
        case RecFont: {
            PgxFont font;
            font.color = r.U32();
            font.height = r.I32();
            font.weight = r.U16();
            uint8_t flags = r.U8();
            font.family = r.String16(MaxFamily);
            // Only the three low flag bits are defined (italic 1, underline 2, strike-out 4), so 7
            // is the largest valid value.
            if (font.height < 1 || font.height > SizeLimit || font.weight < 1 || font.weight > 1000 || flags > 7)
                r.failed = true;
            font.italic = flags & 1;
            font.underline = flags & 2;
            font.strikeOut = flags & 4;
            if (!r.failed && canvas)
                canvas->SetFont(font);
            break;
        }
        case RecRectangle:
        case RecFillRect:
        case RecEllipse:
        case RecClipRect: {
            PgxRect rc = r.Rect();
            if (!r.failed && canvas) {
                if (type == RecRectangle)
                    canvas->Rectangle(rc);
                else if (type == RecFillRect)
                    canvas->FillRect(rc);
                else if (type == RecEllipse)
                    canvas->Ellipse(rc);
                else
                    canvas->SetClipRect(rc);
            }
            break;
        }
        case RecRoundRect: {
            PgxRect rc = r.Rect();
            int32_t cw = r.Coord(), ch = r.Coord();
            if (!r.failed && canvas)
                canvas->RoundRect(rc, cw, ch);
            break;
        }
        case RecLine: {
            int32_t x1 = r.Coord(), y1 = r.Coord(), x2 = r.Coord(), y2 = r.Coord();
            if (!r.failed && canvas)
                canvas->Line(x1, y1, x2, y2);
            break;
        }
        case RecText: {
            PgxRect rc = r.Rect();
            uint32_t flags = r.U32();
            // The record length is only a loose cap on the unit count; the exact fit is enforced
            // by the end-of-record check below.
            QString text = r.String16(uint32_t(len));
            // Flags outside PgxTextAllFlags fail; the writer masks them to that set.
            if (flags & ~uint32_t(PgxTextAllFlags))
                r.failed = true;
            if (!r.failed && canvas)
                canvas->Text(rc, flags, text);
            break;
        }
        // Carries no payload, so any extra bytes fail the end-of-record check.
        case RecResetClip:
            if (canvas)
                canvas->ResetClip();
            break;
        case RecImage: {
            PgxRect rc = r.Rect();
            QImage img = ReadImage(r);
            if (!r.failed && canvas)
                canvas->StretchDraw(rc, img);
            break;
        }
        // Payload: a rect followed by a complete saved metafile that must fill the rest of the
        // record.
        case RecMetafile: {
            PgxRect rc = r.Rect();
            if (r.failed)
                break;
            // Checked before descending; Load starts at depth 0.
            if (depth >= TPgxMetafile::MaxNesting)
                return fail(QStringLiteral("the page metafile nests too deep"));
            // The nested metafile must fill the rest of the record exactly.
            Header h;
            if (!ReadHeader(r.p, r.Left(), h, nullptr) || h.total != r.Left()) {
                r.failed = true;
                break;
            }
            QString why;
            // The nested records are validated recursively without a canvas and report their depth
            // through deepest; when playing, this validation repeats on every Play.
            if (!Walk(r.p + TPgxMetafile::HeaderSize, h.total - TPgxMetafile::HeaderSize, h.count, nullptr,
                      depth + 1, &why, deepest))
                return fail(why);
            if (canvas) {
                TPgxMetafile nested;
                // The same bytes just passed these checks, so this load can be expected to
                // succeed.
                nested.Load(r.p, r.Left());
                canvas->DrawMetafile(rc, nested);
            }
            // The nested bytes are consumed whole so the end-of-record check passes.
            r.p = r.end;
            break;
        }
        default:
            return fail(QStringLiteral("the page metafile holds an unknown record (%1)").arg(type));
        }
        // Every record must be read exactly to its end; a short or padded payload fails, so writer
        // and reader must agree on every field.
        if (r.failed || r.p != r.end)
            return fail(QStringLiteral("the page metafile holds a bad record (%1)").arg(type));
        p += len;
        ++seen;
    }
    // The header's count must match the records actually found, not just stay within the bound
    // ReadHeader checks.
    if (seen != count)
        return fail(QStringLiteral("the page metafile's record count does not match"));
    return true;
}

// Unknown values fall through to a solid line.
Qt::PenStyle QtPenStyle(PgxPenStyle s)
{
    switch (s) {
    case PgxPenStyle::Dash: return Qt::DashLine;
    case PgxPenStyle::Dot: return Qt::DotLine;
    case PgxPenStyle::DashDot: return Qt::DashDotLine;
    case PgxPenStyle::DashDotDot: return Qt::DashDotDotLine;
    case PgxPenStyle::Clear: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// Unknown values fall through to a solid fill.
Qt::BrushStyle QtBrushStyle(PgxBrushStyle s)
{
    switch (s) {
    case PgxBrushStyle::Clear: return Qt::NoBrush;
    case PgxBrushStyle::Horizontal: return Qt::HorPattern;
    case PgxBrushStyle::Vertical: return Qt::VerPattern;
    case PgxBrushStyle::FDiagonal: return Qt::FDiagPattern;
    case PgxBrushStyle::BDiagonal: return Qt::BDiagPattern;
    case PgxBrushStyle::Cross: return Qt::CrossPattern;
    case PgxBrushStyle::DiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

// The pixels a rectangle covers; an inverted rectangle is normalised as the device does.
QRect Area(const PgxRect &r)
{
    // For example left 100, right 40 gives x 40 and width 60.
    int l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
    int t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
    return QRect(l, t, rr - l, b - t);
}

// Fills an area, covering at least one device pixel across where the painter's scale makes it
// thinner than that: a frame line one printer pixel wide shows in a preview at half size as it
// shows on paper, instead of coming and going with where it falls between two pixels.
void FillArea(QPainter &p, const QRect &a, const QBrush &brush)
{
    // The widening applies only to translate and scale transforms; rotated, sheared or singular
    // ones fill as they are.
    const QTransform t = p.combinedTransform();
    if (a.isEmpty() || t.type() > QTransform::TxScale || !t.isInvertible()) {
        p.fillRect(a, brush);
        return;
    }
    QRectF d = t.mapRect(QRectF(a));
    if (d.width() >= 1 && d.height() >= 1) {
        p.fillRect(a, brush);
        return;
    }
    // At scale 0.5 a fill one printer pixel wide maps to 0.5 device pixels; it becomes a one-pixel
    // strip at the floor of its centre, mapped back to two logical units wide.
    if (d.width() < 1)
        d = QRectF(std::floor(d.center().x()), d.top(), 1, d.height());
    if (d.height() < 1)
        d = QRectF(d.left(), std::floor(d.center().y()), d.width(), 1);
    p.fillRect(t.inverted().mapRect(d), brush);
}

} // namespace

// ---- painter canvas

TPgxPainterCanvas::TPgxPainterCanvas(QPainter &painter) : m_p(painter)
{
    // Keeps the clip present at construction so SetClipRect and ResetClip return to it instead of
    // dropping it; a nested page's canvas thus stays inside its outer clip.
    m_baseClipping = m_p.hasClipping();
    if (m_baseClipping)
        m_baseClip = std::make_unique<QRegion>(m_p.clipRegion());
    // Pushes the default pen, brush and font so the painter matches m_pen, m_brush and m_font from
    // the start.
    SetPen(m_pen);
    SetBrush(m_brush);
    SetFont(m_font);
}

TPgxPainterCanvas::~TPgxPainterCanvas() = default;

// Lengths of the transformed x and y unit vectors, so a rotation does not change them.
void TPgxPainterCanvas::DeviceScales(double &low, double &high) const
{
    const QTransform t = m_p.combinedTransform();
    const double x = std::hypot(t.m11(), t.m12()), y = std::hypot(t.m21(), t.m22());
    low = std::min(x, y);
    high = std::max(x, y);
}

void TPgxPainterCanvas::SetPen(const PgxPen &pen)
{
    m_pen = pen;
    // A pen wider than any page is as good as one as wide as the page, and far cheaper to stroke.
    double low, scale;
    DeviceScales(low, scale);
    double width = pen.width;
    // At scale 4, any pen wider than MaxDevicePixels / 4 is cut to that width.
    if (scale > 0 && width * scale > MaxDevicePixels)
        width = MaxDevicePixels / scale;
    QPen p(QColor::fromRgba(pen.color), width, QtPenStyle(pen.style));
    m_p.setPen(p);
}

void TPgxPainterCanvas::SetBrush(const PgxBrush &brush)
{
    m_brush = brush;
    m_p.setBrush(QBrush(QColor::fromRgba(brush.color), QtBrushStyle(brush.style)));
}

// The height becomes the pixel size in the painter's logical units, so text scales with the
// transform.
QFont PgxQtFont(const PgxFont &font)
{
    QFont f(font.family);
    f.setPixelSize(std::max(1, font.height));
    f.setWeight(QFont::Weight(std::clamp<int>(font.weight, 1, 1000)));
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    return f;
}

void TPgxPainterCanvas::SetFont(const PgxFont &font)
{
    m_font = font;
    m_p.setFont(PgxQtFont(font));
}

void TPgxPainterCanvas::Rectangle(const PgxRect &r)
{
    QRect a = Area(r);
    if (a.isEmpty())
        return;
    // The fill goes through FillArea so a thin filled area stays visible when scaled down.
    if (m_brush.style != PgxBrushStyle::Clear)
        FillArea(m_p, a, m_p.brush());
    if (m_pen.style != PgxPenStyle::Clear) {
        // save and restore keep the canvas's brush on the painter after the outline is drawn
        // without one.
        m_p.save();
        m_p.setBrush(Qt::NoBrush);
        // Shrunk by one at the right and bottom so the outline stays on the pixels the fill
        // covers.
        m_p.drawRect(a.adjusted(0, 0, -1, -1));
        m_p.restore();
    }
}

void TPgxPainterCanvas::FillRect(const PgxRect &r)
{
    // Draws no outline, and nothing at all under a clear brush.
    if (m_brush.style != PgxBrushStyle::Clear)
        FillArea(m_p, Area(r), m_p.brush());
}

void TPgxPainterCanvas::Ellipse(const PgxRect &r)
{
    QRect a = Area(r);
    if (!a.isEmpty())
        m_p.drawEllipse(a.adjusted(0, 0, -1, -1));
}

void TPgxPainterCanvas::RoundRect(const PgxRect &r, int32_t cornerWidth, int32_t cornerHeight)
{
    QRect a = Area(r);
    if (!a.isEmpty())
        m_p.drawRoundedRect(a.adjusted(0, 0, -1, -1), std::abs(cornerWidth) / 2.0, std::abs(cornerHeight) / 2.0);
}

void TPgxPainterCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_p.drawLine(x1, y1, x2, y2);
}

void TPgxPainterCanvas::Text(const PgxRect &r, uint32_t flags, const QString &text)
{
    // Glyphs larger than any page, squeezed below a pixel or stretched far out of shape are not
    // drawn: the font engine cannot rasterise them safely, and nobody could read them. Under an
    // uneven scale the engine rasterises at the font's own size before scaling, so that size is
    // bounded too.
    double low, high;
    DeviceScales(low, high);
    // For example a 100-unit font at a scale of 0.004 would be 0.4 pixels high, so it is skipped.
    if (m_font.height > MaxDevicePixels || m_font.height * high > MaxDevicePixels || m_font.height * low < 1
        || high > MaxTextStretch * low)
        return;
    int qf = 0;
    // Right wins over HCenter and Bottom over VCenter; with neither the text sits left and top.
    qf |= flags & PgxTextRight ? Qt::AlignRight : flags & PgxTextHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    qf |= flags & PgxTextBottom ? Qt::AlignBottom : flags & PgxTextVCenter ? Qt::AlignVCenter : Qt::AlignTop;
    if (flags & PgxTextWordWrap)
        qf |= Qt::TextWordWrap;
    if (flags & PgxTextNoClip)
        qf |= Qt::TextDontClip;
    m_p.save();
    // Text takes the font's colour, not the pen's; save and restore put the pen back.
    m_p.setPen(QColor::fromRgba(m_font.color));
    m_p.drawText(Area(r), qf, text);
    m_p.restore();
}

void TPgxPainterCanvas::SetClipRect(const PgxRect &r)
{
    // The new clip is intersected with the base clip, so a nested page cannot widen its outer
    // clip.
    if (m_baseClipping) {
        m_p.setClipRegion(*m_baseClip);
        m_p.setClipRect(Area(r), Qt::IntersectClip);
    } else {
        m_p.setClipRect(Area(r));
    }
}

void TPgxPainterCanvas::ResetClip()
{
    if (m_baseClipping)
        m_p.setClipRegion(*m_baseClip);
    else
        m_p.setClipping(false);
}

void TPgxPainterCanvas::StretchDraw(const PgxRect &r, const QImage &image)
{
    m_p.drawImage(Area(r), image);
}

void TPgxPainterCanvas::DrawMetafile(const PgxRect &r, const TPgxMetafile &mf)
{
    QRect a = Area(r);
    mf.Replay(m_p, QRectF(a));
    // The nested page leaves the painter as it found it; our state is still in force.
}

// ---- metafile

TPgxMetafile::TPgxMetafile(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY)
    : m_width(std::clamp(width, 0, SizeLimit)), m_height(std::clamp(height, 0, SizeLimit)),
      m_dpiX(std::clamp(dpiX, 1, 100000)), m_dpiY(std::clamp(dpiY, 1, 100000))
{
}

// Layout: magic at 0, version 4, header size 6, total length 8, width 12, height 16, horizontal
// and vertical dpi 20 and 24, record count 28, records from HeaderSize.
std::vector<uint8_t> TPgxMetafile::Save() const
{
    std::vector<uint8_t> out(SavedSize());
    uint8_t *h = out.data();
    std::copy(Magic, Magic + 4, h);
    PutLe16(h + 4, Version);
    PutLe16(h + 6, uint16_t(HeaderSize));
    PutLe32(h + 8, uint32_t(SavedSize()));
    PutLe32(h + 12, uint32_t(m_width));
    PutLe32(h + 16, uint32_t(m_height));
    PutLe32(h + 20, uint32_t(m_dpiX));
    PutLe32(h + 24, uint32_t(m_dpiY));
    PutLe32(h + 28, m_count);
    if (!m_records.empty())
        std::memcpy(h + HeaderSize, m_records.data(), m_records.size());
    return out;
}

// The total length a valid header declares, or 0; the bytes beyond the header are not checked.
size_t TPgxMetafile::SavedLength(const uint8_t *header, size_t size)
{
    Header h;
    if (!ReadHeader(header, size, h, nullptr))
        return 0;
    return h.total;
}

// All or nothing: this object changes only after the header and every record pass. Bytes after
// total are ignored.
bool TPgxMetafile::Load(const uint8_t *data, size_t size, QString *error)
{
    Header h;
    if (!ReadHeader(data, size, h, error))
        return false;
    if (h.total > size) {
        if (error)
            *error = QStringLiteral("the page metafile is cut short");
        return false;
    }
    int deepest = 0;
    if (!Walk(data + HeaderSize, h.total - HeaderSize, h.count, nullptr, 0, error, &deepest))
        return false;
    m_depth = deepest;
    m_width = h.width;
    m_height = h.height;
    m_dpiX = h.dpiX;
    m_dpiY = h.dpiY;
    m_count = h.count;
    m_records.assign(data + HeaderSize, data + h.total);
    return true;
}

void TPgxMetafile::Play(TPgxPageCanvas &canvas) const
{
    // The records were checked when they were recorded or loaded.
    Walk(m_records.data(), m_records.size(), m_count, &canvas, 0, nullptr);
}

void TPgxMetafile::Replay(QPainter &painter, const QRectF &target) const
{
    // An empty page or target draws nothing, which also avoids dividing by a zero size.
    if (m_width <= 0 || m_height <= 0 || target.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    // A 2100 x 2970 page into a 1050 x 1485 target is scaled by 0.5 on both axes.
    painter.scale(target.width() / m_width, target.height() / m_height);
    {
        // The canvas is scoped so it is destroyed before the painter's state is restored.
        TPgxPainterCanvas canvas(painter);
        Play(canvas);
    }
    painter.restore();
}

namespace {

// Collects texts only; the walk stops early through the callback's answer.
class TextCanvas : public TPgxPageCanvas
{
public:
    // Keeps only a reference: the callback must outlive the canvas, as it does within ForEachText.
    explicit TextCanvas(const std::function<bool(const QString &)> &f) : m_f(f) {}
    bool stopped = false;
    void SetPen(const PgxPen &) override {}
    void SetBrush(const PgxBrush &) override {}
    void SetFont(const PgxFont &) override {}
    void Rectangle(const PgxRect &) override {}
    void FillRect(const PgxRect &) override {}
    void Ellipse(const PgxRect &) override {}
    void RoundRect(const PgxRect &, int32_t, int32_t) override {}
    void Line(int32_t, int32_t, int32_t, int32_t) override {}
    void Text(const PgxRect &, uint32_t, const QString &text) override
    {
        // After a stop, later texts are ignored, but the walk still runs through the remaining
        // records.
        if (!stopped && !m_f(text))
            stopped = true;
    }
    void SetClipRect(const PgxRect &) override {}
    void ResetClip() override {}
    void StretchDraw(const PgxRect &, const QImage &) override {}
    // Nested pages play onto this same canvas, so their texts reach the callback in record order.
    void DrawMetafile(const PgxRect &, const TPgxMetafile &mf) override
    {
        if (!stopped)
            mf.Play(*this);
    }

private:
    const std::function<bool(const QString &)> &m_f;
};

} // namespace

void TPgxMetafile::ForEachText(const std::function<bool(const QString &)> &f) const
{
    TextCanvas c(f);
    Play(c);
}

// Answers false when the page holds no text record.
bool TPgxMetafile::ContainsText(const QString &text, bool caseSensitive) const
{
    bool found = false;
    Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    ForEachText([&](const QString &t) {
        found = t.contains(text, cs);
        return !found;
    });
    return found;
}

// Compares the records byte for byte, plus size, resolution, count and nesting depth.
bool TPgxMetafile::operator==(const TPgxMetafile &o) const
{
    return m_width == o.m_width && m_depth == o.m_depth && m_height == o.m_height && m_dpiX == o.m_dpiX && m_dpiY == o.m_dpiY
           && m_count == o.m_count && m_records == o.m_records;
}

// ---- metafile canvas

size_t TPgxMetafileCanvas::Begin(uint16_t type)
{
    // Writes a head with a zero length and returns its offset; End patches the length once the
    // payload is appended.
    size_t start = m_mf.m_records.size();
    Put16(type);
    Put16(0);
    Put32(0);
    return start;
}

void TPgxMetafileCanvas::End(size_t start)
{
    // The data pointer is taken after all appends, so reallocation during the payload is harmless;
    // the count rises only when a record is closed.
    PutLe32(m_mf.m_records.data() + start + 4, uint32_t(m_mf.m_records.size() - start));
    ++m_mf.m_count;
}

void TPgxMetafileCanvas::Put8(uint8_t v) { m_mf.m_records.push_back(v); }
void TPgxMetafileCanvas::Put16(uint16_t v)
{
    uint8_t b[2];
    PutLe16(b, v);
    m_mf.m_records.insert(m_mf.m_records.end(), b, b + 2);
}
void TPgxMetafileCanvas::Put32(uint32_t v)
{
    uint8_t b[4];
    PutLe32(b, v);
    m_mf.m_records.insert(m_mf.m_records.end(), b, b + 4);
}
void TPgxMetafileCanvas::PutRect(const PgxRect &r)
{
    Put32(uint32_t(ClampCoord(r.left)));
    Put32(uint32_t(ClampCoord(r.top)));
    Put32(uint32_t(ClampCoord(r.right)));
    Put32(uint32_t(ClampCoord(r.bottom)));
}
// The count is in UTF-16 units, as String16 reads it.
void TPgxMetafileCanvas::PutString16(const QString &s)
{
    Put32(uint32_t(s.size()));
    for (QChar c : s)
        Put16(c.unicode());
}

void TPgxMetafileCanvas::SetPen(const PgxPen &pen)
{
    size_t s = Begin(RecPen);
    Put32(pen.color);
    // The same width range Walk accepts.
    Put32(uint32_t(std::clamp(pen.width, 0, 10000)));
    Put8(uint8_t(pen.style));
    End(s);
}

void TPgxMetafileCanvas::SetBrush(const PgxBrush &brush)
{
    size_t s = Begin(RecBrush);
    Put32(brush.color);
    Put8(uint8_t(brush.style));
    End(s);
}

void TPgxMetafileCanvas::SetFont(const PgxFont &font)
{
    size_t s = Begin(RecFont);
    Put32(font.color);
    Put32(uint32_t(std::clamp(font.height, 1, SizeLimit)));
    Put16(std::clamp<uint16_t>(font.weight, 1, 1000));
    Put8(uint8_t((font.italic ? 1 : 0) | (font.underline ? 2 : 0) | (font.strikeOut ? 4 : 0)));
    // Truncated so the reader's MaxFamily limit holds.
    PutString16(font.family.left(MaxFamily));
    End(s);
}

void TPgxMetafileCanvas::Rectangle(const PgxRect &r)
{
    size_t s = Begin(RecRectangle);
    PutRect(r);
    End(s);
}

void TPgxMetafileCanvas::FillRect(const PgxRect &r)
{
    size_t s = Begin(RecFillRect);
    PutRect(r);
    End(s);
}

void TPgxMetafileCanvas::Ellipse(const PgxRect &r)
{
    size_t s = Begin(RecEllipse);
    PutRect(r);
    End(s);
}

void TPgxMetafileCanvas::RoundRect(const PgxRect &r, int32_t cornerWidth, int32_t cornerHeight)
{
    size_t s = Begin(RecRoundRect);
    PutRect(r);
    Put32(uint32_t(ClampCoord(cornerWidth)));
    Put32(uint32_t(ClampCoord(cornerHeight)));
    End(s);
}

void TPgxMetafileCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    size_t s = Begin(RecLine);
    Put32(uint32_t(ClampCoord(x1)));
    Put32(uint32_t(ClampCoord(y1)));
    Put32(uint32_t(ClampCoord(x2)));
    Put32(uint32_t(ClampCoord(y2)));
    End(s);
}

void TPgxMetafileCanvas::Text(const PgxRect &r, uint32_t flags, const QString &text)
{
    size_t s = Begin(RecText);
    PutRect(r);
    // Masked so Walk's flag check passes.
    Put32(flags & PgxTextAllFlags);
    PutString16(text);
    End(s);
}

void TPgxMetafileCanvas::SetClipRect(const PgxRect &r)
{
    size_t s = Begin(RecClipRect);
    PutRect(r);
    End(s);
}

void TPgxMetafileCanvas::ResetClip()
{
    End(Begin(RecResetClip));
}

void TPgxMetafileCanvas::StretchDraw(const PgxRect &r, const QImage &image)
{
    // Images the loader would reject, and null images, are dropped without a record.
    if (image.isNull() || uint32_t(image.width()) > MaxImageSide || uint32_t(image.height()) > MaxImageSide
        || uint64_t(image.width()) * uint64_t(image.height()) > MaxImagePixels)
        return;
    // Converted so each scanline can be read as QRgb values.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    size_t s = Begin(RecImage);
    PutRect(r);
    Put32(uint32_t(img.width()));
    Put32(uint32_t(img.height()));
    auto &rec = m_mf.m_records;
    size_t at = rec.size();
    // Grows once for all the pixels, then fills them in place.
    rec.resize(at + size_t(img.width()) * size_t(img.height()) * 4);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x, at += 4)
            PutLe32(rec.data() + at, line[x]);
    }
    End(s);
}

void TPgxMetafileCanvas::DrawMetafile(const PgxRect &r, const TPgxMetafile &mf)
{
    // Deeper nesting than a loader accepts is not recorded.
    if (&mf == &m_mf || mf.m_depth + 1 > TPgxMetafile::MaxNesting)
        return;
    // Embedding a page of depth 0 makes this one at least depth 1, so it can later be embedded
    // only while that stays within MaxNesting.
    m_mf.m_depth = std::max(m_mf.m_depth, mf.m_depth + 1);
    size_t s = Begin(RecMetafile);
    PutRect(r);
    std::vector<uint8_t> bytes = mf.Save();
    m_mf.m_records.insert(m_mf.m_records.end(), bytes.begin(), bytes.end());
    End(s);
}

} // namespace strandel
