#include "viewer/view/playpath.h"

#include <algorithm>

#include "platform/debuglog.h"
#include "platform/endian.h"
#include "platform/uithread.h"

namespace strandel {

namespace {

constexpr uint8_t kModeLive = 0;
constexpr uint8_t kDirectionBackward = 32;

uint32_t StartWord(const uint8_t *p, size_t size) { return size >= 4 ? GetLe32(p) : 0; }

} // namespace

bool IsMpegVideoStart(const uint8_t *p, size_t size) { return (StartWord(p, size) & 0xF0FFFFFFu) == 0xE0010000u; }
bool IsDirectStart(const uint8_t *p, size_t size) { return (StartWord(p, size) & 0xF0FFFFFFu) == 0xD0010000u; }

uint32_t MpegPts(const uint8_t *f)
{
    return uint32_t(f[9] >> 1) << 30 | uint32_t(f[10]) << 22 | uint32_t(f[11] & 0xFE) << 14 | uint32_t(f[12]) << 7 |
           uint32_t(f[13] >> 1);
}

uint32_t MpegFrameDelay(const uint8_t *f) { return uint32_t(f[17]) << 7 | uint32_t(f[18] >> 1); }

uint32_t MpegLength(const uint8_t *f)
{
    return uint32_t(f[24] & 0x7F) << 15 | uint32_t(f[25] >> 4) << 11 | uint32_t(f[25] & 7) << 8 | f[26];
}

int CompareRecordTime(uint32_t a, uint32_t b)
{
    constexpr uint32_t kWindow = 0x7FFFFFF;
    if (a == b)
        return 0;
    if (a >= b)
        return a - b < kWindow ? 1 : -1;
    return b - a < kWindow ? -1 : 1;
}

int64_t RecordSecond(const RecorderTime &t)
{
    // Months as 31 days: only order and the distance within a day matter.
    const int64_t days = ((int64_t(t.century) * 100 + t.year) * 12 + t.month) * 31 + t.day;
    return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

// ---- PlayRing

bool PlayRing::SlotsFull() const
{
    return (write_.load(std::memory_order_relaxed) + 1) % kPlayRingSlots == read_.load(std::memory_order_acquire);
}

int PlayRing::SlotDistance() const
{
    return RingDistance(write_.load(std::memory_order_acquire), read_.load(std::memory_order_acquire));
}

bool PlayRing::Full() const { return SlotsFull() || Spilled() > 0; }

bool PlayRing::Empty() const
{
    return write_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire) && Spilled() == 0;
}

int PlayRing::Distance() const { return SlotDistance() + Spilled(); }

void PlayRing::PutSlot(std::unique_ptr<PlayFrame> frame)
{
    const int w = write_.load(std::memory_order_relaxed);
    slots_[size_t(w)] = std::move(frame);
    write_.store((w + 1) % kPlayRingSlots, std::memory_order_release);
}

bool PlayRing::PopSlot()
{
    const int r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire))
        return false;
    slots_[size_t(r)].reset();
    read_.store((r + 1) % kPlayRingSlots, std::memory_order_release);
    return true;
}

bool PlayRing::Push(std::unique_ptr<PlayFrame> frame)
{
    if (Full())
        return false;
    PutSlot(std::move(frame));
    return true;
}

bool PlayRing::SpillAtBounds(size_t bytes) const
{
    return spill_.size() >= size_t(kPlaySpillFrames) || spillBytes_ + bytes > kPlaySpillBytes;
}

bool PlayRing::SpillFull(size_t bytes) const
{
    if (!SlotsFull() && Spilled() == 0)
        return false;
    std::lock_guard hold(spillLock_);
    return SpillAtBounds(bytes);
}

bool PlayRing::PushOrSpill(std::unique_ptr<PlayFrame> frame)
{
    std::lock_guard hold(spillLock_);
    if (spill_.empty() && !SlotsFull()) {
        PutSlot(std::move(frame));
        return true;
    }
    const size_t bytes = frame->bytes.size();
    if (SpillAtBounds(bytes))
        return false;
    spill_.push_back({std::move(frame), bytes});
    spillBytes_ += bytes;
    spilled_.store(int(spill_.size()), std::memory_order_release);
    return true;
}

PlayFrame *PlayRing::Front() const { return At(0); }

PlayFrame *PlayRing::At(int k) const
{
    if (k < 0)
        return nullptr;
    const int r = read_.load(std::memory_order_relaxed);
    if (k < SlotDistance())
        return slots_[size_t((r + k) % kPlayRingSlots)].get();
    if (Spilled() == 0)
        return nullptr;
    // Past the slots: looked at under the lock, with the slots as they stand then.
    std::lock_guard hold(spillLock_);
    const int inSlots = SlotDistance();
    if (k < inSlots)
        return slots_[size_t((r + k) % kPlayRingSlots)].get();
    const size_t s = size_t(k - inSlots);
    return s < spill_.size() ? spill_[s].first.get() : nullptr;
}

