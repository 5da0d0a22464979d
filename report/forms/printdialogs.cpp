/*
 * Shows the print system's queues in a modal dialog and passes the operator's choice back to a
 * print device. The constructor builds the widgets with everything disabled. Showing the dialog
 * asks the print system at once and then every kAskEvery ms. Each answer arrives in Answered,
 * which refills the printer list, then the papers, then the state line.
 * TPgxCommonDialog::RunChoice seeds the dialog from the device's mode and from the fields kept by
 * the previous run, runs it through Run, and on OK writes the choice back to the device. The
 * set-up hook registered at the end drives TPgxPrintDialog on a device that it makes itself.
 */
#include "report/forms/printdialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "report/bands/pagorra.h"
#include "report/base/message.h"
#include "report/forms/qtprinter.h"

namespace strandel {

namespace {

QString TableText(TPgxPaperSize p)
{
    return PgxPaperName(p);
}

// The queue's paper is named beside the form's only where it reads differently (B4 on ISO B4).
QString OfferedText(TPgxPaperSize p, const PrintMedia &m)
{
    // The queue's text is compared with its parentheses stripped, so "(A4)" against "A4" gives
    // plain "A4". remove() changes theirs in place, so the bracketed form reads m.Text() again.
    const QString own = PgxPaperName(p);
    QString theirs = m.Text();
    if (theirs.remove('(').remove(')') == own)
        return own;
    return QStringLiteral("%1  [%2]").arg(own, m.Text());
}

// Asks the queue for media matching a device mode that carries only this paper code; a null result
// is what makes FillPapers and ShowState treat the paper as not on the printer.
const PrintMedia *Offered(const PrintQueue &q, TPgxPaperSize p)
{
    TPgxDeviceMode mode;
    mode.paperSize = static_cast<int32_t>(p);
    return PgxQueuePaper(q, mode);
}

} // namespace

TPgxPrinterChoice::TPgxPrinterChoice(const QString &printer, TPgxPaperSize paper, std::vector<TPgxPaperSize> papers,
                                     bool copies, bool pages, bool toFile, QWidget *parent)
    : QDialog(parent), printer_(printer), paper_(paper), papers_(std::move(papers))
{
    setObjectName("PrinterChoice");
    setWindowTitle(QStringLiteral("Printer"));
    // An empty list is filled with the table codes from 1 up to PgxPaperSizeCount - 2, so 0 and
    // the last code are never offered.
    if (papers_.empty())
        for (int s = 1; s < PgxPaperSizeCount - 1; ++s)
            papers_.push_back(TPgxPaperSize(s));
    auto *top = new QVBoxLayout(this);
    lblState = new QLabel(this);
    lblState->setObjectName("lblState");
    lblState->setWordWrap(true);
    lblState->setMinimumWidth(360);
    top->addWidget(lblState);
    auto *form = new QFormLayout;
    top->addLayout(form);
    cbPrinter = new QComboBox(this);
    cbPrinter->setObjectName("cbPrinter");
    form->addRow(QStringLiteral("&Printer:"), cbPrinter);
    cbPaper = new QComboBox(this);
    cbPaper->setObjectName("cbPaper");
    form->addRow(QStringLiteral("P&aper:"), cbPaper);
    edtCopies = new QSpinBox(this);
    edtCopies->setObjectName("edtCopies");
    edtCopies->setRange(1, 999);
    // Hidden widgets are still created, so callers such as RunChoice can set and read them
    // whatever the flags say.
    if (copies)
        form->addRow(QStringLiteral("&Copies:"), edtCopies);
    else
        edtCopies->hide();
    chkPages = new QCheckBox(QStringLiteral("P&ages"), this);
    chkPages->setObjectName("chkPages");
    edtFrom = new QSpinBox(this);
    edtTo = new QSpinBox(this);
    auto *range = new QHBoxLayout;
    range->addWidget(edtFrom);
    range->addWidget(new QLabel(QStringLiteral("to"), this));
    range->addWidget(edtTo);
    if (pages) {
        form->addRow(chkPages, range);
    } else {
        delete range; // never placed: nothing owns it (its widgets stay the dialog's)
        chkPages->hide();
        edtFrom->hide();
        edtTo->hide();
    }
    chkToFile = new QCheckBox(QStringLiteral("Print to &file (PDF)"), this);
    chkToFile->setObjectName("chkToFile");
    edtFile = new QLineEdit(this);
    edtFile->setObjectName("edtFile");
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    btnBrowse->setObjectName("btnBrowse");
    auto *file = new QHBoxLayout;
    file->addWidget(edtFile);
    file->addWidget(btnBrowse);
    if (toFile) {
        form->addRow(chkToFile);
        form->addRow(file);
    } else {
        delete file; // never placed: nothing owns it (its widgets stay the dialog's)
        chkToFile->hide();
        edtFile->hide();
        btnBrowse->hide();
    }
    auto *buttons = new QDialogButtonBox(this);
    // It chooses; the printing is the caller's.
    btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName("btnOk");
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName("btnCancel");
    top->addWidget(buttons);
    // The timer is only set up here; showEvent starts it and done stops it.
    tmrAsk = new QTimer(this);
    tmrAsk->setInterval(kAskEvery);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tmrAsk, &QTimer::timeout, this, &TPgxPrinterChoice::Ask);
    // A new printer offers different papers, so the paper list and the state line are rebuilt
    // before the queue is asked again.
    connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this] {
        printer_ = cbPrinter->currentText();
        FillPapers();
        ShowState();
        Ask(); // the queue's state may have changed since the list came
    });
    connect(cbPaper, &QComboBox::currentIndexChanged, this, [this] {
        // During FillPapers the signals are blocked, but an index of -1 can still arrive here;
        // paper_ then keeps the last real choice.
        if (cbPaper->currentIndex() >= 0)
            paper_ = TPgxPaperSize(cbPaper->currentData().toInt());
        ShowState();
    });
    // Queue() is null while printing to a file, so FillPapers falls back to the whole paper table
    // with no "not on this printer" entries.
    connect(chkToFile, &QCheckBox::toggled, this, [this](bool on) {
        edtFile->setEnabled(on);
        btnBrowse->setEnabled(on);
        cbPrinter->setEnabled(!on && cbPrinter->count() > 0);
        FillPapers();
        ShowState();
    });
    // A test can set chooseFile to stand in for the modal file dialog. Either one runs its own
    // event loop, and the dialog may close meanwhile; closed_ stops a late answer from being
    // written.
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        QString f = edtFile->text();
        const bool ok = chooseFile ? chooseFile(f)
                                   : !(f = QFileDialog::getSaveFileName(this, QStringLiteral("Print to file"), f,
                                                                        QStringLiteral("PDF (*.pdf)"))).isEmpty();
        if (ok && !closed_)
            edtFile->setText(f);
    });
    connect(chkPages, &QCheckBox::toggled, edtFrom, &QWidget::setEnabled);
    connect(chkPages, &QCheckBox::toggled, edtTo, &QWidget::setEnabled);
    // The printer box stays disabled until FillPrinters has names to show and the file box is
    // unchecked.
    edtFrom->setEnabled(false);
    edtTo->setEnabled(false);
    edtFile->setEnabled(false);
    btnBrowse->setEnabled(false);
    cbPrinter->setEnabled(false);
    // Until the print system answers, the paper shown is the caller's.
    FillPapers();
    lblState->setText(QStringLiteral("Asking the print system for its printers..."));
}

