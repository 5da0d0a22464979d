// The print form as an operator uses it: the picture and its memo on the chosen paper, printed
// to PDF and measured there, saved as JPEG or bitmap, and the report font kept in the settings.
#include "platform/debuglog.h"
#include "platform/jpeg.h"
#include "platform/printqueues.h"
#include "platform/printsystem.h"
#include "platform/settings.h"
#include "report/bands/pagorra.h"
#include "report/forms/preview.h"
#include "report/base/message.h"
#include "report/forms/printdialogs.h"
#include "report/forms/qtprinter.h"
#include "report/output/printdevice.h"
#include "report/output/printer.h"
#include "report/printables/printables_text.h"
#include "viewer/admin/bmptojpeg.h"
#include "viewer/admin/print.h"
#include "viewer/app/mainform.h"
#include "viewer/base/dvrlistrecord.h"
#include "viewer/controls/mybutton.h"
#include "viewer/view/dvrch.h"
#include "viewer/view/dvrwin.h"
#include "viewer/view/jpegrecord.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <csignal>
#include <utility>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <tuple>

using namespace strandel;

namespace {

template <typename Cond> bool Pump(Cond cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

// Blue, with a red stripe 8 pixels wide from column 360: the stripe shows where the picture
// lies even where its edges are off the paper.
QImage TestPicture(int w = 720, int h = 480)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w / 2 + 8; ++x)
            img.setPixel(x, y, qRgb(255, 0, 0));
    return img.convertToFormat(QImage::Format_RGB16);
}

class Settings {
public:
    Settings() { SetSettingsFilePath(dir.filePath("Strandel.ini")); }
    ~Settings() { SetSettingsFilePath({}); }
    QTemporaryDir dir;
};

// A shown form whose first preview is up.
struct ShownForm {
    explicit ShownForm(const QImage &picture = TestPicture())
    {
        form.showMessage = [this](const QString &t) { messages << t; };
        // No dialog waits for a user who is not there: a case that expects one says so.
        form.confirm = [this](const QString &t) { return messages << t, false; };
        form.choosePdfFile = [this](QString &) { return messages << "(PDF file asked for)", false; };
        form.SetPicture(picture);
        form.show();
        EXPECT_TRUE(Pump([&] { return form.PgxPreview1->PgxPrinter() != nullptr; }));
    }
    ~ShownForm()
    {
        if (form.isVisible())
            form.reject();
    }
    // Chooses a paper row and waits for its page.
    void Paper(int row)
    {
        form.edtPaper->setCurrentIndex(row);
        // The change closes the preview and starts the timer; its page comes 300 ms later.
        EXPECT_TRUE(form.Timer1->isActive());
        EXPECT_EQ(form.PgxPreview1->PgxPrinter(), nullptr);
        EXPECT_TRUE(Pump([&] {
            TPgxPrinter *p = form.PgxPreview1->PgxPrinter();
            return !form.Timer1->isActive() && p && p->Status() == TPgxPrinterStatus::mpFinished;
        }));
    }
    TfrmPrint form;
    QStringList messages;
};

// The printer dialog once it is up.
TPgxPrinterChoice *WaitForChoice()
{
    Pump([] { return qobject_cast<TPgxPrinterChoice *>(QApplication::activeModalWidget()) != nullptr; });
    return qobject_cast<TPgxPrinterChoice *>(QApplication::activeModalWidget());
}

// The report engine's printer dialog, for the time of a case.
struct DialogPrinting {
    DialogPrinting() { PgxRegisterReportPrinterSetup(); }
    ~DialogPrinting() { RegisterPrinterSetupHook(nullptr); }
};

QString RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool IsBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90; }
bool IsRed(QRgb c) { return qRed(c) > 180 && qBlue(c) < 90 && qGreen(c) < 90; }

// The first and last columns of a row that the picture (its blue or red) covers; -1 when none.
std::pair<int, int> PictureColumns(const QImage &page, int row)
{
    int left = -1, right = -1;
    for (int x = 0; x < page.width(); ++x)
        if (IsBlue(page.pixel(x, row)) || IsRed(page.pixel(x, row))) {
            if (left < 0)
                left = x;
            right = x;
        }
    return {left, right};
}

} // namespace

TEST(PrintFileName, ExtensionFollowsTheChosenType)
{
    struct Case {
        const char *chosen;
        PrintFileType type;
        const char *expected;
    } cases[] = {
        {"/tmp/a.jpg", PrintFileType::Jpeg, "/tmp/a.jpg"},
        {"/tmp/a.JPEG", PrintFileType::Jpeg, "/tmp/a.JPEG"},
        {"/tmp/a.bmp", PrintFileType::Jpeg, "/tmp/a.jpg"},
        {"/tmp/a.jpg", PrintFileType::Bitmap, "/tmp/a.bmp"},
        {"/tmp/a.Jpeg", PrintFileType::Bitmap, "/tmp/a.bmp"},
        {"/tmp/a.bmp", PrintFileType::Bitmap, "/tmp/a.bmp"},
        {"/tmp/a", PrintFileType::Bitmap, "/tmp/a.bmp"},
        {"/tmp/a.", PrintFileType::Jpeg, "/tmp/a.jpg"},
        {"/tmp/gate.2026", PrintFileType::Jpeg, "/tmp/gate.2026.jpg"},
        {"/tmp/v1.2/a", PrintFileType::Jpeg, "/tmp/v1.2/a.jpg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureFileName(c.chosen, c.type).toStdString(), c.expected) << c.chosen;
}

// Save As through the form: the chosen type decides the data and the extension; a JPEG decodes
// back to the picture's size, a bitmap is read back pixel for pixel.
TEST(PrintForm, SaveAsWritesTheChosenTypeUnderItsExtension)
{
    Settings s;
    ShownForm f;
    QTemporaryDir dir;
    struct Case {
        const char *chosen;
        PrintFileType type;
        const char *written;
    } cases[] = {
        {"shot.jpg", PrintFileType::Jpeg, "shot.jpg"},
        {"typed.bmp", PrintFileType::Jpeg, "typed.jpg"},
        {"bitmap.jpg", PrintFileType::Bitmap, "bitmap.bmp"},
        {"plain", PrintFileType::Bitmap, "plain.bmp"},
    };
    for (const Case &c : cases) {
        f.form.chooseSaveFile = [&](QString &name, PrintFileType &type) {
            name = dir.filePath(c.chosen);
            type = c.type;
            return true;
        };
        f.form.btnSaveAs->click();
        EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
        QFile file(dir.filePath(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written;
        const QByteArray data = file.readAll();
        if (c.type == PrintFileType::Jpeg) {
            JpegImage img;
            ASSERT_TRUE(JpegDecode(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()), img));
            EXPECT_EQ(img.width, 720);
            EXPECT_EQ(img.height, 480);
            // Mid-stripe is red, far left blue: the picture, not something else of that size.
            const uint32_t stripe = img.pixels[size_t(240 * 720 + 364)], left = img.pixels[size_t(240 * 720 + 20)];
            EXPECT_TRUE(IsRed(stripe)) << std::hex << stripe;
            EXPECT_TRUE(IsBlue(left)) << std::hex << left;
        } else {
            ASSERT_TRUE(data.startsWith("BM"));
            QImage back;
            ASSERT_TRUE(back.loadFromData(data, "BMP"));
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), f.form.Picture().convertToFormat(QImage::Format_RGB32));
        }
        // The other type's name was not written.
        if (std::strcmp(c.chosen, c.written) != 0) {
            EXPECT_FALSE(QFile::exists(dir.filePath(c.chosen))) << c.chosen;
        }
    }
}

// A save that cannot be made says why, keeps the form open and leaves an existing file alone.
TEST(PrintForm, SaveFailuresAreReportedAndLoseNothing)
{
    Settings s;
    QTemporaryDir dir;
    const QString existing = dir.filePath("old.jpg");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // No picture was handed over: nothing to encode.
    {
        ShownForm f(QImage{});
        f.form.chooseSaveFile = [&](QString &name, PrintFileType &type) {
            name = existing;
            type = PrintFileType::Jpeg;
            return true;
        };
        f.form.btnSaveAs->click();
        ASSERT_EQ(f.messages.size(), 1);
        EXPECT_TRUE(f.messages[0].contains("no picture")) << f.messages[0].toStdString();
        EXPECT_TRUE(f.form.isVisible());
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));

    // A folder that does not exist.
    ShownForm f;
    f.form.chooseSaveFile = [&](QString &name, PrintFileType &type) {
        name = dir.filePath("missing/shot.bmp");
        type = PrintFileType::Bitmap;
        return true;
    };
    f.form.btnSaveAs->click();
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages[0].contains("shot.bmp")) << f.messages[0].toStdString();
    EXPECT_TRUE(f.form.isVisible());

    // A changed name that would replace another file is asked about first.
    const QString other = dir.filePath("other.jpg");
    QFile::copy(existing, other);
    int asked = 0;
    f.form.confirm = [&](const QString &) { ++asked; return false; };
    f.form.chooseSaveFile = [&](QString &name, PrintFileType &type) {
        name = dir.filePath("other.bmp");
        type = PrintFileType::Jpeg;
        return true;
    };
    f.form.btnSaveAs->click();
    EXPECT_EQ(asked, 1);
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), QByteArray("keep me"));
}

