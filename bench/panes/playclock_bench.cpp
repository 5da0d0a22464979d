// The real recorder view offscreen with the lumaset decoder, fed by its local player from a
// recording or by the recorder simulator on loopback: how the pictures each pane paints are
// spaced in wall-clock time, and how far apart the panes are in record time.
//
// Cases (all by default, or name them as arguments):
//   file     samples/demo.dvr played from its file
//   simplay  dvrsim serving samples/demo.dvr, playback
//   simlive  the same, live
//   clocks   a copy of demo.dvr whose channels' presentation clocks start at different values
// Each prints, for the MPEG-4 panes of four pictures a second, the gaps between the pictures
// painted (under 60 ms, 150-350 ms, of all), the widest spread between MPEG panes in record
// time, the widest distance of a JPEG pane from the MPEG panes, and, after a jump back and a
// jump forward (a search for the file, the slider for the simulator), how long until every
// pane shows pictures of the new place. The outside reference is the recording itself: four
// pictures 250 ms apart per record, every camera at the same record time.
#include <QApplication>
#include <QSlider>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "tools/dvrsim/simoptions.h"
#include "tools/dvrsim/simrecorder.h"
#include "tools/dvrsim/simserver.h"
#include "viewer/base/dvrlistrecord.h"
#include "viewer/protocol/dvrwincore.h"
#include "viewer/store/dvrstore.h"
#include "viewer/store/dvrstorewriter.h"
#include "viewer/view/decoderhost.h"
#include "viewer/view/dvrch.h"
#include "viewer/view/dvrwin.h"
#include "viewer/view/playpath.h"

using namespace strandel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 16;
const char *kLoopback = "127.0.0.56";

uint32_t NowMs()
{
    static const auto start = Clock::now();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void Wait(QApplication &app, uint32_t ms, const std::function<bool()> &done = {})
{
    const uint32_t until = NowMs() + ms;
    while (NowMs() < until && !(done && done()))
        app.processEvents(QEventLoop::AllEvents, 5);
}

// The lumaset host, noting per channel where in its record the picture last decoded lies: its
// presentation time less that of the record's intra picture.
struct SpyDecoder : MpegDecoderHost {
    LumasetDecoderHost inner;
    std::array<std::atomic<int64_t>, kChannels> offsetMs{};
    std::array<std::atomic<bool>, kChannels> mpeg{};
    std::array<uint32_t, kChannels> intraPts{};

    static bool Intra(const uint8_t *f, int32_t n)
    {
        for (int32_t i = 0; i + 4 < n; ++i)
            if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == 0xB6)
                return (f[i + 4] >> 6) == 0;
        return false;
    }
    void Note(int32_t r, const uint8_t *frame, int32_t length)
    {
        if (r < 0 || r >= kChannels || length < int32_t(kPesHeaderBytes))
            return;
        const uint32_t pts = MpegPts(frame);
        if (Intra(frame, length))
            intraPts[size_t(r)] = pts;
        offsetMs[size_t(r)] = int64_t(std::min<uint32_t>((pts - intraPts[size_t(r)]) / 90, 999));
        mpeg[size_t(r)] = true;
    }
    int32_t DecodeFrame(int32_t r, const uint8_t *frame, int32_t length, QImage *bitmap, uint8_t fixed) override
    {
        const int32_t n = inner.DecodeFrame(r, frame, length, bitmap, fixed);
        if (n > 0)
            Note(r, frame, length);
        return n;
    }
    int32_t DecodeFrame(int32_t r, const uint8_t *frame, int32_t length, PlanarPicture *picture, uint8_t fixed) override
    {
        const int32_t n = inner.DecodeFrame(r, frame, length, picture, fixed);
        if (n > 0)
            Note(r, frame, length);
        return n;
    }
    QString Unavailable() const override { return inner.Unavailable(); }
    bool DecodesOnWorker() const override { return inner.DecodesOnWorker(); }
};

struct Show {
    uint32_t wall;
    int64_t record; // ms
};

