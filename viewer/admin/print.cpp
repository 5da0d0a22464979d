/*
 * Shows a recorder picture, with an optional memo below it, as a one-page report that the operator
 * can preview, print, print to a PDF file, or save as a JPEG or bitmap. The constructor builds the
 * widgets and the report layout, and FormCreate loads the saved font. The first show fills the
 * paper list and starts Timer1, whose timeout runs MakePreview: that places the picture and memo,
 * prepares the report and hands its printer to the preview. Every later change calls RePreview,
 * which closes the preview and restarts the timer. Printing asks the print system for its queues
 * without blocking and offers a PDF file when no printer can be reached. closed_ stops every late
 * callback once the form is done.
 */
#include "viewer/admin/print.h"

#include "platform/debuglog.h"
#include "platform/printqueues.h"
#include "report/bands/pagorra.h"
#include "report/forms/preview.h"
#include "report/forms/qtprinter.h"
#include "report/output/printdevice.h"
#include "report/output/printer.h"
#include "report/printables/printables_image.h"
#include "report/printables/printables_text.h"
#include "viewer/admin/bmptojpeg.h"
#include "viewer/admin/shells.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace strandel {

namespace {

// These exact strings are set on dlgSave and compared with its selected filter, so the three
// places must keep the same text.
constexpr const char *kJpegFilter = "Jpeg(*.jpg)";
constexpr const char *kBitmapFilter = "Bitmap(*.bmp)";
// The kPrintPapers row that FormShow selects, and the row MakePreview falls back to when the combo
// has no valid row.
constexpr int kA4Row = 1;
// Below the picture the memo gets this gap and height, in design pixels.
constexpr int kMemoGap = 4;
// Converted through DesignToTenths, like kMemoGap, before it reaches the report.
constexpr int kMemoHeight = 24;
// The memo's text keeps this room (0.1 mm) from the frame round the margins, left and right.
constexpr double kMemoInset = 20;
// The note shown while no preview page exists; NotBusy puts it back after a busy note.
constexpr const char *kWaitNote = "Please Wait...";
constexpr const char *kAskingNote = "Asking the print system...";

// The printer the print system last named for a report, to name it when it cannot be reached
// (also to a form opened after the print system went).
QString &LastPrinter()
{
    // A function-local static, so every TfrmPrint in the process shares and updates the same name.
    static QString name;
    return name;
}

// Any type other than Bitmap gets "jpg".
QString TypeSuffix(PrintFileType type) { return type == PrintFileType::Bitmap ? "bmp" : "jpg"; }

// Compares without regard to case, so "JPE" counts as a Jpeg suffix and "DIB" as a Bitmap one.
bool IsSuffixOf(const QString &suffix, PrintFileType type)
{
    const QString s = suffix.toLower();
    return type == PrintFileType::Bitmap ? s == "bmp" || s == "dib" : s == "jpg" || s == "jpeg" || s == "jpe";
}

} // namespace

// Makes the extension match the chosen type. With Jpeg: "shot.bmp" becomes "shot.jpg", "shot" and
// "shot." become "shot.jpg", "shot.txt" becomes "shot.txt.jpg", and "shot.JPEG" is kept. An empty
// name comes back empty.
QString PictureFileName(const QString &chosen, PrintFileType type)
{
    if (chosen.isEmpty())
        return chosen;
    const QFileInfo info(chosen);
    const QString suffix = info.suffix();
    if (IsSuffixOf(suffix, type))
        return chosen;
    const PrintFileType other = type == PrintFileType::Bitmap ? PrintFileType::Jpeg : PrintFileType::Bitmap;
    // Only a suffix of the other picture type is replaced. Any other suffix stays part of the
    // name.
    if (!suffix.isEmpty() && IsSuffixOf(suffix, other))
        return chosen.left(chosen.size() - suffix.size()) + TypeSuffix(type);
    if (chosen.endsWith('.'))
        return chosen + TypeSuffix(type);
    return chosen + '.' + TypeSuffix(type);
}

