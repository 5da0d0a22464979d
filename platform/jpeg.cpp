/*
 * Reads JPEG headers, decodes JPEG data to 32-bit BGRA pixels and encodes 32-bit BGRX pixels to
 * JPEG with libjpeg. Each entry point installs an ErrorManager whose error_exit jumps back to a
 * setjmp in a guarded helper; the helper copies the library's message into the caller's error
 * string, and the caller destroys the library object whether or not the helper succeeded. Every
 * decode goes through JpegDecodeIntoArea, and JpegDecode and JpegDecodeInto adapt simpler targets
 * to it. The target callback is asked for memory only once the output size, which may be scaled in
 * eighths, is known.
 */
#include "jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace strandel {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back out.
struct ErrorManager {
    // pub must stay the first member: libjpeg sees only &pub, and OnError casts that pointer back
    // to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Filled by OnError before the jump, so the guarded helper can copy it into the caller's error
    // string.
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings and trace messages are dropped rather than printed.
void OnMessage(j_common_ptr, int) {}

// That is 268,435,456 output pixels, checked before the target is asked for any memory.
constexpr long kMaxPixels = 16384L * 16384L;

} // namespace

// Reads only the header; width and height are written only when it parses, so on failure they are
// left as they were.
bool JpegReadSize(const uint8_t *data, size_t size, int *width, int *height)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    *width = int(cinfo.image_width);
    *height = int(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

namespace {

// The setjmp frames below hold no locals that change after them, so nothing is clobbered by the jump.
bool DecodeIntoGuarded(jpeg_decompress_struct *cinfo, ErrorManager *err, const uint8_t *data, size_t size,
                       const JpegAreaTarget *target, std::string *error, int eighths)
{
    if (setjmp(err->jump)) {
        if (error)
            *error = err->message;
        return false;
    }
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_EXT_BGRA;
    // Eighths from 1 to 7 scale the output to eighths/8 of the picture, so 2 turns a picture 4000
    // pixels wide into one 1000 wide; any other value keeps full size.
    if (eighths >= 1 && eighths < 8) {
        cinfo->scale_num = unsigned(eighths);
        cinfo->scale_denom = 8;
    }
    jpeg_start_decompress(cinfo);
    // The output size is known only after jpeg_start_decompress, so the size check and the target
    // call come after it.
    if (long(cinfo->output_width) * long(cinfo->output_height) > kMaxPixels) {
        if (error)
            *error = "JPEG picture too large";
        return false;
    }
    const JpegArea area = (*target)(int(cinfo->output_width), int(cinfo->output_height), int(cinfo->image_width),
                                    int(cinfo->image_height));
    const size_t w = cinfo->output_width;
    const size_t areaW = size_t(std::max(area.width, 0)), areaH = size_t(std::max(area.height, 0));
    // A single row needs no stride check; a negative width or height counts as 0.
    if (!area.first || (areaH > 1 && area.stride < areaW)) {
        if (error)
            *error = "no room for the picture";
        return false;
    }
    // Rows the area cannot take whole go through one spare row (freed with the decoder).
    JSAMPROW spare = nullptr;
    if (areaW < w || areaH < cinfo->output_height)
        spare = static_cast<JSAMPROW>((*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                                 w * sizeof(uint32_t)));
    while (cinfo->output_scanline < cinfo->output_height) {
        const size_t y = cinfo->output_scanline;
        // Rows below the area are still read into the spare row and dropped, because libjpeg gives
        // out scanlines in order and jpeg_finish_decompress expects all of them read.
        uint32_t *to = y < areaH ? area.first + y * area.stride : nullptr;
        JSAMPROW row = to && areaW >= w ? reinterpret_cast<JSAMPROW>(to) : spare;
        // Only areaW pixels are copied, so the area's left part is kept: with an output 1000 wide
        // and an area 800 wide, each row's first 800 pixels.
        if (jpeg_read_scanlines(cinfo, &row, 1) == 1 && to && row == spare)
            std::memcpy(to, spare, areaW * sizeof(uint32_t));
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool EncodeGuarded(jpeg_compress_struct *cinfo, ErrorManager *err, const uint32_t *pixels, int width, int height,
                   int stride, int quality, unsigned char **buffer, unsigned long *bufferSize, std::string *error)
{
    if (setjmp(err->jump)) {
        if (error)
            *error = err->message;
        return false;
    }
    // jpeg_mem_dest allocates and grows *buffer itself; JpegEncode frees it after copying.
    jpeg_mem_dest(cinfo, buffer, bufferSize);
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = 4;
    // Four bytes per input pixel in B, G, R order, with the fourth byte ignored.
    cinfo->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // stride counts pixels, not bytes; libjpeg only reads the row, though its type is not
        // const.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t *>(pixels + size_t(cinfo->next_scanline) * size_t(stride)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

bool JpegDecode(const uint8_t *data, size_t size, JpegImage &out, std::string *error)
{
    JpegImage image;
    // Sizes the image to the output picture with no padding between rows.
    const JpegTarget target = [&image](int width, int height, size_t *stride) {
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * size_t(height));
        *stride = size_t(width);
        return image.pixels.data();
    };
    if (!JpegDecodeInto(data, size, target, error))
        return false;
    // out is replaced only on success; on failure it keeps what it held.
    out = std::move(image);
    return true;
}

bool JpegDecodeInto(const uint8_t *data, size_t size, const JpegTarget &target, std::string *error, int reduction)
{
    // A reduction of 2, 4 or 8 becomes 4, 2 or 1 eighths; any other value decodes at full size.
    const int eighths = reduction == 2 ? 4 : reduction == 4 ? 2 : reduction == 8 ? 1 : 8;
    return JpegDecodeIntoScaled(data, size, target, eighths, error);
}

bool JpegDecodeIntoScaled(const uint8_t *data, size_t size, const JpegTarget &target, int eighths, std::string *error)
{
    if (!target) {
        if (error)
            *error = "no JPEG data";
        return false;
    }
    return JpegDecodeIntoArea(
        data, size,
        [&target](int width, int height, int, int) {
            JpegArea area;
            area.first = target(width, height, &area.stride);
            // A stride shorter than the width makes first null, which the guarded decode reports
            // as "no room for the picture".
            if (area.stride < size_t(width))
                area.first = nullptr;
            area.width = width;
            area.height = height;
            return area;
        },
        eighths, error);
}

bool JpegDecodeIntoArea(const uint8_t *data, size_t size, const JpegAreaTarget &target, int eighths, std::string *error)
{
    // Fewer than 4 bytes are rejected before libjpeg sees them.
    if (!data || size < 4 || !target) {
        if (error)
            *error = "no JPEG data";
        return false;
    }
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    // Created here so it is destroyed after the guarded helper returns, whichever way it returns.
    jpeg_create_decompress(&cinfo);
    const bool ok = DecodeIntoGuarded(&cinfo, &err, data, size, &target, error, eighths);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

bool JpegEncode(const uint32_t *pixels, int width, int height, int stride, int quality,
                std::vector<uint8_t> &out, std::string *error)
{
    // The stride must cover at least one whole row.
    if (!pixels || width <= 0 || height <= 0 || stride < width) {
        if (error)
            *error = "no picture";
        return false;
    }
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long bufferSize = 0;
    const bool ok = EncodeGuarded(&cinfo, &err, pixels, width, height, stride, quality, &buffer, &bufferSize, error);
    jpeg_destroy_compress(&cinfo);
    // buffer is freed whether or not encoding succeeded; it is still null when nothing was
    // allocated.
    if (ok)
        out.assign(buffer, buffer + bufferSize);
    std::free(buffer);
    return ok;
}

} // namespace strandel
