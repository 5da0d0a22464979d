/*
 * Draws report pages into a PDF through an inner TPgxPdfDevice and, unless a PDF file name was
 * given, hands that file to a system print queue. BeginDoc picks the named or default queue from
 * the last fetched queue list, looks up the mode's paper among that queue's media, lays the
 * document out on the media's exact size and opens a spool file for it. NewPage, Painter, Printing
 * and, during a document, Metrics are passed through to the inner device. EndDoc closes it and
 * submits the spool file asynchronously, with m_pending shared between the device and the
 * completion callback. Mode and queue changes are ignored while a document is open.
 */
#include "report/forms/qtprinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "report/base/message.h"
#include "report/pages/units.h"

namespace strandel {

namespace {

// The field bits this device reports; SetDeviceMode and DocumentProperties overwrite any caller's
// bits with these, so DmDuplex is never kept.
constexpr uint32_t kFields = DmOrientation | DmPaperSize | DmCopies | DmDefaultSource;

// Names the wanted paper for an error message: a code from 1 up to below PgxPaperCodeCustom by its
// name, anything else by its portrait size, e.g. 2100 x 2970 tenths gives "paper of 210 x 297 mm".
QString PaperText(const TPgxDeviceMode &mode)
{
    TPgxDeviceMode portrait = mode;
    // Forced to portrait because PgxDevicePaperTenths swaps the sides for landscape, and the sides
    // should read the same either way.
    portrait.orientation = 1;
    int32_t w = 0, l = 0;
    PgxDevicePaperTenths(portrait, w, l);
    if (mode.paperSize > 0 && mode.paperSize < PgxPaperCodeCustom)
        return QStringLiteral("%1 paper").arg(PgxPaperName(TPgxPaperSize(mode.paperSize)));
    return QStringLiteral("paper of %1 x %2 mm").arg(w / 10.0).arg(l / 10.0);
}

} // namespace

// Asks the queue in portrait tenths of a millimetre; returns null when the mode yields no paper
// size or when queue.Match finds nothing for those sides.
const PrintMedia *PgxQueuePaper(const PrintQueue &queue, const TPgxDeviceMode &mode)
{
    TPgxDeviceMode portrait = mode;
    portrait.orientation = 1;
    int32_t w = 0, l = 0;
    if (!PgxDevicePaperTenths(portrait, w, l))
        return nullptr;
    return queue.Match(w, l);
}

TPgxQtPrintDevice::TPgxQtPrintDevice(const QString &pdfFile) : m_pdfFile(pdfFile)
{
    // Set at once so that GetDeviceMode on a fresh device already reports the fields.
    m_mode.fields = kFields;
}

TPgxQtPrintDevice::~TPgxQtPrintDevice()
{
    // An open document is aborted so that its spool file is removed.
    if (Printing())
        Abort();
}

// The order of this list defines the indexes used by PrinterIndex and SetPrinterIndex. It comes
// from the last fetched list, so the print system is never asked here.
QStringList TPgxQtPrintDevice::Printers() const
{
    if (IsPdf())
        return {QStringLiteral("PDF")};
    QStringList names;
    for (const PrintQueue &q : LastPrintQueues().queues)
        names << q.name;
    return names;
}

int TPgxQtPrintDevice::PrinterIndex() const
{
    // Gives -1 when the current name is not in the list, for example when there is no default
    // queue.
    return Printers().indexOf(DeviceName());
}

// A negative index goes back to the default queue. An index past the end leaves the queue as it
// was.
void TPgxQtPrintDevice::SetPrinterIndex(int index)
{
    if (IsPdf() || Printing())
        return;
    const QStringList names = Printers();
    if (index < 0)
        m_queue.clear();
    else if (index < names.size())
        m_queue = names.at(index);
}

QString TPgxQtPrintDevice::DeviceName() const
{
    if (IsPdf())
        return QStringLiteral("PDF");
    // An explicitly chosen name is returned even if the last list no longer has it; BeginDoc is
    // where that is detected.
    if (!m_queue.isEmpty())
        return m_queue;
    const PrintQueueList list = LastPrintQueues();
    const PrintQueue *q = list.Default();
    return q ? q->name : QString();
}

// For a named paper, width and length are filled in from the code in portrait tenths; a custom
// paper keeps its stored sides. Always succeeds.
bool TPgxQtPrintDevice::GetDeviceMode(TPgxDeviceMode &mode) const
{
    mode = m_mode;
    if (mode.paperSize != PgxPaperCodeCustom) {
        TPgxDeviceMode portrait = mode;
        portrait.orientation = 1;
        PgxDevicePaperTenths(portrait, mode.paperWidth, mode.paperLength);
    }
    return true;
}

bool TPgxQtPrintDevice::DocumentProperties(TPgxDeviceMode &mode) const
{
    mode.fields = kFields;
    return true;
}

void TPgxQtPrintDevice::SetDeviceMode(const TPgxDeviceMode &mode)
{
    if (Printing())
        return; // a document in progress keeps its paper
    m_mode = mode;
    m_mode.fields = kFields;
}

std::vector<int32_t> TPgxQtPrintDevice::PaperCodes() const
{
    // Every paper can be laid out; whether the queue has it is asked when the page goes there,
    // so the page never silently changes paper.
    std::vector<int32_t> codes;
    for (int32_t c = 1; c <= 26; ++c)
        codes.push_back(c);
    codes.push_back(PgxPaperCodeCustom);
    return codes;
}

// With no document open, a file-less PDF device lays out the mode, so the metrics describe the PDF
// page and not the queue's printable area.
PgxDeviceMetrics TPgxQtPrintDevice::Metrics() const
{
    if (m_out)
        return m_out->Metrics();
    TPgxPdfDevice layout(QString{});
    layout.SetDeviceMode(m_mode);
    return layout.Metrics();
}

bool TPgxQtPrintDevice::BeginDoc(const QString &title)
{
    if (Printing())
        return false;
    // Clears what the previous run left behind, so ErrorString and the spool name belong to this
    // run only.
    m_error.clear();
    m_media.clear();
    m_spool.clear();
    m_title = title;
    TPgxDeviceMode mode = m_mode;
    QString file = m_pdfFile;
    if (!IsPdf()) {
        const PrintQueueList list = LastPrintQueues();
        // An empty m_queue means the default queue of the last fetched list.
        const PrintQueue *q = m_queue.isEmpty() ? list.Default() : list.Find(m_queue);
        if (!q) {
            m_error = m_queue.isEmpty() ? QStringLiteral("No printer is installed.")
                                        : QStringLiteral("The printer \"%1\" is not there.").arg(m_queue);
            return false;
        }
        const PrintMedia *media = PgxQueuePaper(*q, m_mode);
        if (!media) {
            m_error = QStringLiteral("The printer \"%1\" has no %2: nothing was sent.").arg(q->name, PaperText(m_mode));
            return false;
        }
        // Drawn on the queue's own paper, to the hundredth of a millimetre it names.
        m_queue = q->name;
        m_media = media->name;
        mode.paperSize = PgxPaperCodeCustom;
        // Media sides are in hundredths of a millimetre and are rounded to tenths, e.g. 21590
        // gives (21590 + 5) / 10 = 2159.
        mode.paperWidth = (media->width + 5) / 10;
        mode.paperLength = (media->length + 5) / 10;
        QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/PgxXXXXXX.pdf"));
        // The file has to outlive this QTemporaryFile at the end of the block, because the PDF
        // writer and the job use it by name.
        spool.setAutoRemove(false);
        if (!spool.open()) {
            m_error = QStringLiteral("No temporary file for the job.");
            return false;
        }
        file = m_spool = spool.fileName();
    }
    m_out = std::make_unique<TPgxPdfDevice>(file);
    m_out->SetDeviceMode(mode);
    // If the PDF cannot start, the spool file made for it is removed again, so a failed BeginDoc
    // leaves no file behind.
    if (!m_out->BeginDoc(title)) {
        m_error = m_out->ErrorString();
        m_out.reset();
        if (!m_spool.isEmpty())
            QFile::remove(m_spool);
        return false;
    }
    return true;
}

bool TPgxQtPrintDevice::NewPage()
{
    // False when no document is open.
    return m_out && m_out->NewPage();
}

bool TPgxQtPrintDevice::EndDoc()
{
    if (!m_out)
        return false;
    const bool ok = m_out->EndDoc();
    if (!ok)
        m_error = m_out->ErrorString();
    m_out.reset();
    // PDF mode or a failed close: nothing goes to a queue, and a spool file from a failed close is
    // removed.
    if (IsPdf() || !ok) {
        if (!m_spool.isEmpty())
            QFile::remove(m_spool);
        return ok;
    }
    // Handed to the queue off the window's thread; what the print system says comes later.
    PrintJobTicket ticket;
    ticket.queue = m_queue;
    ticket.file = m_spool;
    ticket.title = m_title;
    ticket.media = m_media;
    // A copy count of zero or less is sent as one copy.
    ticket.copies = m_mode.copies > 0 ? m_mode.copies : 1;
    *m_pending = true;
    // The callback captures only the shared flag and a copy of the hook, never this device, so it
    // can run after the device is gone.
    auto pending = m_pending;
    auto done = OnJobDone;
    // Bound is the time in milliseconds the print system gets for each request; the result arrives
    // later through the callback.
    SubmitPrintJobAsync(QCoreApplication::instance(), ticket, true, [pending, done](const PrintJobResult &r) {
        *pending = false;
        if (done)
            done(r);
        else if (!r.sent)
            PgxShowMessage(QStringLiteral("The printer \"%1\" did not take the job: %2").arg(r.queue.name, r.error));
    }, Bound);
    // The job now has the file, so the device no longer removes it.
    m_spool.clear();
    return true;
}

void TPgxQtPrintDevice::Abort()
{
    if (!m_out)
        return;
    m_out->Abort();
    m_out.reset();
    if (!m_spool.isEmpty())
        QFile::remove(m_spool);
    m_spool.clear();
}

void PgxRegisterQtPrinter()
{
    // Each device created through the factory starts in queue mode on the default queue.
    PgxRegisterPrintDeviceFactory([] { return std::make_unique<TPgxQtPrintDevice>(); });
}

} // namespace strandel