void PlayRing::PopFront()
{
    if (PopSlot() || Spilled() == 0)
        return;
    std::unique_ptr<PlayFrame> gone;
    std::lock_guard hold(spillLock_);
    if (PopSlot())
        return;
    if (spill_.empty())
        return;
    gone = std::move(spill_.front().first);
    spillBytes_ -= spill_.front().second; // its bytes may have been handed on already
    spill_.pop_front();
    spilled_.store(int(spill_.size()), std::memory_order_release);
}

void PlayRing::Clear()
{
    for (auto &slot : slots_)
        slot.reset();
    read_.store(0, std::memory_order_release);
    write_.store(0, std::memory_order_release);
    std::lock_guard hold(spillLock_);
    spill_.clear();
    spillBytes_ = 0;
    spilled_.store(0, std::memory_order_release);
}

// ---- PlayPath

PlayPath::PlayPath(PlayPathHost &host, Clock clock) : host_(host), clock_(std::move(clock))
{
    ForgetLeds();
    lastSecond_.fill(INT64_MIN);
}

PlayPath::~PlayPath() = default;

void PlayPath::SetFormat(int channelCount, uint8_t model, bool ntsc)
{
    channelCount_ = std::clamp(channelCount, 0, kPlayChannels);
    model_ = model;
    ntsc_ = ntsc;
}

void PlayPath::SetMode(uint8_t mode)
{
    if (mode_.exchange(mode) != mode)
        DropQueued();
}

void PlayPath::DropQueued()
{
    // What a producer queues after this is for the ended place and goes at the next tick.
    ++place_;
    for (PlayRing &ring : rings_)
        for (PlayFrame *f = ring.Front(); f; f = ring.Front()) {
            if (f->header.timeValue & kFrameTimeFirstMark)
                --tag_;
            ring.PopFront();
        }
    playClock_.Reset();
}

void PlayPath::NoteStepAsked()
{
    stepAskedTick_ = clock_.now();
    stepAsked_ = true;
    WakeScheduler();
}

int64_t PlayPath::Margin() const { return mode_ == kModeLive ? kLiveClockMarginMs : kPlayClockMarginMs; }

void PlayPath::SetPlaySpeed(uint16_t fast, uint16_t slow, uint8_t direction, bool playing)
{
    fast_ = fast;
    slow_ = slow;
    direction_ = direction;
    // The clock stops when the pause was asked for, not at the next picture, and goes on when
    // play was asked for.
    if (playing_.exchange(playing) != playing) {
        (playing ? resumedTick_ : pausedTick_) = clock_.now();
        pauseArmed_ = !playing && mode_ != kModeLive;
        if (playing)
            WakeFor(INT64_MIN + 1);
    }
    WakeScheduler(); // a parked scheduler may take frames now
}

void PlayPath::SetCurrentChannel(int channel)
{
    current_ = channel;
    WakeScheduler();
}

bool PlayPath::NormalSpeed() const
{
    // Live has no speed of its own: what playback last reported never applies there.
    return mode_ == kModeLive || (int16_t(fast_.load()) < 2 && int16_t(slow_.load()) < 2);
}

bool PlayPath::RunUi(const std::function<void()> &fn) { return RunOnUiThreadBlocking(fn, stop_.load()); }

void PlayPath::Later(std::function<void()> fn)
{
    std::weak_ptr<int> life = life_;
    RunOnUiThreadQueued([life, fn = std::move(fn)] {
        if (life.lock())
            fn();
    });
}

void PlayPath::SleepUnlessStopped(int ms)
{
    for (; ms > 0 && !Stopped(); ms -= 10)
        clock_.sleep(std::min(ms, 10));
}

void PlayPath::BlankAbsent(const FrameRecordHeader &header)
{
    const uint32_t mask = header.kind != 0 ? header.playMask : header.liveMask;
    for (int i = 0; i < channelCount_; ++i)
        if (!(mask & (1u << i)))
            host_.BlankChannel(i);
}

void PlayPath::ForgetLeds()
{
    for (auto &l : led_)
        l = -1;
}

void PlayPath::WakeScheduler()
{
    // A parked scheduler is woken only by what ends its holding back; its timer wakes it when a
    // channel goes quiet.
    if (parked_.load() && HoldBack())
        return;
    if (!armed_.exchange(true))
        Later([this] { host_.SetSchedulerRunning(true); });
}

void PlayPath::StopScheduler()
{
    parked_ = false;
    armed_ = false;
    host_.SetSchedulerRunning(false);
}

bool PlayPath::HoldBack() const
{
    if (!NormalSpeed() || IsPlayBufferHigh())
        return false;
    const uint32_t now = clock_.now();
    auto delivering = [&](int i) { return QuietLeft(i, now) > 0; };
    const int count = channelCount_, current = current_;
    int need = 0;
    if (current == 0) {
        for (int i = 0; i < count; ++i)
            need += delivering(i) ? 1 : 0;
    } else if (current <= count && delivering(current - 1)) {
        need = 3;
    }
    return tag_ < need;
}

bool PlayPath::HasWork() const
{
    if (!connected_)
        return false;
    const int count = channelCount_;
    for (int i = 0; i < count; ++i)
        if (rings_[size_t(i)].Front())
            return true;
    return false;
}

