/*
 * Shows one channel's pictures in a pane and draws the overlay captions, title and zoom band over
 * them. Pictures arrive in three ways: ShowFrame decodes a JPEG record from a stream, or draws
 * images already decoded into bitmapA_ and bitmapB_; TakeDecoded followed by ShowDecoded hands
 * over a planar picture. PaneImage sends painting through PaintDecoded and PaintDirect, which
 * stretch either that planar copy or the control's bitmap. decodedMutex_ guards the pending and
 * decoded pictures and their tickets, and lock_ is held by ShowFrame, ShowDecoded and CopyPicture.
 * A JPEG picture may be drawn at a fraction of its size and kept, so that Zoom and FullBitmap can
 * decode it again larger.
 */
#include "viewer/view/dvrch.h"

#include <algorithm>
#include <cstring>

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include "decoder/dsp.h"
#include "graphics/canvas.h"
#include "graphics/rx32_blend.h"
#include "graphics/rx32_transforms.h"
#include "graphics/widgets/rx32_image.h"
#include "platform/debuglog.h"
#include "platform/jpeg.h"
#include "viewer/base/global.h"
#include "viewer/base/vieweroptions.h"

namespace strandel {

namespace {

// ShowFrame, ShowDecoded and CopyPicture pass this many milliseconds with lock_ to EventGuard.
constexpr int kLockTimeoutMs = 5000;
// The title image is filled with this colour and its unset bits are drawn in it; DrawTitle paints
// the shadow and writing colours over it.
constexpr TColor32 kTitleTransparent = 0x000000FF; // the transparent colour, blue
constexpr TColor32 kTitleShadow = 0xFF000000;
constexpr TColor32 kTitleWriting = 0xFFFFFFFF;

// The zoom rubber band: a white frame with a clear inside.
class ZoomShape : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A frame with no width or height has nothing to outline, and width() - 1 would be
        // negative.
        if (width() < 1 || height() < 1)
            return;
        QPainter p(this);
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        // The rectangle is inset by one pixel so that its right and bottom edges stay inside the
        // widget.
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
};

// Each caption is made twice, a black one and a coloured one, which imgChResize offsets by one
// pixel so the text reads over any picture; clicks pass through to the image control.
QLabel *MakeLabel(QWidget *parent, const char *name, const QColor &color, const QString &text, Qt::Alignment align)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAutoFillBackground(false);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(11);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setAlignment(align);
    // The height is fixed from the font so that imgChResize can place labels from their height.
    label->setFixedHeight(label->fontMetrics().height());
    return label;
}

QString FieldText(const std::array<char, kFrameTextSize> &field)
{
    // strnlen stops at the array's end, so a field with no terminating zero gives all
    // kFrameTextSize characters and nothing beyond them.
    return QString::fromLatin1(field.data(), qsizetype(strnlen(field.data(), field.size())));
}

// Decodes one JPEG area into bitmap (at eighths/8 of its size), reusing its memory when the size stays.
bool DecodeArea(const uint8_t *data, size_t size, QImage *bitmap, std::string *why, int eighths = 8)
{
    // The callback gets the picture size from the decoder and replaces the image only when its
    // size or 32-bit format differs, so decoding the same size again reuses the image's memory; a
    // failed allocation answers with nullptr.
    return JpegDecodeIntoScaled(
        data, size,
        [bitmap](int w, int h, size_t *stride) -> uint32_t * {
            const bool format = bitmap->format() == QImage::Format_ARGB32 || bitmap->format() == QImage::Format_RGB32;
            if (bitmap->width() != w || bitmap->height() != h || !format)
                *bitmap = QImage(w, h, QImage::Format_RGB32);
            if (bitmap->isNull())
                return nullptr;
            *stride = size_t(bitmap->bytesPerLine() / 4);
            return reinterpret_cast<uint32_t *>(bitmap->bits());
        },
        eighths, why);
}

const QImage &As32(const QImage &src, QImage &scratch)
{
    // Both 32-bit formats are read as they stand; any other is converted into scratch, which the
    // caller must keep alive while it uses the returned reference.
    if (src.format() == QImage::Format_ARGB32 || src.format() == QImage::Format_RGB32)
        return src;
    scratch = src.convertToFormat(QImage::Format_ARGB32);
    return scratch;
}

} // namespace

// The pane's picture control: a decoded picture is drawn straight from the pane's planar copy.
class PaneImage : public TImage32 {
public:
    // The pane is not owned here; the pane creates this control as a child of pnlBack.
    PaneImage(QWidget *parent, TfrmDvrCh *pane) : TImage32(parent), pane_(pane) {}

protected:
    void ExecDrawBitmap(TBitmap32 *dest, int32_t stageNum) override
    {
        // While the pane shows a planar picture it fills the stage's buffer itself; otherwise the
        // control's own bitmap stage runs.
        if (!pane_->PaintDecoded(dest, CachedBitmapRect()))
            TImage32::ExecDrawBitmap(dest, stageNum);
    }
    void paintEvent(QPaintEvent *event) override
    {
        // When PaintDirect declines, the control paints through its normal stages.
        if (!pane_->PaintDirect(event))
            TImage32::paintEvent(event);
    }

private:
    TfrmDvrCh *pane_;
};

