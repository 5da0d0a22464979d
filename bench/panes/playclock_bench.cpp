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
//
//   matrix[:PLAN[:SOURCE[:SECONDS]]]  recordings made at bench time with the viewer's recording writer,
//            every picture with its record time burned in (clockrecording.h): JPEG cameras of
//            1, 4, 8, 15 and 30 pictures a second and MPEG-4 cameras in records of 1, 2, 4, 8
//            and 15 pictures, each kind alone (four channels, NTSC), and all mixed in one
//            16-channel recorder (NTSC, PAL, and NTSC with unrelated presentation clocks); each
//            played from its file, from dvrsim in playback, and from dvrsim live. What a pane
//            paints is read back from the burned-in time of the pane's painted picture. Per
//            camera kind it prints the pictures painted a second against those recorded, the
//            share of short gaps (under 60 ms, or under half the recorded spacing for cameras
//            faster than that), the widest spread between panes in record time beyond their
//            pictures' own spacing, and live the delay from capture to screen (first second,
//            last second). SOURCE simfast / simslow (named only): live from dvrsim with its
//            clock 1% fast / slow against the viewer's; SECONDS: how long to measure.
//   write:DIR  writes the matrix's recordings into DIR (to try them by hand) and stops.
#include <QApplication>
#include <QSlider>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "bench/decoderregistry.h"
#include "clockrecording.h"
#include "platform/endian.h"
#include "tools/dvrsim/simoptions.h"
#include "tools/dvrsim/simrecorder.h"
#include "tools/dvrsim/simserver.h"
#include "tools/dvrsim/videosource.h"
#include "viewer/base/dvrlistrecord.h"
#include "viewer/protocol/dvrwincore.h"
#include "viewer/store/dvrstore.h"
#include "viewer/store/dvrstorewriter.h"
#include "viewer/view/decoderhost.h"
#include "graphics/widgets/rx32_image.h"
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
    sim::ForEachStoredRecord(path, channels, video, [&](const uint8_t *raw, const FrameRecordHeader &h, const uint8_t *d) {
        out.push_back({{raw, raw + kRecordHeaderSize}, {d, d + h.TotalSize()}});
        return true;
    });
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

// Opens a recording with the view's local player and starts its play.
void OpenFile(QApplication &app, TfrmDvrWin &view, const std::string &path)
{
    DvrListRecord entry;
    entry.kind = uint8_t(DvrKind::RecordedFile);
    SetField(entry.name, "file");
    SetField(entry.folder, path.c_str());
    view.CreateConnection(&entry);
    view.StartConnection();
    Wait(app, 10000, [&] { return view.IsLoggedIn(); });
    view.SetMode(1);
    view.Core().SendPlayFile(path);
}

// Connects the view to the simulator listening on the bench's loopback address.
void ConnectSim(QApplication &app, TfrmDvrWin &view, int port)
{
    DvrListRecord entry;
    entry.kind = uint8_t(DvrKind::Network);
    entry.ip = {127, 0, 0, 56};
    entry.port = port;
    SetField(entry.name, "sim");
    view.CreateConnection(&entry);
    view.StartConnection();
    Wait(app, 10000, [&] { return view.IsLoggedIn(); });
}

