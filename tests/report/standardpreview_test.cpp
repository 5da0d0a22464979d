// The standard preview window offscreen: navigation, progress texts, search, save and load.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "previewfixtures.h"
#include "report/bands/pagorra.h"
#include "report/forms/qtprinter.h"
#include "report/output/exportfilter.h"
#include "report/forms/standardpreview.h"

using namespace strandel;
using namespace strandel::test;

namespace {

// Runs f on the next modal dialog that opens (while the caller's exec() waits for it).
template <class Dialog>
void OnNextDialog(std::function<void(Dialog *)> f)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            f(d);
        }
    });
    timer->start();
}

QStringList Items(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void GoTo(TPgxStandardPreview &form, const QString &answer, bool cancel = false)
{
    OnNextDialog<QInputDialog>([answer, cancel](QInputDialog *d) {
        if (cancel) {
            d->reject();
            return;
        }
        d->setTextValue(answer);
        d->accept();
    });
    form.GotoPageButton->trigger();
}

QStringList Search(TPgxStandardPreview &form, const QString &text, bool matchCase)
{
    OnNextDialog<TSearchDlg>([text, matchCase](TSearchDlg *d) {
        d->Edit1->setText(text);
        d->CheckBox1->setChecked(matchCase);
        d->SpeedButton2->click();
    });
    form.FindButton->trigger();
    return Items(form.SearchResultBox);
}

// Answers the next file dialog with a file name (and a filter); an empty name cancels.
// Answers the next file dialog with name, or cancels it when name is empty; first runs before
// on it. The name is typed into the dialog's name field, as a user types it: selectFile leaves a
// field that has the focus as it is, and the dialog lists its folder on a thread of its own, so a
// listing that lands after the answer can empty the field; accepting then only opens the folder
// and the dialog stays. So the answer is given again until the dialog has closed.
void AnswerFileDialog(const QString &name, std::function<void(QFileDialog *)> before = {})
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, before] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        if (before)
            before(d);
        if (name.isEmpty()) {
            d->reject();
        } else {
            if (auto *field = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                field->setText(name);
            else
                d->selectFile(name);
            QMetaObject::invokeMethod(d, "accept");
        }
        if (!d->isVisible()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

struct Form {
    std::unique_ptr<TPgxPrinter> printer;
    QPointer<TPgxStandardPreview> form;
    explicit Form(std::unique_ptr<TPgxPrinter> p) : printer(std::move(p))
    {
        form = new TPgxStandardPreview(nullptr, printer.get());
        form->Show();
        QCoreApplication::processEvents();
    }
    ~Form()
    {
        if (form)
            delete form.data();
    }
    TPgxStandardPreview &operator*() { return *form; }
    TPgxStandardPreview *operator->() { return form.data(); }
};

} // namespace

TEST(StandardPreview, OpensOnTheFirstPageOfAFinishedReport)
{
    Form f(MakeReport(3));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Print Preview"));
    EXPECT_EQ(f->PanelText(1), QStringLiteral("Page 1 of 3"));
    EXPECT_EQ(f->PanelText(0), QString()); // the run has ended
    EXPECT_TRUE(f->Print->isEnabled());
    EXPECT_EQ(f->ThumbGrid->rowCount(), 3);
    EXPECT_EQ(f->PgxPreview->ZoomState(), TPgxZoomState::pgxZoomToFit);
    EXPECT_TRUE(f->ZoomFit->isChecked());
    EXPECT_TRUE(f->FindButton->isVisible());
    EXPECT_FALSE(f->SearchResultBox->isEnabled());
}

// Each check below reads the page number afresh from the preview, so it reflects the state after
// the preceding navigation.
TEST(StandardPreview, GoToPageAndKeys)
{
    Form f(MakeReport(3));
    auto page = [&] { return f->PgxPreview->PageNumber(); };

    GoTo(*f, QStringLiteral("3"));
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(f->PanelText(1), QStringLiteral("Page 3 of 3"));
    EXPECT_EQ(f->ThumbGrid->currentRow(), 2);
    GoTo(*f, QString(), true); // Cancel stays
    EXPECT_EQ(page(), 3);
    // The three bad answers are not a number, a page past the three there are, and zero. Each
    // round goes to page 2 first. The check then expects page 1, so a bad answer is seen to move
    // the preview rather than leave it where it was.
    for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("9"), QStringLiteral("0")}) {
        GoTo(*f, QStringLiteral("2"));
        GoTo(*f, bad);
        EXPECT_EQ(page(), 1) << bad.toStdString();
    }

    QWidget *focus = f->PgxPreview;
    // from is the page selected before the key and to is the page expected after it; mods are the
    // modifiers held with the key.
    struct Key { Qt::Key key; Qt::KeyboardModifiers mods; int from, to; };
    // In this table Ctrl+PageDown jumps to the last page but Ctrl+Shift+PageDown moves only one
    // page, and End and Home jump to the last and first page.
    const Key keys[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 1, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 1, 3},
        {Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier, 1, 2},
        {Qt::Key_PageUp, Qt::NoModifier, 3, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 3, 1},
        {Qt::Key_End, Qt::NoModifier, 1, 3},
        {Qt::Key_Home, Qt::NoModifier, 3, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 3, 3}, // past the end stays
    };
    for (const Key &k : keys) {
        // Each row starts from its own page through SelectPage, so no row depends on where the
        // previous key left the preview.
        f->SelectPage(k.from);
        QTest::keyClick(focus, k.key, k.mods);
        EXPECT_EQ(page(), k.to) << int(k.key) << " " << int(k.mods);
    }

    // Picking a thumbnail shows its page.
    f->ThumbGrid->setCurrentCell(1, 0);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(f->PanelText(1), QStringLiteral("Page 2 of 3"));

    // A second QPointer watches the form so the test can see it become null once Escape has
    // deleted it.
    QPointer<TPgxStandardPreview> watch = f.form;
    QTest::keyClick(focus, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // processEvents does not run deferred deletions posted at this loop level, so they are sent
    // explicitly before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // Once the form is gone, Form's destructor finds its QPointer null and deletes nothing; the
    // printer itself still exists and reports no preview.
    EXPECT_FALSE(f.printer->ShowingPreview());
}