// The font chosen with Font is the memo's font the next time, also after a restart: the seven
// PrintFont values are in the settings file.
TEST(PrintForm, ReportFontSurvivesARestart)
{
    Settings s;
    QFont chosen(QStringLiteral("DejaVu Serif"), 14);
    chosen.setBold(true);
    chosen.setItalic(true);
    chosen.setStrikeOut(true);
    {
        ShownForm f;
        EXPECT_EQ(f.form.ReportFont().family(), "Arial");
        EXPECT_EQ(f.form.ReportFont().pointSize(), 10);
        f.form.chooseFont = [&](QFont &font) { font = chosen; return true; };
        f.form.btnFont->click();
        EXPECT_EQ(f.form.edtMemo->font().family(), chosen.family());
        f.form.reject();
    }
    QSettings ini(s.dir.filePath("Strandel.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("PrintFontName").toString(), "DejaVu Serif");
    EXPECT_EQ(ini.value("PrintFontSize").toInt(), 14);
    EXPECT_EQ(ini.value("PrintFontColor").toInt(), 0);
    EXPECT_EQ(ini.value("PrintFontStyleBold").toInt(), 1);
    EXPECT_EQ(ini.value("PrintFontStyleItalic").toInt(), 1);
    EXPECT_EQ(ini.value("PrintFontStyleUnderLine").toInt(), 0);
    EXPECT_EQ(ini.value("PrintFontStyleStrikeOut").toInt(), 1);

    // As another run of the program would find it (a colour set by hand included).
    ini.setValue("PrintFontColor", 255);
    ini.sync();
    TfrmPrint again;
    EXPECT_EQ(again.ReportFont().family(), "DejaVu Serif");
    EXPECT_EQ(again.ReportFont().pointSize(), 14);
    EXPECT_TRUE(again.ReportFont().bold());
    EXPECT_TRUE(again.ReportFont().italic());
    EXPECT_FALSE(again.ReportFont().underline());
    EXPECT_TRUE(again.ReportFont().strikeOut());
    EXPECT_EQ(again.ReportFontColor(), 255);
    EXPECT_EQ(again.edtMemo->font().family(), "DejaVu Serif");
    // The report's font, and so the memo's, with the colour turned from the stored BGR value.
    EXPECT_EQ(again.Pagorra->Font.family(), "DejaVu Serif");
    EXPECT_EQ(again.lblMemo->Font().Name, "DejaVu Serif");
    EXPECT_EQ(again.lblMemo->Font().Size, 14);
    EXPECT_TRUE(again.lblMemo->Font().Bold);
    EXPECT_EQ(again.lblMemo->Font().Color, qRgb(255, 0, 0));
}

TEST(PrintForm, ZoomStepsByTenWithinThePreviewsBounds)
{
    Settings s;
    ShownForm f;
    EXPECT_EQ(f.form.PgxPreview1->Zoom(), 50);
    f.form.btnZoomMinus->click();
    EXPECT_EQ(f.form.PgxPreview1->Zoom(), 40);
    f.form.btnZoomPlus->click();
    f.form.btnZoomPlus->click();
    EXPECT_EQ(f.form.PgxPreview1->Zoom(), 60);
    for (int i = 0; i < 10; ++i)
        f.form.btnZoomMinus->click();
    // 10 - 10 is below what the preview takes: the zoom stays.
    EXPECT_EQ(f.form.PgxPreview1->Zoom(), 10);
}

// The form end to end: each paper printed to PDF, its page size and where the picture and the
// memo land. The picture's offsets are design pixels at report zoom 20 (1.3229 mm at 96 ppi)
// from the 10 mm margin; on every paper the whole picture is on the page (a picture wider than
// the paper is shrunk to the margins), and the memo's text keeps off the margin's frame line.
TEST(PrintForm, PrintsEachPaperWithThePictureInPlace)
{
    Settings s;
    ASSERT_EQ(PgxScreenPpi(), 96);
    QTemporaryDir dir;
    QString pdf = dir.filePath("first.pdf");
    // Report printers print into the PDF file of the case.
    PgxRegisterPrintDeviceFactory([&pdf] { return std::make_unique<TPgxPdfDevice>(pdf); });
    struct Unregister {
        ~Unregister() { PgxRegisterPrintDeviceFactory({}); }
    } unregister;
    ShownForm f;
    EXPECT_EQ(f.form.edtPaper->count(), 5);
    EXPECT_EQ(f.form.edtPaper->currentText(), "A4");
    EXPECT_FALSE(f.form.pnlMsg->isVisible());
    // The memo goes into the report when its button comes up.
    f.form.btnMemo->click();
    EXPECT_TRUE(f.form.pnlMemo->isVisible());
    f.form.edtMemo->setPlainText("Gate camera");
    f.form.btnMemo->click();
    EXPECT_FALSE(f.form.pnlMemo->isVisible());
    ASSERT_TRUE(Pump([&] {
        TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
        return p && p->Status() == TPgxPrinterStatus::mpFinished;
    }));

    // The picture is 720 x 480 pixels: 190.5 x 127 mm at 96 ppi.
    struct Case {
        int row;
        const char *name;
        double width, length;        // mm
        double left, picture, tall; // the picture's left edge from the paper's, its width and height
    } cases[] = {
        {0, "A3", 297, 420, 62.9, 190.5, 127.0}, {1, "A4", 210, 297, 10.0, 190.5, 127.0},
        {2, "A5", 148, 210, 10.0, 128.0, 85.3},  {3, "B4", 250, 354, 39.1, 190.5, 127.0},
        {4, "B5", 182, 257, 10.0, 162.0, 108.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pdf = dir.filePath(QString(c.name) + ".pdf");
        f.Paper(c.row);
        TPgxPrinter *p = f.form.Pagorra->Printer();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p, f.form.PgxPreview1->PgxPrinter());
        f.form.btnPrint->click();
        EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
        ASSERT_TRUE(QFile::exists(pdf));

        const QString info = RunTool("pdfinfo", {pdf});
        static const QRegularExpression sizeRe("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
        const QRegularExpressionMatch m = sizeRe.match(info);
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble() * 25.4 / 72, c.width, 0.5);
        EXPECT_NEAR(m.captured(2).toDouble() * 25.4 / 72, c.length, 0.5);
        EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\b"))) << info.toStdString();

        // The page's drawing at 254 dpi: 10 pixels a millimetre.
        RunTool("pdftoppm", {"-r", "254", "-singlefile", pdf, dir.filePath(c.name)});
        QImage page(dir.filePath(QString(c.name) + ".ppm"));
        ASSERT_FALSE(page.isNull());
        const double pxPerMm = 10.0;
        // The picture's blue from edge to edge, 90 mm down (inside the picture on every paper).
        const int row = int(std::lround(90 * pxPerMm));
        const auto [left, right] = PictureColumns(page, row);
        ASSERT_GE(left, 0);
        // Wholly on the page, none of it cut at an edge.
        EXPECT_GT(left, 0);
        EXPECT_LT(right, page.width() - 1);
        EXPECT_NEAR(left / pxPerMm, c.left, 0.5); // the frame line may cover its first column
        EXPECT_NEAR((right + 1 - left) / pxPerMm, c.picture, 0.4);
        const int column = left + int(5 * pxPerMm); // blue, 5 mm inside its left edge
        int top = -1;
        for (int y = 0; y < page.height() && top < 0; ++y)
            if (IsBlue(page.pixel(column, y)))
                top = y;
        EXPECT_NEAR(top / pxPerMm, 25.9, 0.3);
        int bottom = top;
        while (bottom + 1 < page.height() && IsBlue(page.pixel(column, bottom + 1)))
            ++bottom;
        EXPECT_NEAR((bottom + 1 - top) / pxPerMm, c.tall, 0.4);

        // The memo's text under the picture.
        const QString words = RunTool("pdftotext", {"-bbox", pdf, "-"});
        static const QRegularExpression wordRe("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Gate</word>");
        const QRegularExpressionMatch w = wordRe.match(words);
        ASSERT_TRUE(w.hasMatch()) << words.toStdString();
        const double wordTop = w.captured(2).toDouble() * 25.4 / 72;
        EXPECT_GT(wordTop, 25.9 + c.tall);
        EXPECT_LT(wordTop, 25.9 + c.tall + 15);
        // Along the word's middle: the frame line at the 10 mm margin, then white before the
        // text's first ink.
        const int textRow = int(std::lround((wordTop + 1.2) * pxPerMm));
        auto dark = [&](int x) { return qGray(page.pixel(x, textRow)) < 128; };
        int frame = 0;
        while (frame < page.width() && !dark(frame))
            ++frame;
        EXPECT_NEAR(frame / pxPerMm, 10.0, 0.3);
        int ink = frame;
        while (ink < page.width() && dark(ink))
            ++ink;
        while (ink < page.width() && !dark(ink))
            ++ink;
        EXPECT_GE((ink - frame) / pxPerMm, 1.0) << "the memo's text touches the frame";
    }
}

// Closing the form ends the preview: the report's printer is no longer shown anywhere.
TEST(PrintForm, ClosingEndsThePreview)
{
    Settings s;
    ShownForm f;
    TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->ShowingPreview());
    f.form.reject();
    EXPECT_EQ(f.form.PgxPreview1->PgxPrinter(), nullptr);
    // The report lets the printer go once the close has reached it.
    EXPECT_TRUE(Pump([&] { return f.form.Pagorra->Printer() == nullptr; }));
}

namespace {

// A two-field JPEG record of one colour, as a recorder sends it for a 720 x 480 picture.
struct Record {
    FrameRecordHeader header;
    DvrRecordStream stream;
};
Record SolidRecord(QRgb colour, uint8_t channel)
{
    std::vector<uint32_t> pixels(size_t(720 * 240), 0xFF000000u | colour);
    std::vector<uint8_t> field;
    EXPECT_TRUE(JpegEncode(pixels.data(), 720, 240, 720, 90, field));
    Record r;
    std::vector<uint8_t> &d = r.stream.data;
    d.assign(kJpegRecordPrefix, 0x11);
    d.insert(d.end(), field.begin(), field.end());
    const size_t second = d.size();
    d.insert(d.end(), kJpegRecordPrefix, 0x22);
    d.insert(d.end(), field.begin(), field.end());
    r.header.channel = channel;
    r.header.sizeCode = 0;
    r.header.time = {20, 26, 12, 10, 13, 45, 7};
    r.header.partSize[0] = uint32_t(d.size());
    r.header.jpegLength = uint32_t(second);
    return r;
}

class PrintingView : public TfrmDvrWin {
public:
    bool IsLoggedIn() const override { return true; }
    int GetChannelCount() const override { return 4; }
    int GetCurrentChannel() const override { return current; }
    int current = 0;
};

} // namespace

// Print/File hands the form the picture of the channel shown alone, or of channel 1 in the
// multi view, at the recorder's 720 x 480, and names the print job after the recorder and channel.
TEST(PrintForm, MainWindowHandsOverTheShownChannelsPicture)
{
    Settings s;
    TfrmMain main;
    auto *view = new PrintingView;
    DvrListRecord record;
    std::memcpy(record.name.data(), "Gate recorder", 13);
    view->SetRecord(record);
    ASSERT_TRUE(main.AddDvrWin(view));
    main.SetCurrentDvrWin(view);
    Record green = SolidRecord(qRgb(0, 200, 0), 1), yellow = SolidRecord(qRgb(230, 230, 0), 3);
    view->Pane(0)->ShowFrame(&green.header, &green.stream);
    view->Pane(2)->ShowFrame(&yellow.header, &yellow.stream);
    ASSERT_TRUE(main.btnPrint->isEnabled());

    for (int current : {0, 3}) {
        view->current = current;
        QImage handed;
        QString job;
        bool opened = false;
        QTimer::singleShot(0, [&] {
            Pump([] { return QApplication::activeModalWidget() != nullptr; });
            auto *form = qobject_cast<TfrmPrint *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            opened = true;
            EXPECT_EQ(form->windowTitle(), "Print");
            handed = form->Picture();
            job = form->JobName();
            form->reject();
        });
        main.btnPrint->click();
        ASSERT_TRUE(opened);
        ASSERT_EQ(handed.size(), QSize(720, 480)) << current;
        EXPECT_EQ(job.toStdString(), current == 0 ? "Gate recorder channel 1" : "Gate recorder channel 3");
        const QRgb c = handed.pixel(360, 240);
        if (current == 0)
            EXPECT_TRUE(qGreen(c) > 150 && qRed(c) < 60) << std::hex << c;
        else
            EXPECT_TRUE(qGreen(c) > 150 && qRed(c) > 150) << std::hex << c;
    }
    main.RemoveAllDvrWins();
}

// The preview shows the picture at its zoom: at 50 % the 720 pixels (190.5 mm) of the picture
// take 360 screen pixels, at 60 % 432.
TEST(PrintForm, PreviewShowsThePictureAtItsZoom)
{
    Settings s;
    ShownForm f;
    auto widest = [&] {
        const QImage shot = f.form.PgxPreview1->grab().toImage();
        int best = 0;
        for (int y = 0; y < shot.height(); ++y) {
            int n = 0;
            for (int x = 0; x < shot.width(); ++x)
                n += IsBlue(shot.pixel(x, y)) || IsRed(shot.pixel(x, y));
            best = std::max(best, n);
        }
        return best;
    };
    EXPECT_NEAR(widest(), 360, 3);
    f.form.btnZoomPlus->click();
    QCoreApplication::processEvents();
    EXPECT_NEAR(widest(), 432, 3);
}

// The preview draws the frame round the margins on all four sides, on every paper and at every
// zoom, as the printed page has it: a line one printer pixel wide must not fall between two
// screen pixels (at 50 % the right line of A5 and the bottom line of B5 once did).
TEST(PrintForm, PreviewDrawsEveryFrameLineAtEveryZoom)
{
    Settings s;
    ShownForm f;
    const auto black = [](QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) < 100; };
    for (int paper = 0; paper < f.form.edtPaper->count(); ++paper) {
        f.Paper(paper);
        for (int zoom : {25, 30, 40, 50, 60, 75, 100}) {
            SCOPED_TRACE(testing::Message() << f.form.edtPaper->currentText().toStdString() << " at " << zoom << "%");
            f.form.PgxPreview1->SetZoom(zoom);
            const QImage shot = f.form.PgxPreview1->Image()->grab().toImage();
            // Inside the page's own outline (left and top edge, right and bottom 3 pixels in) the
            // only black is the frame, 10 mm in from each edge of the paper.
            const int w = shot.width() - 3, h = shot.height() - 3;
            const auto inRow = [&](int y, int from, int to) {
                for (int x = from; x < to; ++x)
                    if (black(shot.pixel(x, y)))
                        return true;
                return false;
            };
            const auto inColumn = [&](int x, int from, int to) {
                for (int y = from; y < to; ++y)
                    if (black(shot.pixel(x, y)))
                        return true;
                return false;
            };
            // Below the picture for the sides, beside its red stripe for the top and bottom.
            const int row = h * 19 / 20 - 4, column = w * 3 / 10;
            EXPECT_TRUE(inRow(row, 1, w / 5)) << "left line";
            EXPECT_TRUE(inRow(row, w * 4 / 5, w)) << "right line";
            EXPECT_TRUE(inColumn(column, 1, h / 5)) << "top line";
            EXPECT_TRUE(inColumn(column, h * 4 / 5, h)) << "bottom line";
        }
    }
}

