#pragma once
// The picture path of a recorder view: the decision between showing a record at once and
// queueing its MPEG frames, the per-channel play rings, and the play scheduler that takes
// frames in record-time order and paces them. Headless: the view shows and decodes.
//
// Threads: QueueMpegFrame runs on the thread that delivered the record (a reader thread or
// the UI thread); Tick, Flush and every PlayPathHost call run on the UI thread. A ring has one
// producer and one consumer: the producer alone advances write, the consumer alone advances
// read and frees the frames it takes; both indices are atomics with acquire/release order.
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "viewer/protocol/framerecord.h"
#include "viewer/view/jpegrecord.h"
#include "viewer/view/playclock.h"

namespace strandel {

constexpr int kPlayRingSlots = 90;
constexpr int kPlayChannels = 16;
constexpr size_t kPesFrameOverhead = 32;
constexpr size_t kPesHeaderBytes = 27; // the bytes the frame fields are read from
constexpr uint32_t kMinQueuedFrame = 65, kMaxQueuedFrame = 102399;
// A channel without a record for this long is no longer waited for.
constexpr uint32_t kQuietChannelMs = 500;
// How far the play clock starts behind the first pictures of a new place in playback: the
// records of one second reach the view up to about a second after the first of them (a recorder
// sends its MPEG records after its JPEG ones, the local player hands them over one by one), and
// each must still be on time.
constexpr int64_t kPlayClockMarginMs = 1100;
// Live records come in step with the recorder's clock: the margin only covers their jitter, so
// the pictures, JPEG and MPEG alike, are shown soon after they come.
constexpr int64_t kLiveClockMarginMs = 400;
// A record this far from its channel's last record (or from the play clock, for a channel's first
// record at a place), either way, is far: a second record agreeing with it starts a new place.
constexpr int64_t kNewPlaceSeconds = 3;
// The longest the scheduler's timer sleeps while frames wait; a frame due sooner wakes it.
constexpr int kLongestSchedulerSleepMs = 1000;
// In paced play a channel's frames past its full ring wait in its spill, so that a channel whose
// pictures are due seconds after the others' (a camera up to kNewPlaceSeconds ahead, 30 pictures
// a second) never makes the delivering thread wait while the others' records stop coming. The
// bounds only stop a source that sends far faster than it shows (about 9 s of 30 pictures a second).
constexpr int kPlaySpillFrames = 180;
constexpr size_t kPlaySpillBytes = size_t(16) << 20;

// MPEG packet fields; each needs kPesHeaderBytes readable bytes at f.
bool IsMpegVideoStart(const uint8_t *p, size_t size);
bool IsDirectStart(const uint8_t *p, size_t size); // 00 00 01 D0..DF
uint32_t MpegPts(const uint8_t *f);
uint32_t MpegFrameDelay(const uint8_t *f);
uint32_t MpegLength(const uint8_t *f);
int CompareRecordTime(uint32_t a, uint32_t b);
inline bool IsAfter(uint32_t a, uint32_t b) { return b > a; }
inline int RingDistance(int write, int read) { return write >= read ? write - read : kPlayRingSlots - read + write; }

// Seconds of a record time on one scale, for the play position.
int64_t RecordSecond(const RecorderTime &t);

struct PlayFrame {
    FrameRecordHeader header; // adapted: part-0 size of this frame, record-first mark
    std::vector<uint8_t> bytes;
    int64_t dueMs = 0; // record time of this picture: its record's second plus its offset in the record
    uint32_t arrivedMs = 0;
    int64_t recordDueMs = 0; // the record's first picture
    uint32_t place = 0; // the place in the recording it was delivered for
    bool jpeg = false;  // a whole JPEG record, shown in the panes of its channels
};

// A channel's queue: the ring's slots, and behind them a spill the producer may fill when the
// slots are taken. The consumer takes the slots' frames first, then the spill's; the producer
// puts nothing into the slots while frames wait in the spill, so the order is kept.
class PlayRing {
public:
    // No room for a frame without the spill (the slots are taken, or frames wait in the spill).
    bool Full() const;
    bool Empty() const;
    // Frames queued, the spill's too.
    int Distance() const;
    int Spilled() const { return spilled_.load(std::memory_order_acquire); }
    // Producer.
    bool Push(std::unique_ptr<PlayFrame> frame);
    // Producer: into the slots, else into the spill while it is within its bounds; false when
    // neither has room (the frame is dropped then).
    bool PushOrSpill(std::unique_ptr<PlayFrame> frame);
    // Producer: neither the slots nor the spill would take a frame of this size.
    bool SpillFull(size_t bytes) const;
    // Consumer.
    PlayFrame *Front() const;
    // The k-th queued frame from the front, or null.
    PlayFrame *At(int k) const;
    void PopFront();
    // Only while the producer is parked (it waits for the UI thread that runs this).
    void Clear();

private:
    bool SlotsFull() const;
    int SlotDistance() const;
    // Producer: into the next slot, which must be free.
    void PutSlot(std::unique_ptr<PlayFrame> frame);
    // Consumer: frees the front slot; false when the slots are empty.
    bool PopSlot();
    // Under spillLock_: the spill is at its bounds for a frame of this size.
    bool SpillAtBounds(size_t bytes) const;
    std::array<std::unique_ptr<PlayFrame>, kPlayRingSlots> slots_;
    std::atomic<int> write_{0};
    std::atomic<int> read_{0};
    // The slots are written under the lock while a spill is possible, so the consumer sees them
    // and the spill consistently when it looks past the slots.
    mutable std::mutex spillLock_;
    std::deque<std::pair<std::unique_ptr<PlayFrame>, size_t>> spill_; // with the bytes counted
    size_t spillBytes_ = 0;
    std::atomic<int> spilled_{0};
};

// What the picture path needs of its view; UI thread only.
class PlayPathHost {
public:
    virtual ~PlayPathHost() = default;
    virtual void ShowJpeg(int index, const FrameRecordHeader &header, DvrRecordStream &stream) = 0;
    // show false: decoded only, for the pictures after it (a newer one is shown instead).
    virtual bool DecodeMpeg(int ring, const FrameRecordHeader &header, const uint8_t *frame, size_t size,
                            bool show = true) = 0;
    virtual void BlankChannel(int index) = 0;
    virtual void SetLed(int index, bool event) = 0;
    // The play scheduler's timer: off, or ticking every intervalMs (1 while frames are taken).
    virtual void SetSchedulerRunning(bool on, int intervalMs = 1) = 0;
    virtual void UpdateCaption(const FrameRecordHeader &header) = 0;
};

enum class QueueResult {
    Dropped,  // not for the view's mode
    Shown,    // handed to the UI thread and shown
    Queued,   // frames went into a ring (or were refused as bad data)
    Busy,     // UI-thread caller and no room: nothing queued, offer the record again later
};

class PlayPath {
public:
    struct Clock {
        std::function<uint32_t()> now;    // milliseconds
        std::function<void(int)> sleep;   // milliseconds
    };
    PlayPath(PlayPathHost &host, Clock clock);
    ~PlayPath();

