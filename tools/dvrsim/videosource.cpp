/*
 * Builds the video the simulated recorder pushes, from one of three places: generated colour-bar
 * JPEG pictures, a directory of per-channel JPEG or MPEG-4 files, or a stored recording. Pictures
 * are wrapped into a record's part 0, either as a JPEG area behind a small prefix or as an MPEG
 * packet behind an elementary-stream header. DirectorySource hands any channel without files to
 * its generated_ source. DvrFileSource reads the whole recording once through ForEachStoredRecord,
 * then rebuilds a per-channel millisecond timeline so playback can map between times and record
 * indices. MakeVideoSource picks one of the three from the --source option.
 */
#include "videosource.h"

#include "glyphs.h"
#include "platform/endian.h"
#include "platform/jpeg.h"
#include "simoptions.h"
#include "simrecorder.h"
#include "viewer/store/dvrstore.h"
#include "viewer/protocol/framerecord.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace strandel::sim {

namespace {

// Reads the whole file as bytes; false only when the file cannot be opened.
bool ReadFile(const std::filesystem::path &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

} // namespace

// Appends one area and returns its length, counting prefix, picture and any inserted block. The
// prefix starts with a start code whose last byte carries the channel in its low nibble (channel 3
// gives 0xD2; the mask wraps channel 17 to 0xD0), followed by the picture length as little-endian
// at byte 4.
uint32_t AppendJpegArea(std::vector<uint8_t> &part0, const uint8_t *jpeg, size_t size, int channel)
{
    const size_t start = part0.size();
    uint8_t prefix[kJpegPrefixSize] = {0, 0, 1, uint8_t(0xD0 | ((channel - 1) & 0x0F))};
    PutLe32(prefix + 4, uint32_t(size));
    part0.insert(part0.end(), prefix, prefix + kJpegPrefixSize);
    part0.insert(part0.end(), jpeg, jpeg + size);
    // Measured after the picture is in, so only areas longer than kJpegBlockOffset get the block;
    // it splits the picture bytes at that offset and moves the rest back by kJpegBlockSize.
    if (part0.size() - start > kJpegBlockOffset) {
        // The recorder's block inside long areas; its content means nothing to the viewer.
        const uint8_t block[kJpegBlockSize] = {0, 0, 1, 0xBE};
        part0.insert(part0.begin() + std::ptrdiff_t(start + kJpegBlockOffset), block, block + kJpegBlockSize);
    }
    return uint32_t(part0.size() - start);
}

// Returns false and appends nothing when the frame exceeds kMpegMaxFrame. The header is prefilled
// with 0xFF, so the bytes not set below (19 to 23 and those after 26) stay 0xFF.
bool AppendMpegPacket(std::vector<uint8_t> &part0, const uint8_t *frame, size_t size, int channel, uint32_t pts,
                      uint16_t delayFields)
{
    if (size > kMpegMaxFrame)
        return false;
    const uint32_t length = uint32_t(size);
    uint8_t h[kMpegHeaderSize];
    std::fill(h, h + kMpegHeaderSize, 0xFF);
    h[0] = 0;
    h[1] = 0;
    h[2] = 1;
    h[3] = uint8_t(0xE0 | ((channel - 1) & 0x0F));
    // Counts the bytes after the six-byte start code and length; above 0xFFFF it is written as 0,
    // the elementary-stream value for an unbounded packet.
    const uint32_t pesLength = length + kMpegHeaderSize - 6;
    PutBe16(h + 4, pesLength > 0xFFFF ? 0 : uint16_t(pesLength));
    h[6] = 0x80;                       // marker bits
    h[7] = 0xC0;                       // presentation and decoding time follow
    h[8] = uint8_t(kMpegHeaderSize - 9); // header data length
    // Presentation time (33 bits, here its low 32) with marker bits.
    h[9] = uint8_t(0x31 | ((pts >> 29) & 0x06));
    h[10] = uint8_t(pts >> 22);
    h[11] = uint8_t(((pts >> 14) & 0xFE) | 1);
    h[12] = uint8_t(pts >> 7);
    h[13] = uint8_t(((pts << 1) & 0xFE) | 1);
    // The decoding-time field carries the frame delay in its low 15 bits.
    h[14] = 0x11;
    h[15] = 0;
    h[16] = 1;
    h[17] = uint8_t(delayFields >> 7);
    h[18] = uint8_t(((delayFields << 1) & 0xFE) | 1);
    // 22-bit frame length; bit 3 of byte 25 is a marker.
    h[24] = uint8_t(0x80 | ((length >> 15) & 0x7F));
    h[25] = uint8_t((((length >> 11) & 0x0F) << 4) | 0x08 | ((length >> 8) & 0x07));
    h[26] = uint8_t(length);
    part0.insert(part0.end(), h, h + kMpegHeaderSize);
    part0.insert(part0.end(), frame, frame + size);
    return true;
}

namespace {

// Whether the first picture of an MPEG-4 frame is intra-coded (vop_coding_type 0).
bool IntraPicture(const std::vector<uint8_t> &frame)
{
    // The byte after the first VOP start code holds vop_coding_type in its top two bits. A frame
    // with no VOP start code, or one ending right after it, counts as not intra.
    for (size_t i = 0; i + 4 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6)
            return (frame[i + 4] >> 6) == 0;
    return false;
}

} // namespace

// Cuts the stream at every VOP start code. The first frame also takes the bytes before the first
// start code, such as the layer headers, so they travel with frame 0. With starts at 30, 900 and
// 1500 in 2000 bytes the frames are [0,900), [900,1500) and [1500,2000). Data without a VOP start
// code gives no frames.
std::vector<std::vector<uint8_t>> SplitMpeg4Frames(const uint8_t *data, size_t size)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
            starts.push_back(i);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t from = k == 0 ? 0 : starts[k];
        const size_t to = k + 1 < starts.size() ? starts[k + 1] : size;
        frames.emplace_back(data + from, data + to);
    }
    return frames;
}