TEST(StandardPreview, ProgressTextsAndTheEndOfTheRun)
{
    // The false argument leaves the run open, so Print stays disabled until EndDoc. The later
    // checks expect two thumbnails after one more page, which shows the report starts with one
    // page drawn.
    Form f(MakeReport(1, false));
    EXPECT_FALSE(f->Print->isEnabled());
    struct Step { int progress; const char *shown; };
    // Each pair is a progress value and the text it should leave in panel 0. In this sequence 4
    // and 14 leave the text shown before them, 6 and 12 replace it, and 100 clears it.
    const Step steps[] = {{3, "0%"}, {4, "0%"}, {6, "6%"}, {12, "12%"}, {14, "12%"}, {100, ""}};
    for (const Step &s : steps) {
        f.printer->SetProgress(s.progress);
        QCoreApplication::processEvents();
        EXPECT_EQ(f->PanelText(0), QString::fromLatin1(s.shown)) << s.progress;
    }

    // Finishing the run from the test side draws a second page and ends the document. The window
    // must then enable Print, grow to two thumbnails, report two pages and still have a valid
    // image.
    f.printer->NewPage();
    DrawTestPage(*f.printer, 2);
    f.printer->EndDoc();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f->Print->isEnabled());
    EXPECT_EQ(f->ThumbGrid->rowCount(), 2);
    EXPECT_EQ(f->PanelText(1), QStringLiteral("Page 1 of 2"));
    EXPECT_TRUE(f->PgxPreview->Image()->ImageOK());
}