void PlayPath::Idle()
{
    wakeDue_ = INT64_MIN;
    StopScheduler();
    // A frame queued while this tick looked finds the flag raised; catch it here.
    if (HasWork() && !armed_.exchange(true))
        host_.SetSchedulerRunning(true);
}

uint32_t PlayPath::QuietLeft(int channel, uint32_t now) const
{
    const uint32_t since = now - delivered_[size_t(channel)].load();
    return hasDelivered_[size_t(channel)].load() && since < kQuietChannelMs ? kQuietChannelMs - since : 0;
}

int PlayPath::QuietIn() const
{
    const uint32_t now = clock_.now();
    uint32_t soonest = kQuietChannelMs;
    for (int i = 0; i < channelCount_; ++i)
        if (const uint32_t left = QuietLeft(i, now); left > 0)
            soonest = std::min(soonest, left);
    return int(std::max<uint32_t>(soonest, 1));
}

void PlayPath::Park()
{
    // Until then only a queued record or a change of speed or channel can end the holding back,
    // and each wakes the scheduler when it does: ticking every millisecond meanwhile only burns
    // time.
    parked_ = true;
    armed_ = false;
    // A record queued while this tick looked saw the scheduler running: look again.
    if (!HoldBack()) {
        parked_ = false;
        armed_ = true;
        host_.SetSchedulerRunning(true);
        return;
    }
    host_.SetSchedulerRunning(true, QuietIn());
}

bool PlayPath::Paced() const { return mode_ == kModeLive || (NormalSpeed() && direction_ != kDirectionBackward); }

void PlayPath::Flush()
{
    playClock_.Reset();
    NewPlace();
    shift_.fill(0);
    recordLine_ = 0;
    delaysSeen_ = false;
    pacerAt_ = INT64_MIN;
    for (PlayRing &ring : rings_)
        ring.Clear();
    tag_ = 0;
    for (auto &d : hasDelivered_)
        d = false;
    DebugPrint("Free... Mpeg Play buffer..\n");
}

namespace {

struct FrameSpan {
    size_t offset, size;
};

} // namespace

void PlayPath::NewPlace()
{
    newestDue_ = INT64_MIN;
    placeFirst_ = INT64_MIN;
    for (auto &t : times_)
        t.Reset();
    edge_.Reset();
    edgeSeconds_.fill(0);
    edgeSecondsKnown_.fill(false);
    placedEdge_ = INT64_MIN;
    clockMove_ = 0;
    lastSecond_.fill(INT64_MIN);
    held_ = Held{};
    ++place_;
}

int64_t PlayPath::ClockSecond(uint32_t now) const
{
    const int64_t ms = pubClockMs_.load();
    if (ms == INT64_MIN || pubPlace_.load() != place_.load())
        return INT64_MIN;
    const int64_t at = ms + (pubRunning_.load() ? int32_t(now - pubTick_.load()) : 0) + Margin();
    return at >= 0 ? at / 1000 : -((-at + 999) / 1000);
}

void PlayPath::WakeFor(int64_t due)
{
    // The scheduler sleeps until the picture it waits for: one due sooner wakes it.
    int64_t waits = wakeDue_.load();
    while (waits != INT64_MIN && due < waits && !wakeDue_.compare_exchange_weak(waits, due)) {
    }
    if (waits != INT64_MIN && due < waits)
        Later([this] {
            if (armed_.load())
                host_.SetSchedulerRunning(true, 1);
        });
}