TfrmDvrCh::TfrmDvrCh(QWidget *parent, int channel) : QWidget(parent), channel_(channel)
{
    setObjectName(QStringLiteral("frmDvrCh%1").arg(channel));
    pnlBack = new QWidget(this);
    pnlBack->setObjectName("pnlBack");
    pnlBack->setAutoFillBackground(true);
    QPalette pal = pnlBack->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    pnlBack->setPalette(pal);
    // pnlBack is a plain QWidget, so its resizes reach pnlBackResize through eventFilter.
    pnlBack->installEventFilter(this);

    imgCh = new PaneImage(pnlBack, this);
    imgCh->setObjectName("imgCh");
    imgCh->SetBitmapAlign(baTopLeft);
    imgCh->SetColor(clMaroonColor);
    imgCh->SetScale(1);
    imgCh->SetScaleMode(smStretch);
    imgCh->OnDblClick = [this](TCustomImage32 *) { imgCh___DblClick(); };
    imgCh->OnMouseDown = [this](TCustomImage32 *, TMouseButton b, TShiftState, int32_t x, int32_t y, TCustomLayer *) {
        // Left and right buttons map to their Qt buttons, and any other button counts as the
        // middle one.
        imgCh___MouseDown(b == mbLeft ? Qt::LeftButton : b == mbRight ? Qt::RightButton : Qt::MiddleButton, x, y);
    };
    imgCh->OnMouseMove = [this](TCustomImage32 *, TShiftState s, int32_t x, int32_t y, TCustomLayer *) {
        imgCh___MouseMove(s & ssLeft, x, y);
    };
    imgCh->OnMouseUp = [this](TCustomImage32 *, TMouseButton b, TShiftState, int32_t x, int32_t y, TCustomLayer *) {
        imgCh___MouseUp(b == mbLeft ? Qt::LeftButton : b == mbRight ? Qt::RightButton : Qt::MiddleButton, x, y);
    };
    imgCh->OnResize = [this](TCustomImage32 *) { imgChResize(); };

    // The band and captions are children of imgCh, so zooming moves them along with it;
    // imgChResize offsets them by imgCh's position to keep them fixed in the pane.
    shpZoom = new ZoomShape(imgCh);
    shpZoom->setObjectName("shpZoom");
    shpZoom->setAttribute(Qt::WA_TransparentForMouseEvents);
    shpZoom->hide();
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    lblTimeBack = MakeLabel(imgCh, "lblTimeBack", Qt::black, "DateTime", left);
    lblTimeFore = MakeLabel(imgCh, "lblTimeFore", Qt::white, "DateTime", left);
    lblEventBack = MakeLabel(imgCh, "lblEventBack", Qt::black, "ALM", left);
    lblEventFore = MakeLabel(imgCh, "lblEventFore", Qt::red, "ALM", left);
    lblChBack = MakeLabel(imgCh, "lblChBack", Qt::black, "Ch Id", Qt::AlignCenter);
    lblChFore = MakeLabel(imgCh, "lblChFore", Qt::white, "Ch Id", Qt::AlignCenter);
    imgTitle0 = new QLabel(imgCh);
    imgTitle0->setObjectName("imgTitle0");
    imgTitle0->setAttribute(Qt::WA_TransparentForMouseEvents);
    imgTitle0->setAlignment(Qt::AlignCenter);
    // This matches the 17 rows of the title image that DrawTitle builds.
    imgTitle0->setFixedHeight(17);
    imgTitle0->hide();

    SetChannelText(QStringLiteral("Ch%1").arg(channel));
    SetTimeText(QStringLiteral("No Image"));
    UpdateOverlay();
    resize(180, 120);
}

TfrmDvrCh::~TfrmDvrCh() = default;

void TfrmDvrCh::SetBitmaps(QImage *a, QImage *b)
{
    // A null argument falls back to the pane's own image, so neither pointer is null after this
    // call.
    bitmapA_ = a ? a : &ownA_;
    bitmapB_ = b ? b : &ownB_;
}

void TfrmDvrCh::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // pnlBack always covers the whole pane; its resize then reaches pnlBackResize.
    pnlBack->setGeometry(rect());
}

bool TfrmDvrCh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlBack && event->type() == QEvent::Resize)
        pnlBackResize();
    return QWidget::eventFilter(watched, event);
}

// ---- Pictures

void TfrmDvrCh::SetBlack()
{
    // LeaveDecoded stops the paint paths from drawing a planar picture, and no ticket taken so far
    // can be shown any more.
    LeaveDecoded();
    TBitmap32 &bitmap = imgCh->Bitmap();
    bitmap.Lock();
    // The bitmap is 8 x 8 black rather than empty, because an empty bitmap makes DrawPicture paint
    // the control's colour instead.
    bitmap.SetSize(8, 8);
    bitmap.Clear(clBlack32);
    bitmap.Unlock();
    imgCh->SetColor(clBlackColor);
}

void TfrmDvrCh::ShowCovert(const FrameRecordHeader &header)
{
    // The header is kept so that CopyPicture sees a picture as shown and can read its size code.
    shownHeader_ = header;
    shown_ = true;
    SetBlack();
    SetTimeText(QString());
    SetEventText(0);
    SetChannelText(QStringLiteral("COVERT"));
}