    // Before the first record (tests give a clock they control).
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    // State the view keeps current.
    void SetFormat(int channelCount, uint8_t model, bool ntsc);
    void SetMode(uint8_t mode);
    void SetCurrentChannel(int channel);
    void SetConnected(bool connected) { connected_ = connected; }
    // playing false: playback paused (a record stepped to is shown at once).
    void SetPlaySpeed(uint16_t fast, uint16_t slow, uint8_t direction, bool playing = true);
    // Asks the next ring-path record to flush the rings (mode change, new playback); tag 1 also
    // pauses that record's thread and blanks the panes first.
    void RequestFlush(int tag = 1) { flushTag_ = tag; }
    // Drops every queued frame now, as the scheduler would (UI thread): nothing of an ended mode
    // waits for the next ring-path record to go.
    void DropQueued();
    // The operator asked for one record more while paused (UI thread): only a record that comes
    // after this is shown at once; those still on their way when the pause came stay unseen.
    void NoteStepAsked();
    // The link's stop flag: every wait of a delivering thread ends once it is raised.
    void SetStopFlag(const std::atomic<bool> *stop) { stop_.store(stop); }

    // On the UI thread a record is queued as far as the ring has room; Busy then leaves in
    // *resume the byte offset of the first frame not queued, where the next offer goes on.
    QueueResult QueueMpegFrame(const FrameRecordHeader &header, const std::vector<uint8_t> &part0,
                               size_t *resume = nullptr);
    // The display of one record (direct path), UI thread.
    void ShowRecord(const FrameRecordHeader &header, DvrRecordStream &stream);
    // The play scheduler, UI thread (tmrMpeg).
    void Tick();
    // Empties every ring, UI thread.
    void Flush();
    bool IsPlayBufferHigh() const;
    // What is left of the pause that records delivered on the UI thread asked for, in ms: the
    // window's thread never sleeps it, the next record waits for it instead (UI thread).
    int PauseLeft() const;
    // Stops tmrMpeg (UI thread); the next queued frame starts it again.
    void StopScheduler();
    // The view set the LEDs itself: the next record sets its channel's LED again.
    void ForgetLeds();