// A memo longer than its box is not cut: the band stretches onto further pages and every line
// reaches the paper.
TEST(PrintForm, LongMemoGoesOnToTheNextPage)
{
    Settings s;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("memo.pdf");
    PgxRegisterPrintDeviceFactory([&pdf] { return std::make_unique<TPgxPdfDevice>(pdf); });
    struct Unregister {
        ~Unregister() { PgxRegisterPrintDeviceFactory({}); }
    } unregister;
    ShownForm f;
    QStringList lines;
    for (int i = 1; i <= 90; ++i)
        lines << QString("note%1").arg(i);
    f.form.btnMemo->click();
    f.form.edtMemo->setPlainText(lines.join('\n'));
    f.form.btnMemo->click();
    f.Paper(2); // A5: little room under the picture
    f.form.btnPrint->click();
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
    const QString info = RunTool("pdfinfo", {pdf});
    static const QRegularExpression pagesRe("Pages:\\s+(\\d+)");
    const QRegularExpressionMatch m = pagesRe.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 2);
    const QString text = RunTool("pdftotext", {pdf, "-"});
    for (const QString &l : lines)
        EXPECT_TRUE(text.contains(QRegularExpression("\\b" + l + "\\b"))) << l.toStdString();
}

// A confirmed printer set-up makes the page again, so Print uses the choice; a cancelled one
// leaves the page as it was.
TEST(PrintForm, PrinterSetupChoiceReachesThePrintedPage)
{
    Settings s;
    ShownForm f;
    bool confirm = false;
    RegisterPrinterSetupHook([&](TPgxPrinterSetupChoice &c) {
        c.Copies = 3;
        c.Orientation = TPgxOrientation::Landscape;
        return confirm;
    });
    struct Unregister {
        ~Unregister() { RegisterPrinterSetupHook(nullptr); }
    } unregister;
    f.form.btnPrintSetup->click();
    EXPECT_FALSE(f.form.Timer1->isActive());
    ASSERT_NE(f.form.PgxPreview1->PgxPrinter(), nullptr);
    EXPECT_EQ(f.form.PgxPreview1->PgxPrinter()->Settings().Copies(), 1);

    confirm = true;
    f.form.btnPrintSetup->click();
    EXPECT_TRUE(f.form.Timer1->isActive());
    ASSERT_TRUE(Pump([&] {
        TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
        return !f.form.Timer1->isActive() && p && p->Status() == TPgxPrinterStatus::mpFinished;
    }));
    TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
    EXPECT_EQ(p->Settings().Copies(), 3);
    EXPECT_EQ(p->Settings().Orientation(), TPgxOrientation::Landscape);
}