void TfrmDvrCh::ShowFrame(const FrameRecordHeader *header, DvrRecordStream *stream)
{
    EventGuard guard(lock_, kLockTimeoutMs);
    if (header && stream) {
        // own picks this pane's slot of a two-channel record: 1 when the pane is the record's
        // second channel, which selects covert bit 1, event2 and text[1]. With channel2 ==
        // channel_, the covert test checks the value 2.
        const int own = header->channel2 == channel_ ? 1 : 0;
        if (header->covert & (1u << own))
            ShowCovert(*header);
        else
            ShowJpeg(*header, *stream, own);
    } else if (header) {
        // Without a stream the picture was already decoded into bitmapA_, so only covert bit 0 and
        // text[0] are used.
        if (header->covert & 1u) {
            ShowCovert(*header);
            return;
        }
        shownHeader_ = *header;
        shown_ = true;
        DrawBitmaps(*header, bitmapA_, nullptr);
        SetTimeText(QString::fromStdString(TimeText(header->time)));
        SetEventText(header->event);
        SetChannelText(FieldText(header->text[0]));
        if (OnShown)
            OnShown(*header);
    } else if (shown_) {
        shown_ = false;
        shownHeader_ = FrameRecordHeader{};
        SetBlack();
        SetTimeText(QString());
        SetEventText(0);
    }
}

void TfrmDvrCh::ShowJpeg(const FrameRecordHeader &header, DvrRecordStream &stream, int own)
{
    std::string why;
    auto fail = [&] {
        DebugPrint("Jpeg Error : %d - %d, %d\n", header.channel, channel_, int(stream.data.size()));
        DebugPrint("%s\n", why.c_str());
    };
    // The record is checked against the stream's size before any offset taken from the header is
    // used on the data.
    if (!CheckJpegRecord(header, stream.data.size(), &why)) {
        fail();
        return;
    }
    // Both panes of a two-channel record share the stream: cut it only once.
    if (!stream.blocksCut) {
        CutInsertedBlocks(header, stream.data.data());
        stream.blocksCut = true;
    }
    const uint8_t *d = stream.data.data();
    // p is the first part's size including kJpegRecordPrefix, and f is the first JPEG's length, so
    // a second area lies in [f + prefix, p) when that range is not empty.
    const size_t p = header.partSize[0], f = header.jpegLength;
    const bool fields = HasSecondArea(header) && f + kJpegRecordPrefix < p;
    // A whole picture drawn smaller than it is decodes at a fraction of its size; the record
    // stays for the full picture when that is read.
    const int scale = fields || header.sizeCode == 2 || header.sizeCode == 3 ? 8 : JpegScale();
    // When the reduced decode fails, the full-size decode into bitmapA_ below is tried.
    if (scale < 8 && DrawReduced(header, d + kJpegRecordPrefix, p - kJpegRecordPrefix, scale, &why)) {
        shownHeader_ = header;
        shown_ = true;
        // Only the JPEG bytes, without the prefix, are kept; RedecodeKept decodes them again when
        // Zoom or FullBitmap needs more pixels.
        jpegKept_.assign(d + kJpegRecordPrefix, d + p);
        SetTimeText(QString::fromStdString(TimeText(header.time)));
        SetEventText(own ? header.event2 : header.event);
        if (OnShown)
            OnShown(header);
    } else if (DecodeArea(d + kJpegRecordPrefix, p - kJpegRecordPrefix, bitmapA_, &why)) {
        shownHeader_ = header;
        shown_ = true;
        bool second = false;
        if (HasSecondArea(header) && f + kJpegRecordPrefix < p) {
            std::string whyB;
            // If the second field fails it is only logged, and the first field is drawn on its
            // own.
            second = DecodeArea(d + f + kJpegRecordPrefix, p - f - kJpegRecordPrefix, bitmapB_, &whyB);
            if (!second)
                DebugPrint("Jpeg Error : %d - %d, second field: %s\n", header.channel, channel_, whyB.c_str());
        }
        DrawBitmaps(header, bitmapA_, second ? bitmapB_ : nullptr);
        SetTimeText(QString::fromStdString(TimeText(header.time)));
        SetEventText(own ? header.event2 : header.event);
        if (OnShown)
            OnShown(header);
    } else {
        fail();
    }
    // The channel caption is updated even when decoding failed.
    SetChannelText(FieldText(header.text[size_t(own)]));
}

namespace {

// Where a picture lands in the pane's bitmap: the source column and the bitmap's size.
struct Placement {
    int x0, width, height;
};

// Size code 2 takes a 360-wide source; size code 3 takes the half chosen by own, so x0 is 360 for
// the second channel. Woven fields double the height: fields of 240 rows give 2 * 240 - 4 = 476
// rows, with 708 columns.
Placement PlaceIn(const FrameRecordHeader &header, int channel, int height, bool woven)
{
    const int own = header.channel2 == channel ? 1 : 0;
    int w = 720, x0 = 0;
    if (header.sizeCode == 2) {
        w = 360;
    } else if (header.sizeCode == 3) {
        w = 360;
        x0 = 360 * own;
    }
    return {x0, w - 12, std::max(0, (woven ? 2 * height : height) - 4)};
}

// Row srcY of src into row dstY of the bitmap, clipped by the smaller of source and target. The
// decoder leaves the top byte of its 32-bit pixels 0: the copy makes them opaque.
void CopyRow(TBitmap32 &bitmap, const QImage &src, int x0, int srcY, int dstY)
{
    // Rows beyond either image are skipped and keep whatever SetSize left in them.
    if (srcY >= src.height() || dstY >= bitmap.Height())
        return;
    // Example: a source 720 wide, x0 = 360 and a bitmap 348 wide give n = min(348, 360) = 348.
    const int n = std::min(bitmap.Width(), src.width() - x0);
    if (n <= 0)
        return;
    const uint32_t *from = reinterpret_cast<const uint32_t *>(src.constScanLine(srcY)) + x0;
    TColor32 *to = bitmap.GetScanLine(dstY);
    for (int x = 0; x < n; ++x)
        to[x] = from[x] | 0xFF000000u;
}

} // namespace