// The first question goes out when the dialog is shown rather than when it is built, so a dialog
// that is never shown never asks.
void TPgxPrinterChoice::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Ask();
    tmrAsk->start();
}

// Accepting with "to file" checked but no name keeps the dialog open with a hint. Setting closed_
// makes any answer still on its way do nothing.
void TPgxPrinterChoice::done(int r)
{
    if (r == QDialog::Accepted && chkToFile->isChecked() && FileName().isEmpty()) {
        lblState->setText(QStringLiteral("Name the PDF file to print to."));
        return;
    }
    closed_ = true;
    tmrAsk->stop();
    QDialog::done(r);
}

// Only one question is out at a time, because asking_ is cleared only in Answered. Bound is passed
// as the time limit of each question.
void TPgxPrinterChoice::Ask()
{
    if (asking_ || closed_)
        return;
    asking_ = true;
    // Said until the first answer only: a print system that keeps silent stays said so.
    if (!everAnswered_ && state_ == PrintSystemState::Answers)
        lblState->setText(QStringLiteral("Asking the print system for its printers..."));
    FetchPrintQueuesAsync(this, [this](const PrintQueueList &list) { Answered(list); }, Bound);
}

// asking_ is cleared even after closing, so the flag stays consistent. Only an Answers reply
// replaces list_; after a silent reply, the old list stays but Queue() ignores it while state_ is
// not Answers. With no reachable queue, "to file" is forced on.
void TPgxPrinterChoice::Answered(const PrintQueueList &list)
{
    asking_ = false;
    if (closed_)
        return;
    state_ = list.state;
    if (list.state == PrintSystemState::Answers) {
        everAnswered_ = true;
        list_ = list;
    }
    FillPrinters();
    if (state_ != PrintSystemState::Answers || list_.queues.empty())
        chkToFile->setChecked(true);
    ShowState();
}