TEST(StandardPreview, SearchListsThePagesWithTheText)
{
    Form f(MakeReport(3));
    // Without match case, the text only occurs on page 2. A successful search enables the result
    // list, copies the searched text to the label and switches to the results tab.
    EXPECT_EQ(Search(*f, QStringLiteral("Page 2 of"), false), QStringList{QStringLiteral("Page 2")});
    EXPECT_TRUE(f->SearchResultBox->isEnabled());
    EXPECT_EQ(f->SearchTextLabel->text(), QStringLiteral("Page 2 of"));
    EXPECT_EQ(f->Tabs->currentWidget(), f->TabSearchResult);
    // Case-insensitive, "of the TEST" matches "Page N of the test" on all three pages, listed in
    // page order.
    EXPECT_EQ(Search(*f, QStringLiteral("of the TEST"), false),
              (QStringList{QStringLiteral("Page 1"), QStringLiteral("Page 2"), QStringLiteral("Page 3")}));
    // A click on a found page shows it.
    QListWidgetItem *third = f->SearchResultBox->item(2);
    // The click goes to the centre of the third item's visual rectangle in viewport coordinates,
    // the way a user would pick it.
    QTest::mouseClick(f->SearchResultBox->viewport(), Qt::LeftButton, {},
                      f->SearchResultBox->visualItemRect(third).center());
    EXPECT_EQ(f->PgxPreview->PageNumber(), 3);
    EXPECT_EQ(f->PanelText(1), QStringLiteral("Page 3 of 3"));
    // With match case on, the lower-case page text does not match. The list then holds a single
    // placeholder item and is disabled.
    EXPECT_EQ(Search(*f, QStringLiteral("of the TEST"), true), QStringList{QStringLiteral("No matching text")});
    EXPECT_FALSE(f->SearchResultBox->isEnabled());

    // Esc in the dialog searches nothing.
    OnNextDialog<TSearchDlg>([](TSearchDlg *d) {
        d->Edit1->setText(QStringLiteral("Page"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    f->FindButton->trigger();
    EXPECT_EQ(Items(f->SearchResultBox), QStringList{QStringLiteral("No matching text")});
    EXPECT_EQ(f->SearchTextLabel->text(), QStringLiteral("of the TEST"));
}

TEST(StandardPreview, SaveAndLoadRoundTrip)
{
    // The directory and the saved file are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("three.Pgx"));
    {
        Form f(MakeReport(3));
        AnswerFileDialog(file);
        f->SaveReport->trigger();
        ASSERT_TRUE(QFileInfo::exists(file));
    }

    Form f(MakeReport(1));
    // The message lives in a shared_ptr because the dialog lambda runs from a timer after
    // expectMessage has returned.
    auto message = std::make_shared<QString>();
    auto expectMessage = [message] {
        message->clear();
        OnNextDialog<QMessageBox>([message](QMessageBox *m) {
            *message = m->text();
            m->accept();
        });
    };

    // A name that does not exist says so and changes nothing.
    expectMessage();
    // Two pollers run at once here, one for the message box and one for the file dialog; each acts
    // only on its own dialog type.
    AnswerFileDialog(dir.filePath(QStringLiteral("missing.Pgx")));
    f->LoadReport->trigger();
    EXPECT_EQ(*message, QStringLiteral("File does not exist"));
    EXPECT_EQ(f.printer->PageCount(), 1);

    // Cancelling loads nothing.
    AnswerFileDialog(QString());
    f->LoadReport->trigger();
    EXPECT_EQ(f.printer->PageCount(), 1);

    // What a search found in the shown report is no answer for the loaded one.
    EXPECT_EQ(Search(*f, QStringLiteral("Page 1"), false), QStringList{QStringLiteral("Page 1")});
    AnswerFileDialog(file);
    f->LoadReport->trigger();
    EXPECT_EQ(f.printer->PageCount(), 3);
    EXPECT_EQ(Items(f->SearchResultBox), QStringList());
    EXPECT_FALSE(f->SearchResultBox->isEnabled());
    EXPECT_EQ(f->SearchTextLabel->text(), QString());
    EXPECT_EQ(f->PanelText(1), QStringLiteral("Page 1 of 3"));
    // After a load, panel 2 shows the loaded file's path and Print Setup is disabled while Print
    // stays enabled.
    EXPECT_EQ(f->PanelText(2), file);
    EXPECT_EQ(f->ThumbGrid->rowCount(), 3);
    EXPECT_TRUE(f->Print->isEnabled());
    EXPECT_FALSE(f->PrintSetup->isEnabled());
    GoTo(*f, QStringLiteral("3"));
    ASSERT_TRUE(f->PgxPreview->Image()->ImageOK());
    // The third page's text must come back from the file, matched case-sensitively.
    EXPECT_TRUE(f->PgxPreview->Image()->Page()->ContainsText(QStringLiteral("Page 3 of the test"), true));
    // The links came back with the pages.
    GoTo(*f, QStringLiteral("2"));
    ASSERT_TRUE(f->PgxPreview->Image()->HyperlinksOK());
    // The first hyperlink of page 2 must carry the target the fixture gives page 2.
    EXPECT_EQ(f->PgxPreview->Image()->Hyperlinks()->front().Link, LinkOfPage(2));
}

TEST(StandardPreview, LoadDuringARunKeepsTheRunsPages)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("one.Pgx"));
    {
        // The one-page report is saved straight through the printer and destroyed at the end of
        // this block, before the preview opens.
        auto done = MakeReport(1);
        ASSERT_TRUE(done->Save(file));
    }
    // This run is left open with two pages drawn, so after one more page and EndDoc it holds
    // three.
    Form f(MakeReport(2, false));
    auto message = std::make_shared<QString>();
    OnNextDialog<QMessageBox>([message](QMessageBox *m) {
        *message = m->text();
        m->accept();
    });
    AnswerFileDialog(file);
    f->LoadReport->trigger();
    // Only the presence of a message is checked, not its text. The printer must still be busy with
    // its run after the refused load.
    EXPECT_FALSE(message->isEmpty());
    EXPECT_EQ(f.printer->Status(), TPgxPrinterStatus::mpBusy);
    // The run goes on writing into its own pages.
    f.printer->NewPage();
    DrawTestPage(*f.printer, 3);
    f.printer->EndDoc();
    EXPECT_EQ(f.printer->PageList().PageCount(), 3);
    // GetPage hands back an owned metafile; a null result stops the test before the text check.
    std::unique_ptr<TPgxMetafile> last = f.printer->GetPage(3);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->ContainsText(QStringLiteral("Page 3 of the test"), true));
}

// An export filter kind that only counts that it was made.
class CountedFilter : public TPgxExportFilter
{
public:
    using TPgxExportFilter::TPgxExportFilter;
    QString GetFilterName() override { return QStringLiteral("Counted"); }
    QString GetExtension() override { return QStringLiteral("cnt"); }
};

TEST(StandardPreview, ALoadedReportOffersOnlyTheReportFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("two.Pgx"));
    // The filter is registered in the shared library and taken out again at the end of the test.
    PgxExportFilterLibrary().AddFilter(PgxFilterClass<CountedFilter>());
    Form f(MakeReport(2));
    int exports = 0;
    f.printer->OnExportToFilter = [&](TPgxExportFilter *) { ++exports; };
    // Saves through the dialog with the last filter it offers; returns what it offered.
    auto save = [&](const QString &name) {
        // The offered filters are kept in a shared_ptr for the same reason as the message above:
        // the lambda runs after this call has set up the timer.
        auto offered = std::make_shared<QStringList>();
        AnswerFileDialog(name, [offered](QFileDialog *d) {
            *offered = d->nameFilters();
            // This runs on every tick until the dialog closes, so the last filter is chosen again
            // before each answer.
            d->selectNameFilter(offered->last());
        });
        f->SaveReport->trigger();
        return *offered;
    };
    // A generated report offers two filters. With the last one picked, saving to out.cnt goes
    // through the printer's export hook exactly once.
    EXPECT_EQ(save(dir.filePath(QStringLiteral("out.cnt"))).size(), 2);
    EXPECT_EQ(exports, 1);
    ASSERT_TRUE(f.printer->Save(file));

    AnswerFileDialog(file);
    f->LoadReport->trigger();
    ASSERT_EQ(f.printer->PageCount(), 2);
    // Once a file has been loaded, only the Pgx filter is offered, and saving through it still
    // writes the file.
    EXPECT_EQ(save(dir.filePath(QStringLiteral("again.Pgx"))), QStringList{QStringLiteral("Pagorra file(*.Pgx)")});
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("again.Pgx"))));
    PgxExportFilterLibrary().RemoveFilter(PgxFilterClass<CountedFilter>());
}

