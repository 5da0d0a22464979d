/*
 * Holds a report's bands and printables, lays them out, and runs them onto a printer, a preview or
 * an export filter, either on the calling thread or on a worker thread. The atomic m_available is
 * the run's lock: CreateReport or ClaimForWorker takes it by compare-exchange, RunGuard gives it
 * back, and while it is taken the band edits refuse to act, except layout calls made with
 * m_runSetup set. Preview, Print and ExportToFilter each make a fresh printer with NewPrinter;
 * Print and ExportToFilter put the earlier one back afterwards. During a run, NewPage, EndPage and
 * NewColumn move m_currentX and m_currentY and print the page header, page footer and column
 * header bands. TPagorra swaps in a data-set controller and points its detail, title and summary
 * bands at it.
 */
#include "report/bands/pagorra.h"

#include <QPointer>

#include <algorithm>

#include <cmath>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>

#include "report/bands/controllerband.h"
#include "report/bands/exportshape.h"
#include "report/base/message.h"
#include "report/data/dataset.h"
#include "report/output/exportfilter.h"

namespace strandel {

using report::TPgxEvEnvironment;
using report::TPgxEvResult;

namespace {

// Which bands span the whole printable width rather than one column. Title, page header, page
// footer, summary and overlay always do; group headers and footers do only in RowByRow print
// order. SetBandValues uses this.
bool FullWidthType(TPgxBandType t, TPgxPrintOrder order)
{
    switch (t) {
    case TPgxBandType::rbTitle: case TPgxBandType::rbPageHeader: case TPgxBandType::rbPageFooter:
    case TPgxBandType::rbSummary: case TPgxBandType::rbOverlay:
        return true;
    case TPgxBandType::rbGroupHeader: case TPgxBandType::rbGroupFooter:
        return order == TPgxPrintOrder::RowByRow;
    default:
        return false;
    }
}

// Clears a flag however the scope is left.
struct RunGuard {
    // Set back to true in the destructor, so a CreateReport that returns early, finishes or throws
    // releases the run all the same.
    std::atomic<bool> &available;
    ~RunGuard() { available = true; }
};

} // namespace

// The three functions registered here are looked up again with GetConstant when a run starts, and
// their values are set then.
TCustomPagorra::TCustomPagorra(QObject *parent)
    : QObject(parent), Page(this), m_controller(std::make_unique<TPgxCustomController>(this))
{
    Functions.AddFunction("PAGENUMBER", "0");
    Functions.AddFunction("COLUMNNUMBER", "0");
    Functions.AddFunction("REPORTTITLE", "''");
    // Japanese systems keep their own default font.
    if (QLocale::system().language() != QLocale::Japanese)
        Font = QFont(QStringLiteral("Arial"), 10);
    // The units are set to millimetres before the margins, so each SetValue(…, 10) is taken as 10
    // mm.
    Page.SetPaperSize(TPgxPaperSize::A4);
    Page.SetUnits(TPgxUnit::MM);
    for (int i : {TPgxPage::TopMargin, TPgxPage::BottomMargin, TPgxPage::LeftMargin, TPgxPage::RightMargin})
        Page.SetValue(i, 10);
    // SetBandValues does nothing until this flag is set, so the setup calls above lay out no
    // bands.
    m_built = true;
}

// Cancel acts only while a run holds the flag. Here it stops the worker's CreateReport early, and
// the join makes sure the thread no longer touches the printer or the bands when they are
// destroyed.
TCustomPagorra::~TCustomPagorra()
{
    // A worker run ends before the report and its printer go.
    if (m_worker.joinable()) {
        Cancel();
        m_worker.join();
    }
}

// ---- bands

TPgxCustomBand *TCustomPagorra::CreateBand(TPgxBandType type)
{
    // Child bands get their own class; every other type becomes a plain band of that type.
    // CreateChildBand treats a null result as a failure.
    std::unique_ptr<TPgxCustomBand> b;
    if (type == TPgxBandType::rbChild)
        b = std::make_unique<TPgxChildBand>();
    else
        b = std::make_unique<TPgxBand>(type);
    return AddBand(std::move(b));
}

TPgxGroup *TCustomPagorra::CreateGroup()
{
    return AddBand(std::make_unique<TPgxGroup>());
}

// Refused for a null band or during a run. In both cases the band is freed when b goes out of
// scope.
bool TCustomPagorra::AdoptBand(std::unique_ptr<TPgxCustomBand> b)
{
    // A run walks the band list; it changes only between runs.
    if (!b || !Available())
        return false;
    TPgxCustomBand *raw = b.get();
    // Example: if base1 and base3 are taken, the loop tries base1, then base2, which is free.
    // Every candidate is checked against every owned band.
    if (raw->Name().isEmpty()) {
        // The smallest free number after the kind's default name.
        QString base = PgxBandComponentName(raw->BandType());
        // Loop and strings bands take their own base name in place of the one for their band type.
        if (dynamic_cast<TPgxLoopBand *>(raw))
            base = PgxLoopBandComponentName();
        else if (dynamic_cast<TPgxStringsBand *>(raw))
            base = PgxStringsBandComponentName();
        base.remove(QLatin1Char(' '));
        for (int n = 1;; ++n) {
            const QString name = base + QString::number(n);
            bool used = false;
            for (auto &o : m_bands)
                used = used || o->Name() == name;
            if (!used) {
                raw->SetName(name);
                break;
            }
        }
    }
    // m_bands owns the band, while m_bandList is the ordered view that runs and lookups walk.
    // RebuildBandList reorders it below.
    m_bands.push_back(std::move(b));
    m_bandList.push_back(raw);
    raw->SetParentReport(this);
    raw->SetUnits(Units());
    raw->Size.SetZoom(Page.Zoom());
    // A controller band or group that has no master yet hangs under the report itself.
    if (auto *cb = dynamic_cast<TPgxControllerBand *>(raw); cb && !cb->Master())
        cb->SetMaster(this);
    if (auto *g = dynamic_cast<TPgxGroup *>(raw); g && !g->Master())
        g->SetMaster(this);
    // Order matters. SetControllerBands picks bands with BandOfType, RebuildBandList orders
    // m_bandList, and SetBandValues sizes the bands in that list.
    SetControllerBands();
    RebuildBandList();
    SetBandValues();
    return true;
}

// The panel gets the raw pointer before ownership moves into m_printables. Moving the unique_ptr
// does not move the object, so the panel's pointer stays valid.
void TCustomPagorra::AdoptPrintable(std::unique_ptr<TPgxPrintable> p)
{
    p->SetParentReport(this);
    p->SetUnits(Units());
    m_panel.AddChild(p.get());
    m_printables.push_back(std::move(p));
}

// The new band gets its parent only when it really is a child band; otherwise null is returned.
TPgxChildBand *TCustomPagorra::CreateChildBand(TPgxCustomBand *parentBand)
{
    TPgxCustomBand *b = CreateBand(TPgxBandType::rbChild);
    TPgxChildBand *c = b ? b->AsChildBand() : nullptr;
    if (c)
        c->SetParentBand(parentBand);
    return c;
}

// Every other band first drops each reference to the removed band: link, child parent, group
// footer, sub-detail header and footer, and masters. The report's controller does the same. The
// band is then erased from both lists, and erasing from m_bands frees it. It is skipped inside the
// loop because it is the band being cut loose.
void TCustomPagorra::RemoveBand(TPgxCustomBand *band)
{
    if (!Available())
        return; // bands stay while a run uses them
    for (auto &b : m_bands) {
        if (b.get() == band)
            continue;
        if (b->LinkBand() == band)
            b->SetLinkBand(nullptr);
        if (TPgxChildBand *c = b->AsChildBand(); c && c->ParentBand() == band)
            c->SetParentBand(nullptr);
        if (auto *g = dynamic_cast<TPgxGroup *>(b.get()); g && g->FooterBand() == band)
            g->SetFooterBand(nullptr);
        if (auto *sd = dynamic_cast<TPgxSubDetail *>(b.get())) {
            if (sd->HeaderBand() == band)
                sd->DataController()->HeaderBand = nullptr;
            if (sd->FooterBand() == band)
                sd->DataController()->FooterBand = nullptr;
        }
        // A freed master is cleared; what hung under it now hangs under nothing.
        if (auto *cb = dynamic_cast<TPgxControllerBand *>(band)) {
            if (auto *g = dynamic_cast<TPgxGroup *>(b.get()); g && g->Master() == static_cast<TPgxComponent *>(cb))
                g->SetMaster(nullptr);
            if (auto *o = dynamic_cast<TPgxControllerBand *>(b.get());
                o && o->Master() == static_cast<TPgxComponent *>(cb))
                o->SetMaster(nullptr);
        }
        // Each controller band stops notifying the removed band's printables. The report's own
        // controller does the same just after the loop.
        if (auto *cb = dynamic_cast<TPgxControllerBand *>(b.get()))
            for (auto &p : band->Printables())
                cb->Controller()->RemoveNotifyClient(p.get());
    }
    for (auto &p : band->Printables())
        m_controller->RemoveNotifyClient(p.get());
    if (auto *cb = dynamic_cast<TPgxControllerBand *>(band); cb && cb->HasLocalVar())
        cb->RemoveLocalVar();
    if (auto *c = dynamic_cast<TPgxController *>(m_controller.get())) {
        if (c->DetailBand == band) c->DetailBand = nullptr;
        if (c->HeaderBand == band) c->HeaderBand = nullptr;
        if (c->FooterBand == band) c->FooterBand = nullptr;
    }
    // m_bandList holds raw pointers, so it is cleaned first. Erasing from m_bands is the step that
    // frees the band, so nothing may use band after it.
    m_bandList.erase(std::remove(m_bandList.begin(), m_bandList.end(), band), m_bandList.end());
    m_bands.erase(std::remove_if(m_bands.begin(), m_bands.end(), [&](auto &b) { return b.get() == band; }),
                  m_bands.end());
    SetControllerBands();
    RebuildBandList();
    SetBandValues();
}

// Returns the first match in m_bandList order. Where several bands share a type, the order made by
// RebuildBandList decides which one wins.
TPgxCustomBand *TCustomPagorra::BandOfType(TPgxBandType type) const
{
    for (TPgxCustomBand *b : m_bandList)
        if (b->BandType() == type)
            return b;
    return nullptr;
}

std::vector<TPgxCustomBand *> TCustomPagorra::AllBands() const
{
    std::vector<TPgxCustomBand *> all;
    for (auto &b : m_bands)
        all.push_back(b.get());
    return all;
}

// Appends the band, then its chain of children directly after it. A band already in m_rebuild is
// skipped, and the chain walk stops at the first child already registered, so no band appears
// twice.
void TCustomPagorra::RegisterBand(TPgxCustomBand *band)
{
    if (!band || std::find(m_rebuild.begin(), m_rebuild.end(), band) != m_rebuild.end())
        return;
    m_rebuild.push_back(band);
    for (TPgxCustomBand *c = band->GetChild(); c && std::find(m_rebuild.begin(), m_rebuild.end(), c) == m_rebuild.end();
         c = c->GetChild())
        m_rebuild.push_back(c);
}

// Resulting order: page headers, titles and column headers, each followed by its children; then
// what the controller's RegisterBands adds; then page footers; then every remaining band in its
// previous order. The new list is swapped into m_bandList.
void TCustomPagorra::RebuildBandList()
{
    // A run lays its bands out once as it starts; changes meanwhile wait for the next run.
    if (!Available() && !m_runSetup)
        return;
    m_controller->BuildTree();
    m_rebuild.clear();
    for (TPgxBandType t : {TPgxBandType::rbPageHeader, TPgxBandType::rbTitle, TPgxBandType::rbColumnHeader})
        for (TPgxCustomBand *b : m_bandList)
            if (b->BandType() == t)
                RegisterBand(b);
    m_controller->RegisterBands();
    for (TPgxCustomBand *b : m_bandList)
        if (b->BandType() == TPgxBandType::rbPageFooter)
            RegisterBand(b);
    for (TPgxCustomBand *b : m_bandList)
        RegisterBand(b);
    m_bandList.swap(m_rebuild);
    m_rebuild.clear();
}

void TCustomPagorra::SetBandValues()
{
    // CreateReport sets m_runSetup around its layout calls, so sizing may run inside the run it
    // belongs to.
    if (!m_built || (!Available() && !m_runSetup))
        return;
    // Columns count at least 1, so the division below never divides by zero.
    const int64_t columns = std::max(1, Page.Columns());
    const int64_t full = PgxRound(Page.Stored(TPgxPage::Width))
        - PgxRound(Page.Stored(TPgxPage::LeftMargin) + Page.Stored(TPgxPage::RightMargin));
    // Example: a width of 2100 with margins of 100 and 100 gives full = 1900. With two columns and
    // a column space of 100, each column is (1900 − 100) / 2 = 900.
    const int64_t colWidth = (full - PgxRound(Page.Stored(TPgxPage::ColumnSpace)) * (columns - 1)) / columns;
    for (TPgxCustomBand *b : m_bandList) {
        // A child band is sized by the type of its nearest non-child ancestor. A child with no
        // parent stays rbChild and gets the column width.
        TPgxCustomBand *eff = b;
        while (eff && eff->BandType() == TPgxBandType::rbChild)
            eff = eff->AsChildBand() ? eff->AsChildBand()->ParentBand() : nullptr;
        const TPgxBandType t = eff ? eff->BandType() : TPgxBandType::rbChild;
        b->Size.SetStored(1, double(FullWidthType(t, Page.PrintOrder()) ? full : colWidth));
        // Printables aligned to the band follow its width (a page number kept at the right
        // edge stays on a smaller paper).
        for (const auto &p : b->Printables())
            p->PgxNotification(b, TPgxNotifyOperation::pgxBandSizeChange);
    }
}

// The controller is replaced only by a real one and only outside a run; the old one is freed here.
void TCustomPagorra::SetController(std::unique_ptr<TPgxCustomController> c)
{
    if (c && Available())
        m_controller = std::move(c);
}

// A data set is listed once, and null is ignored. At each run's start, CreateReport copies the
// open ones into m_runDataSets.
void TCustomPagorra::RegisterDataSet(report::PgxDataSet *ds)
{
    if (ds && std::find(m_dataSets.begin(), m_dataSets.end(), ds) == m_dataSets.end())
        m_dataSets.push_back(ds);
}

// Acts only during a run, and only for an open data set that is not already in the run's list.
void TCustomPagorra::AddRunDataSet(report::PgxDataSet *ds)
{
    if (Available() || !ds || !ds->IsOpen())
        return;
    if (std::find(m_runDataSets.begin(), m_runDataSets.end(), ds) == m_runDataSets.end())
        m_runDataSets.push_back(ds);
}

double TCustomPagorra::FontSize() const
{
    // QFont reports −1 when the size was given in pixels, so 10 points is used then.
    const double points = Font.pointSizeF();
    return points > 0 ? points : 10;
}

void TCustomPagorra::SetUnits(TPgxUnit unit)
{
    // The page, every band and every printable show their sizes in the unit; what they hold
    // stays in tenths of a millimetre.
    Page.SetUnits(unit);
    for (auto &b : m_bands)
        b->SetUnits(unit);
    for (auto &p : m_printables)
        p->SetUnits(unit);
}

void TCustomPagorra::SetZoom(int zoom)
{
    // Zooms outside 1 to 300 are ignored without changing anything.
    if (zoom < 1 || zoom > 300)
        return;
    m_panel.SetZoom(zoom);
    Page.SetZoom(zoom);
    for (auto &b : m_bands)
        b->Size.SetZoom(zoom);
    // Parent sizes are refreshed before SetBandValues recomputes the band widths at the new zoom.
    Page.SetParentSizes();
    SetBandValues();
}

int32_t TCustomPagorra::TextWidth(const QFont &font, const QString &text) const
{
    // Fonts are measured only where a GUI application can answer for the screen.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    // One pixel is added to the measured advance.
    return QFontMetrics(font).horizontalAdvance(text) + 1;
}

int32_t TCustomPagorra::TextHeight(const QFont &font, const QString &text) const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    (void)text; // one line of the font, whatever it holds
    return QFontMetrics(font).height();
}

