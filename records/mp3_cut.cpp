#include "records/mp3_cut.h"

#include "records/saved_recording.h"
#include "records/sha256.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

constexpr qint64 kCopyChunk = 1 << 20;
// The summary frame's body: "Info"/"Xing", its flags, the frame and byte
// counts and the 100-entry seek table.
constexpr int kSummaryBytes = 4 + 4 + 4 + 4 + 100;
constexpr quint32 kHasFrames = 0x1, kHasBytes = 0x2, kHasToc = 0x4;

// Layer III bit rates in kbit/s by index, for MPEG-1 and for MPEG-2 and 2.5.
constexpr int kRatesMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kRatesMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int kSampleRates[3] = {44100, 48000, 32000}; // MPEG-1; halved for 2, quartered for 2.5

// A Layer III frame header, as its 32 bits give it.
struct Header {
    quint32 bits = 0;
    int version() const { return int(bits >> 19) & 3; } // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer() const { return int(bits >> 17) & 3; }   // 1: Layer III
    bool crc() const { return ((bits >> 16) & 1) == 0; }
    int bitrateIndex() const { return int(bits >> 12) & 15; }
    int rateIndex() const { return int(bits >> 10) & 3; }
    bool mono() const { return ((bits >> 6) & 3) == 3; }
    bool valid() const
    {
        return (bits >> 21) == 0x7ff && version() != 1 && layer() == 1 && bitrateIndex() != 15 &&
               rateIndex() != 3;
    }
    bool mpeg1() const { return version() == 3; }
    int sampleRate() const
    {
        return kSampleRates[rateIndex()] >> (mpeg1() ? 0 : version() == 2 ? 1 : 2);
    }
    int sideInfoBytes() const { return mpeg1() ? (mono() ? 17 : 32) : (mono() ? 9 : 17); }
    // Bytes of a frame at bit rate index `index`, without padding.
    int frameBytes(int index) const
    {
        const int kbps = (mpeg1() ? kRatesMpeg1 : kRatesMpeg2)[index];
        return (mpeg1() ? 144000 : 72000) * kbps / sampleRate();
    }
};

Header headerAt(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return Header{quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3]};
}

void putBigEndian(char *p, quint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

bool readAt(int fd, char *buffer, qint64 size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the file shrank under the cut
            return false;
        }
        buffer += n;
        size -= n;
        at += n;
    }
    return true;
}

bool writeAt(int fd, const char *data, qint64 size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

// True when the frame at `frame` is a summary frame: "Xing" or "Info" where
// the sound's side information would begin.
bool isSummaryFrame(int fd, const Mp3Frame &frame)
{
    QByteArray bytes(int(std::min<qint64>(frame.end - frame.begin, 4096)), '\0');
    if (bytes.size() < 4 + 2 + 32 + 4 || !readAt(fd, bytes.data(), bytes.size(), frame.begin))
        return false;
    const Header h = headerAt(bytes.constData());
    if (!h.valid())
        return false;
    const QByteArray tag = bytes.mid(4 + (h.crc() ? 2 : 0) + h.sideInfoBytes(), 4);
    return tag == "Xing" || tag == "Info";
}

// The summary frame for `frames` frames of sound behind it, in a file of
// `fileBytes` bytes; `offsets` gives each frame's place in the new file.
QByteArray summaryFrame(Header first, int bytes, bool constantRate, const std::vector<qint64> &toc,
                        qint64 frames, qint64 fileBytes)
{
    QByteArray frame(bytes, '\0');
    putBigEndian(frame.data(), first.bits);
    char *body = frame.data() + 4 + first.sideInfoBytes();
    std::copy_n(constantRate ? "Info" : "Xing", 4, body);
    putBigEndian(body + 4, kHasFrames | kHasBytes | kHasToc);
    putBigEndian(body + 8, quint32(frames));
    putBigEndian(body + 12, quint32(fileBytes));
    for (int i = 0; i < 100; ++i)
        body[16 + i] = char(std::min<qint64>(255, toc[size_t(i)] * 256 / fileBytes));
    return frame;
}

// The summary frame's header: the first frame's, without a checksum and
// padding, at the lowest bit rate from the first frame's on that gives
// room for the summary.
bool summaryHeader(Header first, Header *header, int *bytes)
{
    first.bits |= 1u << 16;     // no checksum
    first.bits &= ~(1u << 9);   // no padding
    int index = std::max(1, first.bitrateIndex());
    const int needed = 4 + first.sideInfoBytes() + kSummaryBytes;
    while (index < 14 && first.frameBytes(index) < needed)
        ++index;
    if (first.frameBytes(index) < needed)
        return false;
    first.bits = (first.bits & ~(15u << 12)) | quint32(index) << 12;
    *header = first;
    *bytes = first.frameBytes(index);
    return true;
}

// Copies the bytes of `range` from `in` to `out` from offset `at` on, and
// tells whether every frame in it has the first frame's bit rate.
bool copyFrames(int in, int out, const Mp3Index &index, FrameRange range, qint64 at,
                bool *constantRate)
{
    const qint64 from = index.frames[range.first].begin;
    const qint64 to = index.frames[range.last - 1].end;
    QByteArray buffer(int(kCopyChunk), '\0');
    size_t next = range.first; // the next frame whose header is looked at
    int rate = -1;
    *constantRate = true;
    for (qint64 pos = from; pos < to; pos += kCopyChunk) {
        const qint64 n = std::min(kCopyChunk, to - pos);
        if (!readAt(in, buffer.data(), n, pos) || !writeAt(out, buffer.constData(), n, at))
            return false;
        at += n;
        for (; next < range.last && index.frames[next].begin + 4 <= pos + n; ++next) {
            if (index.frames[next].begin < pos) // across two chunks: not looked at
                continue;
            const Header h = headerAt(buffer.constData() + (index.frames[next].begin - pos));
            if (rate >= 0 && h.bitrateIndex() != rate)
                *constantRate = false;
            rate = h.bitrateIndex();
        }
    }
    return true;
}

} // namespace

