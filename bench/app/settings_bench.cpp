// The program's start and exit with a large settings file (22 MB, 200,000 keys of its own
// that the program does not know, none of the program's values yet): the window thread's time
// to create the forms and show the main window, and to close it and free the forms. Beside it
// the same start and exit with no settings file, and, as the outside reference, reading the
// large file once and writing it once with plain file calls.
#include "platform/settings.h"
#include "viewer/app/forms.h"
#include "viewer/app/mainform.h"
#include "viewer/app/startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace strandel;

namespace {

double Ms(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

struct Run {
    double startMs, exitMs;
};

Run StartAndExit()
{
    QElapsedTimer t;
    t.start();
    CreateApplicationForms();
    ShowStartupNotice();
    frmMain->show();
    QApplication::processEvents();
    const double start = Ms(t);
    // The window has moved: the exit has its values to write.
    frmMain->move(frmMain->pos() + QPoint(1, 1));
    t.restart();
    frmMain->close();
    DestroyApplicationForms();
    QApplication::processEvents();
    return {start, Ms(t)};
}

// The quickest of a few runs: the machine is shared.
Run Best(int runs, const std::function<void()> &before)
{
    Run best{1e12, 1e12};
    for (int i = 0; i < runs; ++i) {
        before();
        const Run r = StartAndExit();
        best = {std::min(best.startMs, r.startMs), std::min(best.exitMs, r.exitMs)};
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString ini = dir.filePath("Strandel.ini");
    SetSettingsFilePath(ini);

    // Once without a settings file, so that what a first start costs (fonts, styles, the
    // decoder) is not counted against the large file; then the start that writes a small file.
    StartAndExit();
    const Run small = Best(3, [&] { QFile::remove(ini); });

    QByteArray text = "[General]\n";
    constexpr int kKeys = 200000;
    for (int i = 0; i < kKeys; ++i)
        text += "Key" + QByteArray::number(100000 + i) + "=" + QByteArray(96, char('a' + i % 26)) + "\n";
    // Reference: the file read once and written once.
    double reference = 1e12;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        {
            QFile out(ini);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(text);
        }
        {
            QFile in(ini);
            in.open(QIODevice::ReadOnly);
            text = in.readAll();
        }
        reference = std::min(reference, Ms(t));
    }
    const Run large = Best(3, [&] {
        QFile out(ini);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(text);
    });
    const double mb = double(text.size()) / 1e6;
    std::printf("settings file        size        start ms    exit ms   (best of 3)\n");
    std::printf("  small              -         %9.1f  %9.1f\n", small.startMs, small.exitMs);
    std::printf("  %d keys   %5.1f MB   %9.1f  %9.1f\n", kKeys, mb, large.startMs, large.exitMs);
    std::printf("reference: the large file read once and written once: %.1f ms\n", reference);
    std::printf("large file beyond the small one: start %.1f ms (ratio to reference %.2f), exit %.1f ms (ratio %.2f)\n",
                large.startMs - small.startMs, (large.startMs - small.startMs) / reference,
                large.exitMs - small.exitMs, (large.exitMs - small.exitMs) / reference);
    return 0;
}