void TCustomPagorra::UnregisterDataSet(report::PgxDataSet *ds)
{
    m_dataSets.erase(std::remove(m_dataSets.begin(), m_dataSets.end(), ds), m_dataSets.end());
}

// ---- the run

std::unique_ptr<TPgxPrinter> TCustomPagorra::NewPrinter()
{
    // The connections are queued, so the printer's signals run their slots on the report's thread
    // once control returns to its event loop, even when they are emitted from a worker run.
    auto p = std::make_unique<TPgxPrinter>();
    p->SetParentReport(this);
    connect(p.get(), &TPgxPrinter::AvailablePagesChanged, this, &TCustomPagorra::OnPagesAvailable, Qt::QueuedConnection);
    connect(p.get(), &TPgxPrinter::PrintRequested, this, &TCustomPagorra::OnPrintRequested, Qt::QueuedConnection);
    connect(p.get(), &TPgxPrinter::ClosePreviewRequested, this, &TCustomPagorra::OnPreviewClosed, Qt::QueuedConnection);
    return p;
}

// These callbacks capture this, so they reach the report for as long as the printer calls them.
void TCustomPagorra::HookPrinter(TPgxPrinter &p)
{
    p.SetDestination(TPgxPrinterDestination::pgxdMetafile);
    p.OnExportToFilter = [this](TPgxExportFilter *f) { ExportToFilter(f); };
    p.OnPrintSetup = [this] { PrinterSetup(); };
    p.Title = ReportTitle;
    if (OnPreview)
        p.OnPreview = [this] { OnPreview(this); };
}

