#pragma once
// The report printer's device on a Qt printer: a real printer by name, or a PDF file.
#include <memory>
#include <vector>

#include <QString>

#include "report/output/printdevice.h"

class QPrinter;

namespace strandel {

class TPgxQtPrintDevice : public TPgxPrintDevice
{
public:
    // The system's default printer; with pdfFile, a PDF file instead. The system's printer is
    // made when it is first needed and the print system answers: Qt's printer waits on the
    // print system without a limit from its very construction.
    explicit TPgxQtPrintDevice(const QString &pdfFile = QString());
    ~TPgxQtPrintDevice() override;

    // Makes the printer now whatever the print system does: ask it first (PrintSystemAnswers).
    QPrinter &Printer();
    bool IsPdf() const { return m_pdf; }
    bool UsesPrintSystem() const override { return !m_pdf; }
    QString ErrorString() const override { return m_error; }

    QStringList Printers() const override;
    int PrinterIndex() const override;
    void SetPrinterIndex(int index) override;
    QString DeviceName() const override;
    bool GetDeviceMode(TPgxDeviceMode &mode) const override;
    bool DocumentProperties(TPgxDeviceMode &mode) const override;
    void SetDeviceMode(const TPgxDeviceMode &mode) override;
    std::vector<int32_t> PaperCodes() const override;
    PgxDeviceMetrics Metrics() const override;
    bool BeginDoc(const QString &title) override;
    bool NewPage() override;
    bool EndDoc() override;
    void Abort() override;
    bool Printing() const override { return m_painter != nullptr; }
    QPainter *Painter() override { return m_painter.get(); }

private:
    uint32_t Fields() const;
    // The printer when it exists or the print system answers now; null otherwise.
    QPrinter *Ready() const;
    mutable std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    bool m_pdf;
    // The duplex modes and papers of the printer named, asked once: each question is a request.
    mutable QString m_infoFor;
    mutable bool m_infoKnown = false, m_duplex = false;
    mutable std::vector<int32_t> m_papers;
    QString m_error;
};

// Makes every report printer that is not given a device of its own print through Qt.
void PgxRegisterQtPrinter();

} // namespace strandel