// The combo is rebuilt only when the names differ, so the two-second polling does not reset the
// operator's pick. Blocking its signals keeps the currentIndexChanged handler from running and
// calling Ask again.
void TPgxPrinterChoice::FillPrinters()
{
    QStringList names;
    for (const PrintQueue &q : list_.queues)
        names << q.name;
    QStringList shown;
    for (int i = 0; i < cbPrinter->count(); ++i)
        shown << cbPrinter->itemText(i);
    if (names != shown) {
        const QSignalBlocker quiet(cbPrinter);
        cbPrinter->clear();
        cbPrinter->addItems(names);
        const PrintQueue *def = list_.Default();
        // The choice falls back from the remembered printer to the queue's default, and then to no
        // selection (-1) when neither is listed.
        int row = names.indexOf(printer_);
        if (row < 0 && def)
            row = names.indexOf(def->name);
        cbPrinter->setCurrentIndex(row);
        printer_ = cbPrinter->currentText();
    }
    cbPrinter->setEnabled(!chkToFile->isChecked() && cbPrinter->count() > 0);
    FillPapers();
}

// This is null when printing to a file or when the system does not answer, and also when Find has
// no queue of the shown name.
const PrintQueue *TPgxPrinterChoice::Queue() const
{
    if (chkToFile->isChecked() || state_ != PrintSystemState::Answers)
        return nullptr;
    return list_.Find(cbPrinter->currentText());
}

// Example: the queue offers A4 but not Letter, and paper_ is Letter. A4 is listed with the queue's
// name where that reads differently, and Letter is listed with " - not on this printer". Other
// papers the queue lacks are left out. If paper_ is not in papers_, findData gives -1 and nothing
// is selected.
void TPgxPrinterChoice::FillPapers()
{
    const PrintQueue *q = Queue();
    const QSignalBlocker quiet(cbPaper);
    cbPaper->clear();
    for (TPgxPaperSize p : papers_) {
        if (!q) {
            cbPaper->addItem(TableText(p), int(p));
        } else if (const PrintMedia *m = Offered(*q, p)) {
            cbPaper->addItem(OfferedText(p, *m), int(p));
        } else if (p == paper_) {
            // Kept in view, so the choice is not changed behind the operator's back.
            cbPaper->addItem(TableText(p) + QStringLiteral(" - not on this printer"), int(p));
        }
    }
    cbPaper->setCurrentIndex(cbPaper->findData(int(paper_)));
}

// System-wide problems come first and always add the PDF hint. Next comes the file case, then the
// queue's checks in order: paper, accepting jobs, stopped. Only the first failing check is
// reported.
void TPgxPrinterChoice::ShowState()
{
    QString text;
    switch (state_) {
    case PrintSystemState::Silent:
        text = everAnswered_ ? QStringLiteral("The print system stopped answering: no printer can be reached now.")
                             : QStringLiteral("The print system does not answer: no printer can be reached now.");
        break;
    case PrintSystemState::Down:
        text = QStringLiteral("The print system is not running: no printer can be reached.");
        break;
    case PrintSystemState::None:
        text = QStringLiteral("There is no print system on this machine.");
        break;
    case PrintSystemState::Answers:
        if (list_.queues.empty())
            text = QStringLiteral("No printer is installed.");
        break;
    }
    if (!text.isEmpty()) {
        lblState->setText(text + QStringLiteral(" The page can be printed to a PDF file."));
        return;
    }
    const PrintQueue *q = Queue();
    if (!q) {
        lblState->setText(QStringLiteral("The page goes to a PDF file."));
        return;
    }
    if (!Offered(*q, paper_))
        text = QStringLiteral("The printer \"%1\" has no %2 paper: the page would not be printed.").arg(q->name, PgxPaperName(paper_));
    else if (!q->accepting)
        text = QStringLiteral("The printer \"%1\" does not accept jobs.").arg(q->name);
    else if (q->state == PrintQueueState::Stopped)
        text = QStringLiteral("The printer \"%1\" is stopped: a job waits until it is started.").arg(q->name);
    else
        text = QStringLiteral("The printer \"%1\" is ready.").arg(q->name);
    lblState->setText(text);
}