TEST(StandardPreview, TakesTheReportsPreviewSettings)
{
    TPagorra report;
    report.PrevShowSearch = false;
    report.PrevInitialZoom = TPgxZoomState::pgxZoomOther;
    report.PreviewWidth = 0; // reads as 600
    report.PreviewHeight = 450;
    report.PreviewInitialState = TPgxWindowState::wsNormal;
    report.ReportTitle = QStringLiteral("Monthly recordings");
    auto printer = MakeReport(2);
    printer->SetParentReport(&report);
    printer->Title = QStringLiteral("Recordings of May");
    Form f(std::move(printer));
    // A width of 0 is read as 600 and the given height of 450 is kept.
    EXPECT_EQ(f->size(), QSize(600, 450));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The window is expected centred on the primary screen's available area, with up to 2 pixels
    // of rounding allowed.
    EXPECT_LE((f->geometry().center() - centre).manhattanLength(), 2);
    // The printer's Title wins over the report's ReportTitle for the window title, while panel 2
    // shows ReportTitle.
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Recordings of May"));
    EXPECT_FALSE(f->FindButton->isVisible());
    // With search turned off, the search tab is removed from the tabs altogether, not just hidden,
    // while the thumbnails tab stays.
    EXPECT_EQ(f->Tabs->indexOf(f->TabSearchResult), -1);
    EXPECT_NE(f->Tabs->indexOf(f->TabThumbs), -1);
    // pgxZoomOther opens at a zoom of 100 with the 100% action checked.
    EXPECT_EQ(f->PgxPreview->Zoom(), 100);
    EXPECT_TRUE(f->Zoom100->isChecked());
    EXPECT_EQ(f->PanelText(2), QStringLiteral("Monthly recordings"));
}