// The dialog hooks (chooseSaveFile, choosePdfFile, chooseFont, confirm, showMessage) are
// std::function members set here. Every handler checks a hook for emptiness before calling it.
TfrmPrint::TfrmPrint(QWidget *owner) : QDialog(owner)
{
    setObjectName("frmPrint");
    setWindowTitle("Print");
    resize(760, 600);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName("ToolBar1");
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    // autoDefault is off, so a focused toolbar button does not become the dialog's default button
    // for Enter.
    auto button = [this, bar](const char *name, const char *text) {
        auto *b = new QPushButton(text, ToolBar1);
        b->setObjectName(name);
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    btnZoomPlus = button("btnZoomPlus", "+");
    btnZoomMinus = button("btnZoomMinus", "-");
    btnZoomPlus->setFixedWidth(28);
    btnZoomMinus->setFixedWidth(28);
    edtPaper = new QComboBox(ToolBar1);
    edtPaper->setObjectName("edtPaper");
    bar->addWidget(edtPaper);
    btnPrint = button("btnPrint", "Print");
    btnPrintSetup = button("btnPrintSetup", "Printer");
    btnSaveAs = button("btnSaveAs", "Save As");
    btnMemo = button("btnMemo", "Memo");
    btnMemo->setCheckable(true);
    btnFont = button("btnFont", "Font");
    bar->addStretch(1);

    PgxPreview1 = new TPgxPreview(this);
    PgxPreview1->setObjectName("PgxPreview1");

    // A child of the preview, so the memo editor floats over the page. PlaceNote sets its
    // geometry.
    pnlMemo = new QWidget(PgxPreview1);
    pnlMemo->setObjectName("pnlMemo");
    pnlMemo->setAutoFillBackground(true);
    edtMemo = new QPlainTextEdit(pnlMemo);
    edtMemo->setObjectName("edtMemo");
    auto *memoLayout = new QVBoxLayout(pnlMemo);
    memoLayout->setContentsMargins(4, 4, 4, 4);
    memoLayout->addWidget(edtMemo);
    pnlMemo->hide();

    // Kept out of the layout: PlaceNote centres it over the form and raises it above the preview.
    pnlMsg = new QLabel(kWaitNote, this);
    pnlMsg->setObjectName("pnlMsg");
    pnlMsg->setAlignment(Qt::AlignCenter);
    pnlMsg->setFrameShape(QFrame::Panel);
    pnlMsg->setFrameShadow(QFrame::Raised);
    pnlMsg->setAutoFillBackground(true);
    pnlMsg->resize(220, 40);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(PgxPreview1, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Each start restarts the interval, so several quick changes lead to a single preview.
    Timer1->setInterval(kTimerInterval);

    dlgPdf = new QFileDialog(this, "Print to PDF file");
    dlgPdf->setObjectName("dlgPdf");
    dlgPdf->setOption(QFileDialog::DontUseNativeDialog);
    dlgPdf->setAcceptMode(QFileDialog::AcceptSave);
    dlgPdf->setNameFilters({"PDF(*.pdf)"});
    dlgPdf->setDefaultSuffix("pdf");
    // The name the PDF dialog offers first.
    dlgPdf->selectFile("Print.pdf");
    dlgSave = new QFileDialog(this);
    dlgSave->setObjectName("dlgSave");
    dlgSave->setOption(QFileDialog::DontUseNativeDialog);
    dlgSave->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave->setNameFilters({kJpegFilter, kBitmapFilter});
    dlgSave->setDefaultSuffix("jpg");
    // The extension a typed name gets follows the chosen type.
    connect(dlgSave, &QFileDialog::filterSelected, dlgSave, [this](const QString &filter) {
        dlgSave->setDefaultSuffix(filter == kBitmapFilter ? "bmp" : "jpg");
    });

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->hide();
    BmpToJpeg1 = new TBmpToJpeg(this);
    BmpToJpeg1->setObjectName("BmpToJpeg1");

    // The report as designed: A4 portrait, 10 mm margins, zoom 20, a frame round the margins.
    Pagorra = new TPagorra(this);
    Pagorra->setObjectName("Pagorra");
    Pagorra->Page.SetPaperSize(TPgxPaperSize::A4);
    Pagorra->Page.SetOrientation(TPgxOrientation::Portrait);
    // Margin values are read in the page's current units. The page is switched to native units
    // (0.1 mm, so 100 is 10 mm) for the four margins, and the caller's units are put back.
    const TPgxUnit units = Pagorra->Page.GetUnits();
    Pagorra->Page.SetUnits(TPgxUnit::Native);
    for (int margin : {TPgxPage::LeftMargin, TPgxPage::RightMargin, TPgxPage::TopMargin, TPgxPage::BottomMargin})
        Pagorra->Page.SetValue(margin, 100);
    Pagorra->Page.SetUnits(units);
    Pagorra->SetZoom(kDesignZoom);
    Pagorra->ReportTitle = QStringLiteral("Strandel picture");
    for (const PrintPaper &paper : kPrintPapers)
        Pagorra->SetupPapers.push_back(paper.size);
    // Turns on all four sides, 0 to 3, of the frame drawn round the margins.
    for (int side = 0; side < 4; ++side)
        Pagorra->Frame().SetValue(side, true);
    TitleBand1 = static_cast<TPgxBand *>(Pagorra->CreateBand(TPgxBandType::rbTitle));
    imgDvr = TitleBand1->AddPrintable<TPgxImage>();
    imgDvr->SetAutoSize(true);
    lblMemo = TitleBand1->AddPrintable<TPgxMemo>();
    lblMemo->SetAutoSize(false);
    lblMemo->SetWordWrap(true);
    // A memo longer than its box stretches the band onto the next page rather than being cut.
    lblMemo->SetAutoStretch(true);
    lblMemo->Color = 0xffffffff;
    Pagorra->OnEndPage = [](TCustomPagorra *) { DebugPrint("End Page\n"); };

    // False on cancel or when nothing was selected. Any filter other than the bitmap one means
    // Jpeg.
    chooseSaveFile = [this](QString &fileName, PrintFileType &type) {
        if (dlgSave->exec() != QDialog::Accepted || dlgSave->selectedFiles().isEmpty())
            return false;
        fileName = dlgSave->selectedFiles().first();
        type = dlgSave->selectedNameFilter() == kBitmapFilter ? PrintFileType::Bitmap : PrintFileType::Jpeg;
        return true;
    };
    choosePdfFile = [this](QString &fileName) {
        if (dlgPdf->exec() != QDialog::Accepted || dlgPdf->selectedFiles().isEmpty())
            return false;
        fileName = dlgPdf->selectedFiles().first();
        return true;
    };
    // On cancel the font passed in stays as it was.
    chooseFont = [this](QFont &font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, this, "Font");
        if (ok)
            font = chosen;
        return ok;
    };
    // True only when the answer is Yes; closing the box counts as No.
    confirm = [this](const QString &text) {
        return QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes;
    };
    showMessage = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };

    connect(Timer1, &QTimer::timeout, this, &TfrmPrint::Timer1Timer);
    connect(edtPaper, &QComboBox::currentIndexChanged, this, &TfrmPrint::edtPaperChange);
    connect(btnMemo, &QPushButton::toggled, this, &TfrmPrint::btnMemoClick);
    connect(btnZoomPlus, &QPushButton::clicked, this, &TfrmPrint::btnZoomPlusClick);
    connect(btnZoomMinus, &QPushButton::clicked, this, &TfrmPrint::btnZoomMinusClick);
    connect(btnSaveAs, &QPushButton::clicked, this, &TfrmPrint::btnSaveAsClick);
    connect(btnFont, &QPushButton::clicked, this, &TfrmPrint::btnFontClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmPrint::btnPrintClick);
    connect(btnPrintSetup, &QPushButton::clicked, this, &TfrmPrint::btnPrintSetupClick);

    // Runs last because SetReportFont needs edtMemo and lblMemo to exist already.
    FormCreate();
}