TPgxPaperSize TPgxPrinterChoice::Paper() const
{
    return paper_;
}

QString TPgxPrinterChoice::Printer() const
{
    // The printer name is empty while printing to a file, even if a queue is still selected in the
    // combo.
    return chkToFile->isChecked() ? QString() : cbPrinter->currentText();
}

QString TPgxPrinterChoice::FileName() const
{
    // The name is trimmed and given a pdf suffix when it has none. "out" becomes "out.pdf" and
    // "out." becomes "out.pdf", while "out.txt" is kept as it is.
    QString f = edtFile->text().trimmed();
    if (!f.isEmpty() && QFileInfo(f).suffix().isEmpty())
        f += f.endsWith('.') ? QStringLiteral("pdf") : QStringLiteral(".pdf");
    return f;
}

bool TPgxCommonDialog::Run(QDialog &dialog)
{
    // Placed once it has its size, before the user sees it move.
    QTimer::singleShot(0, &dialog, [&dialog, this] {
        if (QScreen *screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen()) {
            const QRect avail = screen->geometry();
            const QSize size = dialog.frameGeometry().size();
            dialog.move(avail.left() + (avail.width() - size.width()) / 2,
                        avail.top() + (avail.height() - size.height()) / 3);
        }
        if (OnShow)
            OnShow();
    });
    const bool ok = dialog.exec() == QDialog::Accepted;
    // OnClose runs after both OK and Cancel.
    if (OnClose)
        OnClose();
    return ok;
}

bool TPgxCommonDialog::RunChoice(TPgxQtPrintDevice &device, QWidget *parent, bool copies, bool pages, bool toFile)
{
    TPgxDeviceMode mode;
    device.GetDeviceMode(mode);
    // A code outside 1 .. PgxPaperCodeCustom-1, such as 0 or a custom size, is shown as A4.
    const TPgxPaperSize paper = mode.paperSize > 0 && mode.paperSize < PgxPaperCodeCustom ? TPgxPaperSize(mode.paperSize)
                                                                                         : TPgxPaperSize::A4;
    TPgxPrinterChoice dialog(device.IsPdf() ? QString() : device.QueueName(), paper, Papers, copies, pages, toFile, parent);
    dialog.Bound = device.Bound;
    // The copies from the last run seed the box, with at least 1. OnOpen runs after all the
    // seeding, so it can override any of it.
    dialog.edtCopies->setValue(std::max(1, copies_));
    dialog.chkPages->setChecked(pages_);
    dialog.edtFrom->setValue(from_);
    dialog.edtTo->setValue(to_);
    if (device.IsPdf()) {
        dialog.chkToFile->setChecked(true);
        dialog.edtFile->setText(device.PdfFile());
    }
    if (OnOpen)
        OnOpen(dialog);
    if (!Run(dialog))
        return false;
    printToFile_ = dialog.chkToFile->isChecked();
    // When printing to a queue, the empty file name is given to the device as well, and the queue
    // name is changed only in that case.
    fileName_ = printToFile_ ? dialog.FileName() : QString();
    copies_ = dialog.edtCopies->value();
    pages_ = dialog.chkPages->isChecked();
    from_ = dialog.edtFrom->value();
    to_ = dialog.edtTo->value();
    device.SetPdfFile(fileName_);
    if (!printToFile_)
        device.SetQueueName(dialog.Printer());
    mode.paperSize = static_cast<int32_t>(dialog.Paper());
    mode.copies = copies_;
    device.SetDeviceMode(mode);
    return true;
}

bool TPgxPrinterSetupDialog::Execute(TPgxQtPrintDevice &device, QWidget *parent)
{
    // The set-up dialog shows no copies and no page range, but printing to a file is allowed.
    return RunChoice(device, parent, false, false, true);
}