TEST(StandardPreview, ShownByThePrinterAndClosedThroughIt)
{
    // Registering the standard preview class lets the printer's Preview create this window. The
    // test unregisters it at its end so other tests do not pick it up.
    PgxRegisterStandardPreview();
    auto printer = MakeReport(2);
    // The spy must see exactly one close request when the exit button is clicked.
    QSignalSpy closing(printer.get(), &TPgxPrinter::ClosePreviewRequested);
    printer->Preview();
    QPointer<QObject> shown = printer->PreviewForm();
    auto *form = qobject_cast<TPgxStandardPreview *>(shown.data());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(printer->ShowingPreview());
    form->ExitButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(printer->ShowingPreview());
    RegisterPreviewClass(nullptr);
}

TEST(StandardPreview, OpenedFromAModalDialogTakesInputAboveIt)
{
    PgxRegisterStandardPreview();
    auto printer = MakeReport(2);
    QDialog settings;
    bool opened = false, blocked = true;
    // The single shot runs inside settings.exec()'s event loop, so the preview opens while a modal
    // dialog is already active.
    QTimer::singleShot(0, &settings, [&] {
        printer->Preview();
        if (auto *w = qobject_cast<QWidget *>(printer->PreviewForm())) {
            opened = true;
            // blocked stays true unless the preview itself is the active modal widget, which is
            // what lets it take input above the dialog.
            blocked = QApplication::activeModalWidget() != w;
            w->close();
        }
        // Rejecting the dialog ends exec() so the test can go on.
        settings.reject();
    });
    settings.exec();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(blocked);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RegisterPreviewClass(nullptr);
}