// A form destroyed together with its owner may never have gone through done(), so closed_ can
// still be false here.
TfrmPrint::~TfrmPrint()
{
    // The preview lets go of the report's printer before the report goes.
    Timer1->stop();
    ClosePreview();
    // A form taken down with its owner keeps the chosen font all the same.
    if (!closed_)
        FormClose();
}

// Falls back to Arial 10 in colour 0, which the colour conversion in ApplyFontToReport turns into
// black.
void TfrmPrint::FormCreate()
{
    const QFont defaults(QStringLiteral("Arial"), 10);
    int color = 0;
    const QFont f = ReadFontSettings("PrintFont", defaults, 0, &color);
    SetReportFont(f, color);
}

// Only the family reaches the memo editor, so the editor keeps its own size and style while the
// printed memo uses the whole font.
void TfrmPrint::SetReportFont(const QFont &font, int color)
{
    font_ = font;
    fontColor_ = color;
    ApplyFontToReport();
    QFont shown = edtMemo->font();
    shown.setFamily(font.family());
    edtMemo->setFont(shown);
}

// A font sized in pixels reports pointSize -1, and the memo then prints at 10 pt. Colour example:
// a stored 0x0000FF gives qRgb(255,0,0), which is red, and 0xFF0000 gives blue.
void TfrmPrint::ApplyFontToReport()
{
    Pagorra->Font = font_;
    // The memo prints in the report's font.
    TPgxFont f;
    f.Name = font_.family();
    f.Size = font_.pointSize() > 0 ? font_.pointSize() : 10;
    f.Bold = font_.bold();
    f.Italic = font_.italic();
    f.Underline = font_.underline();
    f.StrikeOut = font_.strikeOut();
    // The stored colour is a Windows colour: red in the low byte.
    const uint32_t c = uint32_t(fontColor_);
    f.Color = qRgb(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
    lblMemo->SetFont(f);
}

// picture_ is the copy that PlacePicture, MakePreview and SavePicture use. Image1 stays hidden.
void TfrmPrint::SetPicture(const QImage &picture)
{
    picture_ = picture;
    Image1->setPixmap(QPixmap::fromImage(picture));
    imgDvr->SetPicture(picture);
}

// A blank name is ignored. Otherwise the trimmed name becomes the report title, and the printer's
// title too once the report has a printer.
void TfrmPrint::SetJobName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return;
    Pagorra->ReportTitle = name.trimmed();
    if (TPgxPrinter *p = Pagorra->Printer())
        p->Title = Pagorra->ReportTitle;
}