// A view that goes while its print form is open takes the form with it, and nothing is left
// behind that points at either.
TEST(PrintForm, AViewThatGoesTakesItsOpenForm)
{
    Settings s;
    TfrmMain main;
    auto *view = new PrintingView;
    ASSERT_TRUE(main.AddDvrWin(view));
    main.SetCurrentDvrWin(view);
    QPointer<TfrmPrint> seen;
    QTimer::singleShot(0, [&] {
        Pump([] { return QApplication::activeModalWidget() != nullptr; });
        seen = qobject_cast<TfrmPrint *>(QApplication::activeModalWidget());
        ASSERT_NE(seen.data(), nullptr);
        Pump([&] { return seen->PgxPreview1->PgxPrinter() != nullptr; });
        main.RemoveDvrWin(view);
        Pump([&] { return seen.isNull() || !seen->isVisible(); });
        if (seen)
            seen->reject();
    });
    main.btnPrint->click();
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(main.GetCurrentDvrWin(), nullptr);
}

namespace {

// A machine without a printer queue: its device lists no printer.
class NoQueueDevice : public TPgxPdfDevice {
public:
    NoQueueDevice() : TPgxPdfDevice(QStringLiteral("/nonexistent/never.pdf")) {}
    QStringList Printers() const override { return {}; }
};

} // namespace