int TfrmDvrCh::JpegScale() const
{
    // The fewest eighths of the full picture's bitmap (708 x 476) that still give the control a
    // pixel of its own for each of its pixels: less would blur what the pane can show.
    const int w = std::max(imgCh->width(), 1), h = std::max(imgCh->height(), 1);
    // This takes the ceiling on each axis, and the larger one wins. A 354 x 238 control gives
    // max(2832 / 708, 1904 / 476) = max(4, 4) = 4 eighths, which is half size.
    const int eighths = std::max((8 * w + 707) / 708, (8 * h + 475) / 476);
    return std::clamp(eighths, 1, 8);
}

namespace {

std::shared_ptr<TBitmap32> SharedSpare()
{
    // Panes on one thread share a single spare through this weak_ptr; when the last pane holding
    // it lets go, its memory is freed and the next call makes a new one.
    thread_local std::weak_ptr<TBitmap32> shared;
    std::shared_ptr<TBitmap32> spare = shared.lock();
    if (!spare) {
        spare = std::make_shared<TBitmap32>();
        shared = spare;
    }
    return spare;
}

} // namespace

bool TfrmDvrCh::DrawReduced(const FrameRecordHeader &header, const uint8_t *data, size_t size, int eighths,
                            std::string *why)
{
    // The picture goes straight into spare memory of the bitmap's size, which then trades places
    // with the bitmap's: no copy, and a picture that fails leaves the pane as it was.
    if (!jpegSpare_)
        jpegSpare_ = SharedSpare();
    TBitmap32 &spare = *jpegSpare_;
    int w = 0, h = 0;
    // The bitmap is sized from the full picture's placement at this scale, not from the decoded
    // size. With 4 eighths and a full height of 240, the placement is 708 x 236 and the bitmap is
    // 354 x 118.
    const JpegAreaTarget target = [&](int width, int height, int, int fullHeight) {
        // The bitmap is the full picture's (its columns and rows) at that scale.
        const Placement place = PlaceIn(header, channel_, fullHeight, false);
        w = width;
        h = height;
        try {
            spare.SetSize(place.width * eighths / 8, place.height * eighths / 8);
        } catch (const ERx32Error &) {
            // A size the bitmap cannot take answers with an empty JpegArea.
            return JpegArea{};
        }
        // This gives the decoder a non-null pointer even when the spare has no pixels.
        static uint32_t none; // an empty bitmap takes no row
        // The stride is given in pixels, which is the spare's width.
        return JpegArea{spare.Empty() ? &none : spare.Bits(), size_t(spare.Width()), spare.Width(), spare.Height()};
    };
    if (!JpegDecodeIntoArea(data, size, target, eighths, why))
        return false;
    const int bw = spare.Width(), bh = spare.Height();
    // What the picture does not reach is black, as in a fresh bitmap.
    for (int y = 0; y < bh; ++y) {
        TColor32 *row = spare.GetScanLine(y);
        // Rows below the decoded height are cleared from column 0; rows inside it are cleared from
        // min(w, bw) onwards.
        std::fill(row + (y < h ? std::min(w, bw) : 0), row + bw, 0u);
    }
    LeaveDecoded();
    TBitmap32 &bitmap = imgCh->Bitmap();
    bitmap.Lock();
    bitmap.BeginUpdate();
    bitmap.SetSize(bw, bh);
    // After the exchange the spare holds the bitmap's former pixels, which the next DrawReduced
    // sizes and reuses.
    bitmap.ExchangeBits(spare);
    bitmap.EndUpdate();
    bitmap.Unlock();
    bitmap.Changed();
    // A value below 8 marks the bitmap as reduced; Zoom and FullBitmap check for that.
    jpegScale_ = eighths;
    jpegHeader_ = header;
    return true;
}

// The kept record decoded again at the scale the pane needs now (full size for a reader).
void TfrmDvrCh::RedecodeKept(int eighths)
{
    std::string why;
    // A full-size request, or a reduced decode that failed, decodes into bitmapA_ the same way
    // ShowJpeg does.
    if (eighths < 8 && DrawReduced(jpegHeader_, jpegKept_.data(), jpegKept_.size(), eighths, &why))
        return;
    const FrameRecordHeader header = jpegHeader_;
    // jpegKept_ holds a single area, because only reduced pictures are kept and fielded records
    // never take that path.
    if (DecodeArea(jpegKept_.data(), jpegKept_.size(), bitmapA_, &why))
        DrawBitmaps(header, bitmapA_, nullptr);
    else
        DebugPrint("Jpeg Error : %d - %d, %s\n", header.channel, channel_, why.c_str());
}

void TfrmDvrCh::DrawBitmaps(const FrameRecordHeader &header, const QImage *first, const QImage *second)
{
    if (!first || first->isNull())
        return;
    if (second && second->isNull())
        second = nullptr;
    // With two fields, the rows are interleaved: row y of field A goes to row 2y and row y of
    // field B to row 2y + 1.
    const int h = first->height();
    const Placement place = PlaceIn(header, channel_, h, second != nullptr);

    QImage scratchA, scratchB;
    const QImage &a = As32(*first, scratchA);
    const QImage *b = second ? &As32(*second, scratchB) : nullptr;
    LeaveDecoded();
    TBitmap32 &bitmap = imgCh->Bitmap();
    bitmap.Lock();
    bitmap.BeginUpdate();
    bitmap.SetSize(place.width, place.height);
    for (int y = 0; y < h; ++y) {
        if (b) {
            CopyRow(bitmap, a, place.x0, y, 2 * y);
            CopyRow(bitmap, *b, place.x0, y, 2 * y + 1);
        } else {
            CopyRow(bitmap, a, place.x0, y, y);
        }
    }
    bitmap.EndUpdate();
    bitmap.Unlock();
    // Changed comes after Unlock so the control repaints from the finished rows.
    bitmap.Changed();
}