QString TfrmPrint::JobName() const
{
    return Pagorra->ReportTitle;
}

// Works in tenths of a millimetre: pixels × 254 / screen ppi. At 96 ppi a 960-pixel-wide picture
// is 2540 tenths. On a page 2100 wide with 100 margins, room is 1900, so the picture is shrunk to
// 1900 wide with its height scaled by 1900/2540 and left set to 0. A picture only wider than room,
// and not the page, is not shrunk: its left moves back into the margin, down to -margin, instead.
TfrmPrint::Placement TfrmPrint::PlacePicture(const PrintPaper &paper) const
{
    const double margin = Pagorra->Page.Stored(TPgxPage::LeftMargin);
    const double pageWidth = Pagorra->Page.Stored(TPgxPage::Width);
    const double room = pageWidth - margin - Pagorra->Page.Stored(TPgxPage::RightMargin);
    const double w = picture_.isNull() ? 0 : picture_.width() * 254.0 / PgxScreenPpi();
    const double h = picture_.isNull() ? 0 : picture_.height() * 254.0 / PgxScreenPpi();
    // Wider than the paper: shrunk to the margins, keeping its shape.
    if (w > pageWidth && room > 0)
        return {0, room, h * room / w, true};
    // Else where the paper's row puts it, but never past either edge of the paper.
    double left = std::min(DesignToTenths(paper.pictureLeft), pageWidth - margin - w);
    left = std::max(left, -margin);
    return {left, w, h, false};
}

// Converts design pixels, drawn at kDesignZoom percent, to tenths of a millimetre. At zoom 20 and
// 96 ppi, 4 pixels become 20 screen pixels, which is 20 × 254 / 96 ≈ 52.9 tenths.
double TfrmPrint::DesignToTenths(int pixels) const
{
    return pixels * 100.0 / kDesignZoom * 254.0 / PgxScreenPpi();
}

// FormShow runs only on the first show; the note and memo panel are placed again on every show.
void TfrmPrint::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    PlaceNote();
}

void TfrmPrint::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    PlaceNote();
}

// The memo panel sits 8 px in, is at most 360 px wide (less on a narrow preview) and is 120 px
// tall.
void TfrmPrint::PlaceNote()
{
    pnlMsg->move((width() - pnlMsg->width()) / 2, (height() - pnlMsg->height()) / 2);
    pnlMsg->raise();
    pnlMemo->setGeometry(8, 8, std::min(360, PgxPreview1->width() - 16), 120);
}

// The signal blocker keeps filling the combo from calling edtPaperChange. The first page is then
// made by the timer, not here.
void TfrmPrint::FormShow()
{
    {
        const QSignalBlocker quiet(edtPaper);
        edtPaper->clear();
        for (const PrintPaper &p : kPrintPapers)
            edtPaper->addItem(p.text);
        edtPaper->setCurrentIndex(kA4Row);
    }
    imgDvr->Left = DesignToTenths(7);
    imgDvr->Top = DesignToTenths(kPictureTop);
    imgDvr->SetPicture(picture_);
    PgxPreview1->SetZoom(kInitialZoom);
    pnlMsg->show();
    Timer1->start();
    // The printer's name, to say it if the print system goes; nothing waits for the answer.
    if (const std::unique_ptr<TPgxPrintDevice> d = PgxCreatePrintDevice(); d && d->UsesPrintSystem())
        FetchPrintQueuesAsync(this, [this](const PrintQueueList &list) { NoteQueues(list); }, printSystemBound);
}