// "No printer is installed." is no dead end: Print asks for a PDF file and prints the page there,
// on the paper it was laid out on; declining the file prints nothing and says nothing.
TEST(PrintForm, WithoutAPrinterQueuePrintWritesAPdfFileTheUserNames)
{
    Settings s;
    QTemporaryDir dir;
    PgxRegisterPrintDeviceFactory([] { return std::make_unique<NoQueueDevice>(); });
    struct Unregister {
        ~Unregister() { PgxRegisterPrintDeviceFactory({}); }
    } unregister;
    ShownForm f;
    f.Paper(2); // A5
    int asked = 0;
    f.form.choosePdfFile = [&](QString &) { return ++asked, false; };
    f.form.btnPrint->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();

    f.form.choosePdfFile = [&](QString &name) { return ++asked, name = dir.filePath("gate"), true; };
    f.form.btnPrint->click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
    const QString pdf = dir.filePath("gate.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    const QString info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\b"))) << info.toStdString();
    static const QRegularExpression sizeRe("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const QRegularExpressionMatch m = sizeRe.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble() * 25.4 / 72, 148, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble() * 25.4 / 72, 210, 0.5);
    // The picture is on the page: its blue and its red stripe, 90 mm down.
    RunTool("pdftoppm", {"-r", "254", "-singlefile", pdf, dir.filePath("gate")});
    QImage page(dir.filePath("gate.ppm"));
    ASSERT_FALSE(page.isNull());
    int blue = 0, red = 0;
    for (int x = 0; x < page.width(); ++x) {
        blue += IsBlue(page.pixel(x, 900));
        red += IsRed(page.pixel(x, 900));
    }
    EXPECT_GT(blue, page.width() / 2);
    EXPECT_GT(red, 0);
}

namespace {

// A machine whose printer queue comes and goes: a PDF file stands for the queue while it is there.
class ComingQueueDevice : public TPgxPdfDevice {
public:
    ComingQueueDevice(const QString &file, const bool &there) : TPgxPdfDevice(file), m_there(there) {}
    QStringList Printers() const override { return m_there ? QStringList{QStringLiteral("queue")} : QStringList{}; }

private:
    const bool &m_there;
};

} // namespace

// A PDF file takes the place of the printer for one print only: once the queue is back, Print
// goes to it and the file is left alone. A name the form changes is not overwritten unasked.
TEST(PrintForm, APdfFileTakesOnePrintOnly)
{
    Settings s;
    QTemporaryDir dir;
    bool there = false;
    const QString queue = dir.filePath("queue.pdf"), gate = dir.filePath("gate.pdf");
    PgxRegisterPrintDeviceFactory([&] { return std::make_unique<ComingQueueDevice>(queue, there); });
    struct Unregister {
        ~Unregister() { PgxRegisterPrintDeviceFactory({}); }
    } unregister;
    ShownForm f;
    TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
    ASSERT_NE(p, nullptr);
    TPgxPrintDevice *device = p->PrintDevice();
    int asked = 0;
    f.form.choosePdfFile = [&](QString &name) { return ++asked, name = dir.filePath("gate"), true; };
    QStringList questions;
    f.form.confirm = [&](const QString &text) { return questions << text, false; };
    f.form.btnPrint->click();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(QFile::exists(gate));
    EXPECT_EQ(p->PrintDevice(), device);
    EXPECT_TRUE(questions.isEmpty());

    // The same typed name again: "gate.pdf" is there now, so the operator is asked, and says no.
    QFile::resize(gate, 0);
    f.form.btnPrint->click();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("gate.pdf already exists")) << questions.first().toStdString();
    EXPECT_EQ(QFileInfo(gate).size(), 0);

    // The queue is back: the page goes there, and nobody is asked for a file.
    there = true;
    f.form.btnPrint->click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(queue));
    EXPECT_EQ(QFileInfo(gate).size(), 0);
}

// A PDF file chosen in the printer dialog is the printer from then on, and every print that
// would replace the file asks first; no means the file stays as it was.
TEST(PrintForm, AFileChosenInThePrinterDialogIsAskedAboutOnEachPrint)
{
    Settings s;
    QTemporaryDir dir;
    DialogPrinting dialog;
    ShownForm f;
    const QString file = dir.filePath("target.pdf");
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        TPgxPrinterChoice *d = WaitForChoice();
        ASSERT_NE(d, nullptr);
        d->chkToFile->setChecked(true);
        d->edtFile->setText(file);
        d->btnOk->click();
        chosen = true;
    });
    f.form.btnPrintSetup->click();
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(Pump([&] {
        TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
        return !f.form.Timer1->isActive() && p && p->Status() == TPgxPrinterStatus::mpFinished;
    }));
    QStringList questions;
    bool yes = false;
    f.form.confirm = [&](const QString &text) { return questions << text, yes; };
    f.form.btnPrint->click();
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
    ASSERT_TRUE(QFile::exists(file));

    QFile::resize(file, 0);
    f.form.btnPrint->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.last().contains("target.pdf already exists")) << questions.last().toStdString();
    EXPECT_EQ(QFileInfo(file).size(), 0);

    yes = true;
    f.form.btnPrint->click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_GT(QFileInfo(file).size(), 0);
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
}