// The local player: a search starts the play, a later search jumps.
void RunFile(QApplication &app, const char *name, const std::string &path, const RecorderTime &first)
{
    Run run(app);
    OpenFile(app, run.view, path);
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
    ConnectSim(app, run.view, server.TcpPort());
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


// ---- The matrix of camera kinds ---------------------------------------------------------

using bench::Camera;
using bench::Plan;

std::vector<Plan> MatrixPlans()
{
    const Camera jpeg[] = {{false, 1, 1}, {false, 4, 1}, {false, 8, 1}, {false, 15, 1}, {false, 30, 1}};
    const Camera mpeg[] = {{true, 6, 1}, {true, 8, 2}, {true, 4, 4}, {true, 8, 8}, {true, 30, 15}};
    std::vector<Plan> plans;
    for (const Camera &c : jpeg)
        plans.push_back({"jpeg" + std::to_string(c.fps), true, std::vector<Camera>(4, c), false, 20});
    for (const Camera &c : mpeg)
        plans.push_back({"mpeg" + std::to_string(c.perRecord) + "x" + std::to_string(c.fps), true,
                         std::vector<Camera>(4, c), false, 20});
    std::vector<Camera> mixed;
    for (int i = 0; i < 5; ++i)
        mixed.push_back(jpeg[i]);
    for (int i = 0; i < 5; ++i)
        mixed.push_back(mpeg[i]);
    for (const Camera &c : {jpeg[4], jpeg[2], mpeg[4], mpeg[0], mpeg[2], jpeg[1]})
        mixed.push_back(c);
    plans.push_back({"mixed-ntsc", true, mixed, false, 20});
    std::vector<Camera> pal = mixed;
    for (Camera &c : pal)
        c.fps = std::min(c.fps, 25);
    plans.push_back({"mixed-pal", false, pal, false, 20});
    plans.push_back({"mixed-clocks", true, mixed, true, 20});
    return plans;
}

// A painted picture: when, and the record time burned into it.
struct Paint {
    uint32_t wall;
    int64_t record;
};

struct MatrixRun {
    QApplication &app;
    const Plan &plan;
    TfrmDvrWin view;
    std::array<std::vector<Paint>, kChannels> paints;
    std::array<int64_t, kChannels> current{};
    std::array<bool, kChannels> hasCurrent{};
    int unread = 0;
    int64_t readUs = 0, reads = 0; // what reading the pictures back costs the window's thread
    bool sampling = false;
    int64_t spread = 0;
    int spreadAhead = -1, spreadBehind = -1; // the panes of the widest spread
    int64_t spreadAt = 0;

    MatrixRun(QApplication &a, const Plan &p) : app(a), plan(p)
    {
        view.resize(1400, 960);
        view.show();
        view.SetDecoderHost(std::make_unique<LumasetDecoderHost>());
        for (int i = 0; i < kChannels; ++i)
            view.Pane(i)->OnShown = [this, i](const FrameRecordHeader &) {
                // What the pane paints, read back from its picture: a JPEG picture from the
                // pane's bitmap as decoded, a decoded MPEG-4 picture from its full-size form.
                const auto t0 = Clock::now();
                TfrmDvrCh &pane = *view.Pane(i);
                TBitmap32 &b = pane.ShownHeader().jpegLength > 0 ? pane.imgCh->Bitmap() : pane.FullBitmap();
                int64_t ms = 0;
                const bool read = bench::ReadClock(reinterpret_cast<const uint32_t *>(b.Bits()), b.Width(), b.Height(),
                                                   b.Width(), ms);
                readUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
                ++reads;
                if (!read) {
                    unread += sampling;
                    return;
                }
                if (hasCurrent[size_t(i)] && current[size_t(i)] == ms)
                    return; // the same picture again
                current[size_t(i)] = ms;
                hasCurrent[size_t(i)] = true;
                if (sampling)
                    paints[size_t(i)].push_back({NowMs(), ms});
            };
    }
    ~MatrixRun()
    {
        for (int i = 0; i < kChannels; ++i)
            view.Pane(i)->OnShown = nullptr;
    }
    int64_t Spacing(int i) const { return 1000 / plan.cameras[size_t(i)].fps; }

    // Samples the panes for ms: what each paints, and every 20 ms how far the panes are apart.
    void Measure(uint32_t ms)
    {
        sampling = true;
        const uint32_t until = NowMs() + ms;
        while (NowMs() < until) {
            Wait(app, 20);
            // A pane's picture stands for the record times up to its next picture's: the
            // spread is how far one pane is behind the start of another's.
            int64_t newest = INT64_MIN, oldest = INT64_MAX;
            int ahead = -1, behind = -1;
            for (int i = 0; i < int(plan.cameras.size()); ++i)
                if (hasCurrent[size_t(i)]) {
                    if (current[size_t(i)] > newest)
                        newest = current[size_t(i)], ahead = i;
                    if (current[size_t(i)] + Spacing(i) < oldest)
                        oldest = current[size_t(i)] + Spacing(i), behind = i;
                }
            if (newest != INT64_MIN && newest - oldest < 10000 && newest - oldest > spread) { // not across a loop
                spread = newest - oldest;
                spreadAhead = ahead;
                spreadBehind = behind;
                spreadAt = newest;
            }
        }
        sampling = false;
    }
};

struct KindFigures {
    double painted = 0, recorded = 0, seconds = 0;
    int gaps = 0, shortGaps = 0, panes = 0;
    std::vector<int64_t> delayFirst, delayLast;
};

// Per camera kind, from the paints of a run; live: delays against the simulator's clock, which
// runs the recording from the login on, clockPpm fast, and loops it every spanMs.
void Report(const char *source, const MatrixRun &run, uint32_t measuredMs, bool live, uint32_t loginWall,
            int64_t spanMs, int clockPpm = 0)
{
    const double rate = 1.0 + clockPpm / 1e6;
    std::map<std::string, KindFigures> kinds;
    for (int i = 0; i < int(run.plan.cameras.size()); ++i) {
        const Camera &cam = run.plan.cameras[size_t(i)];
        KindFigures &k = kinds[cam.Name()];
        const auto &p = run.paints[size_t(i)];
        ++k.panes;
        k.recorded += cam.fps;
        k.painted += double(p.size()) * 1000.0 / measuredMs;
        const int64_t spacing = 1000 / cam.fps;
        const int64_t limit = std::min<int64_t>(60, spacing / 2);
        for (size_t j = 1; j < p.size(); ++j) {
            ++k.gaps;
            k.shortGaps += int64_t(p[j].wall - p[j - 1].wall) < limit;
        }
        if (live && !p.empty()) {
            for (const Paint &x : p) {
                // Taken when the simulator's clock, running at its rate since the login, was at it.
                const double sinceLogin = double(int64_t(x.wall) - int64_t(loginWall));
                const int64_t since = int64_t(sinceLogin * rate) - x.record;
                const int64_t pass = (since + spanMs / 2) / spanMs;
                const int64_t delay = int64_t(sinceLogin - double(pass * spanMs + x.record) / rate);
                if (x.wall < p.front().wall + 1000)
                    k.delayFirst.push_back(delay);
                if (x.wall + 1000 > p.back().wall)
                    k.delayLast.push_back(delay);
            }
        }
    }
    const auto median = [](std::vector<int64_t> v) {
        if (v.empty())
            return int64_t(-1);
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    for (auto &[name, k] : kinds) {
        std::printf("  %-13s %-8s %-22s painted %5.1f/s of %4.1f (%5.1f%%)  short gaps %5.1f%%", run.plan.name.c_str(),
                    source, name.c_str(), k.painted / k.panes, k.recorded / k.panes,
                    k.recorded > 0 ? 100.0 * k.painted / k.recorded : 0.0,
                    k.gaps ? 100.0 * k.shortGaps / k.gaps : 0.0);
        if (live)
            std::printf("  delay %5lld -> %5lld ms", (long long)median(k.delayFirst), (long long)median(k.delayLast));
        std::printf("\n");
    }
    const auto pane = [&](int i) {
        return i < 0 ? std::string("-") : std::to_string(i + 1) + " " + run.plan.cameras[size_t(i)].Name();
    };
    std::printf("  %-13s %-8s widest spread between panes %lld ms (pane %s ahead at %lld ms, pane %s behind); "
                "pictures not read back %d; reading back %.0f us a picture\n",
                run.plan.name.c_str(), source, (long long)run.spread, pane(run.spreadAhead).c_str(),
                (long long)run.spreadAt, pane(run.spreadBehind).c_str(), run.unread,
                run.reads ? double(run.readUs) / double(run.reads) : 0.0);
    std::fflush(stdout);
}

constexpr uint32_t kSettleMs = 3000;
uint32_t kMatrixMeasureMs = 10000; // matrix:PLAN:SOURCE:SECONDS measures longer

void MatrixFile(QApplication &app, const Plan &plan, const std::string &path)
{
    MatrixRun run(app, plan);
    OpenFile(app, run.view, path);
    run.view.Core().SendPlayTime(0, 0, RecorderTime{20, 26, 12, 12, 12, 0, 1});
    run.view.Path().RequestFlush(1);
    Wait(app, kSettleMs);
    run.Measure(kMatrixMeasureMs);
    Report("file", run, kMatrixMeasureMs, false, 0, 0);
    run.view.CloseConnection();
}

void MatrixSim(QApplication &app, const Plan &plan, const std::string &path, bool live, int clockPpm = 0)
{
    sim::SimOptions o;
    o.listenHost = kLoopback;
    o.listenPort = 0;
    o.channels = kChannels;
    o.ntsc = plan.ntsc;
    o.source = path;
    o.clockPpm = clockPpm;
    sim::DvrSimServer server(o);
    std::string error;
    if (!server.Start(error)) {
        std::printf("%s: %s\n", plan.name.c_str(), error.c_str());
        return;
    }
    MatrixRun run(app, plan);
    ConnectSim(app, run.view, server.TcpPort());
    const uint32_t loginWall = NowMs();
    if (!live) {
        run.view.SetMode(1);
        const RecorderTime start = server.WithRecorder([](sim::SimRecorder &r) { return r.Span().start; });
        run.view.Core().SendPlayTime(0, 0, Plus(start, 1));
        run.view.Path().RequestFlush(1);
    }
    Wait(app, kSettleMs);
    run.Measure(kMatrixMeasureMs);
    Report(!live ? "simplay" : clockPpm > 0 ? "simfast" : clockPpm < 0 ? "simslow" : "simlive", run, kMatrixMeasureMs,
           live, loginWall, int64_t(plan.seconds) * 1000, clockPpm);
    run.view.CloseConnection();
    server.Stop();
}

// "matrix", "matrix:PLAN", "matrix:PLAN:SOURCE" (file, simplay, simlive; simfast, simslow) or
// "matrix:PLAN:SOURCE:SECONDS".
void RunMatrix(QApplication &app, const std::string &key, const std::string &dir)
{
    const size_t c1 = key.find(':'), c2 = c1 == std::string::npos ? c1 : key.find(':', c1 + 1);
    const std::string want = c1 == std::string::npos ? "" : key.substr(c1 + 1, c2 - c1 - 1);
    std::string source = c2 == std::string::npos ? "" : key.substr(c2 + 1);
    if (const size_t c3 = source.find(':'); c3 != std::string::npos) {
        kMatrixMeasureMs = uint32_t(std::max(1, std::atoi(source.c_str() + c3 + 1))) * 1000;
        source.resize(c3);
    }
    std::printf("matrix: per camera kind, pictures painted a second of those recorded, short gaps, live delay "
                "from capture to screen (first second -> last); reference: the recording, every picture at its "
                "recorded time\n");
    for (const Plan &plan : MatrixPlans()) {
        if (!want.empty() && plan.name != want)
            continue;
        const std::string path = dir + "/" + plan.name + ".dvr";
        std::string error;
        if (!bench::WriteRecording(plan, path, error)) {
            std::printf("%s: %s\n", plan.name.c_str(), error.c_str());
            continue;
        }
        if (source.empty() || source == "file")
            MatrixFile(app, plan, path);
        if (source.empty() || source == "simplay")
            MatrixSim(app, plan, path, false);
        if (source.empty() || source == "simlive")
            MatrixSim(app, plan, path, true);
        // Named only: live from a recorder whose clock runs 1% fast or slow against ours.
        if (source == "simfast" || source == "simslow")
            MatrixSim(app, plan, path, true, source == "simfast" ? 10000 : -10000);
        std::remove(path.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::signal(SIGPIPE, SIG_IGN); // an encoder that fails says so instead of ending the bench
    char dir[] = "/tmp/playclock_bench.XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    if (!bench::RegisterDecoder(std::string(dir) + "/Classes.ini", LUMASET_LIBRARY_PATH))
        return 1;
    QApplication app(argc, argv);
    std::vector<std::string> keys;
    for (int i = 1; i < argc; ++i)
        keys.emplace_back(argv[i]);
    if (keys.empty())
        keys = {"file", "simplay", "simlive", "clocks", "matrix"};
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
        if (key.rfind("write:", 0) == 0) {
            for (const Plan &plan : MatrixPlans()) {
                std::string error;
                const std::string path = key.substr(6) + "/" + plan.name + ".dvr";
                if (!bench::WriteRecording(plan, path, error))
                    std::printf("%s: %s\n", plan.name.c_str(), error.c_str());
                else
                    std::printf("%s\n", path.c_str());
            }
        } else if (key.rfind("matrix", 0) == 0) {
            RunMatrix(app, key, dir);
        } else if (key == "file") {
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
