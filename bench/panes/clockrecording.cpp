/*
 * Builds test recordings in which every picture carries the time it was recorded at, and reads
 * that time back from a shown picture. Picture draws a channel's tinted frame with a moving bar,
 * the time as glyph digits, and a band of 26 blocks that encodes the time in 10 ms steps. JPEG
 * cameras encode each picture on its own; MPEG-4 cameras pipe all their pictures through one
 * ffmpeg run, and SplitPictures cuts that stream back into pictures. WriteRecording merges every
 * channel's records in time order and writes them with DvrStoreWriter, where the gap to the next
 * record becomes each record's delay. ReadClock samples each block at the band's middle row and
 * checks the start block and the parity.
 */
#include "clockrecording.h"

#include "platform/jpeg.h"
#include "tools/dvrsim/glyphs.h"
#include "tools/dvrsim/videosource.h"
#include "viewer/protocol/framerecord.h"
#include "viewer/store/dvrstorewriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>

namespace strandel::bench {

namespace {

// Every picture is 352 wide; the height (240 or 288) comes from the plan.
constexpr int kWidth = 352;
constexpr int kBits = 24;
constexpr int kBlocks = kBits + 2; // a white start block, the bits, an odd parity block

// The row of blocks lies between these fractions of the picture's height.
constexpr int kBandTop = 70, kBandBottom = 84; // per cent

void Fill(std::vector<uint32_t> &px, int w, int x0, int y0, int x1, int y1, uint32_t c)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = c;
}

// Integer scaling spreads the remainder so the blocks tile the width exactly: at 352, block 1
// starts at 13 and the last edge falls at 352.
int BlockX0(int b, int width) { return b * width / kBlocks; }

// A picture of channel ch at ms from the start: a tinted background, the time as digits, and
// the row of blocks.
std::vector<uint32_t> Picture(int ch, int64_t ms, int height)
{
    std::vector<uint32_t> px(size_t(kWidth) * size_t(height));
    // Each component is taken mod 160, so the tint stays at or below 159 per component. Channel 1
    // gives 0xFF35611F.
    const uint32_t tint = 0xFF000000u | uint32_t((ch * 53) % 160) << 16 | uint32_t((ch * 97) % 160) << 8 |
                          uint32_t((ch * 31) % 160);
    Fill(px, kWidth, 0, 0, kWidth, height, tint);
    // A bar that walks with the time, so a moving picture shows the motion too.
    const int bar = int(ms / 10 % (kWidth - 24));
    // At ms 5000 the bar's left edge is 500 % 328 = 172, so the 24-wide bar always stays inside
    // the width.
    Fill(px, kWidth, bar, height / 2 - 20, bar + 24, height / 2 + 4, 0xFFFFFF00u);
    char text[32];
    const int64_t s = ms / 1000;
    // Minutes wrap at 60, so 3725 s shows as 02:05.000.
    std::snprintf(text, sizeof text, "%02d:%02d.%03d", int(s / 60 % 60), int(s % 60), int(ms % 1000));
    // Clears a black box behind the time text so the digits read against any tint.
    Fill(px, kWidth, 16, 16, 16 + 9 * 4 * 7 + 8, 16 + 5 * 7 + 8, 0xFF000000u);
    sim::DrawGlyphText(px, kWidth, height, text, 20, 20, 7);
    std::snprintf(text, sizeof text, "%d", ch);
    sim::DrawGlyphText(px, kWidth, height, text, kWidth - 60, 20, 7);

    // At ms 1234 the value is 123. The 24-bit mask wraps it after 2^24 steps, about 46.6 hours.
    const uint32_t value = uint32_t(ms / kClockStepMs) & ((1u << kBits) - 1);
    // For height 240 the band covers rows 168 up to, but not including, 201.
    const int y0 = height * kBandTop / 100, y1 = height * kBandBottom / 100;
    int ones = 0;
    // Block 0 is always white and blocks 1 to 24 carry the value, most significant bit first. The
    // last block is white when those bits hold an even count of ones, so the white blocks, the
    // start block included, always number an even count; ReadClock checks this.
    for (int b = 0; b < kBlocks; ++b) {
        bool on;
        if (b == 0)
            on = true;
        else if (b <= kBits)
            on = (value >> (kBits - b)) & 1, ones += on;
        else
            on = ones % 2 == 0;
        Fill(px, kWidth, BlockX0(b, kWidth), y0, BlockX0(b + 1, kWidth), y1, on ? 0xFFFFFFFFu : 0xFF000000u);
    }
    return px;
}

// The pictures of an MPEG-4 stream, each with the stream headers before it.
std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t> &s)
{
    // A start code 00 00 01 followed by 0xB6 opens a picture. Once a picture has been seen, the
    // next picture or header code ends the part, so headers stay with the picture that follows
    // them. A stream with no picture comes back whole as one part.
    std::vector<std::vector<uint8_t>> out;
    size_t start = 0;
    bool picture = false;
    // The bound keeps the code byte s[i + 3] inside the stream.
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        const uint8_t code = s[i + 3];
        const bool header = code == 0xB0 || code == 0xB5 || code <= 0x2F || code == 0xB3;
        if (picture && (code == 0xB6 || header)) {
            out.emplace_back(s.begin() + long(start), s.begin() + long(i));
            start = i;
            picture = false;
        }
        picture = picture || code == 0xB6;
    }
    if (start < s.size())
        out.emplace_back(s.begin() + long(start), s.end());
    return out;
}