void TCustomPagorra::SetPrinterValues(TPgxPrinter &p)
{
    PrinterSettings.ApplySettings(p);
    TPrinterSettings &s = p.Settings();
    s.SetPaperSize(Page.GetPaperSize());
    // Only custom paper carries its own size; named sizes leave the printer to know their
    // dimensions.
    if (s.PaperSize() == TPgxPaperSize::Custom) {
        s.SetPaperWidth(PgxRound(Page.Stored(TPgxPage::Width)));
        s.SetPaperLength(PgxRound(Page.Stored(TPgxPage::Length)));
    }
    s.SetOrientation(Page.Orientation());
    p.FirstPage = PrinterSettings.FirstPage;
    p.LastPage = PrinterSettings.LastPage;
}

bool TCustomPagorra::Prepare()
{
    if (!Available())
        return false;
    // The pages of an earlier run go with its printer.
    m_printer = NewPrinter();
    HookPrinter(*m_printer);
    const bool ok = CreateReport();
    m_printer->SetStoredPages(true);
    return ok;
}

bool TCustomPagorra::Preview()
{
    // Pending events, such as a queued OnWorkerDone or a closed preview, are handled first, so
    // Available reflects them.
    QCoreApplication::processEvents();
    if (!Available())
        return false;
    m_printer = NewPrinter();
    HookPrinter(*m_printer);
    SetPrinterValues(*m_printer);
    // CreateReport and the preview wait can run the event loop, and OnPreviewClosed can free
    // m_printer there. Every later use therefore checks that m_printer is still the printer shown.
    TPgxPrinter *shown = m_printer.get();
    if (!shown->Preview()) {
        // Nothing would show the pages; the printer says why.
        m_printer.reset();
        return false;
    }
    const bool ok = CreateReport();
    if (m_printer.get() == shown)
        m_printer->SetStoredPages(true);
    if (Cancelled()) {
        if (m_printer.get() == shown)
            m_printer.reset();
        return false;
    }
    // The preview closes through its message, which releases the printer. A program that quits
    // meanwhile closes the preview, and its printer goes.
    if (m_printer.get() == shown && !shown->WaitWhilePreviewShows() && m_printer.get() == shown) {
        shown->CloseShownPreview();
        m_printer.reset();
    }
    return ok;
}