Mp3Index indexMp3File(const QString &path)
{
    Mp3Index index;
    const int fd = openRecordingForReading(path);
    if (fd < 0)
        return index;
    Mp3FrameFeed feed;
    const HashedRead read = hashDescriptor(fd, [&](const char *data, qint64 size) {
        feed.feed(data, size, &index.frames);
        return true;
    });
    if (read.complete && feed.ok()) {
        index.readable = true;
        index.size = read.size;
        index.sha256 = read.sha256;
        if (!index.frames.empty() && isSummaryFrame(fd, index.frames.front())) {
            const double summarySeconds = index.frames.front().endSeconds;
            index.frames.erase(index.frames.begin());
            for (Mp3Frame &f : index.frames)
                f.endSeconds -= summarySeconds;
        }
        index.seconds = index.frames.empty() ? 0.0 : index.frames.back().endSeconds;
    }
    ::close(fd);
    return index;
}

FrameRange framesOver(const Mp3Index &index, double from, double to)
{
    // The frames are in time order: the first that ends after `from`, and
    // the first that starts at or after `to`.
    const auto endsBy = [](const Mp3Frame &f, double t) { return f.endSeconds <= t; };
    FrameRange range;
    range.first = size_t(
        std::lower_bound(index.frames.begin(), index.frames.end(), from, endsBy) -
        index.frames.begin());
    range.last = size_t(
        std::lower_bound(index.frames.begin(), index.frames.end(), to, endsBy) -
        index.frames.begin());
    // The frame in which `to` falls is part of the stretch too.
    if (range.last < index.frames.size() && index.startOf(range.last) < to)
        ++range.last;
    return range;
}

Mp3Cut writeMp3Cut(const QString &sourcePath, const Mp3Index &index, FrameRange range,
                   int folderFd, const QString &folderPath, const QString &name)
{
    Mp3Cut cut;
    if (range.empty() || range.last > index.frames.size()) {
        cut.error = EINVAL;
        return cut;
    }
    const int in = openRecordingForReading(sourcePath);
    if (in < 0) {
        cut.error = errno ? errno : EINVAL;
        return cut;
    }
    char first[4];
    Header header;
    int summaryBytes = 0;
    if (!readAt(in, first, 4, index.frames[range.first].begin) || !headerAt(first).valid() ||
        !summaryHeader(headerAt(first), &header, &summaryBytes)) {
        ::close(in);
        cut.error = EINVAL;
        return cut;
    }
    CreatedFile out = createNewIn(folderFd, folderPath, name);
    if (!out.ok()) {
        ::close(in);
        cut.error = out.error();
        return cut;
    }
    const qint64 base = index.frames[range.first].begin;
    const qint64 fileBytes = summaryBytes + index.frames[range.last - 1].end - base;
    cut.frames = qint64(range.last - range.first);
    std::vector<qint64> toc(100);
    for (size_t i = 0; i < toc.size(); ++i)
        toc[i] = summaryBytes +
                 index.frames[range.first + size_t(cut.frames * qint64(i) / 100)].begin - base;
    bool constantRate = true;
    // The summary frame goes in last, at the front: whether the rate was
    // constant is known once every frame has been copied.
    bool ok = copyFrames(in, out.fd(), index, range, summaryBytes, &constantRate);
    const QByteArray summary =
        summaryFrame(header, summaryBytes, constantRate, toc, cut.frames, fileBytes);
    ok = ok && writeAt(out.fd(), summary.constData(), summary.size(), 0) &&
         ::fsync(out.fd()) == 0 && ::fsync(folderFd) == 0;
    cut.error = ok ? 0 : errno;
    ::close(in);
    if (!ok) {
        out.discard();
        return cut;
    }
    cut.ok = true;
    cut.path = out.path();
    cut.size = fileBytes;
    out.close();
    return cut;
}

} // namespace recording