namespace {

// A CUPS scheduler of the tests' own: its own folder and socket (CUPS_SERVER names it), and one
// queue, "strandel", the default, whose device is a file: the cups-pdf driver's PostScript lands
// in out/strandel.ps. One for the whole run, since libcups keeps the server it first talked to.
class Scheduler {
public:
    static constexpr const char *kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    static Scheduler &Get()
    {
        static Scheduler s;
        return s;
    }
    bool Ok() const { return m_pid > 0; }
    QString Socket() const { return m_dir + "/cups.sock"; }
    // A second queue, "noa3", on a driver that offers every paper of the first but A3.
    bool SecondQueue()
    {
        QFile in(kPpd), out(m_dir + "/noa3.ppd");
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        static const QRegularExpression a3("^\\*(PageSize|PageRegion|ImageableArea|PaperDimension) A3/");
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            if (!a3.match(QString::fromLatin1(line)).hasMatch())
                out.write(line);
        }
        out.close();
        return Tool("lpadmin", {"-p", "noa3", "-E", "-v", "file://" + m_dir + "/out/noa3.ps", "-P", out.fileName()});
    }
    QString Why() const { return m_why; }
    QString OutFile() const { return m_dir + "/out/strandel.ps"; }
    bool Tool(const QString &tool, const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        p.start(tool, args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            m_why = tool + ": " + QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return true;
    }
    void Stop() { ::kill(m_pid, SIGSTOP); }
    void Continue() { ::kill(m_pid, SIGCONT); }
    void Kill()
    {
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Starts the scheduler (again) and waits until it answers.
    bool Start()
    {
        const QByteArray dir = QFile::encodeName(m_dir);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // It goes with the tests, also when they are killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir + "/cupsd.conf").constData(), "-s",
                    (dir + "/cups-files.conf").constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (pid < 0)
            return false;
        m_pid = pid;
        QElapsedTimer t;
        t.start();
        while (AskPrintSystem(500) != PrintSystemState::Answers && t.elapsed() < 20000) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                m_why = "cupsd ended at once: " + ReadLog();
                return false;
            }
            QThread::msleep(100);
        }
        if (AskPrintSystem(500) != PrintSystemState::Answers) {
            m_why = "cupsd does not answer: " + ReadLog();
            Kill();
            return false;
        }
        // The queue, each time: a scheduler killed soon after a change may not have saved it.
        if (!Tool("lpadmin", {"-p", "strandel", "-E", "-v", "file://" + OutFile(), "-P", kPpd})
            || !Tool("lpadmin", {"-d", "strandel"})) {
            Kill();
            return false;
        }
        return true;
    }
    // Waits until the queue holds no job that is not done.
    bool WaitForJobs()
    {
        QElapsedTimer t;
        t.start();
        QString pending;
        do {
            if (!Tool("lpstat", {"-W", "not-completed", "-o", "strandel"}, &pending))
                return false;
            if (pending.trimmed().isEmpty())
                return true;
            QThread::msleep(200);
        } while (t.elapsed() < 60000);
        return false;
    }
    // The control files of the queue's jobs, which hold their names.
    QByteArray Jobs() const
    {
        QByteArray all;
        for (const QString &f : QDir(m_dir + "/spool").entryList({"c*"}, QDir::Files)) {
            QFile file(m_dir + "/spool/" + f);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    ~Scheduler()
    {
        if (m_pid > 0)
            Kill();
    }

private:
    Scheduler()
    {
        if (!QFileInfo::exists("/usr/sbin/cupsd")) {
            m_why = "no CUPS scheduler on this machine (Debian's cups package)";
            return;
        }
        if (!m_tmp.isValid()) {
            m_why = "no temporary folder";
            return;
        }
        m_dir = m_tmp.path();
        // The scheduler's own user reads the folder; its file device writes into out.
        QDir(m_dir).mkpath("spool");
        QDir(m_dir).mkpath("out");
        for (const char *d : {"cache", "state", "log"})
            QDir(m_dir).mkpath(d);
        ::chmod(QFile::encodeName(m_dir).constData(), 0755);
        ::chmod(QFile::encodeName(m_dir + "/out").constData(), 0777);
        ::chmod(QFile::encodeName(m_dir + "/spool").constData(), 0777);
        const QString socket = m_dir + "/cups.sock";
        WriteFile("cupsd.conf", "Listen " + socket + "\nLogLevel warn\nBrowsing No\nWebInterface No\nDirtyCleanInterval 0\n"
                  "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        QString files = "FileDevice Yes\nServerRoot " + m_dir + "\nRequestRoot " + m_dir + "/spool\nCacheDir " + m_dir
            + "/cache\nStateDir " + m_dir + "/state\nTempDir " + m_dir + "/spool\nErrorLog " + m_dir
            + "/log/error_log\nAccessLog " + m_dir + "/log/access_log\nPageLog " + m_dir
            + "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
        // As root it must drop to a user of its own.
        if (::geteuid() == 0 && ::getpwnam("lp"))
            files += "User lp\nGroup lp\nSystemGroup root\n";
        WriteFile("cups-files.conf", files);
        qputenv("CUPS_SERVER", QFile::encodeName(socket));
        if (!QFileInfo::exists(kPpd)) {
            m_why = "no cups-pdf driver (printer-driver-cups-pdf)";
            return;
        }
        Start();
    }
    void WriteFile(const QString &name, const QString &text)
    {
        QFile f(m_dir + "/" + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }
    QString ReadLog() const
    {
        QFile f(m_dir + "/log/error_log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(400)) : QString();
    }

    QTemporaryDir m_tmp{QDir::tempPath() + "/print_tests-XXXXXX"};
    QString m_dir, m_why;
    pid_t m_pid = -1;
};

// Report printers print through Qt's printer, on the scheduler's queue.
struct QtPrinting {
    QtPrinting() { PgxRegisterQtPrinter(); }
    ~QtPrinting() { PgxRegisterPrintDeviceFactory({}); }
};

// The paper of the queue's output, in millimetres, and the page as a picture (at 254 dpi).
bool ReadOutput(const QString &ps, const QString &dir, QSizeF &mm, QImage &page)
{
    const QString pdf = dir + "/out.pdf";
    QFile::remove(pdf);
    RunTool("ps2pdf", {ps, pdf});
    const QString info = RunTool("pdfinfo", {pdf});
    static const QRegularExpression sizeRe("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const QRegularExpressionMatch m = sizeRe.match(info);
    if (!m.hasMatch())
        return false;
    mm = QSizeF(m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72);
    RunTool("pdftoppm", {"-r", "254", "-singlefile", pdf, dir + "/out"});
    page = QImage(dir + "/out.ppm");
    return !page.isNull();
}

// Waits for the form's question to the print system to come back.
bool Asked(TfrmPrint &form)
{
    return Pump([&] { return !form.AskingPrintSystem(); }, 30000);
}

// The window thread's longest gap between two ticks of a 10 ms timer, counting only the time
// it was blocked: time it ran (drawing a page is its own work) or waited for a processor (a
// loaded machine) is taken out, so what is left is waiting on something, such as the print
// system. The kernel's schedstat of the thread gives both, in nanoseconds.
struct Heartbeat {
    Heartbeat()
    {
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [this] { Tick(); });
    }
    static std::pair<qint64, qint64> RunAndQueued()
    {
        QFile f("/proc/thread-self/schedstat");
        if (!f.open(QIODevice::ReadOnly))
            return {0, 0};
        const QList<QByteArray> v = f.readAll().simplified().split(' ');
        return {v.value(0).toLongLong(), v.value(1).toLongLong()};
    }
    void Tick()
    {
        const qint64 wall = beat.nsecsElapsed();
        const auto [run, queued] = RunAndQueued();
        const qint64 blocked = (wall - lastWall) - (run - lastRun) - (queued - lastQueued);
        longest = std::max(longest, blocked / 1000000);
        lastWall = wall;
        lastRun = run;
        lastQueued = queued;
    }
    void Start()
    {
        beat.start();
        std::tie(lastRun, lastQueued) = RunAndQueued();
        lastWall = 0;
        ticker.start();
    }
    qint64 Stop()
    {
        Tick();
        ticker.stop();
        return longest;
    }
    QElapsedTimer beat;
    QTimer ticker;
    qint64 longest = 0, lastWall = 0, lastRun = 0, lastQueued = 0;
};

// The longest the window thread may be blocked. Code built with the address sanitizer also
// blocks in the kernel on its own memory bookkeeping (page faults, the allocator's mappings),
// which a loaded machine stretches: it gets more room. Waiting on the print system takes 800 ms
// and more either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMostBlockedMs = 300;
#else
constexpr qint64 kMostBlockedMs = 100;
#endif

// The lines of the debug log, from any thread.
struct LogLines {
    LogLines()
    {
        SetDebugSink([this](const std::string &line) {
            std::lock_guard lock(m);
            text += QString::fromStdString(line) + '\n';
        });
    }
    ~LogLines() { SetDebugSink({}); }
    bool Has(const QString &words)
    {
        std::lock_guard lock(m);
        return text.contains(words);
    }
    std::mutex m;
    QString text;
};

} // namespace

// Every paper of the form reaches a real queue, whose driver offers ISO and JIS sizes, on that
// paper (the queue's B4 is ISO B4, 250 x 353 mm; its B5 is JIS B5), the picture where the PDF
// has it, under the name of what it prints; the job's end reaches the debug log.
TEST(PrintThroughCups, EveryPaperOfTheFormPrintsOnThatPaper)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    LogLines log;
    QTemporaryDir dir;
    ShownForm f;
    f.form.SetJobName("Gate recorder channel 5");
    struct Case {
        int row;
        const char *name;
        double width, length; // the queue's paper, mm
        double left, picture; // the picture's left edge from the paper's, and its width
    } cases[] = {
        {0, "A3", 297, 420, 62.9, 190.5}, {1, "A4", 210, 297, 10.0, 190.5}, {2, "A5", 148.5, 209.9, 10.0, 128.0},
        {3, "B4", 250, 352.8, 39.1, 190.5}, {4, "B5", 182.7, 256.5, 10.0, 162.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.Paper(c.row);
        QFile::remove(cups.OutFile());
        f.form.btnPrint->click();
        ASSERT_TRUE(Asked(f.form));
        EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
        ASSERT_TRUE(cups.WaitForJobs()) << cups.Why().toStdString();
        ASSERT_TRUE(QFile::exists(cups.OutFile()));
        QSizeF mm;
        QImage page;
        ASSERT_TRUE(ReadOutput(cups.OutFile(), dir.path(), mm, page));
        EXPECT_NEAR(mm.width(), c.width, 0.5);
        EXPECT_NEAR(mm.height(), c.length, 0.5);
        // The picture's blue, 60 mm down, from edge to edge: within the page, where it belongs.
        const auto [left, right] = PictureColumns(page, 600);
        ASSERT_GE(left, 0);
        EXPECT_GT(left, 0);
        EXPECT_LT(right, page.width() - 1);
        EXPECT_NEAR(left / 10.0, c.left, 0.8);
        EXPECT_NEAR((right + 1 - left) / 10.0, c.picture, 0.8);
    }
    EXPECT_TRUE(cups.Jobs().contains("Gate recorder channel 5"));
    EXPECT_TRUE(Pump([&] { return log.Has("on \"strandel\": completed"); }, 30000)) << log.text.toStdString();
}

// A queue without the form's paper: the operator hears it before anything is sent, and the
// page goes on no other paper.
TEST(PrintThroughCups, APaperTheQueueLacksIsSaidBeforeAnythingIsSent)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    ASSERT_TRUE(cups.SecondQueue()) << cups.Why().toStdString();
    ASSERT_TRUE(cups.Tool("lpadmin", {"-d", "noa3"})) << cups.Why().toStdString();
    struct Default {
        Scheduler &cups;
        ~Default() { cups.Tool("lpadmin", {"-d", "strandel"}); }
    } restore{cups};
    ShownForm f;
    f.Paper(0); // A3
    QStringList questions;
    f.form.confirm = [&](const QString &text) { return questions << text, false; };
    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("\"noa3\" has no A3")) << questions.first().toStdString();
    QString jobs;
    ASSERT_TRUE(cups.Tool("lpstat", {"-W", "all", "-o", "noa3"}, &jobs));
    EXPECT_TRUE(jobs.trimmed().isEmpty()) << jobs.toStdString();
}

// A stopped queue takes the job, and the operator is told that it waits.
TEST(PrintThroughCups, AStoppedQueueIsSaidWhenTheJobIsHandedOver)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    ASSERT_TRUE(cups.Tool("cupsdisable", {"strandel"})) << cups.Why().toStdString();
    struct Enable {
        Scheduler &cups;
        ~Enable() { cups.Tool("cupsenable", {"strandel"}); }
    } enable{cups};
    ShownForm f;
    QFile::remove(cups.OutFile());
    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_EQ(f.messages.first(), "The printer \"strandel\" is stopped: the job waits until it is started.");
    ASSERT_TRUE(cups.Tool("cupsenable", {"strandel"}));
    ASSERT_TRUE(cups.WaitForJobs());
    EXPECT_TRUE(QFile::exists(cups.OutFile()));
}

// A print server named only in the user's client.conf (no CUPS_SERVER) is the one printed on.
TEST(PrintThroughCups, AServerNamedOnlyInClientConfIsFound)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    QTemporaryDir home;
    QDir(home.path()).mkpath(".cups");
    QFile conf(home.filePath(".cups/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("# the print server\nServerName " + QFile::encodeName(cups.Socket()) + "\n");
    conf.close();
    struct Environment {
        QByteArray server = qgetenv("CUPS_SERVER"), home = qgetenv("HOME");
        ~Environment()
        {
            qputenv("CUPS_SERVER", server);
            qputenv("HOME", home);
        }
    } restore;
    qunsetenv("CUPS_SERVER");
    qputenv("HOME", QFile::encodeName(home.path()));
    EXPECT_EQ(FindPrintSystem().socketPath, cups.Socket());
    ShownForm f;
    QFile::remove(cups.OutFile());
    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
    ASSERT_TRUE(cups.WaitForJobs());
    EXPECT_TRUE(QFile::exists(cups.OutFile()));
}

// The printer dialog lists the queues and their papers without ever holding the window: the
// scheduler stops (SIGSTOP) while it is open and each control is used, the dialog says it
// stopped answering and offers the PDF file, and the paper chosen is the form's from then on.
TEST(PrintThroughCups, ThePrinterDialogNeverWaitsOnThePrintSystem)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    DialogPrinting dialog;
    ASSERT_TRUE(cups.SecondQueue()) << cups.Why().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath("chosen.pdf");
    ShownForm f;
    f.Paper(4); // B5
    Heartbeat heart;
    struct Continue {
        Scheduler &cups;
        ~Continue() { cups.Continue(); }
    } resume{cups};
    bool driven = false;
    QTimer::singleShot(0, [&] {
        TPgxPrinterChoice *d = WaitForChoice();
        ASSERT_NE(d, nullptr);
        // It opens on the form's paper; it chooses, so its button does not say it prints.
        EXPECT_EQ(d->cbPaper->currentData().toInt(), int(TPgxPaperSize::B5));
        EXPECT_EQ(d->btnOk->text(), "OK");
        ASSERT_TRUE(Pump([&] { return !d->Asking() && d->cbPrinter->count() == 2; }));
        EXPECT_EQ(d->cbPrinter->currentText(), "strandel");
        EXPECT_TRUE(d->lblState->text().contains("ready")) << d->lblState->text().toStdString();
        // A paper the queue names as the form does reads once; one it offers in another size says so.
        const auto paperText = [&](TPgxPaperSize p) { return d->cbPaper->itemText(d->cbPaper->findData(int(p))); };
        EXPECT_EQ(paperText(TPgxPaperSize::A4), PgxPaperName(TPgxPaperSize::A4));
        EXPECT_TRUE(paperText(TPgxPaperSize::B5).startsWith(PgxPaperName(TPgxPaperSize::B5) + "  [182.7 x 256.5 mm]"))
            << paperText(TPgxPaperSize::B5).toStdString();
        cups.Stop();
        heart.Start();
        // Each control, while the scheduler is silent.
        d->cbPrinter->setCurrentIndex(d->cbPrinter->findText("noa3"));
        EXPECT_EQ(d->cbPaper->findData(int(TPgxPaperSize::A3)), -1); // noa3 has none
        d->cbPaper->setCurrentIndex(d->cbPaper->findData(int(TPgxPaperSize::A5)));
        d->edtCopies->setValue(2);
        ASSERT_TRUE(Pump([&] { return d->State() == PrintSystemState::Silent; }, 15000));
        EXPECT_TRUE(d->lblState->text().contains("stopped answering")) << d->lblState->text().toStdString();
        EXPECT_TRUE(d->chkToFile->isChecked());
        d->edtFile->setText(file);
        d->btnOk->click();
        driven = true;
    });
    f.form.btnPrintSetup->click();
    // The page made afresh and drawn into the file is the window's own work, not a wait.
    EXPECT_LT(heart.Stop(), kMostBlockedMs);
    RecordProperty("longest_gap_ms", int(heart.longest));
    ASSERT_TRUE(driven);
    EXPECT_EQ(f.form.edtPaper->currentText(), "A5");
    ASSERT_TRUE(Pump([&] {
        TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
        return !f.form.Timer1->isActive() && p && p->Status() == TPgxPrinterStatus::mpFinished;
    }));
    f.form.btnPrint->click();
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
    const QString info = RunTool("pdfinfo", {file});
    static const QRegularExpression sizeRe("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const QRegularExpressionMatch m = sizeRe.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble() * 25.4 / 72, 148, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble() * 25.4 / 72, 210, 0.5);
}

// A queue that refuses jobs: the operator hears that the job was refused, never that it printed.
TEST(PrintThroughCups, ARefusedJobIsNotReportedAsPrinted)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    ASSERT_TRUE(cups.Tool("cupsreject", {"strandel"})) << cups.Why().toStdString();
    struct Accept {
        Scheduler &cups;
        ~Accept() { cups.Tool("cupsaccept", {"strandel"}); }
    } accept{cups};
    ShownForm f;
    ASSERT_TRUE(Asked(f.form));
    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages.first().contains("refused")) << f.messages.first().toStdString();
    EXPECT_TRUE(f.messages.first().contains("strandel")) << f.messages.first().toStdString();
}