QueueResult PlayPath::QueueMpegFrame(const FrameRecordHeader &header, const std::vector<uint8_t> &part0,
                                     size_t *resume)
{
    if (header.kind != mode_)
        return QueueResult::Dropped;
    QueueResult result = QueueResult::Queued;
    const int c = int8_t(header.channel);
    const int count = channelCount_;
    if (c >= 1 && c <= kPlayChannels) {
        const int c2 = int8_t(header.channel2);
        const bool event = header.event != 0, event2 = header.event2 != 0;
        // Only a change of colour needs the UI thread.
        const bool change = led_[size_t(c - 1)].exchange(int8_t(event)) != int8_t(event);
        const bool change2 =
            c2 >= 1 && c2 <= kPlayChannels && led_[size_t(c2 - 1)].exchange(int8_t(event2)) != int8_t(event2);
        if (change || change2)
            Later([this, c, c2, event, event2] {
                host_.SetLed(c - 1, event);
                if (c2 >= 1 && c2 <= kPlayChannels)
                    host_.SetLed(c2 - 1, event2);
            });

        // A JPEG record (marked for showing at once, or in its 00 00 01 Dx form) waits for the
        // play clock like the MPEG frames beside it, so that every pane shows the same moment; a
        // 16-channel model-1 recorder's live records are all shown as they come.
        const bool allDirect = model_ == 1 && count == 16 && mode_ == kModeLive;
        const bool directStart = IsDirectStart(part0.data(), part0.size());
        const bool jpeg = !allDirect && (header.directShow != 0 || directStart) && header.partSize[0] > 4 &&
                          !IsMpegVideoStart(part0.data(), part0.size());
        const bool direct = !jpeg && (allDirect || directStart || header.directShow != 0);
        if (direct) {
            DvrRecordStream stream{part0, false};
            const FrameRecordHeader copy = header;
            RunUi([&] {
                // Paced frames still queued keep their timer.
                if (!HasWork())
                    StopScheduler();
                ShowRecord(copy, stream);
            });
            // No pause after it for the other views: the window's thread takes the records of all
            // views in the order they came, and a pause per record and view would leave a
            // recorder's reader behind its recorder.
            ++frames_;
            result = QueueResult::Shown;
        } else {
            const bool onUi = IsUiThread();
            if (const int flush = flushTag_.load(); flush > 0) {
                DebugPrint("Timer false\n");
                if (flush == 1) {
                    RunUi([this] { StopScheduler(); });
                    // A reader thread lets a tick that is under way end first; on the window's
                    // thread (a local player) none can be, and it must not sleep.
                    if (!onUi)
                        SleepUnlessStopped(500);
                    RunUi([this] {
                        for (int i = 0; i < kPlayChannels; ++i)
                            host_.BlankChannel(i);
                        DebugPrint("Timer Clear\n");
                    });
                }
                flushTag_ = 0;
                // The rings are emptied on the UI thread, where the scheduler cannot be inside them.
                RunUi([this] { Flush(); });
            }
            const int current = current_;
            if ((current == 0 || current == c || (jpeg && current == c2)) && c <= count) {
                const int r = c - 1;
                delivered_[size_t(r)] = clock_.now();
                hasDelivered_[size_t(r)] = true;
                const size_t from = onUi && resume ? *resume : 0;
                // The scheduler runs on the UI thread: waiting there would wait for ever, so
                // what does not fit is offered again from where it stopped.
                if (onUi && from == 0 && header.partSize[0] > 0 &&
                    (Paced() ? rings_[size_t(r)].SpillFull(0) : tag_ > 3 * count))
                    return QueueResult::Busy;
                const int64_t recordMs = delaysSeen_ ? recordLine_ : -1;
                const uint32_t arrived = clock_.now();
                if (from > 0) {
                    result = QueueRing(r, 0, header, part0, jpeg, recordMs, arrived, resume, onUi);
                } else {
                    const bool paced = Paced();
                    if (paced && !wasPaced_)
                        NewPlace(); // forward play after fast or backward play starts anew
                    wasPaced_ = paced;
                    const int64_t second = RecordSecond(header.time) + shift_[size_t(r)];
                    result = PlaceAndQueue(r, second, header, part0, jpeg, recordMs, arrived, resume, onUi, paced);
                }
            }
        }
    }
    const uint32_t pause = header.delay * 10;
    if (mode_ != kModeLive && header.delay > 0) {
        // The recording's own time line: the delay is the time to its next record.
        delaysSeen_ = true;
        recordLine_ += int64_t(header.delay) * 10;
    }
    if (mode_ != kModeLive && pause >= 1 && pause <= 99) {
        if (IsUiThread()) {
            // Slow play stretches the pauses by its factor: the local players pace by them.
            const int slow = int16_t(slow_.load());
            HoldFor(pause * uint32_t(slow >= 2 ? slow : 1));
        } else {
            // Paced against a deadline on the recording's own time line, so the time taken by each
            // record and each sleep's overshoot do not add up into a slower play; a producer that
            // fell far behind (a gap, a stall) starts the line anew instead of rushing to catch up.
            const int64_t now = producerWall_.Extend(clock_.now());
            if (pacerAt_ == INT64_MIN || now - pacerAt_ > kPacerSlackMs)
                pacerAt_ = now;
            pacerAt_ += pause;
            if (pacerAt_ > now)
                SleepUnlessStopped(int(pacerAt_ - now));
        }
    }
    return result;
}