// Reads every record of a recording in file order.
struct FileRecord {
    std::vector<uint8_t> header, data;
};
std::vector<FileRecord> ReadRecording(const std::string &path, int &channels, uint8_t &video)
{
    std::vector<FileRecord> out;
    DvrStoreContext ctx;
    if (!StoreOpenFile(&ctx, path))
        return out;
    channels = ctx.channelCount;
    video = ctx.videoStandard;
    ctx.playState = 1;
    ctx.running = 1;
    ctx.fastFactor = 1;
    ctx.slowFactor = 1;
    ctx.direction = kPlayForward;
    const uint8_t earliest[kStoreTimeSize] = {};
    bool more = StoreSeekTime(&ctx, 0, earliest);
    std::vector<uint8_t> header(kRecordHeaderSize), data(kMaxRecordBytes);
    for (int guard = 0; more && guard < 1000000; ++guard) {
        bool read = false;
        const int r = StoreNextRecord(&ctx, header.data(), data.data(), &read);
        more = r == StoreRecord || r == StoreNothing;
        if (!read)
            continue;
        const FrameRecordHeader h = FrameRecordHeader::Read(header.data());
        const uint8_t *d = data.data();
        static const uint8_t zeros[8] = {};
        if (std::memcmp(d, zeros, sizeof zeros) == 0)
            d += kRecordPadSize;
        out.push_back({header, std::vector<uint8_t>(d, d + h.TotalSize())});
    }
    StoreCloseStream(&ctx);
    return out;
}

// A copy whose channel c has (c x 1.37 s + 5 s) added to every presentation time.
bool WriteShiftedCopy(const std::string &from, const std::string &to, RecorderTime &first)
{
    int channels = 0;
    uint8_t video = 0;
    const auto records = ReadRecording(from, channels, video);
    if (records.empty())
        return false;
    DvrStoreWriter w(channels, (video & 0x0F) != 0);
    if (!w.Create(to))
        return false;
    for (size_t i = 0; i < records.size(); ++i) {
        FrameRecordHeader h = FrameRecordHeader::Read(records[i].header.data());
        if (i == 0)
            first = h.time;
        std::vector<uint8_t> d = records[i].data;
        const uint32_t shift = uint32_t(int8_t(h.channel)) * 123300u + 450000u;
        for (size_t o = 0; o + kPesHeaderBytes <= h.partSize[0] && IsMpegVideoStart(d.data() + o, d.size() - o);) {
            uint8_t *p = d.data() + o;
            const uint32_t pts = MpegPts(p) + shift; // the low 32 bits; bit 32 stays
            p[9] = uint8_t((p[9] & 0xF9) | ((pts >> 30) & 3) << 1);
            p[10] = uint8_t(pts >> 22);
            p[11] = uint8_t(((pts >> 15) & 0x7F) << 1 | 1);
            p[12] = uint8_t(pts >> 7);
            p[13] = uint8_t((pts & 0x7F) << 1 | 1);
            o += size_t(MpegLength(p)) + kPesFrameOverhead;
        }
        if (!w.Append(h, d.data(), d.size()))
            return false;
    }
    w.Close();
    return true;
}

struct Figures {
    int gaps = 0, shortGaps = 0, paced = 0;
    int64_t mpegSpread = 0, jpegDistance = 0;
};

struct Run {
    QApplication &app;
    TfrmDvrWin view;
    SpyDecoder *spy = nullptr;
    std::array<std::vector<Show>, kChannels> shows;
    std::array<Show, kChannels> current{};
    std::array<bool, kChannels> hasCurrent{};
    bool sampling = false;
    Figures f;

    explicit Run(QApplication &a) : app(a)
    {
        view.resize(1400, 960);
        view.show();
        auto d = std::make_unique<SpyDecoder>();
        spy = d.get();
        view.SetDecoderHost(std::move(d));
        for (int i = 0; i < kChannels; ++i)
            view.Pane(i)->OnShown = [this, i](const FrameRecordHeader &h) {
                const int64_t ms =
                    RecordSecond(h.time) * 1000 + (spy->mpeg[size_t(i)] ? spy->offsetMs[size_t(i)].load() : 0);
                const Show s{NowMs(), ms};
                current[size_t(i)] = s;
                hasCurrent[size_t(i)] = true;
                if (sampling)
                    shows[size_t(i)].push_back(s);
            };
    }
    ~Run()
    {
        for (int i = 0; i < kChannels; ++i)
            view.Pane(i)->OnShown = nullptr;
    }
    bool Mpeg(int i) const { return spy->mpeg[size_t(i)]; }
    bool AnyShown() const
    {
        for (bool b : hasCurrent)
            if (b)
                return true;
        return false;
    }