// The band ends at the memo's bottom edge, so the memo's height decides how tall the title band
// is. The memo is at least 100 wide (10 mm). A picture moved into the margin (negative left) still
// has its memo start at the inset, 20.
void TfrmPrint::PlaceMemo()
{
    // The memo sits under the picture, as wide as the page's margins allow.
    const double pictureHeight = picture_.isNull() ? 0 : imgDvr->Height;
    const double pageWidth = Pagorra->Page.Stored(TPgxPage::Width) - Pagorra->Page.Stored(TPgxPage::LeftMargin)
        - Pagorra->Page.Stored(TPgxPage::RightMargin);
    // Its text keeps off the frame line drawn along the margin.
    lblMemo->Left = std::max(0.0, imgDvr->Left) + kMemoInset;
    lblMemo->Top = imgDvr->Top + pictureHeight + DesignToTenths(kMemoGap);
    lblMemo->Width = std::max(100.0, pageWidth - lblMemo->Left - kMemoInset);
    lblMemo->Height = DesignToTenths(kMemoHeight);
    TitleBand1->SetHeight(lblMemo->Top + lblMemo->Height);
}

// Stopping first makes the timer fire once. MakePreview returns at once while the timer is active,
// so without the stop it would never run.
void TfrmPrint::Timer1Timer()
{
    Timer1->stop();
    if (closed_)
        return;
    MakePreview();
}

// Returns while the timer runs, so a pending restart replaces this page. The memo text is read
// again from the editor on every pass. The printer name is remembered only when the device has a
// name and printers are available.
void TfrmPrint::MakePreview()
{
    if (closed_ || Timer1->isActive())
        return;
    DebugPrint("Preview Start\n");
    int row = edtPaper->currentIndex();
    if (row < 0 || row >= int(kPrintPapers.size()))
        row = kA4Row;
    const PrintPaper &paper = kPrintPapers[size_t(row)];
    Pagorra->Page.SetPaperSize(paper.size);
    const Placement place = PlacePicture(paper);
    // A shrunk picture needs a fixed size with stretching; otherwise the image sizes itself to the
    // picture.
    if (place.shrunk) {
        imgDvr->SetAutoSize(false);
        imgDvr->SetStretch(true);
        imgDvr->Width = place.width;
        imgDvr->Height = place.height;
    } else {
        imgDvr->SetStretch(false);
        imgDvr->SetAutoSize(true);
    }
    imgDvr->Left = place.left;
    imgDvr->Top = DesignToTenths(kPictureTop);
    lblMemo->SetLines(PgxSplitLines(edtMemo->toPlainText()));
    PlaceMemo();
    // The report generates its page here and hands its printer to the embedded preview; a form
    // closed while the page was being made shows nothing more.
    if (Pagorra->Prepare() && !closed_)
        PagorraPreview();
    if (TPgxPrinter *p = Pagorra->Printer(); p && p->PrintDevice() && !p->PrintDevice()->DeviceName().isEmpty()
        && p->PrintersAvailable())
        LastPrinter() = p->PrintDevice()->DeviceName();
    DebugPrint("Preview End\n");
}

// asking_ makes AskQueuesThen and btnPrintSetupClick ignore further calls until NotBusy.
void TfrmPrint::Busy(const QString &note)
{
    asking_ = true;
    pnlMsg->setText(note);
    pnlMsg->show();
    PlaceNote();
    btnPrint->setEnabled(false);
    btnPrintSetup->setEnabled(false);
}

// The wait note stays visible only while the preview has no printer, that is, while no page is
// shown.
void TfrmPrint::NotBusy()
{
    asking_ = false;
    btnPrint->setEnabled(true);
    btnPrintSetup->setEnabled(true);
    pnlMsg->setText(kWaitNote);
    pnlMsg->setVisible(PgxPreview1->PgxPrinter() == nullptr);
}