uint32_t TfrmDvrCh::TakeDecoded(const FrameRecordHeader &header, PlanarPicture &picture)
{
    // Only decodedMutex_ is taken here, not lock_; ShowDecoded later compares the returned ticket
    // against decodedTicket_.
    std::lock_guard hold(decodedMutex_);
    // Every call takes a new ticket, including covert or null pictures, but only a picture that is
    // held updates decodedTicket_.
    const uint32_t ticket = ++takenDecoded_;
    // Held aside until shown: a repaint draws only what was shown, never a picture that may
    // belong to an ended mode or place.
    if (!(header.covert & 1u) && !picture.IsNull()) {
        // The swap hands the caller the previously pending buffer, so its memory can be reused;
        // pending_ now holds this picture.
        std::swap(pending_, picture);
        decodedTicket_ = ticket;
    }
    return ticket;
}

bool TfrmDvrCh::ShowDecoded(const FrameRecordHeader &header, uint32_t ticket)
{
    EventGuard guard(lock_, kLockTimeoutMs);
    if (header.covert & 1u) {
        // Pictures taken after this one are still the pane's to show.
        uint32_t left;
        {
            std::lock_guard hold(decodedMutex_);
            left = leftDecoded_;
        }
        ShowCovert(header);
        std::lock_guard hold(decodedMutex_);
        // leftDecoded_ moves up to the covert ticket unless it is already later. The signed
        // difference copes with wrap: left 0xFFFFFFFE and ticket 1 give a difference of 3, so the
        // ticket wins.
        leftDecoded_ = int32_t(ticket - left) > 0 ? ticket : left;
        return true;
    }
    {
        std::lock_guard hold(decodedMutex_);
        // Example: after tickets 5 and 6 are taken, ShowDecoded(5) fails because decodedTicket_ is
        // 6.
        if (ticket != decodedTicket_ || int32_t(ticket - leftDecoded_) <= 0 || pending_.IsNull())
            return false; // not the picture held, or blanked or shown a JPEG picture since
        // decoded_ takes the new picture, and pending_ keeps the old one for the next TakeDecoded
        // to swap out.
        std::swap(decoded_, pending_);
        decodedTicket_ = 0;
        decodedHeader_ = header;
    }
    showsDecoded_ = true;
    bitmapStale_ = true;
    // Setting this keeps Zoom and FullBitmap from decoding a previously kept JPEG over the planar
    // picture.
    jpegScale_ = 8;
    // The full-size bitmap waits for a reader; a stand-in keeps the control's layout.
    TBitmap32 &bitmap = imgCh->Bitmap();
    bitmap.Lock();
    bitmap.SetSize(1, 1);
    bitmap.Unlock();
    bitmap.Changed();
    shownHeader_ = header;
    shown_ = true;
    SetTimeText(QString::fromStdString(TimeText(header.time)));
    SetEventText(header.event);
    SetChannelText(FieldText(header.text[0]));
    if (OnShown)
        OnShown(header);
    return true;
}

void TfrmDvrCh::LeaveDecoded()
{
    // Every path that draws into the control's bitmap calls this first.
    jpegScale_ = 8;
    std::lock_guard hold(decodedMutex_);
    // Every ticket taken so far counts as left, so ShowDecoded refuses it.
    leftDecoded_ = takenDecoded_;
    showsDecoded_ = false;
    bitmapStale_ = false;
}