// The encoder gets a key picture every perRecord pictures and no B-pictures, so every record can
// begin on an intra picture. dump_extra repeats the stream headers at each key picture. The file
// is read back, split and removed, and fewer pictures than asked is an error.
bool EncodeMpeg4(const Camera &cam, int ch, int height, int pictures, const std::string &path,
                 std::vector<std::vector<uint8_t>> &out, std::string &error)
{
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s %dx%d -r %d -i - -c:v mpeg4 -threads 1 "
                  "-bf 0 -g %d -keyint_min %d -sc_threshold 1000000000 -q:v 5 -flags +global_header "
                  "-bsf:v dump_extra=freq=keyframe -f m4v '%s'",
                  kWidth, height, cam.fps, cam.perRecord, cam.perRecord, path.c_str());
    FILE *pipe = ::popen(cmd, "w");
    if (!pipe) {
        error = "cannot run ffmpeg";
        return false;
    }
    for (int j = 0; j < pictures; ++j) {
        const auto px = Picture(ch, int64_t(j) * 1000 / cam.fps, height);
        // On a little-endian machine the 0xAARRGGBB words lie in memory as B, G, R, A, which is
        // the layout -pix_fmt bgra reads.
        std::fwrite(px.data(), 4, px.size(), pipe);
    }
    if (::pclose(pipe) != 0) {
        error = "ffmpeg could not encode " + path;
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), {}};
    out = SplitPictures(stream);
    ::unlink(path.c_str());
    if (int(out.size()) < pictures) {
        error = path + ": " + std::to_string(out.size()) + " pictures of " + std::to_string(pictures);
        return false;
    }
    return true;
}

} // namespace

// For example, an MPEG-4 camera with 12 pictures per record at 25/s is named "MPEG-4 12/rec 25/s".
std::string Camera::Name() const
{
    return mpeg ? "MPEG-4 " + std::to_string(perRecord) + "/rec " + std::to_string(fps) + "/s"
                : "JPEG " + std::to_string(fps) + "/s";
}

