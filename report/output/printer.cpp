/*
 * TPgxPrinter runs one report document at a time: BeginDoc, one NewPage per page, then EndDoc or
 * AbortDoc, moving the status from mpReady to mpBusy to mpFinished, and Cleanup returns it to
 * mpReady. For the pgxdMetafile destination each page is recorded as a metafile at screen
 * resolution and stored in the page list. For pgxdPrinter, pages inside FirstPage..LastPage are
 * drawn straight on the device's painter, and the remaining pages are drawn into metafiles that
 * are thrown away. Finished or loaded pages can be previewed through a registered factory, saved,
 * and printed by PrintOn, which replays each stored metafile onto a device. Errors are kept in a
 * locked string, which can hold the first reason or the latest one.
 */
#include "report/output/printer.h"

#include <cmath>
#include <cstdlib>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QMetaMethod>
#include <QPainter>

#include "platform/uithread.h"
#include "report/base/hook.h"
#include "report/base/message.h"
#include "report/base/strings.h"
#include "report/expr/expr.h"

namespace strandel {

namespace {

// Process-wide hooks for the preview window and progress form, filled by RegisterPreviewClass and
// RegisterProgressFormClass.
TPgxHook<TPgxPreviewFactory> g_previewFactory;
TPgxHook<TPgxProgressFormFactory> g_progressFormFactory;

[[noreturn]] void Fail(uint16_t id)
{
    throw report::EPgxError(report::PgxLoadStr(id));
}

// Lets the window breathe during long work, but only on its own thread.
void ProcessEvents()
{
    // Off the window's thread nothing is pumped, so work on a worker thread never runs UI events.
    if (IsUiThread())
        QCoreApplication::processEvents();
}

// Within this many tenths of a millimetre a page counts as a named paper: a page stored at
// screen resolution loses up to a pixel to rounding.
constexpr double PaperTolerance = 10;

} // namespace

void RegisterPreviewClass(TPgxPreviewFactory factory)
{
    g_previewFactory.Set(std::move(factory));
}

void RegisterProgressFormClass(TPgxProgressFormFactory factory)
{
    g_progressFormFactory.Set(std::move(factory));
}

// Returns null on a worker thread or when no factory is registered; the caller then runs without a
// form.
std::unique_ptr<TPgxProgressSink> PgxCreateProgressForm(TPgxProgress &progress, bool show)
{
    if (!IsUiThread())
        return nullptr;
    const TPgxProgressFormFactory factory = g_progressFormFactory.Get();
    return factory ? factory(progress, show) : nullptr;
}

// A 1-based position with 0 for "not found": "lo" in "hello" gives 3 + 1 = 4, a missing substring
// gives -1 + 1 = 0, and an empty substring gives 0.
int AnsiPos(const QString &sub, const QString &s)
{
    return sub.isEmpty() ? 0 : static_cast<int>(s.indexOf(sub)) + 1;
}

QStringList GetFonts()
{
    return QFontDatabase::families();
}

TPgxPrinter::TPgxPrinter(QObject *parent, const OwnerSettings *owner)
    : QObject(parent), m_pages(std::make_unique<TPgxPageList>()), m_screenPpi(PgxScreenPpi())
{
    if (owner) {
        // Owner settings are read before the device is chosen, because UseStandardPrinter decides
        // which device is used.
        m_settings.UseStandardPrinter = owner->useStandardPrinter;
        m_settings.MemoryLimit = owner->memoryLimit;
    }
    if (m_settings.UseStandardPrinter) {
        // The shared device is not owned here. Otherwise the printer gets its own device from the
        // registered factory.
        m_device = PgxGlobalPrintDevice();
    } else {
        m_ownDevice = PgxCreatePrintDevice();
        m_device = m_ownDevice.get();
    }
    if (PrintersAvailable())
        m_settings.SetPrinter(m_device);
    // Printer margins in device units, recomputed for the destination in BeginDoc.
    m_topWaste = m_settings.TopOffset();
    m_leftWaste = m_settings.LeftOffset();
}

TPgxPrinter::~TPgxPrinter()
{
    // A running document is aborted first, so Cleanup finds mpFinished and clears the pages
    // instead of only cancelling.
    if (m_status == TPgxPrinterStatus::mpBusy)
        AbortDoc();
    if (m_status != TPgxPrinterStatus::mpReady)
        Cleanup();
}

bool TPgxPrinter::SetPrintDevice(std::unique_ptr<TPgxPrintDevice> device)
{
    // A device cannot be swapped in the middle of a document. The new device is owned, replaces
    // even the shared one, and the settings are re-read from it.
    if (m_status == TPgxPrinterStatus::mpBusy)
        return false;
    m_ownDevice = std::move(device);
    m_device = m_ownDevice.get();
    m_settings.SetPrinter(m_device);
    return true;
}

int32_t TPgxPrinter::GetLeftWaste() const
{
    // Only printed pages lose the unprintable margin; metafile pages cover the whole paper.
    return m_destination == TPgxPrinterDestination::pgxdPrinter ? m_settings.LeftOffset() : 0;
}

int32_t TPgxPrinter::GetTopWaste() const
{
    return m_destination == TPgxPrinterDestination::pgxdPrinter ? m_settings.TopOffset() : 0;
}

// A custom paper holds the sides its report laid it out with, so landscape turns only the
// sides of a named or the device's own paper.
static bool SidesSwapped(const TPrinterSettings &s)
{
    return s.Orientation() == TPgxOrientation::Landscape && s.PaperSize() != TPgxPaperSize::Custom;
}

int32_t TPgxPrinter::PaperWidthValue() const
{
    // For example, a landscape named paper of 2100 x 2970 tenths is laid out 2970 wide and 2100
    // long.
    return SidesSwapped(m_settings) ? m_settings.PaperLength() : m_settings.PaperWidth();
}

int32_t TPgxPrinter::PaperLengthValue() const
{
    return SidesSwapped(m_settings) ? m_settings.PaperWidth() : m_settings.PaperLength();
}

bool TPgxPrinter::CurrentPageOK() const
{
    // A FirstPage or LastPage of zero means no bound on that side; with FirstPage 3 and LastPage 5
    // only pages 3 to 5 qualify.
    if (FirstPage > 0 && m_pageCount < FirstPage)
        return false;
    if (LastPage >= 1 && m_pageCount > LastPage)
        return false;
    return true;
}

void TPgxPrinter::SetPrinterFactors()
{
    const PgxDeviceMetrics m = m_device->Metrics();
    // There are 254 tenths of a millimetre in an inch, so this is device pixels per tenth of a
    // millimetre, e.g. 300 / 254 ≈ 1.181.
    m_xFactor = m.dpiX / 254.0;
    m_yFactor = m.dpiY / 254.0;
}

void TPgxPrinter::SetError(const QString &why, bool onlyFirst)
{
    std::lock_guard lock(m_errorLock);
    // With onlyFirst, a reason already stored is kept, so the cause that stopped the run is not
    // overwritten by its consequences.
    if (!onlyFirst || m_error.isEmpty())
        m_error = why;
}

void TPgxPrinter::BeginDoc()
{
    if (m_status != TPgxPrinterStatus::mpReady)
        Fail(report::SpgxPgxPrinterNotReady);
    // State from a previous run is dropped before the status check could let a new one begin.
    m_metafile.reset();
    m_canvas.reset();
    m_links.reset();
    m_printerPageOpen = false;
    SetError(QString(), false);
    m_availablePages = 0;
    m_cancelled = false;
    m_progress.ResetCancel();
    if (m_destination == TPgxPrinterDestination::pgxdPrinter && PrintersAvailable())
        m_settings.ApplySettings();
    m_topWaste = GetTopWaste();
    m_leftWaste = GetLeftWaste();
    m_pageNumber = 0;
    m_pageCount = 0;
    if (m_destination == TPgxPrinterDestination::pgxdMetafile) {
        // Under the list's lock, which every reader takes before the stream's.
        m_pages->LockList();
        m_pages->SetStream(std::make_unique<TPgxStream>(m_settings.MemoryLimit));
        m_pages->Clear();
        m_pages->Outline().Clear();
        m_pages->UnlockList();
        // Metafile pages are measured at screen resolution, whatever the printer's resolution.
        m_xFactor = m_yFactor = m_screenPpi / 254.0;
    } else if (PrintersAvailable()) {
        SetPrinterFactors();
    }
    // From here NewPage and AddOutline accept calls.
    m_status = TPgxPrinterStatus::mpBusy;
}

// Discards the page being drawn without storing it.
void TPgxPrinter::DropPage()
{
    m_canvas.reset();
    m_metafile.reset();
    m_links.reset();
}

// A metafile page is stored only when store is true, and discarded otherwise. A printer page has
// its canvas released, and the device gets a page break.
void TPgxPrinter::ClosePage(bool store)
{
    if (m_metafile) {
        m_canvas.reset(); // completes the metafile
        if (store) {
            QString error;
            // Null rather than an empty list when the page has no links.
            const std::vector<THyperlink> *links = m_links && !m_links->empty() ? m_links.get() : nullptr;
            if (!m_pages->AddPageEx(*m_metafile, links, &error))
                SetError(error, true);
        }
        DropPage();
    } else if (m_printerPageOpen) {
        m_canvas.reset();
        m_links.reset();
        m_printerPageOpen = false;
        // No break after LastPage, so the device does not start a blank page that nothing will
        // fill; with LastPage 0 there is always a break.
        if (m_device->Printing() && m_pageCount != LastPage)
            m_device->NewPage();
    }
}

void TPgxPrinter::OpenPage()
{
    // A page goes to the device only for the printer destination, inside the page range, and with
    // a printer present.
    const bool toPrinter = m_destination == TPgxPrinterDestination::pgxdPrinter && CurrentPageOK() && PrintersAvailable();
    if (toPrinter) {
        // The device document is started only at the first page inside the range, so pages before
        // FirstPage never open a job.
        bool ok = m_device->Printing();
        if (!ok) {
            ok = m_device->BeginDoc(Title);
            if (!ok)
                SetError(QStringLiteral("The printer \"%1\" refused the document").arg(m_device->DeviceName()), true);
        }
        if (ok && m_device->Painter()) {
            m_canvas = std::make_unique<TPgxPainterCanvas>(*m_device->Painter());
            m_links = std::make_unique<std::vector<THyperlink>>();
            m_printerPageOpen = true;
            // The factors follow the device once drawing happens on its painter.
            SetPrinterFactors();
            return;
        }
        // A page the device cannot take is not printed: the run stops, and the reason stays.
        if (ok)
            SetError(QStringLiteral("The printer \"%1\" gives nothing to draw on").arg(m_device->DeviceName()), true);
        // After Cancel the page still gets a metafile below, so the report code drawing it always
        // has a canvas.
        Cancel();
    }
    // A stored page, a page outside the printed range, or a printer that is not there: a
    // metafile, kept or thrown away when the page closes.
    m_xFactor = m_yFactor = m_screenPpi / 254.0;
    // The metafile has the paper's oriented size in screen pixels.
    m_metafile = std::make_unique<TPgxMetafile>(XSize(PaperWidthValue()), YSize(PaperLengthValue()), m_screenPpi, m_screenPpi);
    m_canvas = std::make_unique<TPgxMetafileCanvas>(*m_metafile);
    m_links = std::make_unique<std::vector<THyperlink>>();
}

void TPgxPrinter::NewPage()
{
    // NewPage outside a running document throws.
    if (m_status != TPgxPrinterStatus::mpBusy)
        Fail(report::SpgxIllegalNewPage);
    // The first call has no page to close. Each later call closes the previous page, storing it
    // only for the metafile destination, and counts it as available.
    if (m_pageNumber > 0) {
        ClosePage(m_destination == TPgxPrinterDestination::pgxdMetafile);
        SetAvailablePages(m_availablePages + 1);
    }
    ++m_pageCount;
    ++m_pageNumber;
    // m_pageCount and m_pageNumber are advanced before OpenPage, so CurrentPageOK judges the new
    // page.
    OpenPage();
}

void TPgxPrinter::EndDoc()
{
    if (m_status != TPgxPrinterStatus::mpBusy)
        return;
    if (m_destination == TPgxPrinterDestination::pgxdPrinter) {
        // The last page ends with the document: no page break after it, or the device
        // would add a blank page.
        if (m_printerPageOpen) {
            // The open printer page is released without the page break ClosePage would add.
            m_canvas.reset();
            m_links.reset();
            m_printerPageOpen = false;
        } else {
            // The page still open is a metafile outside the range; it is discarded.
            ClosePage(false);
        }
        if (m_device && m_device->Printing())
            m_device->EndDoc();
    } else if (m_pageCount > 0) {
        // The last metafile page is stored; with no page made there is nothing to close.
        ClosePage(true);
    }
    // The page that was open when the document ended is counted, like the pages NewPage closed.
    SetAvailablePages(m_availablePages + 1);
    m_status = TPgxPrinterStatus::mpFinished;
    // The page list is told the document is complete; AfterPrint runs only for the printer
    // destination.
    if (m_destination == TPgxPrinterDestination::pgxdMetafile)
        m_pages->Finish();
    else if (AfterPrint)
        AfterPrint(this);
}

void TPgxPrinter::AbortDoc()
{
    // Does nothing unless a document is running.
    if (m_status != TPgxPrinterStatus::mpBusy)
        return;
    if (m_destination == TPgxPrinterDestination::pgxdPrinter) {
        m_canvas.reset();
        // Printer pages and the device's job are thrown away.
        DropPage();
        m_printerPageOpen = false;
        if (m_device && m_device->Printing())
            m_device->Abort();
    } else {
        // For the metafile destination, the pages made so far, including the one still open, are
        // kept and the list is finished, so a partial report can still be shown.
        if (m_pageNumber > 0)
            ClosePage(true);
        m_pages->Finish();
    }
    // Either way the document counts as finished, not ready.
    m_status = TPgxPrinterStatus::mpFinished;
}

void TPgxPrinter::Cleanup()
{
    if (m_status == TPgxPrinterStatus::mpBusy) {
        // The document belongs to whoever generates it; it ends it, then cleans up.
        Cancel();
        return;
    }
    m_pages->LockList();
    // The page stream is taken out of the list under its lock, so readers never see a list without
    // its stream mid-change.
    m_pages->TakeStream();
    m_pages->Clear();
    m_pages->Outline().Clear();
    m_pages->UnlockList();
    m_pageCount = 0;
    m_pageNumber = 0;
    m_status = TPgxPrinterStatus::mpReady;
}

void TPgxPrinter::AddHyperlink(const PgxRect &rect, const QString &link)
{
    // Links are collected only while a page is open; otherwise they are dropped.
    if (m_links)
        m_links->emplace_back(rect, link);
}

void TPgxPrinter::AddOutline(int32_t level, const QString &caption, const PgxRect &rect)
{
    // The outline entry is tied to the current page number, and only during a document.
    if (m_status == TPgxPrinterStatus::mpBusy)
        m_pages->AddOutline(level, caption, rect, m_pageNumber);
}

void TPgxPrinter::SetPageNumber(int32_t n)
{
    // An n outside 1..m_pageCount is ignored.
    if (n >= 1 && n <= m_pageCount)
        m_pageNumber = n;
}

void TPgxPrinter::SetAvailablePages(int32_t n)
{
    m_availablePages = n;
    // Observers hear of every change, including the extra count EndDoc adds.
    emit AvailablePagesChanged(n);
}

void TPgxPrinter::SetProgress(int percent)
{
    m_progress.SetProgress(percent);
    emit ProgressChanged(percent);
}

void TPgxPrinter::SetShowingPreview(bool b)
{
    const bool was = m_showingPreview;
    // Closing a shown preview stops a report still being generated for it and runs AfterPreview.
    if (was && !b) {
        if (m_status == TPgxPrinterStatus::mpBusy)
            Cancel();
        if (AfterPreview)
            AfterPreview(this);
    }
    m_showingPreview = b;
    // The signal is emitted only when the state actually changes.
    if (was != b)
        emit ShowingPreviewChanged(b);
}

// Returns true at once without a preview, and false when there is no application or it is closing
// down. Otherwise it blocks in a nested loop until the preview hides or the printer is destroyed,
// which both return true; a loop ended any other way returns false.
bool TPgxPrinter::WaitWhilePreviewShows()
{
    if (!m_showingPreview)
        return true;
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return false;
    // An event loop of its own: the application's quitting ends it too, so a program closed
    // with a preview up still ends.
    QEventLoop wait;
    bool closed = false;
    // The lambda holds references to locals that live until exec returns, which is the only time
    // it can run.
    auto done = [&wait, &closed] {
        closed = true;
        wait.quit();
    };
    connect(this, &TPgxPrinter::ShowingPreviewChanged, &wait, [done](bool showing) {
        if (!showing)
            done();
    });
    // Destruction of the printer also ends the wait, so the loop does not outlive its sender.
    connect(this, &QObject::destroyed, &wait, done);
    wait.exec();
    return closed; // this printer may be gone now: nothing of it is touched
}

void TPgxPrinter::CloseShownPreview()
{
    // The close slot is invoked by name, only when a non-modal form was kept by ShowPreview.
    if (m_previewForm)
        QMetaObject::invokeMethod(m_previewForm.data(), "close");
    // The state and AfterPreview are updated even if no form was kept.
    SetShowingPreview(false);
}

std::unique_ptr<TPgxMetafile> TPgxPrinter::GetPage(int32_t n)
{
    // Pages are 1-based and none are given out before a document has begun.
    if (m_status == TPgxPrinterStatus::mpReady || n < 1 || n > m_pageCount)
        return nullptr;
    return m_pages->GetPage(n);
}

bool TPgxPrinter::GetPageEx(int32_t n, std::unique_ptr<TPgxMetafile> &page, std::unique_ptr<std::vector<THyperlink>> &links)
{
    if (m_status == TPgxPrinterStatus::mpReady || n < 1 || n > m_pageCount)
        return false;
    return m_pages->GetPageEx(n, page, links);
}

bool TPgxPrinter::Load(const QString &fileName, QString *error)
{
    // Refused while busy, with the same message BeginDoc would give.
    if (m_status == TPgxPrinterStatus::mpBusy) {
        // Pages are still being written into the current stream; it must not go away.
        if (error)
            *error = QString::fromStdString(report::PgxLoadStr(report::SpgxPgxPrinterNotReady));
        return false;
    }
    if (!m_pages->LoadFromFile(fileName, error))
        return false; // the pages held so far stay
    // The loaded pages replace the current ones, and nothing is current until a page is picked.
    m_pageCount = m_pages->PageCount();
    m_pageNumber = 0;
    m_xFactor = m_yFactor = m_screenPpi / 254.0;
    // The paper is inferred from the first page, in tenths: pixels * 254 / dpi. A 2480 x 3508 px
    // page at 300 dpi is about 2099.7 x 2970.2, within 1 mm of 210 x 297 mm.
    if (m_pageCount > 0)
        if (std::unique_ptr<TPgxMetafile> first = m_pages->GetPage(1); first && first->DpiX() > 0 && first->DpiY() > 0) {
            const double w = first->Width() * 254.0 / first->DpiX(), h = first->Height() * 254.0 / first->DpiY();
            auto near = [](double a, double b) { return std::fabs(a - b) <= PaperTolerance; };
            bool named = false;
            // Codes 1 to 26 are tried in order, and the loop stops at the first match.
            for (int s = 1; s <= 26 && !named; ++s) {
                double tw, tl;
                PgxPaperDims(static_cast<TPgxPaperSize>(s), tw, tl);
                tw *= 10;
                tl *= 10;
                const bool portrait = near(tw, w) && near(tl, h);
                // Sides that match crosswise mean a landscape page of that paper.
                if (portrait || (near(tw, h) && near(tl, w))) {
                    // The first match: later ones (A4Small, Note) are aliases of it.
                    m_settings.SetPaperSize(static_cast<TPgxPaperSize>(s));
                    m_settings.SetOrientation(portrait ? TPgxOrientation::Portrait : TPgxOrientation::Landscape);
                    named = true;
                }
            }
            if (!named) {
                // Keeping the printer's old paper would stretch every page into it.
                m_settings.SetPaperSize(TPgxPaperSize::Custom);
                // With no named match, the page's own size, rounded to whole tenths, becomes a
                // custom portrait paper.
                m_settings.SetPaperWidth(static_cast<int32_t>(std::lround(w)));
                m_settings.SetPaperLength(static_cast<int32_t>(std::lround(h)));
                m_settings.SetOrientation(TPgxOrientation::Portrait);
            }
        }
    m_status = TPgxPrinterStatus::mpFinished;
    // Loaded pages are not generated here, so setup and export hooks from an earlier report are
    // cleared and the pages are marked as stored.
    OnPrintSetup = nullptr;
    OnExportToFilter = nullptr;
    m_storedPages = true;
    return true;
}

bool TPgxPrinter::Save(const QString &fileName, QString *error)
{
    // Only a finished or loaded document can be saved.
    if (m_status != TPgxPrinterStatus::mpFinished)
        return false;
    return m_pages->SaveToFile(fileName, error);
}

bool TPgxPrinter::Preview()
{
    return ShowPreview(false);
}

bool TPgxPrinter::PreviewModal()
{
    return ShowPreview(true);
}

bool TPgxPrinter::ShowPreview(bool modal)
{
    // An OnPreview hook replaces the registered preview window entirely.
    if (OnPreview) {
        OnPreview();
        return true;
    }
    const TPgxPreviewFactory factory = g_previewFactory.Get();
    std::unique_ptr<TPgxPreviewInterface> p = factory ? factory() : nullptr;
    if (!p) {
        // Pages nobody can see are no preview: the caller hears of it, and so does the user.
        const QString why = QStringLiteral("The report cannot be previewed: no preview window is registered.");
        SetError(why, false);
        PgxShowMessage(why);
        return false;
    }
    // A modal preview runs to its end here; a non-modal form is kept so CloseShownPreview can
    // close it.
    if (modal)
        p->ShowModal(this);
    else
        m_previewForm = p->Show(this);
    return true;
}

void TPgxPrinter::ClosePreview()
{
    // Only a request: the receivers decide what closing means.
    emit ClosePreviewRequested(this);
}

bool TPgxPrinter::Print(QString *error)
{
    if (m_status != TPgxPrinterStatus::mpFinished)
        return false;
    // Freshly generated pages with a PrintRequested receiver are handed to that receiver instead
    // of being replayed, unless PrintMetafile is set or the pages were loaded.
    if (!m_storedPages && !m_settings.PrintMetafile
        && isSignalConnected(QMetaMethod::fromSignal(&TPgxPrinter::PrintRequested))) {
        emit PrintRequested();
        return true;
    }
    // Without a printer there is nothing to print on, and the call returns false.
    if (!PrintersAvailable())
        return false;
    if (m_settings.GetPrinter() != m_device) {
        // The device could not be asked when the pages were made: it is now, and the pages
        // keep the paper they were laid out on.
        const TPgxPaperSize paper = m_settings.PaperSize();
        const TPgxOrientation orientation = m_settings.Orientation();
        const int32_t width = m_settings.PaperWidth(), length = m_settings.PaperLength();
        m_settings.SetPrinter(m_device);
        m_settings.SetPaperSize(paper);
        m_settings.SetPaperWidth(width);
        m_settings.SetPaperLength(length);
        m_settings.SetOrientation(orientation);
    }
    // The pages are replayed from the stored metafiles.
    return PrintOn(*m_device, m_settings, error);
}

// The pages go to another device through temporary settings carrying paper, orientation and
// copies; m_settings and m_device are left unchanged.
bool TPgxPrinter::PrintTo(TPgxPrintDevice &device, QString *error)
{
    if (m_status != TPgxPrinterStatus::mpFinished)
        return false;
    TPrinterSettings s;
    s.SetPrinter(&device);
    s.SetPaperSize(m_settings.PaperSize());
    s.SetPaperWidth(m_settings.PaperWidth());
    s.SetPaperLength(m_settings.PaperLength());
    s.SetOrientation(m_settings.Orientation());
    s.SetCopies(m_settings.Copies());
    return PrintOn(device, s, error);
}

bool TPgxPrinter::PrintOn(TPgxPrintDevice &device, TPrinterSettings &settings, QString *error)
{
    m_cancelled = false; // a cancelled print does not cancel the next one
    m_progress.ResetCancel();
    // A document still open on the device is dropped before this job begins.
    if (device.Printing())
        device.Abort();
    settings.ApplySettings();
    if (!device.BeginDoc(Title)) {
        const QString why = device.ErrorString();
        if (error)
            *error = !why.isEmpty() ? why : QStringLiteral("The printer \"%1\" refused the document").arg(device.DeviceName());
        return false;
    }
    // A page counts as printed only once it was drawn; anything that keeps one off the paper
    // ends the job with its reason.
    auto fail = [&](const QString &why) {
        device.Abort();
        SetError(why, false);
        if (error)
            *error = why;
        return false;
    };
    // The range is clamped to the pages held: FirstPage 0 and LastPage 10 with 7 pages print 1 to
    // 7.
    int32_t first = FirstPage > 0 ? FirstPage : 1;
    int32_t last = LastPage > 0 ? LastPage : m_pageCount.load();
    if (last > m_pageCount)
        last = m_pageCount;
    // The metrics are read once, after BeginDoc, so they describe the paper of this job.
    const PgxDeviceMetrics m = device.Metrics();
    bool printed = false;
    for (int32_t i = first; i <= last; ++i) {
        ProcessEvents();
        // Moving the current page lets outline and progress observers follow the print.
        SetPageNumber(i);
        QPainter *painter = device.Painter();
        if (!painter)
            return fail(QStringLiteral("The printer \"%1\" gives nothing to draw page %2 on").arg(device.DeviceName()).arg(i));
        std::unique_ptr<TPgxMetafile> page = GetPage(i);
        if (!page)
            return fail(QStringLiteral("Page %1 of the report cannot be read").arg(i));
        // The page is the whole paper: it keeps its size, and the printable area's corner,
        // where the device's origin lies, is moved off by the printer's margins.
        const double w = page->DpiX() > 0 ? page->Width() * double(m.dpiX) / page->DpiX() : 0;
        const double h = page->DpiY() > 0 ? page->Height() * double(m.dpiY) / page->DpiY() : 0;
        // Shifting by minus the offsets puts the paper's corner at the painter's origin minus the
        // margins, so the printable area lines up.
        page->Replay(*painter, QRectF(-m.offsetX, -m.offsetY, w, h));
        printed = true;
        // A cancel aborts the job without setting an error; the caller just gets false.
        if (Cancelled()) {
            device.Abort();
            return false;
        }
        // A page break is made only between pages, so there is no blank sheet at the end.
        if (i < last && !device.NewPage())
            return fail(QStringLiteral("The printer \"%1\" refused page %2").arg(device.DeviceName()).arg(i + 1));
    }
    // Only the print system's answer to the finished job tells whether it was taken.
    if (device.Printing() && !device.EndDoc()) {
        const QString why = device.ErrorString();
        return fail(!why.isEmpty() ? why : QStringLiteral("The printer \"%1\" could not finish the document").arg(device.DeviceName()));
    }
    // False when the range held no pages, even though the device document was ended.
    return printed;
}

void TPgxPrinter::SetPrinterIndex(int index)
{
    // Ignored with no printer or with the shared device, so one printer cannot switch the shared
    // device's queue.
    if (!PrintersAvailable() || m_settings.UseStandardPrinter)
        return;
    m_device->SetPrinterIndex(index);
    // The settings are re-read from the newly chosen queue.
    m_settings.GetPrinterSettings();
}

void TPgxPrinterSettings::ApplyPrinter(TPgxPrinter &printer) const
{
    // A PDF file replaces the printer's device with a PDF device (refused while a document runs);
    // otherwise the index selects a queue.
    if (!PdfFile.isEmpty())
        printer.SetPrintDevice(std::make_unique<TPgxPdfDevice>(PdfFile));
    else
        printer.SetPrinterIndex(PrinterIndex);
}

void TPgxPrinterSettings::ApplySettings(TPgxPrinter &printer) const
{
    // The printer is chosen first, so the paper and copies below land on that device's settings.
    ApplyPrinter(printer);
    TPrinterSettings &s = printer.Settings();
    s.SetPaperSize(PaperSize);
    s.SetCopies(Copies);
    s.SetDuplex(Duplex);
    s.SetOrientation(Orientation);
    s.SetOutputBin(OutputBin);
    printer.Title = Title;
}

} // namespace strandel
