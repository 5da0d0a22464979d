// Views opened and closed: 16 views on one simulated recorder (the demo recording, 16 channels)
// are opened through the program's own forms, shown until every view has pictures, and closed
// again, cycle after cycle. With one heap arena, as a long-running program settles, the resident
// memory and the heap in use at cycle 10 are printed beside those at the last cycle (100 by
// default, or the first argument): a view that leaves anything behind shows as growth between
// the two. The outside reference is cycle 10 of the same run.
#include "bench/decoderregistry.h"
#include "platform/pages.h"
#include "platform/settings.h"
#include "tools/dvrsim/simserver.h"
#include "viewer/app/dvrlist.h"
#include "viewer/app/forms.h"
#include "viewer/app/mainform.h"
#include "viewer/app/startup.h"
#include "viewer/view/dvrch.h"
#include "viewer/view/dvrwin.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace strandel;

namespace {

using Clock = std::chrono::steady_clock;

struct Memory {
    double residentMb = 0;
    double inUseKb = 0;
};

// Freed heap is handed back first, so only what is still held counts.
Memory Measure()
{
    malloc_trim(0);
    Memory m;
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    m.residentMb = double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
    m.inUseKb = double(mallinfo2().uordblks) / 1024.0;
    return m;
}

bool Serve(const std::function<bool()> &done, int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

std::set<TfrmDvrWin *> Views()
{
    std::set<TfrmDvrWin *> views;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *v = qobject_cast<TfrmDvrWin *>(w))
            views.insert(v);
    return views;
}

// The recorder in a child process, so its memory is not counted; returns its port.
int StartRecorder(pid_t *child)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    *child = ::fork();
    if (*child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        sim::SimOptions options;
        options.listenPort = 0;
        options.channels = 16;
        options.ntsc = true;
        options.source = DEMO_RECORDING;
        sim::DvrSimServer server(options);
        std::string error;
        int port = server.Start(error) ? server.TcpPort() : 0;
        if (!port)
            std::fprintf(stderr, "recorder: %s\n", error.c_str());
        (void)!::write(fds[1], &port, sizeof port);
        for (;;)
            ::pause();
    }
    int port = 0;
    if (::read(fds[0], &port, sizeof port) != ssize_t(sizeof port))
        port = 0;
    ::close(fds[0]);
    ::close(fds[1]);
    return port;
}

} // namespace

int main(int argc, char **argv)
{
    const int cycles = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    mallopt(M_ARENA_MAX, 1);
    TuneHeapForPictures(); // as the program does at its start
    QTemporaryDir dir;
    const std::string registry = dir.filePath("Classes.ini").toStdString();
    if (!bench::RegisterDecoder(registry, LUMASET_LIBRARY_PATH))
        return 1;
    pid_t child = -1;
    const int port = StartRecorder(&child);
    if (!port)
        return 1;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    SetSettingsFilePath(dir.filePath("Strandel.ini"));
    QDir::setCurrent(dir.path());
    CreateApplicationForms();
    frmMain->show();

    auto record = std::make_unique<DvrListRecord>();
    record->kind = uint8_t(DvrKind::Network);
    record->ip = {127, 0, 0, 1};
    record->port = uint16_t(port);
    SetField(record->name, "sim");
    frmDvrList->AddRecord(std::move(record));
    DvrListRecord *entry = frmDvrList->Record(frmDvrList->RecordCount() - 1);

    const std::set<TfrmDvrWin *> before = Views();
    std::printf("views opened and closed   cycle   resident MB   heap in use KB\n");
    Memory at10;
    int slow = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (int i = 0; i < 16; ++i)
            OpenRecorderView(entry);
        std::vector<QPointer<TfrmDvrWin>> views;
        for (TfrmDvrWin *v : Views())
            if (!before.count(v))
                views.emplace_back(v);
        const bool showing = Serve([&] {
            for (const auto &v : views)
                if (!v || !v->IsLoggedIn() || !v->Pane(0)->IsShowing())
                    return false;
            return true;
        }, 20000);
        if (!showing)
            ++slow;
        Serve([] { return false; }, 200);
        frmMain->RemoveAllDvrWins();
        Serve([&] {
            for (const auto &v : views)
                if (v)
                    return false;
            return true;
        }, 10000);
        if (cycle == 1 || cycle == 10 || cycle == cycles) {
            const Memory m = Measure();
            std::printf("  %-22s %7d %13.1f %16.0f\n", "", cycle, m.residentMb, m.inUseKb);
            std::fflush(stdout);
            if (cycle == 10)
                at10 = m;

        }
    }
    const Memory last = Measure();
    std::printf("summary: cycle %d against cycle 10: resident %+.2f MB (ratio %.3f), heap in use %+.0f KB "
                "(%.1f KB a cycle)%s\n",
                cycles, last.residentMb - at10.residentMb, last.residentMb / at10.residentMb,
                last.inUseKb - at10.inUseKb, (last.inUseKb - at10.inUseKb) / double(cycles - 10),
                slow ? "; some cycles never showed pictures on every view" : "");
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    DestroyApplicationForms();
    return 0;
}