TEST(StandardPreview, GrabbedWindowShowsThePageAndItsThumbnails)
{
    Form f(MakeReport(3));
    f->resize(800, 639);
    f->showNormal();
    QCoreApplication::processEvents();
    f->SelectPage(2);
    QCoreApplication::processEvents();
    const QImage shot = f->grab().toImage();
    // Setting STRANDEL_PREVIEW_PNG saves the captured window to that path for inspection.
    if (const QByteArray out = qgetenv("STRANDEL_PREVIEW_PNG"); !out.isEmpty())
        shot.save(QString::fromLocal8Bit(out));

    // The page's coloured block, where the image shows it.
    TPgxPreviewImage *img = f->PgxPreview->Image();
    const int zoom = f->PgxPreview->Zoom();
    // The fixture's coloured block is looked for at 100 page units, scaled by the zoom percentage.
    // At zoom 50, for example, the point is (50, 50) inside the image widget.
    const QPoint inImage(PgxRound(100 * zoom / 100.0), PgxRound(100 * zoom / 100.0));
    // The point is mapped into form coordinates because the grab is of the whole form.
    const QPoint at = img->mapTo(f.form.data(), inImage);
    EXPECT_EQ(QColor(shot.pixel(at)), QColor(PageColour(2)));

    // Every thumbnail shows its own page's colour.
    for (int row = 0; row < 3; ++row) {
        const QRect cell = f->ThumbGrid->visualRect(f->ThumbGrid->model()->index(row, 0));
        // Rows whose cell ends below the viewport are not fully drawn, so checking stops at the
        // first such row.
        if (cell.bottom() > f->ThumbGrid->viewport()->height())
            break;
        // Only the cell's own area of the viewport is grabbed, so colour from neighbouring
        // thumbnails cannot count.
        const QImage thumb = f->ThumbGrid->viewport()->grab(cell).toImage();
        int hits = 0;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x)
                hits += QColor(thumb.pixel(x, y)) == QColor(PageColour(row + 1));
        // More than four pixels of the page's colour count as the thumbnail showing that page.
        EXPECT_GT(hits, 4) << row;
    }
}

TEST(StandardPreview, ARunWithoutProgressClearsThePanelAtItsEnd)
{
    // A report without a data set sends no progress; the window opened before its run.
    Form f(MakeReport(1, false));
    EXPECT_EQ(f->PanelText(0), QStringLiteral("0%"));
    f.printer->EndDoc();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f->Print->isEnabled());
    EXPECT_EQ(f->PanelText(0), QString());
}

TEST(StandardPreview, FollowsAReportGeneratedOnAWorker)
{
    PgxRegisterStandardPreview();
    TPagorra rep;
    rep.ReportTitle = QStringLiteral("Worker run");
    TPgxCustomBand *d = rep.CreateBand(TPgxBandType::rbDetail);
    d->SetHeight(1000);
    std::atomic<int> turns{0};
    // The need-data callback runs during the report run, so the counter is atomic. It answers more
    // for calls 1 to 6 and stops on the 7th. Each detail band is 1000 high, so the run is expected
    // to span two or more pages.
    rep.OnNeedData = [&](bool &more) { more = ++turns <= 6; };
    QSignalSpy finished(&rep, &TCustomPagorra::RunFinished);
    // PreviewModeless returns while the run goes on, and the form must already exist at this
    // point.
    ASSERT_TRUE(rep.PreviewModeless());
    QPointer<TPgxStandardPreview> form = qobject_cast<TPgxStandardPreview *>(rep.Printer()->PreviewForm());
    ASSERT_TRUE(form);
    // The test waits up to 30 seconds for the run to finish before checking the window.
    ASSERT_TRUE(finished.wait(30000));
    // This lets the window handle what the finished run posted.
    QCoreApplication::processEvents();
    TPgxPrinter *printer = rep.Printer();
    ASSERT_NE(printer, nullptr);
    const int pages = printer->PageCount();
    EXPECT_GE(pages, 2);
    EXPECT_EQ(form->PanelText(1), QStringLiteral("Page 1 of %1").arg(pages));
    EXPECT_EQ(form->PanelText(2), QStringLiteral("Worker run"));
    EXPECT_EQ(form->ThumbGrid->rowCount(), pages);
    EXPECT_TRUE(form->Print->isEnabled());
    EXPECT_TRUE(form->PrintSetup->isEnabled());
    EXPECT_TRUE(form->PgxPreview->Image()->ImageOK());
    // Laid out at the printer's factor once its document began.
    int w = printer->XSize(printer->PaperWidthValue() / 100.0 * form->PgxPreview->Zoom());
    EXPECT_EQ(form->PgxPreview->Image()->width(), w + 4);

    // Closing the window hands the printer back to the report, which lets it go.
    form->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    // After the window closes, the report no longer holds a printer.
    EXPECT_EQ(rep.Printer(), nullptr);
    RegisterPreviewClass(nullptr);
}