QueueResult PlayPath::PlaceAndQueue(int r, int64_t second, const FrameRecordHeader &header,
                                    const std::vector<uint8_t> &part0, bool jpeg, int64_t recordMs, uint32_t arrived,
                                    size_t *resume, bool onUi, bool paced)
{
    const size_t i = size_t(r);
    auto release = [&] {
        // A record far from its channel that nothing confirmed goes after its channel's last one.
        Held h = std::move(held_);
        held_ = Held{};
        if (h.ring < 0)
            return;
        int64_t at = lastSecond_[size_t(h.ring)];
        if (at == INT64_MIN)
            at = ClockSecond(clock_.now());
        if (at == INT64_MIN)
            at = placeFirst_ != INT64_MIN ? placeFirst_.load() : h.second;
        DebugPrint("Record of channel %d far from the play clock: shown in order\n", h.ring + 1);
        QueueRing(h.ring, at, h.header, h.part0, h.jpeg, h.recordMs, h.arrived, nullptr, onUi);
    };
    auto hold = [&] {
        held_ = Held{r, second, header, part0, jpeg, false, recordMs, arrived};
        return QueueResult::Queued;
    };
    if (!paced) {
        release();
        lastSecond_[i] = second;
        return QueueRing(r, second, header, part0, jpeg, recordMs, arrived, resume, onUi);
    }
    // Where the channel is: its last record, else the play clock, else the place's first record.
    const uint32_t now = clock_.now();
    int64_t reference = ClockSecond(now);
    if (reference == INT64_MIN)
        reference = placeFirst_;
    const int64_t expected = lastSecond_[i] != INT64_MIN ? lastSecond_[i] : reference;
    if (expected == INT64_MIN) {
        placeFirst_ = second;
        lastSecond_[i] = second;
        return QueueRing(r, second, header, part0, jpeg, recordMs, arrived, resume, onUi);
    }
    const bool far = second > expected + kNewPlaceSeconds || second < expected - kNewPlaceSeconds;
    if (!far) {
        if (held_.ring == r)
            release(); // it was stray: its channel goes on where it was
        else if (held_.ring >= 0)
            held_.othersNear = true;
        lastSecond_[i] = second;
        return QueueRing(r, second, header, part0, jpeg, recordMs, arrived, resume, onUi);
    }
    if (held_.ring < 0)
        return hold();
    const bool agrees = second <= held_.second + kNewPlaceSeconds && second >= held_.second - kNewPlaceSeconds;
    if (!agrees) {
        release();
        return hold();
    }
    Held h = std::move(held_);
    held_ = Held{};
    if (h.ring == r && h.othersNear && reference != INT64_MIN) {
        // One channel consistently off the others: shown at its own pace beside them.
        const int64_t by = reference - h.second;
        shift_[i] += by;
        h.second += by;
        second += by;
        times_[i].Reset();
        DebugPrint("Channel %d is %lld s off the others\n", r + 1, static_cast<long long>(-shift_[i]));
    } else {
        // Two records agree: a new place.
        NewPlace();
        placeFirst_ = h.second;
    }
    lastSecond_[size_t(h.ring)] = h.second;
    QueueRing(h.ring, h.second, h.header, h.part0, h.jpeg, h.recordMs, h.arrived, nullptr, onUi);
    lastSecond_[i] = second;
    return QueueRing(r, second, header, part0, jpeg, recordMs, arrived, resume, onUi);
}

QueueResult PlayPath::QueueRing(int r, int64_t second, const FrameRecordHeader &header,
                                const std::vector<uint8_t> &part0, bool jpeg, int64_t recordMs, uint32_t arrived,
                                size_t *resume, bool onUi)
{
    const int c = r + 1;
    PlayRing &ring = rings_[size_t(r)];
    // Walk the packets first: every header and length is checked against the record.
    std::vector<FrameSpan> spans;
    const size_t size = std::min<size_t>(part0.size(), header.partSize[0]);
    if (jpeg)
        spans.push_back({0, size});
    for (size_t o = 0; !jpeg && o < size;) {
        const uint8_t *p = part0.data() + o;
        if (size - o < kPesHeaderBytes || !IsMpegVideoStart(p, size - o)) {
            DebugPrint("Play Data Error = %d : %d, %d, %X\n", c - 1, int(o), int(header.partSize[0]),
                       StartWord(p, size - o) & 0xF0FFFFFFu);
            break;
        }
        const size_t n = size_t(MpegLength(p)) + kPesFrameOverhead;
        if (n > size - o) {
            DebugPrint("Play Data Error = %d : %d, %d, %X\n", c - 1, int(o), int(header.partSize[0]),
                       StartWord(p, size - o) & 0xF0FFFFFFu);
            break;
        }
        if (n >= kMinQueuedFrame && n <= kMaxQueuedFrame)
            spans.push_back({o, n});
        o += n;
    }
    const size_t from = onUi && resume ? *resume : 0;
    if (from == 0 && !spans.empty()) {
        std::vector<uint32_t> pts;
        for (const FrameSpan &s : spans)
            pts.push_back(jpeg ? 0 : MpegPts(part0.data() + s.offset));
        recordTimes_.assign(spans.size(), 0);
        const int64_t wall = producerWall_.Extend(arrived);
        // Live records carry only their second: where in it they came puts every camera on the
        // recorder's one time line.
        int64_t within = -1;
        if (mode_ == kModeLive && !edgeSecondsKnown_[size_t(r)]) {
            // A camera dated whole seconds apart from the others is on their time line by as many.
            edgeSeconds_[size_t(r)] = edge_.SecondsApart(second, wall);
            edgeSecondsKnown_[size_t(r)] = true;
        }
        const int64_t edgeSecond = second - edgeSeconds_[size_t(r)];
        if (mode_ == kModeLive && shift_[size_t(r)] != 0) {
            within = edge_.Within(edgeSecond, wall); // its seconds are put onto the others' as near as they go
        } else if (mode_ == kModeLive) {
            within = edge_.Note(edgeSecond, wall);
            const int64_t edge = edge_.Edge();
            if (placedEdge_ != INT64_MIN && edge < placedEdge_ - SecondEdge::kEdgeLearnMs) {
                // The first records came late in their second: what comes is placed later, and
                // the clock follows.
                for (ChannelTimes &t : times_)
                    t.Move(placedEdge_ - edge);
                clockMove_ += placedEdge_ - edge;
            }
            placedEdge_ = edge; // small moves are the recorder's clock running off: the pictures follow it
        }
        times_[size_t(r)].Place(second, jpeg ? nullptr : pts.data(), int(spans.size()), recordMs, wall,
                                recordTimes_.data(), within);
    }
    WakeScheduler();
    const bool paced = Paced();
    for (size_t k = 0; k < spans.size(); ++k) {
        const FrameSpan &s = spans[k];
        if (s.offset < from)
            continue;
        // In paced play the spill takes what the slots cannot.
        auto noRoom = [&] { return paced ? ring.SpillFull(s.size) : ring.Full(); };
        if (onUi && noRoom()) {
            if (resume)
                *resume = s.offset;
            WakeScheduler();
            return QueueResult::Busy;
        }
        // Each frame waits for its slot: a picture lost inside a group smears the channel up to
        // the next intra picture. In paced play the spill takes what the slots cannot, so the
        // thread never waits on one channel while the others' records queue up behind it.
        while (!onUi && connected_ && !Stopped() && Crowded(r, paced, s.size)) {
            WakeScheduler();
            clock_.sleep(10);
        }
        if (noRoom()) {
            DebugPrint("Play Buffer FULL...\n");
            break;
        }
        auto frame = std::make_unique<PlayFrame>();
        frame->header = header;
        frame->header.partSize[0] = uint32_t(s.size);
        if (s.offset == 0) {
            frame->header.timeValue |= kFrameTimeFirstMark;
            ++tag_;
        } else {
            frame->header.timeValue &= ~kFrameTimeFirstMark;
        }
        frame->jpeg = jpeg;
        if (jpeg)
            frame->bytes = part0; // the panes read the whole record
        else
            frame->bytes.assign(part0.begin() + std::ptrdiff_t(s.offset),
                                part0.begin() + std::ptrdiff_t(s.offset + s.size));
        frame->dueMs = k < recordTimes_.size() ? recordTimes_[k] : second * 1000;
        frame->recordDueMs = recordTimes_.empty() ? frame->dueMs : recordTimes_[0];
        frame->arrivedMs = arrived;
        frame->place = place_.load();
        // The mode changed while this record was queued: the change moved the place after the
        // mode, so a frame that got the new place is of the ended mode and goes now.
        if (header.kind != mode_) {
            if (s.offset == 0)
                --tag_;
            break;
        }
        const int64_t due = frame->dueMs;
        if (paced)
            ring.PushOrSpill(std::move(frame));
        else
            ring.Push(std::move(frame));
        if (int64_t newest = newestDue_; due > newest)
            newestDue_.compare_exchange_strong(newest, due);
        WakeFor(due);
        ++frames_;
    }
    // After the frames are in: a scheduler that just went idle sees them or is woken.
    WakeScheduler();
    return QueueResult::Queued;
}