// A scheduler that stops answering (SIGSTOP) never holds the window: Print and a new paper
// each come back while a timer on the window's thread keeps ticking, and the operator is
// told that the print system does not answer and offered a PDF file. Once it answers again,
// Print reaches the queue again and the file is left alone.
TEST(PrintThroughCups, AStoppedPrintSystemNeverHoldsTheWindow)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    QTemporaryDir dir;
    ShownForm f;
    ASSERT_TRUE(Asked(f.form));
    QStringList questions;
    f.form.confirm = [&](const QString &text) { return questions << text, true; };
    const QString file = dir.filePath("gate.pdf");
    int asked = 0;
    // The window's heartbeat while the print system is out; the page drawn into the file is the
    // window's own work, not a wait, and is left out.
    Heartbeat heart;
    f.form.choosePdfFile = [&](QString &name) { return heart.Stop(), ++asked, name = file, true; };
    cups.Stop();
    struct Continue {
        Scheduler &cups;
        ~Continue() { cups.Continue(); }
    } resume{cups};
    heart.Start();

    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("The print system does not answer")) << questions.first().toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_LT(heart.longest, kMostBlockedMs);
    RecordProperty("longest_gap_ms", int(heart.longest));

    // A new paper asks nothing of the print system.
    f.form.edtPaper->setCurrentIndex(2);
    ASSERT_TRUE(Pump([&] {
        TPgxPrinter *p = f.form.PgxPreview1->PgxPrinter();
        return !f.form.Timer1->isActive() && !f.form.AskingPrintSystem() && p && p->Status() == TPgxPrinterStatus::mpFinished;
    }, 30000));

    // Back: Print reaches the queue, asking for no file and leaving the file alone.
    cups.Continue();
    QFile::resize(file, 0);
    QFile::remove(cups.OutFile());
    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
    ASSERT_TRUE(cups.WaitForJobs());
    EXPECT_TRUE(QFile::exists(cups.OutFile()));
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

// A scheduler that is gone, also for a form opened afterwards: the printer cannot be reached,
// which the operator is told (by the printer's name) before the file is offered; no word means
// no file.
TEST(PrintThroughCups, AKilledPrintSystemIsNotTakenForNoPrinter)
{
    Scheduler &cups = Scheduler::Get();
    if (!cups.Ok())
        GTEST_SKIP() << cups.Why().toStdString();
    Settings s;
    QtPrinting qt;
    {
        ShownForm before;
        ASSERT_TRUE(Asked(before.form));
    }
    cups.Kill();
    struct Restart {
        Scheduler &cups;
        ~Restart() { cups.Start(); }
    } restart{cups};
    ShownForm f;
    ASSERT_TRUE(Asked(f.form));
    QStringList questions;
    f.form.confirm = [&](const QString &text) { return questions << text, false; };
    int asked = 0;
    f.form.choosePdfFile = [&](QString &) { return ++asked, false; };
    f.form.btnPrint->click();
    ASSERT_TRUE(Asked(f.form));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("The print system is not running")) << questions.first().toStdString();
    EXPECT_TRUE(questions.first().contains("\"strandel\" cannot be reached")) << questions.first().toStdString();
    EXPECT_EQ(asked, 0);
}