// A second request while one is running is dropped. The callback clears the busy state and records
// the printer name, but it skips `then` once the form is closed.
void TfrmPrint::AskQueuesThen(const QString &note, std::function<void(const PrintQueueList &)> then)
{
    if (asking_)
        return;
    Busy(note);
    FetchPrintQueuesAsync(this, [this, then = std::move(then)](const PrintQueueList &list) {
        NotBusy();
        NoteQueues(list);
        if (!closed_)
            then(list);
    }, printSystemBound);
}

// Only a list with an answer counts. The report's PrinterIndex picks the queue when it is in
// range; otherwise the default queue is used. When neither exists, nothing changes.
void TfrmPrint::NoteQueues(const PrintQueueList &list)
{
    if (list.state != PrintSystemState::Answers)
        return;
    const int index = Pagorra->PrinterSettings.PrinterIndex;
    const PrintQueue *q = index >= 0 && size_t(index) < list.queues.size() ? &list.queues[size_t(index)] : list.Default();
    if (q)
        LastPrinter() = q->name;
}

// Putting the printer into the preview is what makes the page printable: both print paths read the
// printer back from the preview.
void TfrmPrint::PagorraPreview()
{
    pnlMsg->hide();
    PgxPreview1->SetPgxPrinter(Pagorra->Printer());
}

// Does nothing when no page is shown. Afterwards both print paths report that the page is not
// ready.
void TfrmPrint::ClosePreview()
{
    if (TPgxPrinter *p = PgxPreview1->PgxPrinter()) {
        p->ClosePreview();
        PgxPreview1->SetPgxPrinter(nullptr);
    }
}

// Printing is refused from here until the timer has made the new page.
void TfrmPrint::RePreview()
{
    ClosePreview();
    Timer1->start();
}

void TfrmPrint::edtPaperChange() { RePreview(); }

// Checking the button opens the editor. Unchecking it hides the editor and rebuilds the page with
// the text.
void TfrmPrint::btnMemoClick()
{
    if (btnMemo->isChecked()) {
        pnlMemo->show();
        pnlMemo->raise();
        edtMemo->setFocus();
        return;
    }
    pnlMemo->hide();
    lblMemo->SetLines(PgxSplitLines(edtMemo->toPlainText()));
    RePreview();
}

void TfrmPrint::btnZoomPlusClick()
{
    PgxPreview1->SetZoom(PgxPreview1->Zoom() + kZoomStep);
    PgxPreview1->SetZoom(PgxPreview1->Zoom());
    DebugPrint("Zoom : %d\n", PgxPreview1->Zoom());
}

void TfrmPrint::btnZoomMinusClick()
{
    PgxPreview1->SetZoom(PgxPreview1->Zoom() - kZoomStep);
    PgxPreview1->SetZoom(PgxPreview1->Zoom());
    DebugPrint("Zoom : %d\n", PgxPreview1->Zoom());
}

// A bitmap is encoded in memory and then written as a whole file. For a JPEG, the converter points
// at picture_ only for the length of this call.
bool TfrmPrint::SavePicture(const QString &fileName, PrintFileType type, QString *error)
{
    if (type == PrintFileType::Bitmap) {
        QByteArray data;
        return EncodeBitmapPicture(picture_, data, error) && WriteWholeFile(fileName, data, error);
    }
    BmpToJpeg1->Image = &picture_;
    BmpToJpeg1->JpegFile = fileName;
    const bool ok = BmpToJpeg1->Convert(error);
    BmpToJpeg1->Image = nullptr;
    return ok;
}

// Example: choosing "shot.bmp" under the Jpeg filter saves "shot.jpg". Because that name was never
// shown in the dialog, replacing an existing file is asked about here.
void TfrmPrint::btnSaveAsClick()
{
    QString chosen;
    PrintFileType type = PrintFileType::Jpeg;
    if (!chooseSaveFile || !chooseSaveFile(chosen, type) || chosen.isEmpty())
        return;
    const QString fileName = PictureFileName(chosen, type);
    // The dialog asked about the name it was given; a changed name is asked about here.
    if (fileName != chosen && QFileInfo::exists(fileName)
        && !(confirm && confirm(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(fileName).fileName()))))
        return;
    QString error;
    if (!SavePicture(fileName, type, &error) && showMessage)
        showMessage(error);
}

// Only the font changes; the stored colour is kept.
void TfrmPrint::btnFontClick()
{
    QFont f = font_;
    if (!chooseFont || !chooseFont(f))
        return;
    SetReportFont(f, fontColor_);
    RePreview();
}