    uint8_t Model() const { return model_; }
    int QueuedFirstFrames() const { return tag_.load(); }
    // Pictures handed over or frames queued since the last call.
    int TakeFrameCount() { return frames_.exchange(0); }
    const PlayRing &Ring(int index) const { return rings_[size_t(index)]; }
    int Delay(int channel) const { return delay_[size_t(channel)]; }
    // The place in the recording frames are delivered for; it changes at a jump or a flush.
    uint32_t Place() const { return place_.load(); }
    // Pictures decoded but not shown because a newer one was due with them.
    uint64_t LatePictures() const { return late_.load(); }

private:
    bool Stopped() const
    {
        const std::atomic<bool> *stop = stop_.load();
        return stop && stop->load();
    }
    bool RunUi(const std::function<void()> &fn);
    // Queued to the UI thread; dropped when the path is gone by then.
    void Later(std::function<void()> fn);
    void SleepUnlessStopped(int ms);
    void HoldFor(uint32_t ms);
    void BlankAbsent(const FrameRecordHeader &header);
    bool NormalSpeed() const;
    // Producers: starts the scheduler unless it runs or its start is on the way.
    void WakeScheduler();
    // At normal speed the scheduler waits for one queued record per channel that delivers
    // (3 with one channel shown), so that channels play in record-time order; it never waits
    // for a channel that has gone quiet, nor while a ring is high, where producers stop.
    bool HoldBack() const;
    // Forward play at normal speed shows every channel against one play clock.
    bool Paced() const;
    // The paced scheduler: each channel's pictures when the clock reaches them.
    void TickPaced();
    // Decodes and shows a taken frame (show false: decodes it only), UI thread.
    void Present(int ring, PlayFrame &f, bool show);
    // Producer: where a record of channel r goes. In paced play a record far from where its
    // channel is waits for the next: agreeing with it, the two start a new place (or, when other
    // channels went on meanwhile, its channel is off the others and is shifted onto the clock);
    // otherwise it was stray and goes after its channel's last record.
    QueueResult PlaceAndQueue(int r, int64_t second, const FrameRecordHeader &header,
                              const std::vector<uint8_t> &part0, bool jpeg, int64_t recordMs, uint32_t arrived,
                              size_t *resume, bool onUi, bool paced);
    // Producer: a new place, whose frames the scheduler shows against a clock of their own;
    // whatever is queued for the old one goes.
    void NewPlace();
    // Producer: the record second the play clock is at (plus the margin), or INT64_MIN.
    int64_t ClockSecond(uint32_t now) const;
    // Producer: the frames of one ring-path record into ring r, timed in the given second.
    QueueResult QueueRing(int r, int64_t second, const FrameRecordHeader &header, const std::vector<uint8_t> &part0,
                          bool jpeg, int64_t recordMs, uint32_t arrived, size_t *resume, bool onUi);
    // Producer: whether a frame of ring r must wait (reader thread) or be offered again later (UI
    // thread). In paced play a ring waits only when its spill is full too, never for the others'
    // records; otherwise as the rings always did, for a full ring or many queued records.
    bool Crowded(int r, bool paced, size_t bytes) const;
    // Producer: a frame due sooner than the one the scheduler sleeps for wakes it.
    void WakeFor(int64_t due);
    int64_t Margin() const;
    bool Stale(const PlayFrame &f, uint32_t place) const { return int32_t(f.place - place) < 0; }
    // Whether a tick would show a frame now or soon (UI thread).
    bool HasWork() const;
    // Nothing to show: tmrMpeg stops until a producer queues more.
    void Idle();
    // Held back with frames queued: the timer waits until a delivering channel would go quiet.
    void Park();
    // Milliseconds until the channel goes quiet: 0 when it delivers no longer (or never did).
    uint32_t QuietLeft(int channel, uint32_t now) const;
    // Milliseconds until the first delivering channel has gone quiet (at most kQuietChannelMs).
    int QuietIn() const;

