#pragma once
// The print and printer set-up dialogs of the report component: a dialog of our own that lists
// the print system's queues and the papers each offers, asked on a worker thread while the
// dialog stays responsive. Both open centred across the screen, a third of the way down.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>

#include "platform/printqueues.h"
#include "report/output/printdevice.h"
#include "report/pages/units.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;

namespace strandel {

class TPgxQtPrintDevice;

// The dialog both report dialogs show: printer, paper, copies, pages, print to file.
class TPgxPrinterChoice : public QDialog
{
    Q_OBJECT
public:
    // papers: what the caller can lay out (empty: every paper of the table).
    TPgxPrinterChoice(const QString &printer, TPgxPaperSize paper, std::vector<TPgxPaperSize> papers, bool copies,
                      bool pages, bool toFile, QWidget *parent = nullptr);

    QLabel *lblState;
    QComboBox *cbPrinter;
    QComboBox *cbPaper;
    QSpinBox *edtCopies;
    QCheckBox *chkPages;
    QSpinBox *edtFrom, *edtTo;
    QCheckBox *chkToFile;
    QLineEdit *edtFile;
    QPushButton *btnBrowse;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QTimer *tmrAsk;

    // How long the print system gets for each question (ms), and how often it is asked again.
    int Bound = 800;
    static constexpr int kAskEvery = 2000;
    bool Asking() const { return asking_; }
    // The last answer: Answers, or why no printer can be chosen.
    PrintSystemState State() const { return state_; }
    TPgxPaperSize Paper() const;
    QString Printer() const;
    QString FileName() const;
    // Asks the print system again (off the window's thread) unless a question is on its way.
    void Ask();
    // Stands for the file dialog of Browse.
    std::function<bool(QString &file)> chooseFile;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void Answered(const PrintQueueList &list);
    void FillPrinters();
    void FillPapers();
    void ShowState();
    const PrintQueue *Queue() const;

    PrintQueueList list_;
    PrintSystemState state_ = PrintSystemState::Answers;
    bool asking_ = false, everAnswered_ = false, closed_ = false;
    QString printer_;
    TPgxPaperSize paper_;
    std::vector<TPgxPaperSize> papers_;
};

class TPgxCommonDialog
{
public:
    virtual ~TPgxCommonDialog() = default;
    virtual bool Execute(TPgxQtPrintDevice &device, QWidget *parent = nullptr) = 0;
    std::function<void()> OnShow, OnClose;
    // Papers the caller can lay out (empty: all), and a hand on the dialog while it is open.
    std::vector<TPgxPaperSize> Papers;
    std::function<void(TPgxPrinterChoice &)> OnOpen;

protected:
    // Places the dialog, runs it modally and reports the show and the close.
    bool Run(QDialog &dialog);
    bool RunChoice(TPgxQtPrintDevice &device, QWidget *parent, bool copies, bool pages, bool toFile);
    // After a confirmed choice.
    bool printToFile_ = false;
    QString fileName_;
    int copies_ = 1, from_ = 0, to_ = 0;
    bool pages_ = false;
};

class TPgxPrinterSetupDialog : public TPgxCommonDialog
{
public:
    bool Execute(TPgxQtPrintDevice &device, QWidget *parent = nullptr) override;
};

class TPgxPrintDialog : public TPgxCommonDialog
{
public:
    enum Option : uint32_t { poPrintToFile = 1, poPageNums = 2, poSelection = 4, poWarning = 8, poHelp = 16, poDisablePrintToFile = 32 };
    enum Range : uint8_t { prAllPages = 0, prSelection = 1, prPageNums = 2 };

    bool Execute(TPgxQtPrintDevice &device, QWidget *parent = nullptr) override;

    int32_t FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
    int32_t Copies = 1;
    bool Collate = false;
    uint32_t Options = 0;
    bool PrintToFile = false;
    // The PDF file chosen with PrintToFile.
    QString FileName;
    Range PrintRange = prAllPages;
    // The chosen device mode after a successful dialog.
    TPgxDeviceMode DeviceMode;
    bool Duplex = false;
};

// Reports show this print dialog for their printer setup, on the device the factory makes
// (the system's queues without one).
void PgxRegisterReportPrinterSetup(std::function<std::unique_ptr<TPgxQtPrintDevice>()> device = {});

} // namespace strandel