void PlayPath::HoldFor(uint32_t ms)
{
    // Continues from the end of the previous pause while that is recent, so the lateness of
    // the timers that end the pauses does not add up over a recording.
    constexpr int32_t kCatchUpMs = 100;
    const uint32_t now = clock_.now();
    const uint32_t from = holding_ && int32_t(now - pauseUntil_) < kCatchUpMs ? pauseUntil_ : now;
    pauseUntil_ = from + ms;
    holding_ = true;
}

int PlayPath::PauseLeft() const
{
    // Live video is never held back by a pause that playback asked for.
    if (!holding_ || mode_ == kModeLive)
        return 0;
    const int32_t left = int32_t(pauseUntil_ - clock_.now());
    return left > 0 ? int(left) : 0;
}

void PlayPath::ShowRecord(const FrameRecordHeader &header, DvrRecordStream &stream)
{
    const std::vector<uint8_t> &d = stream.data;
    const size_t size = std::min<size_t>(d.size(), header.partSize[0]);
    // The caption follows what is painted: an MPEG picture sets it when it is drawn (a picture
    // that does not decode leaves it), a JPEG record when a pane is given it.
    bool shown = false;
    if (IsMpegVideoStart(d.data(), size)) {
        const int c = int8_t(header.channel);
        if (c >= 1 && c <= kPlayChannels && size >= kPesHeaderBytes) {
            const size_t n = std::min(size, size_t(MpegLength(d.data())) + kPesFrameOverhead);
            host_.DecodeMpeg(c - 1, header, d.data(), n);
        }
    } else if (header.partSize[0] > 4) {
        for (uint8_t byte : {header.channel, header.channel2}) {
            const int c = int8_t(byte);
            if (c >= 1 && c <= channelCount_) {
                host_.ShowJpeg(c - 1, header, stream);
                shown = true;
            }
        }
    }
    BlankAbsent(header);
    if (shown)
        host_.UpdateCaption(header);
}

void PlayPath::Present(int ring, PlayFrame &f, bool show)
{
    const int current = current_;
    if (f.jpeg) {
        if (!show)
            return;
        DvrRecordStream stream{std::move(f.bytes), false};
        bool shown = false;
        for (uint8_t byte : {f.header.channel, f.header.channel2}) {
            const int c = int8_t(byte);
            if (c >= 1 && c <= channelCount_ && (current == 0 || current == c)) {
                host_.ShowJpeg(c - 1, f.header, stream);
                shown = true;
            }
        }
        BlankAbsent(f.header);
        if (shown)
            host_.UpdateCaption(f.header);
        return;
    }
    if (current == 0 || current == ring + 1)
        host_.DecodeMpeg(ring, f.header, f.bytes.data(), f.bytes.size(), show);
    if (show)
        BlankAbsent(f.header);
}