bool TCustomPagorra::Print()
{
    if (!Available())
        return false;
    // The earlier printer is set aside and put back on both the normal path and the exception
    // path.
    std::unique_ptr<TPgxPrinter> previous = std::move(m_printer);
    m_printer = NewPrinter();
    if (PrintDeviceFactory)
        m_printer->SetPrintDevice(PrintDeviceFactory());
    bool ok = false;
    if (m_printer->PrintersAvailable()) {
        m_printer->SetDestination(TPgxPrinterDestination::pgxdPrinter);
        m_printer->Title = ReportTitle;
        // The progress form lives only within this block and goes before the earlier printer is
        // restored.
        std::unique_ptr<TPgxProgressSink> progressForm = PgxCreateProgressForm(m_printer->ProgressState(), ShowProgress);
        try {
            ok = CreateReport();
        } catch (...) {
            progressForm.reset();
            m_printer = std::move(previous);
            throw;
        }
        // A device that took nothing says why (a cancel is no failure to tell).
        if (!ok && !m_printer->LastError().isEmpty())
            PgxShowMessage(m_printer->LastError());
    }
    // The printing printer is freed; the earlier one stays the report's.
    m_printer = std::move(previous);
    return ok;
}

bool TCustomPagorra::ExportToFilter(TPgxExportFilter *filter)
{
    // An export never starts while a run is in progress: it would share the run's state.
    if (!filter || !Available())
        return false;
    // With m_canvasOutput false, NewPage asks the printer for a page only once, background images
    // and page frames skip the canvas, and CreateReport ends with AbortDoc instead of EndDoc.
    std::unique_ptr<TPgxPrinter> previous = std::move(m_printer);
    m_printer = NewPrinter();
    m_filter = filter;
    m_canvasOutput = false;
    bool ok = false;
    std::unique_ptr<TPgxProgressSink> progressForm = PgxCreateProgressForm(m_printer->ProgressState(), ShowProgress);
    try {
        ok = CreateReport();
    } catch (...) {
        progressForm.reset();
        m_filter = nullptr;
        m_canvasOutput = true;
        m_printer = std::move(previous);
        throw;
    }
    progressForm.reset();
    m_filter = nullptr;
    m_canvasOutput = true;
    m_printer = std::move(previous);
    return ok;
}

// Takes the run flag only if it is free. A finished worker whose OnWorkerDone is still queued
// leaves a joinable std::thread behind; it is joined so that assigning m_worker again does not
// terminate the program.
bool TCustomPagorra::ClaimForWorker()
{
    bool expected = true;
    if (!m_available.compare_exchange_strong(expected, false))
        return false;
    if (m_worker.joinable())
        m_worker.join(); // a finished run whose end is still queued
    return true;
}

bool TCustomPagorra::PrepareInBackground()
{
    if (!ClaimForWorker())
        return false;
    // m_cancelled is cleared here, before the worker starts, and CreateReport(true) leaves it
    // alone, so a Cancel that arrives before the worker reaches it still counts.
    m_cancelled = false;
    m_printer = NewPrinter();
    HookPrinter(*m_printer);
    m_printer->SetStoredPages(true);
    StartWorker();
    return true;
}

bool TCustomPagorra::PrintBackground()
{
    if (!ClaimForWorker())
        return false;
    std::unique_ptr<TPgxPrinter> printer = NewPrinter();
    if (PrintDeviceFactory)
        printer->SetPrintDevice(PrintDeviceFactory());
    // With no printer to print on, the flag is given back and nothing starts.
    if (!printer->PrintersAvailable()) {
        m_available = true;
        return false;
    }
    m_cancelled = false;
    m_printer = std::move(printer);
    m_printer->SetDestination(TPgxPrinterDestination::pgxdPrinter);
    m_printer->Title = ReportTitle;
    StartWorker();
    return true;
}

void TCustomPagorra::StartWorker()
{
    // The worker skips the claim already made, so CreateReport's RunGuard releases the flag on
    // this thread. An exception becomes a failed run. The result is posted to OnWorkerDone on the
    // report's thread; calling it by name requires OnWorkerDone to be invokable.
    m_worker = std::thread([this] {
        bool ok = false;
        try {
            ok = CreateReport(true);
        } catch (...) {
            ok = false;
        }
        QMetaObject::invokeMethod(this, "OnWorkerDone", Qt::QueuedConnection, Q_ARG(bool, ok));
    });
}

bool TCustomPagorra::PreviewModeless()
{
    if (!PrepareInBackground())
        return false;
    // A preview that cannot show leaves a worker filling pages for nobody, so the run is dropped.
    if (!m_printer->Preview()) {
        DropUnshownRun();
        return false;
    }
    return true;
}

// The order is required: cancel, then join, then free. The worker uses m_printer until it ends.
void TCustomPagorra::DropUnshownRun()
{
    // Nothing shows the worker's pages: it stops, and its printer goes with them.
    Cancel();
    WaitForRun();
    m_printer.reset();
}