// Two paths. A device that uses the print system first asks for its queues in the background. Any
// other device, such as a PDF file set as the printer, has its file-overwrite question asked here
// before printing.
void TfrmPrint::btnPrintClick()
{
    // What is printed is what the preview shows; while a new page is on its way there is none.
    TPgxPrinter *p = PgxPreview1->PgxPrinter();
    if (!p || p->Status() != TPgxPrinterStatus::mpFinished) {
        if (showMessage)
            showMessage(QStringLiteral("The page is not ready yet."));
        return;
    }
    if (p->PrintDevice() && p->PrintDevice()->UsesPrintSystem()) {
        AskQueuesThen(kAskingNote, [this](const PrintQueueList &list) { PrintAfterAsking(list); });
        return;
    }
    // A file chosen as the printer is asked about on every print that would replace it.
    const QString target = Pagorra->PrinterSettings.PdfFile;
    if (!target.isEmpty() && QFileInfo::exists(target)
        && !(confirm && confirm(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(target).fileName()))))
        return;
    // A list marked as answering but holding no queues lets PrintAfterAsking go straight past the
    // state checks.
    PrintQueueList none;
    none.state = PrintSystemState::Answers;
    PrintAfterAsking(none);
}

QString TfrmPrint::PrinterText() const
{
    return LastPrinter().isEmpty() ? QStringLiteral("the chosen printer") : QStringLiteral("the printer \"%1\"").arg(LastPrinter());
}

// The preview is checked again because the page may have been rebuilt while the queues were being
// fetched.
void TfrmPrint::PrintAfterAsking(const PrintQueueList &list)
{
    const PrintSystemState state = list.state;
    TPgxPrinter *p = PgxPreview1->PgxPrinter();
    if (!p || p->Status() != TPgxPrinterStatus::mpFinished) {
        if (showMessage)
            showMessage(QStringLiteral("The page is not ready yet."));
        return;
    }
    // Decides whether a missing print system (None) is a failure: it is one when a queue index was
    // chosen, a printer name was ever noted, or the print system has answered at some time.
    const bool printerChosen = Pagorra->PrinterSettings.PrinterIndex >= 0 || !LastPrinter().isEmpty()
        || PrintSystemEverAnswered();
    switch (state) {
    case PrintSystemState::Silent:
        OfferPdfFile(QStringLiteral("The print system does not answer, so %1 cannot be reached.").arg(PrinterText()));
        return;
    case PrintSystemState::Down:
        OfferPdfFile(QStringLiteral("The print system is not running, so %1 cannot be reached.").arg(PrinterText()));
        return;
    case PrintSystemState::None:
        if (printerChosen) {
            OfferPdfFile(QStringLiteral("The print system is not running, so %1 cannot be reached.").arg(PrinterText()));
            return;
        }
        break; // a machine without a print system: the file is the printer
    case PrintSystemState::Answers:
        break;
    }
    // Without a printer queue (and none chosen) the page goes to a PDF file the user names.
    if (!p->PrintersAvailable()) {
        OfferPdfFile(QString());
        return;
    }
    auto *device = dynamic_cast<TPgxQtPrintDevice *>(p->PrintDevice());
    if (device && device->UsesPrintSystem()) {
        // A device without a queue name is matched against the default queue. When no queue is
        // found, the paper check is skipped.
        const PrintQueue *q = device->QueueName().isEmpty() ? list.Default() : list.Find(device->QueueName());
        TPgxDeviceMode mode;
        mode.paperSize = static_cast<int32_t>(Pagorra->Page.GetPaperSize());
        if (q && !PgxQueuePaper(*q, mode)) {
            // Never on another paper: the operator hears it before anything is sent.
            OfferPdfFile(QStringLiteral("The printer \"%1\" has no %2 paper, and the page is not printed on any other.")
                             .arg(q->name, PgxPaperName(Pagorra->Page.GetPaperSize())));
            return;
        }
        // The job result arrives later. The QPointer makes sure a form destroyed in the meantime
        // is not called.
        QPointer<TfrmPrint> self(this);
        device->OnJobDone = [self](const PrintJobResult &r) {
            if (self)
                self->JobDone(r);
        };
        device->Bound = printSystemBound;
    }
    QString error;
    const bool ok = p->Print(&error);
    // A job still pending keeps the form busy until JobDone calls NotBusy.
    if (ok && device && device->JobPending()) {
        Busy(QStringLiteral("Sending the page to the printer..."));
        return;
    }
    if (ok)
        return;
    if (error.isEmpty())
        error = QStringLiteral("Nothing was printed.");
    if (showMessage)
        showMessage(error);
}