    PlayPathHost &host_;
    Clock clock_;
    std::array<PlayRing, kPlayChannels> rings_;
    std::atomic<int> tag_{0};    // queued record-first frames
    std::atomic<int> frames_{0}; // frame-rate count
    std::atomic<int> flushTag_{0};
    std::atomic<int> channelCount_{0};
    std::atomic<uint8_t> model_{0};
    std::atomic<bool> ntsc_{false};
    std::atomic<uint8_t> mode_{0};
    std::atomic<int> current_{0};
    std::atomic<bool> connected_{false};
    std::atomic<uint16_t> fast_{0}, slow_{0};
    std::atomic<uint8_t> direction_{31};
    std::atomic<bool> playing_{true};
    std::atomic<const std::atomic<bool> *> stop_{nullptr};
    // Per channel the clock when its last ring-path record came, and whether one came at all.
    std::array<std::atomic<uint32_t>, kPlayChannels> delivered_{};
    std::array<std::atomic<bool>, kPlayChannels> hasDelivered_{};
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // The scheduler runs (or its start is queued); it stops itself when it has nothing to do.
    std::atomic<bool> armed_{false};
    // The scheduler holds its frames back and its timer waits for a channel to go quiet.
    std::atomic<bool> parked_{false};
    // Per channel the LED state last sent to the UI thread: -1 none, 0 quiet, 1 event.
    std::array<std::atomic<int8_t>, kPlayChannels> led_{};
    // UI thread only.
    std::array<int, kPlayChannels> delay_{};
    std::array<uint32_t, kPlayChannels> lastShown_{};
    bool holding_ = false;
    uint32_t pauseUntil_ = 0;
    // The play clock, UI thread, for place clockPlace_.
    WallClock wall_;
    PlayClock playClock_;
    uint32_t clockPlace_ = 0;
    bool shownSinceStart_ = false;
    int64_t pausedAt_ = 0;
    std::atomic<uint32_t> pausedTick_{0}, resumedTick_{0};
    bool stepping_ = false; // paused, showing a record stepped to
    std::atomic<bool> pauseArmed_{false}; // paused while the clock ran
    std::atomic<bool> stepAsked_{false};
    std::atomic<uint32_t> stepAskedTick_{0};
    // The clock as the producers see it: record ms at a tick, for a place.
    std::atomic<int64_t> pubClockMs_{INT64_MIN};
    std::atomic<uint32_t> pubTick_{0};
    std::atomic<uint32_t> pubPlace_{0};
    std::atomic<bool> pubRunning_{false};
    // The record time of the frame the scheduler's timer sleeps until.
    std::atomic<int64_t> wakeDue_{INT64_MIN};
    std::atomic<uint64_t> late_{0};
    // Producer side: the place being delivered, its first record second and its newest picture.
    std::atomic<uint32_t> place_{0};
    std::atomic<int64_t> placeFirst_{INT64_MIN};
    std::atomic<int64_t> newestDue_{INT64_MIN};
    // Producer only: per channel where its pictures are placed, its last record second, and how
    // far its record seconds are off the others'; a record held until the next says what it was.
    std::array<ChannelTimes, kPlayChannels> times_{};
    SecondEdge edge_; // live view: where the recorder's seconds begin
    int64_t placedEdge_ = INT64_MIN; // the edge the pictures are placed by
    std::array<int64_t, kPlayChannels> edgeSeconds_{}; // per channel: seconds its dating is apart
    std::array<bool, kPlayChannels> edgeSecondsKnown_{};
    std::atomic<int64_t> clockMove_{0}; // for the play clock (UI thread), ms later
    std::array<int64_t, kPlayChannels> lastSecond_{};
    std::array<int64_t, kPlayChannels> shift_{};
    struct Held {
        int ring = -1;
        int64_t second = 0;
        FrameRecordHeader header;
        std::vector<uint8_t> part0;
        bool jpeg = false;
        bool othersNear = false; // another channel delivered near the clock since
        int64_t recordMs = -1;
        uint32_t arrived = 0;
    };
    Held held_;
    bool wasPaced_ = false;
    // The producer's 64-bit wall clock: arrivals and the reader thread's pauses.
    WallClock producerWall_;
    std::vector<int64_t> recordTimes_; // of the record being queued
    // The recording's own time line: the delay fields summed, and whether any was set.
    int64_t recordLine_ = 0;
    bool delaysSeen_ = false;
    // The reader thread's pauses: when the next record may be taken, on the producer's wall clock.
    static constexpr int64_t kPacerSlackMs = 250;
    int64_t pacerAt_ = INT64_MIN;
};

} // namespace strandel