namespace {

// Reads bits most significant first; reading past the end gives zeros and sets the flag.
class BitReader {
public:
    BitReader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    uint32_t Get(int bits)
    {
        uint32_t v = 0;
        // Reads of more than 32 bits, such as Get(79) below, only advance the position; the value
        // keeps its last 32 bits.
        for (int i = 0; i < bits; ++i, ++pos_) {
            const size_t byte = pos_ / 8;
            if (byte >= n_) {
                overrun_ = true;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((p_[byte] >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }
    bool Overrun() const { return overrun_; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

} // namespace

// Parses the first video_object_layer header it finds, up to width and height. It returns false,
// without looking further, when that layer is not rectangular, runs past the data, or gives a zero
// size.
bool Mpeg4PictureSize(const uint8_t *data, size_t size, int *width, int *height)
{
    for (size_t i = 0; i + 4 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0xF0) != 0x20)
            continue;
        // video_object_layer header, up to its width and height.
        BitReader b(data + i + 4, size - i - 4);
        b.Get(1); // random_accessible_vol
        b.Get(8); // video_object_type_indication
        uint32_t verid = 1;
        if (b.Get(1)) { // is_object_layer_identifier
            verid = b.Get(4);
            b.Get(3);
        }
        if (b.Get(4) == 15) // aspect_ratio_info: extended
            b.Get(16);
        if (b.Get(1)) { // vol_control_parameters
            b.Get(3);   // chroma_format, low_delay
            if (b.Get(1))
                b.Get(79); // vbv_parameters with their markers
        }
        const uint32_t shape = b.Get(2);
        if (shape == 3 && verid != 1)
            b.Get(4);
        // Marker bit; likewise before and after the width.
        b.Get(1);
        const uint32_t resolution = b.Get(16);
        b.Get(1);
        if (b.Get(1)) { // fixed_vop_rate
            // vop_time_increment takes the fewest bits, from 1 to 16, whose range reaches the
            // resolution: 30 needs 5 bits (32 ≥ 30), and 1 needs 1.
            int bits = 1;
            while (bits < 16 && (1u << bits) < resolution)
                ++bits;
            b.Get(bits);
        }
        if (shape != 0)
            return false;
        b.Get(1);
        const uint32_t w = b.Get(13);
        b.Get(1);
        const uint32_t h = b.Get(13);
        if (b.Overrun() || w == 0 || h == 0)
            return false;
        *width = int(w);
        *height = int(h);
        return true;
    }
    return false;
}

// Width 704 or more gives code 0 when height is above 300 (704x576) and 1 otherwise (704x288);
// narrower pictures give 2.
uint8_t SizeCodeFor(int width, int height)
{
    if (width >= 704)
        return height > 300 ? 0 : 1;
    return 2;
}

// Height is one field's, 240 or 288, even at full width; full size sends two such pictures per
// record. Each of the 16 cache slots is filled on first use.
GeneratedSource::GeneratedSource(bool ntsc, bool fullSize, int fps)
    : SteadySource(fps), fullSize_(fullSize), width_(fullSize ? 704 : 352), height_(ntsc ? 240 : 288), cache_(16)
{
}

// Each channel caches kFrames pictures, or twice that at full size since every record takes two. A
// picture is encoded once and then returned from the cache; the index must lie below the cache
// size, which Get keeps through index % kFrames.
const std::vector<uint8_t> &GeneratedSource::Picture(int channel, int picture)
{
    auto &pictures = cache_[size_t(channel - 1)];
    if (pictures.empty())
        pictures.resize(size_t(fullSize_ ? 2 * kFrames : kFrames));
    auto &jpeg = pictures[size_t(picture)];
    if (!jpeg.empty())
        return jpeg;
    // Eight colour bars tinted per channel, a white bar that walks with the picture, the channel number.
    static constexpr uint32_t kBars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000,
                                          0xC000C0, 0xC00000, 0x0000C0, 0x101010};
    const int steps = int(pictures.size());
    std::vector<uint32_t> px(size_t(width_) * size_t(height_));
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            uint32_t c = kBars[x * 8 / width_];
            // XORs channel * 0x0F into one colour byte chosen by channel % 3: channel 2 shifts
            // 0x1E by 16 bits, and channel 3 puts 0x2D in the lowest byte.
            c ^= uint32_t(channel * 0x0F) << ((channel % 3) * 8);
            px[size_t(y) * size_t(width_) + size_t(x)] = 0xFF000000u | c;
        }
    // Picture p of steps lights the slice of the bottom 24 rows starting at p * width / steps, so
    // the bar crosses the screen once per cycle.
    const int barX = picture * width_ / steps;
    for (int y = height_ - 24; y < height_; ++y)
        for (int x = barX; x < barX + width_ / steps; ++x)
            px[size_t(y) * size_t(width_) + size_t(x)] = 0xFFFFFFFFu;
    char text[8];
    std::snprintf(text, sizeof text, "CH%02d", channel);
    DrawGlyphText(px, width_, height_, text, 24, 24, 8);
    // If encoding leaves jpeg empty, Get reports failure, and the next call encodes again because
    // the slot is still empty.
    JpegEncode(px.data(), width_, height_, width_, 75, jpeg);
    return jpeg;
}

// The index wraps at kFrames, so the walking bar repeats. Full size packs pictures 2k and 2k+1 as
// two areas and forces size code 0, where SizeCodeFor(704, 288) would give 1.
bool GeneratedSource::Get(int channel, uint64_t index, SimVideo &out)
{
    if (channel < 1 || channel > 16)
        return false;
    const int k = int(index % kFrames);
    out = SimVideo{};
    if (!fullSize_) {
        const auto &jpeg = Picture(channel, k);
        if (jpeg.empty())
            return false;
        out.jpegLength = AppendJpegArea(out.part0, jpeg.data(), jpeg.size(), channel);
        out.sizeCode = SizeCodeFor(width_, height_);
        return true;
    }
    // Two fields, each an area with its own prefix; the header's length names the first area.
    const auto &first = Picture(channel, 2 * k);
    const auto &second = Picture(channel, 2 * k + 1);
    if (first.empty() || second.empty())
        return false;
    out.jpegLength = AppendJpegArea(out.part0, first.data(), first.size(), channel);
    AppendJpegArea(out.part0, second.data(), second.size(), channel);
    out.sizeCode = 0;
    return true;
}

// Regular files are sorted so the choice is the same on every run. For channel NN only names
// beginning with chNN count: an exact chNN.m4v or chNN.cmp becomes the whole stream and ends the
// search, while chNN.jpg and chNN-*.jpg files are added as frames in name order ("ch010.jpg" is
// skipped). Channels that match nothing stay empty and fall back to generated pictures. An
// unreadable file, a JPEG without a readable size, or an MPEG-4 file without a VOP returns null
// with a message.
std::unique_ptr<DirectorySource> DirectorySource::Open(const std::string &dir, int fps, bool ntsc, std::string &error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = "--source: '" + dir + "' is not a directory";
        return nullptr;
    }
    std::unique_ptr<DirectorySource> src(new DirectorySource(fps, ntsc));
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (int ch = 1; ch <= 16; ++ch) {
        char stem[8];
        std::snprintf(stem, sizeof stem, "ch%02d", ch);
        Channel &c = src->channels_[ch - 1];
        for (const auto &f : files) {
            const std::string name = f.filename().string();
            const std::string ext = f.extension().string();
            if (name.rfind(stem, 0) != 0)
                continue;
            const bool exact = f.stem().string() == stem;
            std::vector<uint8_t> bytes;
            if (exact && (ext == ".m4v" || ext == ".cmp")) {
                if (!ReadFile(f, bytes)) {
                    error = "cannot read " + f.string();
                    return nullptr;
                }
                c.frames = SplitMpeg4Frames(bytes.data(), bytes.size());
                c.mpeg = true;
                for (const auto &frame : c.frames)
                    c.intra.push_back(IntraPicture(frame));
                int w = 0, h = 0;
                // When no layer header can be read, the channel keeps the size code it already
                // held.
                if (Mpeg4PictureSize(bytes.data(), bytes.size(), &w, &h))
                    c.sizeCode = SizeCodeFor(w, h);
                if (c.frames.empty()) {
                    error = f.string() + " holds no MPEG-4 picture";
                    return nullptr;
                }
                break;
            }
            if ((ext == ".jpg" || ext == ".jpeg") && (exact || name[4] == '-')) {
                if (!ReadFile(f, bytes)) {
                    error = "cannot read " + f.string();
                    return nullptr;
                }
                int w = 0, h = 0;
                if (!JpegReadSize(bytes.data(), bytes.size(), &w, &h)) {
                    error = f.string() + " is no JPEG picture";
                    return nullptr;
                }
                c.sizeCode = SizeCodeFor(w, h);
                c.frames.push_back(std::move(bytes));
            }
        }
    }
    return src;
}

// Frames wrap by k modulo their count. For MPEG, pts runs on a 90 kHz clock, so at 25 fps k = 50
// gives 180000. The delay is the field rate over fps: 50/25 = 2 for PAL, and 60/7 = 8 for NTSC at
// 7 fps. jpegLength stays 0, and a frame too large for AppendMpegPacket makes the call fail.
bool DirectorySource::Get(int channel, uint64_t k, SimVideo &out)
{
    if (channel < 1 || channel > 16)
        return false;
    Channel &c = channels_[channel - 1];
    if (c.frames.empty())
        return generated_.Get(channel, k, out);
    const auto &frame = c.frames[k % c.frames.size()];
    out = SimVideo{};
    out.sizeCode = c.sizeCode;
    out.mpeg = c.mpeg;
    if (c.mpeg) {
        // 90 kHz presentation clock; the delay counts video fields until the next frame.
        const int fps = ChannelFps(channel);
        const uint32_t pts = uint32_t(k * 90000 / uint64_t(fps));
        const uint16_t delay = uint16_t((ntsc_ ? 60 : 50) / fps);
        out.jpegLength = 0;
        return AppendMpegPacket(out.part0, frame.data(), frame.size(), channel, pts, delay);
    }
    out.jpegLength = AppendJpegArea(out.part0, frame.data(), frame.size(), channel);
    return true;
}

// JPEG frames each stand alone, so k is returned unchanged. For MPEG the search walks back at most
// one loop of the stream, modulo its length: with 10 frames, intra at 0 and 6, k = 23 returns 20.
// It never goes below 0, and it returns k when no intra frame is found in that range.
int64_t DirectorySource::KeyAtOrBefore(int channel, int64_t k) const
{
    if (channel < 1 || channel > 16 || k < 0)
        return k;
    const Channel &c = channels_[channel - 1];
    if (!c.mpeg)
        return k;
    const int64_t n = int64_t(c.frames.size());
    for (int64_t j = k; j >= 0 && j > k - n; --j)
        if (c.intra[size_t(j % n)])
            return j;
    return k; // a stream without an intra picture: nothing better to offer
}

// The channel must be 1 to 16; there is no check here, nor in FrameCount, where 0 means generated
// pictures.
std::string DirectorySource::KindOf(int channel) const
{
    const Channel &c = channels_[channel - 1];
    return c.frames.empty() ? "generated" : c.mpeg ? "mpeg" : "jpeg";
}

size_t DirectorySource::FrameCount(int channel) const { return channels_[channel - 1].frames.size(); }

// Plays the file forward and gives each record's raw header, parsed header and data to each, until
// the store stops, each returns false, or a million steps pass. It returns false only when the
// file cannot be opened.
bool ForEachStoredRecord(const std::string &path, int &channels, uint8_t &video,
                         const std::function<bool(const uint8_t *raw, const FrameRecordHeader &h, const uint8_t *data)> &each)
{
    DvrStoreContext ctx;
    if (!StoreOpenFile(&ctx, path))
        return false;
    channels = ctx.channelCount;
    video = ctx.videoStandard;
    // Forward at normal speed from the first record of the file; the file header's first time
    // may be damaged, so the seek takes the earliest time there is.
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
        // A step may read nothing (StoreNothing) and the loop goes on; any other result ends it
        // after this step.
        more = r == StoreRecord || r == StoreNothing;
        if (!read)
            continue;
        const FrameRecordHeader h = FrameRecordHeader::Read(header.data());
        // Records that would not fit the data buffer together with the pad are skipped.
        if (h.TotalSize() + kRecordPadSize > kMaxRecordBytes)
            continue;
        // Data that begin with eight zeros carry the 96 extra header bytes of picture records first.
        const uint8_t *d = data.data();
        static const uint8_t zeros[8] = {};
        if (std::memcmp(d, zeros, sizeof zeros) == 0)
            d += kRecordPadSize;
        if (!each(header.data(), h, d))
            break;
    }
    StoreCloseStream(&ctx);
    return true;
}