namespace {

// Picture columns of a row of n pixels, from its sampled bitmap columns: those right of the
// picture stay out (the prefix that is inside is returned).
int PictureColumns(std::vector<int32_t> &xs, int x0, int pictureWidth)
{
    int inside = 0;
    // The count stops at the first column at or past the picture's width. Example: with x0 = 0 and
    // a picture 704 wide, table entries 704 and above stay out.
    while (inside < int(xs.size()) && x0 + xs[size_t(inside)] < pictureWidth) {
        xs[size_t(inside)] += x0;
        ++inside;
    }
    return inside;
}

std::vector<int32_t> Sampling(int64_t bitmapSize, int64_t drawnSize, int64_t offset, int64_t count)
{
    // With equal sizes the table is simply offset, offset + 1, and so on.
    if (bitmapSize == drawnSize) { // drawn at its size: a plain copy
        std::vector<int32_t> t(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            t[size_t(i)] = int32_t(offset + i);
        return t;
    }
    return NearestTable(0, bitmapSize, drawnSize, offset, count);
}

} // namespace

// The decoded picture in the paint buffer, over rect there: the pixels its full-size bitmap
// would give stretched as the control stretches a bitmap.
bool TfrmDvrCh::PaintDecoded(TBitmap32 *buffer, const TRect &rect)
{
    // Returning false lets PaneImage run the control's own bitmap stage.
    if (!showsDecoded_)
        return false;
    const TRect bounds = MakeRect(0, 0, buffer->Width(), buffer->Height());
    // The whole buffer is both the area that is seen and the region to fill, addressed by buffer
    // rows.
    DrawPicture(rect, bounds, QRect(0, 0, buffer->Width(), buffer->Height()),
                [buffer](int x, int y) { return buffer->GetScanLine(y) + x; });
    return true;
}

namespace {

// The source columns and rows that the pixels of area take from a picture of w x h stretched over
// picture (one coordinate space), counted from the area's corner as the control's stretch counts
// them: one to one when the picture keeps its size.
struct Sampled {
    std::vector<int32_t> xs, ys;
};

Sampled SampleStretch(int64_t w, int64_t h, const TRect &picture, const TRect &area)
{
    const int64_t ox = int64_t(area.Left) - picture.Left, oy = int64_t(area.Top) - picture.Top;
    if (w == picture.Width() && h == picture.Height())
        return {Sampling(w, w, ox, area.Width()), Sampling(h, h, oy, area.Height())};
    return {NearestTable(0, w, picture.Width(), ox, area.Width()), NearestTable(0, h, picture.Height(), oy, area.Height())};
}

} // namespace

void TfrmDvrCh::DrawPicture(const TRect &picture, const TRect &seen, const QRegion &parts,
                            const std::function<uint32_t *(int x, int y)> &at)
{
    TRect area;
    // When there is nothing to show, the whole seen area is painted, not just the picture's
    // rectangle.
    const bool colourOnly = !showsDecoded_ && imgCh->Bitmap().Empty();
    if (!IntersectRect(area, colourOnly ? seen : picture, seen))
        return;
    // Limiting the parts to the area keeps y - area.Top and the column offsets inside the tables,
    // which are built for exactly the area's size.
    const QRegion todo = parts & QRect(area.Left, area.Top, area.Width(), area.Height());
    if (todo.isEmpty())
        return;
    // Each part row by row; a row that samples the same source row as the one above is a copy of it.
    const auto fill = [&](const std::vector<int32_t> &ys, const auto &sampleRow) {
        for (const QRect &r : todo) {
            const int c0 = r.left() - area.Left, n = r.width();
            int32_t last = -1;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                uint32_t *d = at(r.left(), y);
                const int32_t sy = ys[size_t(y - area.Top)];
                // last is reset for each part, so the row above is always one this part has
                // already drawn. Stretching 118 rows to 236 makes every second row a copy.
                if (sy == last) {
                    std::memcpy(d, at(r.left(), y - 1), size_t(n) * sizeof(uint32_t));
                    continue;
                }
                last = sy;
                sampleRow(d, sy, c0, n);
            }
        }
    };
    if (showsDecoded_) {
        // The mutex stays held while sampling, because ShowDecoded may swap decoded_.
        std::lock_guard hold(decodedMutex_);
        const PlanarPicture &p = decoded_;
        const Placement place = PlaceIn(decodedHeader_, channel_, p.height, false);
        if (place.width <= 0 || place.height <= 0)
            return;
        Sampled s = SampleStretch(place.width, place.height, picture, area);
        // Bitmap columns right of the decoded picture are black.
        const int inside = PictureColumns(s.xs, place.x0, p.width);
        const lumaset::ScaledRow row = lumaset::ScaledRowBest();
        fill(s.ys, [&](uint32_t *d, int32_t sy, int c0, int n) {
            // k is the number of columns that lie inside the picture. With inside 300, c0 250 and
            // n 100, k is 50 and the last 50 columns are opaque black.
            const int k = std::clamp(inside - c0, 0, n);
            if (k > 0)
                row(d, p.Y(sy), p.U(sy), p.V(sy), s.xs.data() + c0, k);
            std::fill(d + k, d + n, 0xFF000000u);
        });
        return;
    }
    TBitmap32 &bitmap = imgCh->Bitmap();
    if (colourOnly) { // nothing yet: the control's colour
        // The control's colour is forced opaque.
        const uint32_t colour = Color32(imgCh->Color()) | 0xFF000000u;
        for (const QRect &r : todo)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(at(r.left(), y), r.width(), colour);
        return;
    }
    const Sampled s = SampleStretch(bitmap.Width(), bitmap.Height(), picture, area);
    bitmap.Lock();
    fill(s.ys, [&](uint32_t *d, int32_t sy, int c0, int n) {
        StretchRow(bitmap.GetScanLine(sy), s.xs.data() + c0, d, n, 0xFF000000u);
    });
    bitmap.Unlock();
}

bool TfrmDvrCh::PaintDirect(QPaintEvent *event)
{
    TBitmap32 &bitmap = imgCh->Bitmap();
    // What the control's stages would paint is the picture alone: no layers, the bitmap (or the
    // decoded picture) stretched opaque over all of it.
    if (imgCh->Layers().Count() != 0 || imgCh->ScaleMode() != smStretch || imgCh->BitmapAlign() != baTopLeft)
        return false;
    // A bitmap also has to be opaque and nearest-filtered; a planar picture is always drawn that
    // way.
    if (!showsDecoded_ && !bitmap.Empty() && (bitmap.DrawMode() != dmOpaque || bitmap.StretchFilter() != sfNearest))
        return false;
    imgCh->UpdateCache();
    const TRect picture = imgCh->CachedBitmapRect();
    // When the picture does not cover the control, the uncovered edges would need the control's
    // background, so direct painting is allowed only for an empty bitmap, where DrawPicture fills
    // everything with the colour.
    const bool covers =
        picture.Left <= 0 && picture.Top <= 0 && picture.Right >= imgCh->width() && picture.Bottom >= imgCh->height();
    if (!covers && (showsDecoded_ || !bitmap.Empty()))
        return false;
    QPainter painter(imgCh);
    RasterTarget target;
    if (!FindRasterTarget(painter, event->region(), &target))
        return false;
    const QPoint o = target.origin;
    // The region is moved into control coordinates, and the row function moves the points back
    // into the target.
    DrawPicture(picture, imgCh->GetBufferRect(), target.region.translated(-o),
                [&target, o](int x, int y) { return target.Row(y + o.y()) + (x + o.x()); });
    // The control sizes its buffer as it is resized; painted this way it needs none.
    if (TBitmap32 &buffer = imgCh->Buffer(); !buffer.Empty()) {
        buffer.Lock();
        buffer.SetSize(0, 0);
        buffer.Unlock();
    }
    return true;
}