void PlayPath::TickPaced()
{
    const int count = channelCount_;
    const uint32_t place = place_.load();
    // What was queued for a place that has ended goes unseen: it never blocks a ring.
    for (int i = 0; i < count; ++i) {
        PlayRing &ring = rings_[size_t(i)];
        for (PlayFrame *f = ring.Front(); f && Stale(*f, place); f = ring.Front()) {
            if (f->header.timeValue & kFrameTimeFirstMark)
                --tag_;
            ring.PopFront();
        }
    }
    const uint32_t tick = clock_.now();
    const int64_t wall = wall_.Extend(tick);
    if (clockPlace_ != place) {
        playClock_.Reset();
        clockPlace_ = place;
    }
    if (const int64_t move = clockMove_.exchange(0); move != 0 && playClock_.Started())
        playClock_.Shift(move, wall);
    // A recorder that says it pauses stops the clock once the clock runs; one that says so from
    // the start (or never says it plays) still has each record it sends shown at once.
    const bool stopped = mode_ != kModeLive && !playing_;
    if (!stopped || !playClock_.Started())
        pauseArmed_ = false;
    const bool paused = stopped && pauseArmed_;
    if (!paused)
        stepping_ = false;
    if (paused && playClock_.Started()) {
        if (!playClock_.Paused() && !stepping_) {
            pausedAt_ = std::min(wall, wall_.Near(pausedTick_.load()));
            playClock_.Pause(pausedAt_);
        }
        // A record stepped to while paused: shown at once, its pictures at their pace. What was on
        // its way when the pause came is no step: the picture stays frozen until one is asked for,
        // and then goes with the step (decoded, the newest due shown).
        int64_t soonest = INT64_MAX;
        const int64_t at = playClock_.Now(wall);
        const int64_t askedAt = std::max(pausedAt_, wall_.Near(stepAskedTick_.load()));
        for (int i = 0; i < count && !stepping_ && stepAsked_; ++i) {
            const PlayRing &ring = rings_[size_t(i)];
            for (int k = 0; const PlayFrame *f = ring.At(k); ++k)
                if (f->place == place && f->dueMs > at && wall_.Near(f->arrivedMs) >= askedAt) {
                    soonest = std::min(soonest, f->dueMs);
                    break;
                }
        }
        if (soonest != INT64_MAX) {
            playClock_.Resume(wall);
            playClock_.Start(soonest, wall);
            stepping_ = true;
            stepAsked_ = false;
            pausedAt_ = wall;
        }
    } else if (!paused && playClock_.Paused()) {
        playClock_.Resume(std::clamp(wall_.Near(resumedTick_.load()), pausedAt_, wall));
    }
    // The first pictures delivered for the place start its clock, or start it again after it
    // rested at the newest picture there was.
    if (!playClock_.Started() || (playClock_.Resting() && !playClock_.Paused())) {
        const PlayFrame *first = nullptr;
        const bool started = playClock_.Started();
        const int64_t rest = playClock_.Now(wall);
        for (int i = 0; i < count; ++i) {
            const PlayFrame *f = rings_[size_t(i)].Front();
            if (!f || f->place != place || (started && f->dueMs <= rest))
                continue;
            if (!first || int32_t(f->arrivedMs - first->arrivedMs) < 0 ||
                (f->arrivedMs == first->arrivedMs && f->dueMs < first->dueMs))
                first = f;
        }
        int64_t ahead = 0;
        if (first && mode_ == kModeLive) {
            // Live view starts as far ahead as a channel's newest record came ahead of its oldest
            // one queued (by their times less when they came): after a held-up link the pictures
            // that came together are late, and the newest is shown. A channel dated apart from
            // the others keeps its own pace.
            for (int i = 0; i < count; ++i) {
                const PlayFrame *front = rings_[size_t(i)].Front();
                if (!front || front->place != place)
                    continue;
                const int64_t base = front->recordDueMs - wall_.Near(front->arrivedMs);
                for (int k = 1; const PlayFrame *f = rings_[size_t(i)].At(k); ++k)
                    if (f->place == place)
                        ahead = std::max(ahead, f->recordDueMs - wall_.Near(f->arrivedMs) - base);
            }
        }
        if (first) {
            // A paused playback's first pictures are shown at once.
            if (stopped)
                playClock_.Start(first->dueMs, wall);
            else
                playClock_.Start((mode_ == kModeLive ? first->recordDueMs : first->dueMs) + ahead - Margin(),
                                 wall_.Near(first->arrivedMs));
            stepping_ = paused;
            pausedAt_ = wall;
            shownSinceStart_ = false;
        }
    }
    if (!playClock_.Started()) {
        pubClockMs_ = INT64_MIN;
        Idle();
        return;
    }
    int64_t clock = playClock_.Now(wall);
    if (const int64_t newest = newestDue_; newest != INT64_MIN && clock > newest) {
        playClock_.Rest(newest, wall);
        clock = newest;
        stepping_ = false;
    }

    bool queued = false;
    int64_t wait = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        PlayRing &ring = rings_[size_t(i)];
        for (PlayFrame *f = ring.Front(); f && f->place == place && f->dueMs <= clock; f = ring.Front()) {
            // Pictures late together: each is decoded (the next depends on it), the newest shown.
            const PlayFrame *next = ring.At(1);
            const bool show = !(next && next->place == place && next->dueMs <= clock);
            const bool first = f->header.timeValue & kFrameTimeFirstMark;
            if (first)
                --tag_;
            if (!show)
                ++late_;
            // Live view follows the recorder's clock by when its records come.
            if (first && mode_ == kModeLive)
                playClock_.NoteLead(f->recordDueMs, wall_.Near(f->arrivedMs), wall);
            Present(i, *f, show);
            shownSinceStart_ = true;
            ring.PopFront();
            if (show)
                break;
        }
        if (const PlayFrame *f = ring.Front()) {
            queued = true;
            if (f->place == place)
                wait = std::min(wait, f->dueMs - clock);
        }
    }
    pubClockMs_ = playClock_.Now(wall);
    pubTick_ = tick;
    pubRunning_ = !playClock_.Resting() && !playClock_.Paused();
    if (!queued) {
        // Everything delivered was shown: the clock rests there until pictures come.
        if (!playClock_.Resting() && !playClock_.Paused())
            playClock_.Rest(clock, wall);
        pubRunning_ = false;
        pubPlace_ = place;
        Idle();
        return;
    }
    pubPlace_ = place;
    // Until the next picture is due; a frame queued meanwhile that is due sooner wakes it.
    const bool running = pubRunning_.load();
    wakeDue_ = running && wait != INT64_MAX ? clock + wait : INT64_MAX;
    host_.SetSchedulerRunning(true, running ? int(std::clamp<int64_t>(wait, 1, kLongestSchedulerSleepMs))
                                            : kLongestSchedulerSleepMs);
}

