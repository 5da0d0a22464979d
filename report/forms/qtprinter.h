#pragma once
// The report printer's device for the system's printers: the pages are drawn into a PDF file
// (Qt's PDF output, which never asks the print system) and the file is handed to the queue on
// a worker thread. Nothing here waits on the print system: the queues and their papers come
// from the last list a worker fetched (LastPrintQueues).
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "platform/printqueues.h"
#include "report/output/printdevice.h"

namespace strandel {

class TPgxQtPrintDevice : public TPgxPrintDevice
{
public:
    // The system's default queue; with pdfFile, that PDF file instead.
    explicit TPgxQtPrintDevice(const QString &pdfFile = QString());
    ~TPgxQtPrintDevice() override;

    bool IsPdf() const { return !m_pdfFile.isEmpty(); }
    QString PdfFile() const { return m_pdfFile; }
    // Print into this file instead of a queue (empty: back to the queue).
    void SetPdfFile(const QString &file) { m_pdfFile = file; }
    // The queue printed on; empty for the default one.
    QString QueueName() const { return m_queue; }
    void SetQueueName(const QString &name) { m_queue = name; }
    bool UsesPrintSystem() const override { return !IsPdf(); }
    QString ErrorString() const override { return m_error; }

    // What became of the job the last EndDoc handed over: called on the window's thread once
    // the print system took it or not. Without it, a job that was not taken is said through
    // the report's message hook.
    std::function<void(const PrintJobResult &)> OnJobDone;
    // True from a hand-over until its answer.
    bool JobPending() const { return *m_pending; }
    // How long the print system gets for each request (ms).
    int Bound = 800;

    QStringList Printers() const override;
    int PrinterIndex() const override;
    void SetPrinterIndex(int index) override;
    QString DeviceName() const override;
    QString PortName() const override { return m_pdfFile; }
    bool GetDeviceMode(TPgxDeviceMode &mode) const override;
    bool DocumentProperties(TPgxDeviceMode &mode) const override;
    void SetDeviceMode(const TPgxDeviceMode &mode) override;
    std::vector<int32_t> PaperCodes() const override;
    PgxDeviceMetrics Metrics() const override;
    bool BeginDoc(const QString &title) override;
    bool NewPage() override;
    bool EndDoc() override;
    void Abort() override;
    bool Printing() const override { return m_out && m_out->Printing(); }
    QPainter *Painter() override { return m_out ? m_out->Painter() : nullptr; }

private:
    TPgxDeviceMode m_mode;
    QString m_pdfFile, m_queue, m_title, m_error;
    // The queue's paper the open document is drawn on, and the file it goes to the queue in.
    QString m_media, m_spool;
    std::unique_ptr<TPgxPdfDevice> m_out;
    std::shared_ptr<bool> m_pending = std::make_shared<bool>(false);
};

// The paper the device mode asks for, as the queue offers it; null when it does not.
const PrintMedia *PgxQueuePaper(const PrintQueue &queue, const TPgxDeviceMode &mode);

// Makes every report printer that is not given a device of its own print on the system's queues.
void PgxRegisterQtPrinter();

} // namespace strandel
