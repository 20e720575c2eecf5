/*
 * Builds the application icon as a PNG in memory and writes it to a file. InstallIconPng puts a
 * filter byte before each pixel row, Stored wraps the rows as a zlib stream, and Chunk frames each
 * part with its length and checksum. InstallWriteIconFile saves the bytes and leaves no partial
 * file after a failed write.
 */
#include "base/os/install/inicon.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os/osicon.h"
#include "base/os/ospath.h"
#include "base/os/ostime.h"
#include "base/rtl/crc.h"

namespace {

constexpr unsigned NATIVE_BYTES = MAX_PATH * 4;
// The length field of a stored block has 16 bits.
constexpr size_t STORED_BLOCK_MAX = 65535;

void PutU32BigEndian(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back((uint8_t)(value >> shift));
}

void Chunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
    PutU32BigEndian(out, (uint32_t)data.size());
    // The checksum starts here, so it covers the type and the data but not the length before them.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    PutU32BigEndian(out, Crc32(0, out->data() + start, out->size() - start));
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored blocks: the icon is small, and nothing needs to
// be smaller.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t done = 0;
    // Runs at least once, so even empty input gets the final block a stream must have.
    do {
        const size_t n = raw.size() - done < STORED_BLOCK_MAX ? raw.size() - done : STORED_BLOCK_MAX;
        // 1 marks the last block. The length and its complement follow low byte first, unlike the
        // big-endian checksum at the end.
        out.push_back(done + n == raw.size() ? 1 : 0);
        out.push_back((uint8_t)n);
        out.push_back((uint8_t)(n >> 8));
        out.push_back((uint8_t)~n);
        out.push_back((uint8_t)(~n >> 8));
        out.insert(out.end(), raw.begin() + (std::ptrdiff_t)done, raw.begin() + (std::ptrdiff_t)(done + n));
        done += n;
    } while (done < raw.size());
    PutU32BigEndian(&out, Adler32(raw));
    return out;
}

}  // namespace

std::vector<uint8_t> InstallIconPng() {
    uint8_t pixels[OS_ICON_BYTES];
    OsGetAppIcon(pixels);
    std::vector<uint8_t> rows;
    for (unsigned row = 0; row < OS_ICON_SIZE; ++row) {
        rows.push_back(0);  // no filter
        const uint8_t* line = pixels + row * OS_ICON_SIZE * 4;
        rows.insert(rows.end(), line, line + OS_ICON_SIZE * 4);
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32BigEndian(&header, OS_ICON_SIZE);
    PutU32BigEndian(&header, OS_ICON_SIZE);
    // 8 bits per sample, red, green, blue and alpha; deflate; no filter
    // choice; no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(&png, "IHDR", header);
    Chunk(&png, "IDAT", Stored(rows));
    Chunk(&png, "IEND", {});
    return png;
}

bool InstallWriteIconFile(const char16_t* path) {
    char native[NATIVE_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return false;
    const std::vector<uint8_t> png = InstallIconPng();
    int fd = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < png.size()) {
        // A write may take only part of the data, so the loop goes on from done.
        ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    // Set explicitly because the umask may have narrowed the mode given to open.
    bool ok = done == png.size() && fchmod(fd, OsFileModeFor(false)) == 0;
    // close comes first in the expression so that it runs even after an earlier failure; its own
    // error also counts.
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlink(native);
    return ok;
}