bool TCustomPagorra::PreviewModal()
{
    if (!PrepareInBackground())
        return false;
    // The printer stays while the modal preview shows it, whatever ends the run meanwhile.
    TPgxPrinter *shown = m_printer.get();
    // While m_modalPreview is above 0, OnWorkerDone and OnPreviewClosed only set m_releasePrinter
    // instead of freeing the printer the dialog shows.
    ++m_modalPreview;
    const bool shownModal = shown->PreviewModal();
    --m_modalPreview;
    if (!shownModal) {
        DropUnshownRun();
        return false;
    }
    // Only after the outermost modal preview returns is a requested release carried out, and only
    // when no run holds the flag. The worker is joined first, and the printer is freed only if it
    // is still the one shown.
    if (m_releasePrinter && m_modalPreview == 0) {
        m_releasePrinter = false;
        if (Available()) {
            WaitForRun();
            if (m_printer.get() == shown) {
                if (m_printer->ShowingPreview())
                    m_printer->SetShowingPreview(false);
                m_printer.reset();
            }
        }
    }
    return true;
}

void TCustomPagorra::WaitForRun()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TCustomPagorra::OnWorkerDone(bool ok)
{
    // The printer goes only once the worker no longer uses it.
    WaitForRun();
    // A cancelled run's printer is freed, or its freeing is deferred while a modal preview shows
    // it. A run that was not cancelled keeps its printer for showing or printing.
    if (m_cancelled && m_printer && m_modalPreview > 0) {
        m_releasePrinter = true;
    } else if (m_cancelled && m_printer) {
        if (m_printer->ShowingPreview())
            m_printer->SetShowingPreview(false);
        m_printer.reset();
    }
    emit RunFinished(ok);
}

namespace {

TPgxPrinterSetupHook &SetupDialog()
{
    // A function-local static, so the hook exists at its first use, whatever the order of static
    // initialisation.
    static TPgxPrinterSetupHook dialog;
    return dialog;
}

} // namespace

void RegisterPrinterSetupHook(TPgxPrinterSetupHook dialog)
{
    SetupDialog() = std::move(dialog);
}

bool RunPrinterSetupHook(TPgxPrinterSetupChoice &choice)
{
    // False when no hook is registered, as well as when the dialog is cancelled.
    return SetupDialog() && SetupDialog()(choice);
}

bool TCustomPagorra::PrinterSetup()
{
    TPgxPrinterSetupChoice c;
    c.PrinterIndex = PrinterSettings.PrinterIndex;
    c.PdfFile = PrinterSettings.PdfFile;
    c.Copies = PrinterSettings.Copies;
    c.Orientation = Page.Orientation();
    c.PaperSize = Page.GetPaperSize();
    c.Papers = SetupPapers;
    // A page range is offered only when the printer holds a finished run, from 1 up to its page
    // count.
    if (m_printer && m_printer->Status() == TPgxPrinterStatus::mpFinished) {
        c.MinPage = c.FromPage = 1;
        c.MaxPage = c.ToPage = m_printer->PageCount();
    }
    // The dialog runs a loop of its own, in which the report's owner may go.
    const QPointer<TCustomPagorra> alive(this);
    const bool ok = RunPrinterSetupHook(c);
    // The report was destroyed during the dialog's loop, so none of its members may be touched.
    if (!alive)
        return false;
    if (!ok) {
        // Tag records the outcome: 1 after a cancelled dialog, 0 after an accepted one.
        Tag = 1;
        return false;
    }
    PrinterSettings.Copies = c.Copies;
    PrinterSettings.PrinterIndex = c.PrinterIndex;
    PrinterSettings.PdfFile = c.PdfFile;
    Page.SetOrientation(c.Orientation);
    // A Default paper size from the dialog keeps the page's current paper.
    if (c.PaperSize != TPgxPaperSize::Default && c.PaperSize != Page.GetPaperSize())
        Page.SetPaperSize(c.PaperSize);
    if (c.PrintRange == TPgxPrinterSetupChoice::PageNums) {
        PrinterSettings.FirstPage = c.FromPage;
        PrinterSettings.LastPage = c.ToPage;
    } else {
        // 0 for both pages means the whole range.
        PrinterSettings.FirstPage = PrinterSettings.LastPage = 0;
    }
    Tag = 0;
    return true;
}

void TCustomPagorra::Cancel()
{
    // Cancel does nothing when no run holds the flag.
    if (Available())
        return;
    m_cancelled = true;
    if (m_printer)
        m_printer->Cancel();
}

void TCustomPagorra::OnPagesAvailable(int pages)
{
    // Emitted only when the count is exactly 1, so it fires once per run as pages come in.
    if (pages == 1)
        emit FirstPageAvailable();
}

void TCustomPagorra::OnPrintRequested()
{
    // A print asked for from a preview runs synchronously, and is refused while a run still holds
    // the flag.
    Print();
}

void TCustomPagorra::OnPreviewClosed(TPgxPrinter *printer)
{
    // A preview closed while its run is still going cancels that run. OnWorkerDone then frees the
    // printer because m_cancelled is set.
    if (!Available()) {
        Cancel();
        return;
    }
    // The same release rule as OnWorkerDone applies: it is deferred while a modal preview shows
    // the printer. A close from any printer other than the current one is ignored.
    if (m_printer && m_printer.get() == printer && m_modalPreview > 0) {
        m_releasePrinter = true;
    } else if (m_printer && m_printer.get() == printer) {
        if (m_printer->ShowingPreview())
            m_printer->SetShowingPreview(false);
        m_printer.reset();
    }
}