// Copies every record of channels 1 to 16 into memory, in file order, stopping once kMaxBytes have
// been taken. It then gives each record a second on one continuous clock, and finally a
// millisecond within that second per channel.
std::unique_ptr<DvrFileSource> DvrFileSource::Open(const std::string &path, std::string &error)
{
    std::unique_ptr<DvrFileSource> src(new DvrFileSource);
    size_t total = 0;
    struct Stamp {
        int channel;
        int64_t second; // -1: no valid time
    };
    std::vector<Stamp> stamps; // every record in file order
    const auto take = [&](const uint8_t *, const FrameRecordHeader &h, const uint8_t *d) {
        if (h.channel < 1 || h.channel > 16)
            return true;
        SimVideo v;
        v.part0.assign(d, d + h.partSize[0]);
        d += h.partSize[0];
        v.part1.assign(d, d + h.partSize[1]);
        d += h.partSize[1];
        v.part2.assign(d, d + h.partSize[2]);
        v.sizeCode = h.sizeCode;
        v.jpegLength = h.jpegLength;
        // Read little-endian, bytes 00 00 01 Ex become 0xEx010000; the mask ignores the channel
        // nibble, matching the start code AppendMpegPacket writes.
        v.mpeg = h.partSize[0] >= 4 && (GetLe32(v.part0.data()) & 0xF0FFFFFFu) == 0xE0010000u;
        v.stored = true;
        v.header = h;
        total += size_t(h.TotalSize());
        src->channels_[h.channel - 1].records.push_back(std::move(v));
        stamps.push_back({h.channel, ValidRecorderTime(h.time) ? RecorderSeconds(h.time) : -1});
        return total < kMaxBytes;
    };
    int channels = 0;
    if (!ForEachStoredRecord(path, channels, src->fileVideo_, take)) {
        error = "cannot read the recording " + path;
        return nullptr;
    }
    src->fileChannels_ = uint8_t(channels);
    if (total == 0) {
        error = path + " holds no record";
        return nullptr;
    }

    // The second of every record on one clock, from its neighbours in the file.
    const auto near = [](int64_t a, int64_t b) {
        return a >= 0 && b >= 0 && (a > b ? a - b : b - a) <= kMaxStepSeconds;
    };
    const size_t n = stamps.size();
    std::vector<int64_t> clock(n, 0);
    int64_t anchorRaw = -1, anchor = 0, lastRaw = -1, last = 0, latest = 0;
    for (size_t i = 0; i < n; ++i) {
        const int64_t t = stamps[i].second;
        const bool confirmed = (i > 0 && near(t, stamps[i - 1].second)) || (i + 1 < n && near(t, stamps[i + 1].second));
        // Unconfirmed or missing seconds take the previous record's rebuilt second, or 0 at the
        // start. A lone record needs no confirmation.
        if (t < 0 || (n > 1 && !confirmed)) {
            clock[i] = last; // damaged: the second of the record before it
            continue;
        }
        // The first confirmed second becomes clock 0. For example, raw 1000, 1000, 1001, 5000,
        // 5000 with a jump wider than kMaxStepSeconds become 0, 0, 1, 2, 2: gaps and backward
        // jumps close up.
        if (anchorRaw < 0) {
            anchorRaw = t;
        } else if (!near(t, lastRaw)) {
            // A jump in the recording: it goes on one second after the latest.
            anchorRaw = t;
            anchor = latest + 1;
        }
        // Clamped at 0, so a small step back below the anchor cannot go negative.
        last = std::max<int64_t>(0, anchor + (t - anchorRaw));
        clock[i] = last;
        lastRaw = t;
        latest = std::max(latest, last);
    }
    // The whole recording spans through its latest second; the timeline repeats with this period.
    src->spanMs_ = (latest + 1) * 1000;
    // Per channel: never falling, and the records of one second spread over it.
    std::vector<int64_t> seconds[16];
    for (size_t i = 0; i < n; ++i) {
        auto &s = seconds[stamps[i].channel - 1];
        // Each channel's seconds are made non-decreasing, so atMs can be searched with
        // upper_bound.
        s.push_back(s.empty() ? clock[i] : std::max(clock[i], s.back()));
    }
    for (int ch = 0; ch < 16; ++ch) {
        const auto &s = seconds[ch];
        auto &at = src->channels_[ch].atMs;
        for (size_t i = 0; i < s.size();) {
            size_t j = i;
            while (j < s.size() && s[j] == s[i])
                ++j;
            for (size_t k = i; k < j; ++k)
                at.push_back(s[i] * 1000 + int64_t(k - i) * 1000 / int64_t(j - i));
            i = j;
        }
    }
    return src;
}

