#include "report/forms/qtprinter.h"

#include <cmath>

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/printsystem.h"
#include "report/pages/units.h"

namespace strandel {

namespace {

// Paper sources by their device-mode codes; the ones Qt numbers one below, cassette and form apart.
int32_t SourceCode(QPrinter::PaperSource s)
{
    switch (s) {
    case QPrinter::Cassette: return 14;
    case QPrinter::FormSource: return 15;
    default: return static_cast<int32_t>(s) + 1;
    }
}

QPrinter::PaperSource SourceOf(int32_t code)
{
    if (code == 14)
        return QPrinter::Cassette;
    if (code == 15)
        return QPrinter::FormSource;
    if (code >= 1 && code <= 11)
        return static_cast<QPrinter::PaperSource>(code - 1);
    return QPrinter::Auto;
}

// The first table size within half a millimetre; 256 (custom) otherwise.
int32_t CodeOfSize(const QSizeF &mm)
{
    for (int s = 1; s <= 26; ++s) {
        double w, l;
        PgxPaperDims(static_cast<TPgxPaperSize>(s), w, l);
        if (std::fabs(w - mm.width()) <= 0.5 && std::fabs(l - mm.height()) <= 0.5)
            return s;
    }
    return PgxPaperCodeCustom;
}

QPageSize PageSizeOf(const TPgxDeviceMode &mode)
{
    TPgxDeviceMode portrait = mode;
    portrait.orientation = 1;
    int32_t w = 0, l = 0;
    if (!PgxDevicePaperTenths(portrait, w, l))
        return {};
    // Exact: our B4 and B5 keep their millimetres instead of becoming Qt's ISO sizes.
    return QPageSize(QSizeF(w / 10.0, l / 10.0), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

} // namespace

TPgxQtPrintDevice::TPgxQtPrintDevice(const QString &pdfFile) : m_pdf(!pdfFile.isEmpty())
{
    if (m_pdf) {
        // No printer of the system behind it, so nothing is asked of the print system.
        m_printer = std::make_unique<QPrinter>(QPrinterInfo(), QPrinter::HighResolution);
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(pdfFile);
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }
}

TPgxQtPrintDevice::~TPgxQtPrintDevice()
{
    if (m_painter)
        EndDoc();
}

QPrinter &TPgxQtPrintDevice::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

QPrinter *TPgxQtPrintDevice::Ready() const
{
    if (!m_printer && PrintSystemAnswers())
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

QStringList TPgxQtPrintDevice::Printers() const
{
    if (m_pdf)
        return {QStringLiteral("PDF")};
    // A print system that does not answer lists nothing, rather than holding the window.
    if (!PrintSystemAnswers())
        return {};
    return QPrinterInfo::availablePrinterNames();
}

int TPgxQtPrintDevice::PrinterIndex() const
{
    return Printers().indexOf(DeviceName());
}

void TPgxQtPrintDevice::SetPrinterIndex(int index)
{
    if (m_pdf || m_painter)
        return;
    const QStringList names = Printers();
    QPrinter *printer = names.isEmpty() ? nullptr : Ready();
    if (!printer)
        return;
    if (index < 0)
        printer->setPrinterName(QPrinterInfo::defaultPrinterName());
    else if (index < names.size())
        printer->setPrinterName(names.at(index));
}

QString TPgxQtPrintDevice::DeviceName() const
{
    if (m_pdf)
        return QStringLiteral("PDF");
    return m_printer ? m_printer->printerName() : QString();
}

uint32_t TPgxQtPrintDevice::Fields() const
{
    uint32_t f = DmOrientation | DmPaperSize | DmCopies | DmDefaultSource;
    // A PDF has no sides to bind.
    if (m_pdf || !m_printer)
        return f;
    if (!m_infoKnown || m_infoFor != m_printer->printerName()) {
        if (!PrintSystemAnswers())
            return f;
        const QPrinterInfo info(*m_printer);
        m_infoFor = m_printer->printerName();
        m_infoKnown = true;
        m_duplex = info.supportedDuplexModes().size() > 1;
        m_papers.clear();
        for (const QPageSize &s : info.supportedPageSizes()) {
            const int32_t c = CodeOfSize(s.size(QPageSize::Millimeter));
            if (c != PgxPaperCodeCustom)
                m_papers.push_back(c);
        }
    }
    if (m_duplex)
        f |= DmDuplex;
    return f;
}

bool TPgxQtPrintDevice::GetDeviceMode(TPgxDeviceMode &mode) const
{
    if (!Ready() || (!m_pdf && !m_printer->isValid()))
        return false;
    const QPageLayout layout = m_printer->pageLayout();
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    mode.fields = Fields();
    mode.orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    mode.paperSize = CodeOfSize(mm);
    mode.paperWidth = PgxRound(mm.width() * 10);
    mode.paperLength = PgxRound(mm.height() * 10);
    mode.copies = m_printer->copyCount();
    mode.defaultSource = SourceCode(m_printer->paperSource());
    mode.printQuality = m_printer->resolution();
    mode.color = m_printer->colorMode() == QPrinter::Color ? 2 : 1;
    switch (m_printer->duplex()) {
    case QPrinter::DuplexNone: mode.duplex = PgxDuplexSimplex; break;
    case QPrinter::DuplexShortSide: mode.duplex = PgxDuplexShortEdge; break;
    default: mode.duplex = PgxDuplexLongEdge; break;
    }
    mode.collate = m_printer->collateCopies() ? 1 : 0;
    return true;
}

bool TPgxQtPrintDevice::DocumentProperties(TPgxDeviceMode &mode) const
{
    if (!m_printer || (!m_pdf && !m_printer->isValid()))
        return false;
    mode.fields = Fields();
    return true;
}

void TPgxQtPrintDevice::SetDeviceMode(const TPgxDeviceMode &mode)
{
    if (m_painter || !m_printer)
        return; // a document in progress keeps its paper
    const QPageSize size = PageSizeOf(mode);
    if (size.isValid())
        m_printer->setPageSize(size);
    m_printer->setPageOrientation(mode.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (mode.copies > 0)
        m_printer->setCopyCount(mode.copies);
    m_printer->setCollateCopies(mode.collate != 0);
    if (mode.color != 0)
        m_printer->setColorMode(mode.color == 1 ? QPrinter::GrayScale : QPrinter::Color);
    m_printer->setDuplex(mode.duplex == PgxDuplexLongEdge ? QPrinter::DuplexLongSide
                         : mode.duplex == PgxDuplexShortEdge ? QPrinter::DuplexShortSide
                                                             : QPrinter::DuplexNone);
    m_printer->setPaperSource(SourceOf(mode.defaultSource));
    if (m_pdf)
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

std::vector<int32_t> TPgxQtPrintDevice::PaperCodes() const
{
    std::vector<int32_t> codes;
    if (m_pdf) {
        for (int32_t c = 1; c <= 26; ++c)
            codes.push_back(c);
    } else if (m_printer) {
        Fields();
        codes = m_papers;
    }
    codes.push_back(PgxPaperCodeCustom);
    return codes;
}

PgxDeviceMetrics TPgxQtPrintDevice::Metrics() const
{
    PgxDeviceMetrics m;
    if (!m_printer)
        return m;
    const int dpi = m_printer->resolution();
    m.dpiX = m.dpiY = dpi > 0 ? dpi : 300;
    const QPageLayout layout = m_printer->pageLayout();
    const QRect paper = layout.fullRectPixels(m.dpiX);
    const QRect paint = layout.paintRectPixels(m.dpiX);
    m.physWidth = paper.width();
    m.physHeight = paper.height();
    m.offsetX = paint.left() - paper.left();
    m.offsetY = paint.top() - paper.top();
    m.pageWidth = paint.width();
    m.pageHeight = paint.height();
    return m;
}

bool TPgxQtPrintDevice::BeginDoc(const QString &title)
{
    if (m_painter)
        return false;
    m_error.clear();
    if (!Ready()) {
        m_error = QStringLiteral("The print system does not answer.");
        return false;
    }
    m_printer->setDocName(title);
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_painter.reset();
        m_error = QStringLiteral("The printer \"%1\" cannot start the job.").arg(DeviceName());
        return false;
    }
    return true;
}

bool TPgxQtPrintDevice::NewPage()
{
    return m_painter && m_printer->newPage();
}

bool TPgxQtPrintDevice::EndDoc()
{
    if (!m_painter)
        return false;
    const bool system = !m_pdf && m_printer->outputFormat() == QPrinter::NativeFormat;
    // Ending the painter hands the job to the print system and waits for its answer without a
    // limit: it is asked afresh, with a bound, and one that stopped answering gets no job.
    if (system && AskPrintSystem() != PrintSystemState::Answers) {
        m_printer->abort();
        m_painter->end();
        m_painter.reset();
        m_error = QStringLiteral("The print system does not answer: the job for \"%1\" was not sent.").arg(DeviceName());
        return false;
    }
    bool ok = m_painter->end();
    m_painter.reset();
    if (ok && m_printer->printerState() == QPrinter::Error)
        ok = false;
    // Qt does not say what the print system did with the job; the print system's answer to the
    // job's request, kept for this thread, does.
    QString why;
    if (ok && system && !PrintSystemLastRequestOk(&why))
        ok = false;
    if (!ok)
        m_error = why.isEmpty() ? QStringLiteral("The printer \"%1\" did not take the job.").arg(DeviceName())
                                : QStringLiteral("The printer \"%1\" refused the job: %2").arg(DeviceName(), why);
    return ok;
}

void TPgxQtPrintDevice::Abort()
{
    if (!m_painter)
        return;
    // Nothing reaches the print system: the engine drops its spool file.
    m_printer->abort();
    m_painter->end();
    m_painter.reset();
    if (m_pdf)
        QFile::remove(m_printer->outputFileName());
}

void PgxRegisterQtPrinter()
{
    PgxRegisterPrintDeviceFactory([] { return std::make_unique<TPgxQtPrintDevice>(); });
}

} // namespace strandel