    // Normal play for `ms`: gaps per MPEG pane, and every 20 ms the spread of the panes.
    void Measure(uint32_t ms, bool spread)
    {
        for (auto &s : shows)
            s.clear();
        sampling = true;
        const uint32_t until = NowMs() + ms;
        while (NowMs() < until) {
            Wait(app, 20);
            if (!spread)
                continue;
            int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (int i = 0; i < kChannels; ++i)
                if (hasCurrent[size_t(i)] && Mpeg(i)) {
                    lo = std::min(lo, current[size_t(i)].record);
                    hi = std::max(hi, current[size_t(i)].record);
                }
            if (lo > hi)
                continue;
            f.mpegSpread = std::max(f.mpegSpread, hi - lo);
            for (int i = 0; i < kChannels; ++i)
                if (hasCurrent[size_t(i)] && !Mpeg(i))
                    f.jpegDistance = std::max({f.jpegDistance, current[size_t(i)].record - lo, hi - current[size_t(i)].record});
        }
        sampling = false;
        for (int i = 0; i < kChannels; ++i) {
            if (!Mpeg(i))
                continue;
            const auto &s = shows[size_t(i)];
            for (size_t k = 1; k < s.size(); ++k) {
                const uint32_t gap = s[k].wall - s[k - 1].wall;
                ++f.gaps;
                f.shortGaps += gap < 60 ? 1 : 0;
                f.paced += gap >= 150 && gap <= 350 ? 1 : 0;
            }
        }
    }

    // Milliseconds until every pane that showed pictures shows one within [from, from + 5 s).
    uint32_t UntilNewPlace(int64_t from, uint32_t limit)
    {
        std::array<bool, kChannels> wanted{};
        for (int i = 0; i < kChannels; ++i)
            wanted[size_t(i)] = hasCurrent[size_t(i)];
        const uint32_t start = NowMs();
        auto there = [&] {
            for (int i = 0; i < kChannels; ++i) {
                const int64_t r = current[size_t(i)].record;
                if (wanted[size_t(i)] && (current[size_t(i)].wall < start || r < from || r >= from + 5000))
                    return false;
            }
            return true;
        };
        Wait(app, limit, there);
        return there() ? NowMs() - start : limit;
    }
};

void Print(const char *name, const Figures &f, uint32_t back, uint32_t forward)
{
    std::printf("%-8s gaps under 60 ms %4d of %4d (%5.1f%%), 150-350 ms %4d (%5.1f%%); widest MPEG spread %5lld ms, "
                "widest JPEG distance %5lld ms; new place back %5u ms, forward %5u ms\n",
                name, f.shortGaps, f.gaps, f.gaps ? 100.0 * f.shortGaps / f.gaps : 0.0, f.paced,
                f.gaps ? 100.0 * f.paced / f.gaps : 0.0, (long long)f.mpegSpread, (long long)f.jpegDistance, back,
                forward);
    std::fflush(stdout);
}

int64_t Ms(const RecorderTime &t) { return RecordSecond(t) * 1000; }

RecorderTime Plus(RecorderTime t, int seconds)
{
    int s = t.hour * 3600 + t.minute * 60 + t.second + seconds;
    t.hour = uint8_t(s / 3600);
    t.minute = uint8_t(s / 60 % 60);
    t.second = uint8_t(s % 60);
    return t;
}

// The local player: a search starts the play, a later search jumps.
void RunFile(QApplication &app, const char *name, const std::string &path, const RecorderTime &first)
{
    Run run(app);
    DvrListRecord entry;
    entry.kind = uint8_t(DvrKind::RecordedFile);
    SetField(entry.name, "file");
    SetField(entry.folder, path.c_str());
    run.view.CreateConnection(&entry);
    run.view.StartConnection();
    Wait(app, 10000, [&] { return run.view.IsLoggedIn(); });
    run.view.SetMode(1);
    run.view.Core().SendPlayFile(path);
    auto search = [&](const RecorderTime &t) {
        run.view.Core().SendPlayTime(0, 0, t);
        run.view.Path().RequestFlush(1);
    };
    search(Plus(first, 2));
    Wait(app, 4000);
    run.Measure(12000, true);
    search(Plus(first, 4));
    const uint32_t back = run.UntilNewPlace(Ms(Plus(first, 4)), 8000);
    search(Plus(first, 30));
    const uint32_t forward = run.UntilNewPlace(Ms(Plus(first, 30)), 8000);
    // Paced again after the jump.
    Wait(app, 2000);
    Figures after = run.f;
    run.Measure(4000, false);
    Print(name, run.f, back, forward);
    (void)after;
    run.view.CloseConnection();
}