TBitmap32 &TfrmDvrCh::FullBitmap()
{
    // A reduced JPEG picture is first decoded again at full size.
    if (jpegScale_ < 8)
        RedecodeKept(8);
    TBitmap32 &bitmap = imgCh->Bitmap();
    // The bitmap already holds the full picture unless a planar picture is shown and has not yet
    // been converted.
    if (!showsDecoded_ || !bitmapStale_)
        return bitmap;
    std::lock_guard hold(decodedMutex_);
    const PlanarPicture &p = decoded_;
    const Placement place = PlaceIn(decodedHeader_, channel_, p.height, false);
    bitmap.Lock();
    bitmap.BeginUpdate();
    bitmap.SetSize(place.width, place.height); // from the stand-in: fresh and zeroed
    // Starting from the identity table, PictureColumns shifts the columns by x0. With size code 3
    // on the second channel, the 348 columns become 360 to 707 when the picture is at least 708
    // wide.
    std::vector<int32_t> xs = Sampling(place.width, place.width, 0, place.width);
    const int inside = PictureColumns(xs, place.x0, p.width);
    const lumaset::ScaledRow row = lumaset::ScaledRowBest();
    for (int y = 0; y < bitmap.Height(); ++y)
        row(bitmap.GetScanLine(y), p.Y(y), p.U(y), p.V(y), xs.data(), inside);
    bitmap.EndUpdate();
    bitmap.Unlock();
    bitmapStale_ = false;
    return bitmap;
}

QImage *TfrmDvrCh::CopyPicture(QImage *picture)
{
    EventGuard guard(lock_, kLockTimeoutMs);
    if (!shown_ || !picture)
        return nullptr;
    // Half-width pictures are copied at 360 columns and half of videoHeight_ rows.
    const bool half = shownHeader_.sizeCode == 2 || shownHeader_.sizeCode == 3;
    const int w = half ? 360 : 720, h = half ? videoHeight_ / 2 : videoHeight_;
    TBitmap32 stretched;
    stretched.SetSize(w, h);
    stretched.Clear(clBlack32);
    TBitmap32 &bitmap = FullBitmap();
    bitmap.Lock();
    bitmap.DrawTo(&stretched, MakeRect(0, 0, w, h));
    bitmap.Unlock();
    *picture = stretched.Image().convertToFormat(QImage::Format_RGB16);
    return picture;
}

// ---- Overlay

void TfrmDvrCh::SetChannelText(const QString &text)
{
    lblChFore->setText(text);
    lblChBack->setText(text);
}

void TfrmDvrCh::SetTimeText(const QString &text)
{
    lblTimeFore->setText(text);
    lblTimeBack->setText(text);
}

void TfrmDvrCh::SetEventText(uint8_t bits)
{
    // Bit 0 gives A, bit 1 gives L and bit 2 gives M, and spaces keep the text three characters
    // wide: bits 5 give "A M".
    const char text[4] = {(bits & 1) ? 'A' : ' ', (bits & 2) ? 'L' : ' ', (bits & 4) ? 'M' : ' ', 0};
    lblEventFore->setText(QString::fromLatin1(text));
    lblEventBack->setText(QString::fromLatin1(text));
}

void TfrmDvrCh::UpdateOverlay()
{
    const ViewerOptions &o = GetViewerOptions();
    // The channel title shows either as the caption labels (mode 0) or as the title image, never
    // both.
    lblChFore->setVisible(o.showChannelTitle && titleMode_ == 0);
    lblChBack->setVisible(o.showChannelTitle && titleMode_ == 0);
    imgTitle0->setVisible(o.showChannelTitle && titleMode_ != 0);
    lblTimeFore->setVisible(o.showDateTime);
    lblTimeBack->setVisible(o.showDateTime);
    lblEventFore->setVisible(o.showEvent);
    lblEventBack->setVisible(o.showEvent);
}

void TfrmDvrCh::DrawTitle(const uint8_t *bits, uint8_t mode)
{
    // Null bits only switch the mode and keep the last title image.
    if (!bits) {
        titleMode_ = mode;
        if (GetViewerOptions().showChannelTitle) {
            imgTitle0->setVisible(mode != 0);
            lblChFore->setVisible(mode == 0);
            lblChBack->setVisible(mode == 0);
        }
        return;
    }
    std::memcpy(titleBits_.data(), bits, titleBits_.size());
    // Bytes are ordered by 8-pixel column strip and then by row, with the most significant bit
    // leftmost: x = 10, y = 3 reads byte 1 * 16 + 3 = 19, bit 5.
    auto bit = [this](int x, int y) { return (titleBits_[size_t((x / 8) * 16 + y)] >> (7 - x % 8)) & 1; };
    // One extra column and row leave room for the shadow, which is offset by one pixel.
    QImage image(73, 17, QImage::Format_ARGB32);
    image.fill(kTitleTransparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 72; ++x)
            image.setPixel(x + 1, y + 1, bit(x, y) ? kTitleShadow : kTitleTransparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 72; ++x)
            if (bit(x, y))
                image.setPixel(x, y, kTitleWriting);
    titleImage_ = image;
    imgTitle0->setPixmap(QPixmap::fromImage(image));
}