bool WriteRecording(const Plan &plan, const std::string &path, std::string &error)
{
    const int height = plan.ntsc ? 240 : 288;
    const int channels = int(plan.cameras.size());
    // Every record: when it falls, its channel and its first picture.
    struct Rec {
        int64_t ms;
        int ch;
        int first;
    };
    std::vector<Rec> recs;
    std::vector<std::vector<std::vector<uint8_t>>> mpeg(plan.cameras.size());
    for (int c = 0; c < channels; ++c) {
        const Camera &cam = plan.cameras[size_t(c)];
        const int pictures = cam.fps * plan.seconds;
        if (cam.mpeg && !EncodeMpeg4(cam, c + 1, height, pictures, path + ".m4v", mpeg[size_t(c)], error))
            return false;
        // At 25/s for 20 s with 12 per record, the 500 pictures form records at j = 0, 12, ...,
        // 492, which is 42 records.
        const int step = cam.mpeg ? cam.perRecord : 1;
        for (int j = 0; j < pictures; j += step)
            recs.push_back({int64_t(j) * 1000 / cam.fps, c + 1, j});
    }
    // Channels were appended in order, so the stable sort keeps records of equal time in channel
    // order.
    std::stable_sort(recs.begin(), recs.end(), [](const Rec &a, const Rec &b) { return a.ms < b.ms; });

    DvrStoreWriter w(16, plan.ntsc);
    if (!w.Create(path)) {
        error = "cannot create " + path;
        return false;
    }
    const int startSecond = 12 * 3600; // noon
    int64_t carry = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec &r = recs[i];
        const Camera &cam = plan.cameras[size_t(r.ch - 1)];
        FrameRecordHeader h;
        h.channel = uint8_t(r.ch);
        std::snprintf(h.text[0].data(), h.text[0].size(), "CAM %02d", r.ch);
        h.sizeCode = 2;
        h.kind = FrameKindLive;
        // Seconds of day from noon: r.ms 75,000 gives 12:01:15.
        const int s = startSecond + int(r.ms / 1000);
        h.time = {20, 26, 12, 12, uint8_t(s / 3600), uint8_t(s / 60 % 60), uint8_t(s % 60)};
        // One bit per channel: four cameras give 0xF.
        h.liveMask = h.playMask = (1u << channels) - 1;
        // The pause after a record lasts until the next record of any channel.
        const int64_t gap = (i + 1 < recs.size() ? recs[i + 1].ms : r.ms + 1000 / cam.fps) - r.ms + carry;
        // The delay is stored in tens of ms. carry moves the dropped remainder into the next gap,
        // so the delays add up to the record times: a gap of 33 stores 3 and carries 3.
        h.delay = uint32_t(gap / 10);
        carry = gap % 10;
        h.timeValue = uint32_t(r.ms);
        std::vector<uint8_t> part0;
        if (cam.mpeg) {
            // Each channel's presentation clock: from zero, or from an unrelated value.
            const uint32_t base = plan.unrelatedClocks ? uint32_t(r.ch) * 0x0A3D70A3u : 0;
            // Integer fields per picture: 60 / 25 gives 2. The max keeps it at least 1 when fps
            // exceeds the field rate.
            const int fields = (plan.ntsc ? 60 : 50) / cam.fps;
            for (int j = r.first; j < r.first + cam.perRecord && j < int(mpeg[size_t(r.ch - 1)].size()); ++j) {
                const auto &f = mpeg[size_t(r.ch - 1)][size_t(j)];
                // Timestamps run on a 90 kHz clock: at 25/s, picture j lies j * 3600 ticks past
                // base.
                sim::AppendMpegPacket(part0, f.data(), f.size(), r.ch, base + uint32_t(int64_t(j) * 90000 / cam.fps),
                                      uint16_t(std::max(1, fields)));
            }
            h.directShow = 0;
        } else {
            const auto px = Picture(r.ch, r.ms, height);
            std::vector<uint8_t> jpeg;
            if (!JpegEncode(px.data(), kWidth, height, kWidth, 80, jpeg)) {
                error = "cannot encode a JPEG picture";
                return false;
            }
            h.jpegLength = sim::AppendJpegArea(part0, jpeg.data(), jpeg.size(), r.ch);
            h.directShow = 1;
        }
        h.partSize = {uint32_t(part0.size()), 0, 0};
        if (!w.Append(h, part0.data(), part0.size())) {
            error = "cannot write a record of channel " + std::to_string(r.ch);
            return false;
        }
    }
    w.Close();
    return true;
}

bool ReadClock(const uint32_t *px, int width, int height, int stride, int64_t &ms)
{
    // 26 blocks at 4 pixels each need a width of at least 104.
    if (!px || width < kBlocks * 4 || height < 20)
        return false;
    // The band's middle row: 77% of the height, row 184 of 240.
    const int y = height * (kBandTop + kBandBottom) / 200;
    uint32_t value = 0;
    int ones = 0;
    for (int b = 0; b < kBlocks; ++b) {
        // Reads each block at its centre column, which still works on a scaled picture: at width
        // 477, block 0 spans 0 to 18 and is read at x 9.
        const int x = (BlockX0(b, width) + BlockX0(b + 1, width)) / 2;
        const uint32_t c = px[size_t(y) * size_t(stride) + size_t(x)];
        // The weights 77, 150 and 29 sum to 256, so white reads 255 and black 0, and 128 splits
        // them.
        const int luma = int(((c >> 16 & 0xFF) * 77 + (c >> 8 & 0xFF) * 150 + (c & 0xFF) * 29) >> 8);
        const bool on = luma >= 128;
        // A dark start block means the band cannot be read here.
        if (b == 0 && !on)
            return false;
        if (b >= 1 && b <= kBits)
            value = value << 1 | uint32_t(on);
        ones += on;
    }
    if (ones % 2 != 0) // the start block and the parity make every reading even
        return false;
    // A value of 123 gives 1230 ms.
    ms = int64_t(value) * kClockStepMs;
    return true;
}

} // namespace strandel::bench