void RunSim(QApplication &app, const char *name, const std::string &source, bool live)
{
    sim::SimOptions o;
    o.listenHost = kLoopback;
    o.listenPort = 0;
    o.channels = kChannels;
    o.ntsc = true;
    o.source = source;
    sim::DvrSimServer server(o);
    std::string error;
    if (!server.Start(error)) {
        std::printf("%s: %s\n", name, error.c_str());
        return;
    }
    Run run(app);
    DvrListRecord entry;
    entry.kind = uint8_t(DvrKind::Network);
    entry.ip = {127, 0, 0, 56};
    entry.port = server.TcpPort();
    SetField(entry.name, "sim");
    run.view.CreateConnection(&entry);
    run.view.StartConnection();
    Wait(app, 10000, [&] { return run.view.IsLoggedIn(); });
    uint32_t back = 0, forward = 0;
    if (live) {
        Wait(app, 4000, [&] { return run.AnyShown(); });
        Wait(app, 3000);
        run.Measure(12000, true);
    } else {
        run.view.SetMode(1);
        const RecorderTime start = server.WithRecorder([](sim::SimRecorder &r) { return r.Span().start; });
        run.view.Core().SendPlayTime(0, 0, Plus(start, 20));
        run.view.Path().RequestFlush(1);
        Wait(app, 4000);
        run.Measure(12000, true);
        // The slider: back to 10 s, then on to 60 s from the start.
        run.view.TrackBar->setValue(10);
        back = run.UntilNewPlace(Ms(Plus(start, 10)), 8000);
        run.view.TrackBar->setValue(60);
        forward = run.UntilNewPlace(Ms(Plus(start, 60)), 8000);
        Wait(app, 2000);
        run.Measure(4000, false);
    }
    Print(name, run.f, back, forward);
    run.view.CloseConnection();
    server.Stop();
}

void RegisterDecoder(const std::string &dir)
{
    const std::string registry = dir + "/Classes.ini";
    setenv("STRANDEL_CLASS_REGISTRY", registry.c_str(), 1);
    void *lib = dlopen(LUMASET_LIBRARY_PATH, RTLD_NOW);
    auto reg = lib ? reinterpret_cast<int32_t (*)()>(dlsym(lib, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != 0) {
        std::fprintf(stderr, "cannot register %s\n", LUMASET_LIBRARY_PATH);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char dir[] = "/tmp/playclock_bench.XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    RegisterDecoder(dir);
    QApplication app(argc, argv);
    std::vector<std::string> keys;
    for (int i = 1; i < argc; ++i)
        keys.emplace_back(argv[i]);
    if (keys.empty())
        keys = {"file", "simplay", "simlive", "clocks"};
    const std::string demo = SAMPLES_DIR "/demo.dvr";
    int channels = 0;
    uint8_t video = 0;
    const auto records = ReadRecording(demo, channels, video);
    if (records.empty()) {
        std::fprintf(stderr, "cannot read %s\n", demo.c_str());
        return 1;
    }
    const RecorderTime first = FrameRecordHeader::Read(records.front().header.data()).time;
    std::printf("reference: the recording, MPEG-4 panes at 4 pictures a second (every gap 250 ms), all panes at one "
                "record time\n");
    for (const std::string &key : keys) {
        if (key == "file") {
            RunFile(app, "file", demo, first);
        } else if (key == "simplay") {
            RunSim(app, "simplay", demo, false);
        } else if (key == "simlive") {
            RunSim(app, "simlive", demo, true);
        } else if (key == "clocks") {
            const std::string copy = std::string(dir) + "/clocks.dvr";
            RecorderTime t{};
            if (WriteShiftedCopy(demo, copy, t))
                RunFile(app, "clocks", copy, t);
            std::remove(copy.c_str());
        }
    }
    std::remove((std::string(dir) + "/Classes.ini").c_str());
    ::rmdir(dir);
    return 0;
}