bool DvrFileSource::Get(int channel, uint64_t k, SimVideo &out)
{
    if (channel < 1 || channel > 16)
        return false;
    const Channel &c = channels_[channel - 1];
    if (c.records.empty())
        return false;
    // Copies the stored record; k wraps over the channel's records.
    out = c.records[k % c.records.size()];
    return true;
}

int64_t DvrFileSource::TimeOf(int channel, uint64_t k) const
{
    if (channel < 1 || channel > 16 || channels_[channel - 1].records.empty())
        return 0;
    const Channel &c = channels_[channel - 1];
    const uint64_t n = c.atMs.size();
    // Adds one span for every full pass over the records. With atMs {0, 333, 1000} and a span of
    // 2000, k = 4 gives 2000 + 333 = 2333.
    return int64_t(k / n) * spanMs_ + c.atMs[k % n];
}

int64_t DvrFileSource::IndexAt(int channel, int64_t ms) const
{
    if (channel < 1 || channel > 16 || channels_[channel - 1].records.empty() || ms < 0)
        return -1;
    const Channel &c = channels_[channel - 1];
    const int64_t n = int64_t(c.atMs.size());
    const int64_t pass = ms / spanMs_;
    // The last record at or before the time within the pass. With the atMs above, 2100 ms gives
    // pass 1, j = 0, index 3. If a pass's first record comes later, j is -1 and pass * n - 1
    // results, which is -1 in pass 0.
    const int64_t j = std::upper_bound(c.atMs.begin(), c.atMs.end(), ms % spanMs_) - c.atMs.begin() - 1;
    // Before the channel's first record of a pass its last of the pass before still shows.
    return pass * n + j;
}

// No source means generated pictures; a path longer than four characters that ends in ".dvr" is a
// recording; anything else is opened as a directory. Per-channel rates greater than 0 override the
// common fps for generated and directory sources.
std::unique_ptr<VideoSource> MakeVideoSource(const SimOptions &options, std::string &error)
{
    const auto rates = [&options](SteadySource &src) {
        for (int ch = 1; ch <= 16; ++ch)
            if (options.channelFps[size_t(ch - 1)] > 0)
                src.SetChannelFps(ch, options.channelFps[size_t(ch - 1)]);
    };
    if (options.source.empty()) {
        auto src = std::make_unique<GeneratedSource>(options.ntsc, options.fullSize, options.fps);
        rates(*src);
        return src;
    }
    const std::string &s = options.source;
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".dvr") == 0)
        return DvrFileSource::Open(s, error); // a recording keeps the rates it was recorded at
    auto src = DirectorySource::Open(s, options.fps, options.ntsc, error);
    if (src)
        rates(*src);
    return src;
}

} // namespace strandel::sim