// ---- Zoom and mouse

void TfrmDvrCh::Zoom()
{
    ApplyZoom();
    // A picture decoded at a fraction of its size and now drawn larger comes again from its record.
    if (jpegScale_ < 8 && JpegScale() > jpegScale_)
        RedecodeKept(JpegScale());
}

void TfrmDvrCh::ApplyZoom()
{
    const int64_t W = pnlBack->width(), H = pnlBack->height();
    // The zoom rectangle is kept in zoom space and converted to pane pixels; imgCh is enlarged by
    // W / w and shifted so that the rectangle fills the pane. With W = 400, x = 100 and w = 200,
    // imgCh lands at -200 with a width of 800.
    if (zoomW_ > 4 && zoomH_ > 4) {
        const int64_t x = W * zoomX_ / kZoomSpaceWidth, w = W * zoomW_ / kZoomSpaceWidth;
        const int64_t y = H * zoomY_ / kZoomSpaceHeight, h = H * zoomH_ / kZoomSpaceHeight;
        if (w > 0 && h > 0) {
            imgCh->setGeometry(int(-(W * x / w)), int(-(H * y / h)), int(W * W / w), int(H * H / h));
            imgChResize();
            return;
        }
    }
    imgCh->setGeometry(0, 0, int(W), int(H));
    imgChResize();
}

void TfrmDvrCh::imgCh___MouseDown(Qt::MouseButton button, int x, int y)
{
    // A press while the band is showing only cancels the band.
    if (!shpZoom->isHidden()) {
        shpZoom->hide();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // The press point is shifted by imgCh's offset inside pnlBack; MouseUp takes the band's
    // position as a fraction of pnlBack's size.
    const QPoint at(x + imgCh->x(), y + imgCh->y());
    if (zoomed_) {
        zoomW_ = zoomH_ = 0;
        zoomed_ = 0;
        Zoom();
    }
    zoomOrigin_ = at;
    shpZoom->setGeometry(at.x(), at.y(), 0, 0);
    shpZoom->show();
}

void TfrmDvrCh::imgCh___MouseMove(bool leftHeld, int x, int y)
{
    if (shpZoom->isHidden() || !leftHeld)
        return;
    // The band's far corner is clamped to the control's size.
    const int px = std::clamp(x + imgCh->x(), 0, imgCh->width());
    const int py = std::clamp(y + imgCh->y(), 0, imgCh->height());
    shpZoom->setGeometry(std::min(px, zoomOrigin_.x()), std::min(py, zoomOrigin_.y()), std::abs(px - zoomOrigin_.x()),
                         std::abs(py - zoomOrigin_.y()));
}

void TfrmDvrCh::imgCh___MouseUp(Qt::MouseButton button, int x, int y)
{
    if (!shpZoom->isHidden()) {
        shpZoom->hide();
        const int64_t W = pnlBack->width(), H = pnlBack->height();
        if (W <= 0 || H <= 0)
            return;
        // The band is measured in zoom space; below 89 on either axis it is dropped and the zoom
        // stays as it was.
        const int64_t zw = shpZoom->width() * int64_t(kZoomSpaceWidth) / W;
        const int64_t zh = shpZoom->height() * int64_t(kZoomSpaceHeight) / H;
        if (zw >= 89 && zh >= 89) {
            zoomX_ = int32_t(shpZoom->x() * int64_t(kZoomSpaceWidth) / W);
            zoomY_ = int32_t(shpZoom->y() * int64_t(kZoomSpaceHeight) / H);
            zoomW_ = int32_t(zw);
            zoomH_ = int32_t(zh);
            zoomed_ = 1;
            Zoom();
        }
        return;
    }
    if (button == Qt::RightButton)
        emit PopupRequested(imgCh->mapToGlobal(QPoint(x, y)));
}

void TfrmDvrCh::imgCh___DblClick()
{
    emit DoubleClicked(channel_);
    // A zero-size band is left showing, so the next press only hides it.
    shpZoom->setGeometry(shpZoom->x(), shpZoom->y(), 0, 0);
    shpZoom->show();
}

void TfrmDvrCh::imgChResize()
{
    const int L = imgCh->x(), T = imgCh->y();
    const int W = pnlBack->width(), H = pnlBack->height();
    // The captions are offset by -L and -T so they stay put in the pane while zoom shifts imgCh;
    // each back label sits one pixel right and down of its fore label.
    lblChFore->setGeometry(-L, H - T - lblChFore->height(), W, lblChFore->height());
    lblChBack->setGeometry(-L + 1, H - T - lblChFore->height() + 1, W, lblChBack->height());
    imgTitle0->setGeometry(-L, H - T - imgTitle0->height(), W, imgTitle0->height());
    lblTimeFore->setGeometry(6 - L, 4 - T, W, lblTimeFore->height());
    lblTimeBack->setGeometry(7 - L, 5 - T, W, lblTimeBack->height());
    lblEventFore->setGeometry(6 - L, 20 - T, W, lblEventFore->height());
    lblEventBack->setGeometry(7 - L, 21 - T, W, lblEventBack->height());
}

} // namespace strandel