bool TPgxPrintDialog::Execute(TPgxQtPrintDevice &device, QWidget *parent)
{
    copies_ = Copies;
    pages_ = PrintRange == prPageNums;
    // Example: MinPage 0 and MaxPage 0 give a range of 1..1, so FromPage 5 becomes 1. MinPage 3
    // and MaxPage 10 turn ToPage 12 into 10.
    const int32_t low = std::max(1, MinPage), high = std::max(low, MaxPage);
    from_ = std::clamp(FromPage, low, high);
    to_ = std::clamp(ToPage, low, high);
    const bool toFile = !(Options & poDisablePrintToFile);
    const bool ranges = (Options & poPageNums) != 0;
    // For this run the caller's OnOpen is wrapped and restored afterwards. The wrapper sets the
    // spin-box ranges and then sets the values again, since RunChoice's earlier setValue was
    // clipped to the boxes' default range.
    auto open = OnOpen;
    OnOpen = [&](TPgxPrinterChoice &d) {
        d.edtFrom->setRange(low, high);
        d.edtTo->setRange(low, high);
        d.edtFrom->setValue(from_);
        d.edtTo->setValue(to_);
        if (PrintToFile)
            d.chkToFile->setChecked(true);
        if (open)
            open(d);
    };
    const bool ok = RunChoice(device, parent, true, ranges, toFile);
    OnOpen = open;
    if (!ok)
        return false;
    PrintToFile = printToFile_;
    FileName = fileName_;
    PrintRange = pages_ ? prPageNums : prAllPages;
    FromPage = from_;
    ToPage = to_;
    Copies = copies_;
    // The mode is read back from the device, so Duplex reflects whatever the device holds after
    // SetDeviceMode.
    device.GetDeviceMode(DeviceMode);
    Duplex = DeviceMode.duplex != PgxDuplexSimplex;
    return true;
}

void PgxRegisterReportPrinterSetup(std::function<std::unique_ptr<TPgxQtPrintDevice>()> device)
{
    // The hook makes its device from the factory, or a default device when there is none. It then
    // applies the choice's printer index, PDF file, orientation (2 for landscape, 1 otherwise) and
    // paper before opening the dialog. The paper is not applied when it is Default or Custom.
    RegisterPrinterSetupHook([device](TPgxPrinterSetupChoice &c) {
        std::unique_ptr<TPgxQtPrintDevice> dev = device ? device() : std::make_unique<TPgxQtPrintDevice>();
        if (c.PrinterIndex >= 0)
            dev->SetPrinterIndex(c.PrinterIndex);
        if (!c.PdfFile.isEmpty())
            dev->SetPdfFile(c.PdfFile);
        TPgxDeviceMode mode;
        dev->GetDeviceMode(mode);
        mode.orientation = c.Orientation == TPgxOrientation::Landscape ? 2 : 1;
        if (c.PaperSize != TPgxPaperSize::Default && c.PaperSize != TPgxPaperSize::Custom)
            mode.paperSize = static_cast<int32_t>(c.PaperSize);
        dev->SetDeviceMode(mode);
        TPgxPrintDialog d;
        // Printing to a PDF file is offered always: a machine without a printer queue can print too.
        d.Options = TPgxPrintDialog::poPageNums | TPgxPrintDialog::poWarning | TPgxPrintDialog::poPrintToFile;
        d.Papers = c.Papers;
        d.MinPage = c.MinPage;
        d.MaxPage = c.MaxPage;
        d.FromPage = c.FromPage;
        d.ToPage = c.ToPage;
        d.Copies = c.Copies;
        if (!d.Execute(*dev))
            return false;
        c.Copies = d.Copies;
        c.PdfFile = d.PrintToFile ? d.FileName : QString();
        // When printing to a file, -1 is reported as the printer index, along with the file name.
        c.PrinterIndex = d.PrintToFile ? -1 : dev->PrinterIndex();
        // A device paper code at or above PgxPaperSizeCount is reported as code 0.
        c.PaperSize = TPgxPaperSize(d.DeviceMode.paperSize < PgxPaperSizeCount ? d.DeviceMode.paperSize : 0);
        c.PrintRange = d.PrintRange == TPgxPrintDialog::prPageNums ? TPgxPrinterSetupChoice::PageNums
                     : d.PrintRange == TPgxPrintDialog::prSelection ? TPgxPrinterSetupChoice::Selection
                                                                    : TPgxPrinterSetupChoice::AllPages;
        c.FromPage = d.FromPage;
        c.ToPage = d.ToPage;
        return true;
    });
}

} // namespace strandel