TEST(StandardPreview, AModalPreviewReturnsWhenItCloses)
{
    PgxRegisterStandardPreview();
    auto printer = MakeReport(1);
    QPointer<TPgxStandardPreview> seen;
    // PreviewModal blocks until the window closes, so a polling timer created beforehand finds the
    // visible preview among the top-level windows and exits it.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TPgxStandardPreview *>(w); f && f->isVisible()) {
                timer->stop();
                timer->deleteLater();
                seen = f;
                EXPECT_TRUE(f->isModal());
                // The timer stops before ExitClick so it cannot act a second time while the modal
                // loop winds down.
                f->ExitClick();
                return;
            }
    });
    timer->start();
    printer->PreviewModal();
    // seen is still non-null after PreviewModal returns because the window's deletion is only
    // posted, not yet run.
    ASSERT_FALSE(seen.isNull()); // it returned once the window closed
    EXPECT_FALSE(seen->isVisible());
    EXPECT_FALSE(printer->ShowingPreview());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(seen.isNull());
    RegisterPreviewClass(nullptr);
}

TEST(StandardPreview, PrintSendsTheStoredPagesToThePrinter)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    auto printer = MakeReport(3);
    // The print device writes to a PDF file in the temporary directory, and the test expects it to
    // be complete as soon as Print returns.
    ASSERT_TRUE(printer->SetPrintDevice(std::make_unique<TPgxQtPrintDevice>(pdf)));
    Form f(std::move(printer));
    ASSERT_TRUE(f->Print->isEnabled());
    f->Print->trigger();

    QProcess info;
    // The external pdfinfo tool reports the page count, which the test matches as "Pages:"
    // followed by 3.
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))));
    QProcess text;
    // pdftotext with "-" writes the text to standard output, where each page's fixture text is
    // looked for.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(words.contains(QStringLiteral("Page %1 of the test").arg(page))) << page;
}

TEST(StandardPreview, PrinterSetupTakesTheReportsChoice)
{
    TPagorra report;
    auto printer = MakeReport(3);
    printer->SetParentReport(&report);
    int asked = 0;
    // The hook stands in for the setup dialog and is expected to run once per Print Setup trigger.
    printer->OnPrintSetup = [&] {
        ++asked;
        // What the report's dialog would leave in its settings.
        report.PrinterSettings.Copies = 2;
        report.PrinterSettings.FirstPage = 2;
        report.PrinterSettings.LastPage = 3;
        report.PrinterSettings.Collate = 1;
    };
    Form f(std::move(printer));
    ASSERT_TRUE(f->PrintSetup->isEnabled());
    f->PrintSetup->trigger();
    EXPECT_EQ(asked, 1);
    // The printer takes the page range, copies and collation that the report's settings hold after
    // the hook has run.
    EXPECT_EQ(f.printer->FirstPage, 2);
    EXPECT_EQ(f.printer->LastPage, 3);
    EXPECT_EQ(f.printer->Settings().Copies(), 2);
    EXPECT_EQ(f.printer->Settings().Collate, 1);
}
