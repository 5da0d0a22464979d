#pragma once
// Our stand-in for a platform device context: a drawing surface over QPainter.
// A memory surface wraps a 32-bit QImage; blits into it copy all four bytes of each
// pixel. Any other surface (a widget, a printer) is screen-like: blits to it ignore
// alpha, as a device blit does.
#include <memory>

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

namespace strandel {

class Canvas
{
public:
    explicit Canvas(QImage *image);
    explicit Canvas(QPaintDevice *device);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    QPaintDevice *Device() const { return m_device; }
    // The memory image behind the surface; null for screen-like surfaces.
    QImage *Image() const { return m_image; }

    // The painter, begun on first use; EndPaint ends it (before the memory goes away).
    QPainter &Painter();
    bool IsPainting() const { return m_painter && m_painter->isActive(); }
    void EndPaint();

    // Source copy of w x h pixels from (sx, sy) of src to (dx, dy); clipped to both.
    void BitBlt(int dx, int dy, int w, int h, const QImage &src, int sx, int sy);
    // Nearest-neighbour source copy of srcRect of src into dstRect.
    void StretchBlt(const QRect &dstRect, const QImage &src, const QRect &srcRect);

private:
    bool IsMemory32() const;
    uchar *MemoryBits(const QImage &src);

    QPaintDevice *m_device = nullptr;
    QImage *m_image = nullptr;
    std::unique_ptr<QPainter> m_painter;
};

// Where an active painter's pixels land when they land straight in 32-bit memory: the raster
// image behind it (a window's backing store, a grab's pixmap), the device position of the painted
// widget's origin, and the device region the paint may touch (the system clip within the widget's
// dirty region `dirty`, in its own coordinates). A control that fills its pixels itself can write
// them there opaque, instead of drawing into a buffer of its own that is then copied. False for
// any other device, a scaled or rotated painter, or another pixel format.
struct RasterTarget
{
    QImage *image = nullptr;
    QPoint origin;
    QRegion region;
    uint32_t *Row(int y) const
    {
        // The painter began on the image and so holds it detached: writing through the shared
        // pointer reaches the memory the painter paints.
        return reinterpret_cast<uint32_t *>(const_cast<uchar *>(image->constScanLine(y)));
    }
};
bool FindRasterTarget(QPainter &painter, const QRegion &dirty, RasterTarget *target);

} // namespace strandel