void PlayPath::Tick()
{
    const int count = channelCount_;
    const uint32_t fieldsPerSecond = ntsc_ ? 60 : 50;
    parked_ = false;
    if (connected_ && Paced()) {
        TickPaced();
        return;
    }
    // Fast, slow and backward play show the first picture of each record as it comes; forward
    // play at normal speed then starts its clock again.
    playClock_.Reset();
    pubClockMs_ = INT64_MIN;
    for (int pass = 0; pass < 8; ++pass) {
        if (!connected_) {
            StopScheduler();
            return;
        }
        const bool normal = NormalSpeed();
        const int current = current_;
        if (HoldBack()) {
            // Holding back ends with time too: with frames waiting, the timer runs on until the
            // first delivering channel would go quiet.
            if (!HasWork())
                Idle();
            else
                Park();
            return;
        }

        int best = -1;
        uint32_t bestTime = 0, bestPts = 0;
        for (int i = 0; i < count; ++i) {
            const PlayFrame *f = rings_[size_t(i)].Front();
            if (!f)
                continue;
            const uint32_t t = f->header.timeValue & 0x7FFFFFFF;
            const uint32_t p = f->jpeg ? 0 : MpegPts(f->bytes.data());
            if (best < 0) {
                best = i;
            } else {
                const int cmp = CompareRecordTime(t, bestTime);
                if (!(cmp < 0 || (cmp == 0 && p <= bestPts)))
                    continue;
                best = i;
            }
            bestTime = t;
            bestPts = p;
        }
        if (best < 0) {
            Idle();
            return;
        }

        const uint32_t now = clock_.now();
        int &delay = delay_[size_t(best)];
        const uint32_t last = lastShown_[size_t(best)];
        // Also when no time passed since the last frame (several passes within one tick).
        const bool keep = current != 0 && !IsAfter(now, last) && uint32_t(delay) * 1000 / fieldsPerSecond > now - last;
        if (!keep)
            delay = 0;
        if (delay >= 1)
            continue;

        PlayRing &ring = rings_[size_t(best)];
        while (PlayFrame *f = ring.Front()) {
            const bool first = f->header.timeValue & kFrameTimeFirstMark;
            if (first)
                --tag_;
            if ((normal && direction_ != kDirectionBackward) || first) {
                delay = f->jpeg ? 0 : int(std::min<uint32_t>(MpegFrameDelay(f->bytes.data()), 60));
                lastShown_[size_t(best)] = now;
                Present(best, *f, true);
                ring.PopFront();
                break;
            }
            ring.PopFront();
        }
    }
}

bool PlayPath::Crowded(int r, bool paced, size_t bytes) const
{
    const PlayRing &ring = rings_[size_t(r)];
    if (paced)
        return ring.SpillFull(bytes);
    return ring.Full() || tag_ > 3 * channelCount_;
}

bool PlayPath::IsPlayBufferHigh() const
{
    // In paced play each channel is judged alone: one whose pictures are due long after the
    // others' never holds them up (a reader pauses only when a channel's spill fills).
    if (Paced()) {
        for (const PlayRing &ring : rings_)
            if (ring.Spilled() > kPlaySpillFrames - 20)
                return true;
        return false;
    }
    for (const PlayRing &ring : rings_)
        if (ring.Distance() > 70)
            return true;
    return tag_ > 2 * channelCount_;
}

} // namespace strandel