// Checks in order: unknown outcome, not sent because the print system was not reachable, refused
// by the printer, and finally a warning when the job was sent to a stopped queue.
void TfrmPrint::JobDone(const PrintJobResult &r)
{
    NotBusy();
    if (closed_)
        return;
    const QString printer = QStringLiteral("the printer \"%1\"").arg(r.queue.name);
    if (r.unknown) {
        OfferPdfFile(QStringLiteral("The print system does not answer: the job for %1 may still print when it does.").arg(printer));
        return;
    }
    if (!r.sent && (r.state == PrintSystemState::Silent || r.state == PrintSystemState::Down || r.state == PrintSystemState::None)) {
        OfferPdfFile(QStringLiteral("The print system does not answer: the job for %1 was not sent.").arg(printer));
        return;
    }
    if (!r.sent) {
        if (showMessage)
            showMessage(QStringLiteral("The printer \"%1\" refused the job: %2").arg(r.queue.name, r.error));
        return;
    }
    if (r.queue.state == PrintQueueState::Stopped && showMessage)
        showMessage(QStringLiteral("The printer \"%1\" is stopped: the job waits until it is started.").arg(r.queue.name));
}

// With an empty reason the page goes straight to the file picker without asking first. "out" and
// "out." both become "out.pdf", while a name that already has a suffix is kept.
void TfrmPrint::OfferPdfFile(const QString &reason)
{
    TPgxPrinter *p = PgxPreview1->PgxPrinter();
    if (!p)
        return;
    if (!reason.isEmpty() && !(confirm && confirm(reason + QStringLiteral("\n\nPrint the page to a PDF file instead?"))))
        return;
    QString file;
    if (!choosePdfFile || !choosePdfFile(file) || file.isEmpty())
        return;
    const QString chosen = file;
    if (QFileInfo(file).suffix().isEmpty())
        file += file.endsWith('.') ? QStringLiteral("pdf") : QStringLiteral(".pdf");
    // The dialog asked about the name it was given; a changed name is asked about here.
    if (file != chosen && QFileInfo::exists(file)
        && !(confirm && confirm(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(file).fileName()))))
        return;
    // The file takes this one print; the report keeps its printer for the next.
    TPgxPdfDevice device(file);
    QString error;
    if (p->PrintTo(device, &error))
        return;
    // The printer's own error comes first, then the device's error, then a general message naming
    // the file.
    if (error.isEmpty())
        error = device.ErrorString().isEmpty() ? QStringLiteral("Nothing was written to %1.").arg(file) : device.ErrorString();
    if (showMessage)
        showMessage(error);
}

// The printer dialog cannot be opened while the print system is being asked. When the chosen paper
// is in kPrintPapers, the combo is set to it without signals, and one RePreview then rebuilds the
// page. A paper not in the list leaves the combo as it was.
void TfrmPrint::btnPrintSetupClick()
{
    if (asking_)
        return;
    // A confirmed choice (printer, paper, copies, orientation) goes into a fresh page, so Print
    // uses it; the paper chosen becomes the form's.
    // The dialog runs its own loop, in which the form may be taken down with its view.
    const QPointer<TfrmPrint> self(this);
    if (!Pagorra->PrinterSetup() || !self || closed_)
        return;
    for (size_t row = 0; row < kPrintPapers.size(); ++row)
        if (kPrintPapers[row].size == Pagorra->Page.GetPaperSize()) {
            const QSignalBlocker quiet(edtPaper);
            edtPaper->setCurrentIndex(int(row));
        }
    RePreview();
}

// Stores the font and colour under "PrintFont", which is where FormCreate reads them.
void TfrmPrint::FormClose()
{
    WriteFontSettings("PrintFont", font_, fontColor_);
}

// closed_ makes this run once. It also tells the timer, queue-fetch and job callbacks to do
// nothing after the form is closed.
void TfrmPrint::done(int r)
{
    // Every way out of the form (Escape, the close box, the caller) closes the preview first.
    if (!closed_) {
        closed_ = true;
        DebugPrint("%d\n", 16);
        Timer1->stop();
        ClosePreview();
        FormClose();
    }
    QDialog::done(r);
}

} // namespace strandel