bool TCustomPagorra::CreateReport(bool claimed)
{
    bool expected = true;
    // claimed is true only for a worker run, whose flag ClaimForWorker already took.
    if (!claimed && !m_available.compare_exchange_strong(expected, false))
        return false;
    RunGuard guard{m_available};
    // Margins that leave no room are dropped, pair by pair.
    if (Page.Stored(TPgxPage::Width) - Page.Stored(TPgxPage::LeftMargin) - Page.Stored(TPgxPage::RightMargin) < 0) {
        const TPgxUnit u = Page.GetUnits();
        Page.SetUnits(TPgxUnit::Native);
        Page.SetValue(TPgxPage::LeftMargin, 0);
        Page.SetValue(TPgxPage::RightMargin, 0);
        Page.SetUnits(u);
    }
    if (Page.Stored(TPgxPage::Length) - Page.Stored(TPgxPage::TopMargin) - Page.Stored(TPgxPage::BottomMargin) < 0) {
        const TPgxUnit u = Page.GetUnits();
        Page.SetUnits(TPgxUnit::Native);
        Page.SetValue(TPgxPage::TopMargin, 0);
        Page.SetValue(TPgxPage::BottomMargin, 0);
        Page.SetUnits(u);
    }
    if (!claimed)
        m_cancelled = false; // a worker run's cancel may already have come
    // Per-run page state is cleared here; the composite branch below relies on m_pageNumber and
    // m_currentY, which are not reset here.
    m_finalPage = m_headerPrinted = m_columnArmed = m_columnBreak = false;
    m_settingUpPage = 0;

    m_runDataSets.clear();
    for (report::PgxDataSet *ds : m_dataSets)
        if (ds->IsOpen())
            m_runDataSets.push_back(ds);

    // The last image printable on the report with the name given is the background.
    m_backImage = nullptr;
    // The loop keeps overwriting m_backImage, so the last matching printable with a picture wins.
    for (auto &pr : m_printables)
        if (!BackImageControl.isEmpty() && pr->Name == BackImageControl && pr->Picture())
            m_backImage = pr.get();

    bool printReport = true;
    // BeforePrint can veto the run. No document has been begun at that point, and RunGuard still
    // releases the flag.
    if (BeforePrint)
        BeforePrint(this, printReport);
    if (!printReport) {
        m_backImage = nullptr;
        return false;
    }
    const TPgxUnit shownUnits = Page.GetUnits();
    // The run works in Native units throughout; UnitsBack puts the shown units back on every exit,
    // including a throw.
    Page.SetUnits(TPgxUnit::Native);
    struct UnitsBack {
        TPgxPage &page;
        TPgxUnit units;
        ~UnitsBack() { page.SetUnits(units); }
    } unitsBack{Page, shownUnits};

    TPgxPrinter &p = *m_printer;
    const bool composite = m_compositeRun;
    // A composite member prints on the composite's paper; its own page comes back afterwards.
    const TPgxPaperSize ownPaper = Page.GetPaperSize();
    const TPgxOrientation ownOrientation = Page.Orientation();
    const double ownWidth = Page.Stored(TPgxPage::Width), ownLength = Page.Stored(TPgxPage::Length);
    if (!composite) {
        SetPrinterValues(p);
        p.Title = ReportTitle;
        p.SetCompression((Options & Compression) != 0);
        p.BeginDoc();
        m_currentY = -1;
        m_pageNumber = 0;
        // m_column starts at the last column, so the first NewColumn wraps and begins page 1.
        // m_currentY of −1 marks that no page has begun yet, which makes AvailableSpace return 0.
        m_column = std::max(1, Page.Columns());
    } else {
        // The member takes the composite printer's paper and orientation; RestorePage brings its
        // own page back afterwards.
        Page.SetPaperSize(p.Settings().PaperSize());
        Page.SetOrientation(p.Settings().Orientation());
        if (Page.GetPaperSize() == TPgxPaperSize::Custom)
            SetCustomPage(p.Settings().PaperWidth(), p.Settings().PaperLength());
        // Continues in column 1 of the page the previous member left open; with no page begun
        // yet the first column break begins page 1, as in a report of its own.
        m_column = m_pageNumber > 0 ? 1 : std::max(1, Page.Columns());
        // The member's first column starts where the previous member stopped.
        m_columnTop = m_currentY;
    }
    bool ok = false;
    try {
        // A filter is started once, with the page size in the run's units.
        if (m_filter && !m_filter->Active)
            m_filter->Start(PgxRound(Page.Stored(TPgxPage::Width)), PgxRound(Page.Stored(TPgxPage::Length)), PgxFont());
        ResetPageFooterSize();
        for (auto &b : m_bands)
            b->SetParentReport(this);
        for (auto &pr : m_printables)
            pr->SetParentReport(this);
        m_currentX = PgxRound(Page.Stored(TPgxPage::LeftMargin));
        // m_runSetup lets RebuildBandList and SetBandValues act although this run holds the flag.
        m_runSetup = true;
        SetControllerBands();
        RebuildBandList();
        SetBandValues();
        m_runSetup = false;
        Functions.Datasets = m_runDataSets;
        Functions.Prepare();
        m_pageNumberElement = Functions.GetConstant("PAGENUMBER");
        m_columnElement = Functions.GetConstant("COLUMNNUMBER");
        m_titleElement = Functions.GetConstant("REPORTTITLE");
        TPgxEvEnvironment::SetStringConstant(m_titleElement, ReportTitle.toStdString());
        // A composite member goes on counting from the page it starts on.
        TPgxEvEnvironment::SetIntegerConstant(m_pageNumberElement, composite ? m_pageNumber : 0);
        TPgxEvEnvironment::SetIntegerConstant(m_columnElement, composite && m_pageNumber > 0 ? m_column : 0);
        m_controller->Prepare();
        for (auto &b : m_bands)
            b->PrepareComponents();
        m_panel.PrepareComponents();
        Execute();
        m_currentX = PgxRound(Page.Stored(TPgxPage::LeftMargin));
        // A composite member other than the last leaves its page open for the next one.
        if (!composite || Tag == 999) {
            // m_finalPage makes EndPage skip the page footer unless LastPageFooter is set. The
            // last page is closed only when neither the report nor the printer was cancelled.
            m_finalPage = true;
            if (!Cancelled() && !p.Cancelled())
                EndPage();
            if (m_filter)
                m_filter->Finish();
        }
        ok = !Cancelled() && !p.Cancelled();
    } catch (...) {
        for (auto &b : m_bands)
            b->UnprepareComponents();
        m_panel.UnprepareComponents();
        m_backImage = nullptr;
        m_controller->Unprepare();
        Functions.Unprepare();
        if (composite)
            RestorePage(ownPaper, ownOrientation, ownWidth, ownLength);
        p.AbortDoc();
        throw;
    }
    if (composite)
        RestorePage(ownPaper, ownOrientation, ownWidth, ownLength);
    for (auto &b : m_bands)
        b->UnprepareComponents();
    m_panel.UnprepareComponents();
    m_backImage = nullptr;
    m_controller->Unprepare();
    Functions.Unprepare();
    m_pageNumberElement = m_columnElement = m_titleElement = nullptr;
    // A failure aborts the document. A successful composite member leaves it open. A canvas run
    // ends it, and an export aborts it, so no printer document remains.
    if (!ok)
        p.AbortDoc();
    else if (composite)
        return ok; // the composite ends its document after its last member
    else if (m_canvasOutput)
        p.EndDoc();
    else
        p.AbortDoc(); // an export leaves no printer document
    return ok;
}

void TCustomPagorra::RestorePage(TPgxPaperSize paper, TPgxOrientation orientation, double width, double length)
{
    // Nothing changes when the page already matches, so the bands are not resized.
    if (Page.GetPaperSize() == paper && Page.Orientation() == orientation && Page.Stored(TPgxPage::Width) == width
        && Page.Stored(TPgxPage::Length) == length)
        return;
    // Still inside the run: the bands take the report's own page again all the same.
    m_runSetup = true;
    Page.SetOrientation(orientation);
    Page.SetPaperSize(paper);
    if (paper == TPgxPaperSize::Custom)
        SetCustomPage(width, length);
    SetBandValues();
    m_runSetup = false;
}

void TCustomPagorra::SetCustomPage(double width, double length)
{
    // Native units make the width and length go in exactly as stored; the caller's units come back
    // afterwards.
    const TPgxUnit u = Page.GetUnits();
    Page.SetUnits(TPgxUnit::Native);
    Page.SetValue(TPgxPage::Width, width);
    Page.SetValue(TPgxPage::Length, length);
    Page.SetUnits(u);
}

void TCustomPagorra::Execute()
{
    m_controller->Execute();
}

// ---- page flow

int32_t TCustomPagorra::PaperExtent() const
{
    // The printer's paper length is used when there is one, since it may differ from the page's
    // own.
    return m_printer ? m_printer->PaperLengthValue() : PgxRound(Page.Stored(TPgxPage::Length));
}

void TCustomPagorra::PrintBand(TPgxCustomBand *band)
{
    if (!band)
        return;
    if (band->AlignToBottom) {
        // A summary on a last page without a footer does not reserve the footer's height. The zero
        // stays for the rest of the run.
        if (band->BandType() == TPgxBandType::rbSummary && !(Options & LastPageFooter))
            m_pageFooterSize = 0;
        // Example: paper 2970, Y at 2000, band height 300, bottom margin 100 and footer 200 give h
        // = 600 and room = 970. The band fits, so Y becomes 2970 − 300 − 300 = 2370. Without room,
        // the band prints where Y is.
        const int32_t h = PgxRound(band->Height() + Page.Stored(TPgxPage::BottomMargin) + m_pageFooterSize);
        const int32_t room = PaperExtent() - m_currentY;
        if (room >= h)
            m_currentY = PaperExtent() - PgxRound(band->Height())
                - PgxRound(Page.Stored(TPgxPage::BottomMargin) + m_pageFooterSize);
    }
    band->Print();
}

void TCustomPagorra::ResetPageFooterSize()
{
    // The sum is the height of every enabled page footer band plus its whole chain of children.
    m_pageFooterSize = 0;
    for (auto &b : m_bands) {
        if (b->BandType() != TPgxBandType::rbPageFooter || !b->Enabled)
            continue;
        m_pageFooterSize += b->Height();
        for (TPgxCustomBand *c = b->GetChild(); c; c = c->GetChild())
            m_pageFooterSize += c->Height();
    }
}

int32_t TCustomPagorra::AvailableSpace() const
{
    // Returns 0 outside a run and before the first page, which m_currentY == −1 marks.
    if (Available() || m_currentY == -1)
        return 0;
    // A streaming filter is given the whole paper length, so content is not split by page.
    if (m_filter && m_filter->GetStreaming())
        return PaperExtent();
    // Example: paper 2970, bottom margin 100, footer 200 and Y at 2000 leave 670.
    return PgxRound(PaperExtent() - Page.Stored(TPgxPage::BottomMargin) - m_pageFooterSize - m_currentY);
}

void TCustomPagorra::NewColumn()
{
    const int columns = std::max(1, Page.Columns());
    // From the last column the flow wraps to column 1 of a new page. Otherwise it moves right by
    // one column width plus the column space and returns to the column's top.
    if (m_column >= columns) {
        m_column = 1;
        m_currentX = PgxRound(Page.Stored(TPgxPage::LeftMargin));
        NewPage();
    } else {
        int64_t width;
        // The detail band's width sets the column step when there is a detail band; otherwise the
        // step is the same share of the width as in SetBandValues.
        if (TPgxCustomBand *detail = BandOfType(TPgxBandType::rbDetail)) {
            width = PgxRound(detail->Width());
        } else {
            width = (int64_t(PgxRound(Page.Stored(TPgxPage::Width)
                                      - (Page.Stored(TPgxPage::LeftMargin) + Page.Stored(TPgxPage::RightMargin))))
                     - int64_t(PgxRound(Page.Stored(TPgxPage::ColumnSpace))) * (columns - 1))
                / columns;
        }
        m_currentX = int32_t(m_currentX + width + PgxRound(Page.Stored(TPgxPage::ColumnSpace)));
        m_currentY = m_columnTop;
        ++m_column;
    }
    TPgxEvEnvironment::SetIntegerConstant(m_columnElement, m_column);
    // The column header is printed for every column except column 1 of page 1. m_settingUpPage
    // marks band printing done as part of setting up the page.
    if (!(m_column == 1 && m_pageNumber == 1)) {
        ++m_settingUpPage;
        PrintBand(BandOfType(TPgxBandType::rbColumnHeader));
        --m_settingUpPage;
        m_controller->NewPageCheckGroups();
    }
}

void TCustomPagorra::NewPage()
{
    // The previous page is closed first; EndPage does nothing before page 1.
    EndPage();
    if (m_filter)
        m_filter->NewPage();
    ++m_pageNumber;
    TPgxEvEnvironment::SetIntegerConstant(m_pageNumberElement, m_pageNumber);
    // A canvas run asks the printer for a page each time. An export asks only for page 1, so the
    // printer holds a single page for it.
    if (m_canvasOutput || m_pageNumber == 1)
        m_printer->NewPage();
    m_currentY = PgxRound(Page.Stored(TPgxPage::TopMargin));
    if (OnStartPage)
        OnStartPage(this);
    // The background image is drawn before the page header, so the header lies over it.
    PrintBackgroundImage();
    // Page 1 gets a page header only with the FirstPageHeader option.
    if (m_pageNumber > 1 || (Options & FirstPageHeader)) {
        ++m_settingUpPage;
        PrintBand(BandOfType(TPgxBandType::rbPageHeader));
        --m_settingUpPage;
    }
    m_columnTop = m_currentY;
    // On page 1, columns start below the title's height, so a second column does not overlap the
    // title.
    if (m_pageNumber == 1)
        if (TPgxCustomBand *title = BandOfType(TPgxBandType::rbTitle))
            m_columnTop += PgxRound(title->Height());
}

void TCustomPagorra::EndPage()
{
    if (m_pageNumber > 0) {
        // Y jumps to the footer's place whatever is printed on the page, so the footer always sits
        // just above the bottom margin.
        m_currentY = PgxRound(PaperExtent() - Page.Stored(TPgxPage::BottomMargin) - m_pageFooterSize);
        m_currentX = PgxRound(Page.Stored(TPgxPage::LeftMargin));
        if (!(m_finalPage && !(Options & LastPageFooter))) {
            ++m_settingUpPage;
            PrintBand(BandOfType(TPgxBandType::rbPageFooter));
            --m_settingUpPage;
        }
        PrintPageFrame();
        if (OnEndPage)
            OnEndPage(this);
        // A filter hears of the end of a page only when one was begun.
        if (m_filter)
            m_filter->EndPage();
    }
}

void TCustomPagorra::PrintBackgroundImage()
{
    if (!m_backImage)
        return;
    const QImage *picture = m_backImage->Picture();
    // A missing or null picture draws nothing.
    if (!picture || picture->isNull())
        return;
    TPgxPrinter &p = *m_printer;
    // At the picture's own pixel size, where the image sits on the report.
    const int32_t x = p.XPos(m_backImage->Left), y = p.YPos(m_backImage->Top);
    // The picture is drawn at its own pixel size; the canvas is used only when this run draws on
    // the printer.
    if (m_canvasOutput && p.Canvas())
        p.Canvas()->StretchDraw({x, y, x + picture->width(), y + picture->height()}, *picture);
    if (m_filter)
        m_filter->AcceptGraphic(x, y, m_backImage);
}

void TCustomPagorra::ExportShape(const PgxFrameShape &shape)
{
    if (!m_filter)
        return;
    // The temporary printable lives only for the AcceptGraphic call and is freed when this method
    // returns.
    std::unique_ptr<TPgxPrintable> temporary = PgxMakeExportShape(shape);
    temporary->SetParentReport(this);
    m_filter->AcceptGraphic(shape.left, shape.top, temporary.get());
}

void TCustomPagorra::PrintPageFrame()
{
    // Nothing is drawn unless the run draws on the canvas or feeds a filter, the printer has a
    // canvas, and the frame has some side to draw.
    if (!(m_canvasOutput || m_filter) || !m_printer->Canvas() || !Frame().AnyFrame())
        return;
    TPgxPrinter &p = *m_printer;
    // The rectangle runs from margin to margin; its bottom uses the printer's paper length.
    const PgxRect r{p.XPos(Page.Stored(TPgxPage::LeftMargin)), p.YPos(Page.Stored(TPgxPage::TopMargin)),
                    p.XPos(Page.Stored(TPgxPage::Width) - Page.Stored(TPgxPage::RightMargin)),
                    p.YPos(PaperExtent() - Page.Stored(TPgxPage::BottomMargin))};
    Frame().PaintIt(*p.Canvas(), r, p.XFactor(), p.YFactor());
}

void TCustomPagorra::ForceNewColumn()
{
    if (Available())
        return;
    // Outside a run nothing happens. The first request in column 1 only arms the break; a later
    // request, or any request past column 1, moves to the next column.
    if (m_columnArmed || m_column > 1)
        NewColumn();
    else
        m_columnArmed = true;
}

void TCustomPagorra::ForceNewPage()
{
    if (Available())
        return;
    // A set m_headerPrinted absorbs one request: the flag is cleared and no page is broken.
    if (m_headerPrinted) {
        m_headerPrinted = false;
        return;
    }
    // Steps through the remaining columns until the flow wraps to column 1 of a new page; with one
    // column that takes a single step.
    do
        NewColumn();
    while (m_column != 1);
}

// ---- data-set report

TPagorra::TPagorra(QObject *parent) : TCustomPagorra(parent)
{
    // Replaces the generic controller made by the base constructor, so the dynamic_casts below
    // find a TPgxController.
    m_controller = std::make_unique<TPgxController>(this);
}

report::PgxDataSet *TPagorra::DataSet() const
{
    auto *c = dynamic_cast<TPgxController *>(m_controller.get());
    return c ? c->DataSet : nullptr;
}

void TPagorra::SetDataSet(report::PgxDataSet *ds)
{
    if (auto *c = dynamic_cast<TPgxController *>(m_controller.get())) {
        // The data set is also registered, so each run includes it while it is open.
        c->DataSet = ds;
        RegisterDataSet(ds);
    }
}

int TPagorra::RecordCount() const
{
    report::PgxDataSet *ds = DataSet();
    // A report with no open data set counts one record.
    return ds && ds->IsOpen() ? ds->RecordCount() : 1;
}

int TPagorra::RecordNumber() const
{
    auto *c = dynamic_cast<TPgxController *>(m_controller.get());
    return c ? c->DetailNumber() : 0;
}

void TPagorra::SetControllerBands()
{
    auto *c = dynamic_cast<TPgxController *>(m_controller.get());
    if (!c)
        return;
    // BandOfType takes the first band of each type in m_bandList order.
    c->DetailBand = BandOfType(TPgxBandType::rbDetail);
    c->HeaderBand = BandOfType(TPgxBandType::rbTitle);
    c->FooterBand = BandOfType(TPgxBandType::rbSummary);
}

void TPagorra::Execute()
{
    // The bands are refreshed and OnNeedData handed to the controller before the base class runs
    // it.
    SetControllerBands();
    if (auto *c = dynamic_cast<TPgxController *>(m_controller.get()))
        c->OnNeedData = OnNeedData;
    TCustomPagorra::Execute();
}

} // namespace strandel
