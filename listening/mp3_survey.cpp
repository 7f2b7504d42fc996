#include "listening/mp3_survey.h"

#include "listening/silence_watch.h"

#include <QFile>

#include <mpg123.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace recording {

namespace {

// Frames in a row that fail to decode after which the rest is taken as not
// an MP3: the decoder resyncs by itself over a damaged frame or two.
constexpr int kMostErrors = 8;

class FileDecoder
{
public:
    explicit FileDecoder(int fd)
    {
        // Needed (and thread-safe) only before libmpg123 1.27.
        mpg123_init();
        m_handle = mpg123_new(nullptr, nullptr);
        if (!m_handle)
            return;
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
        mpg123_format_none(m_handle);
        const long *rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_fd(m_handle, fd) != MPG123_OK) {
            mpg123_delete(m_handle);
            m_handle = nullptr;
        }
    }
    ~FileDecoder()
    {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }
    FileDecoder(const FileDecoder &) = delete;
    FileDecoder &operator=(const FileDecoder &) = delete;
    mpg123_handle *handle() const { return m_handle; }

private:
    mpg123_handle *m_handle = nullptr;
};

} // namespace

Mp3Survey surveyMp3(const QString &path)
{
    Mp3Survey survey;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return survey;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return survey;
    }
    survey.readable = true;
    survey.size = st.st_size;
    {
        FileDecoder decoder(fd);
        mpg123_handle *mh = decoder.handle();
        long rate = 0;
        int channels = 0;
        qint64 samples = 0; // per channel
        int errors = 0;
        double silentSince = -1;
        // The frame's mean square below this is silence.
        const double floorSquare = std::pow(32768.0 * std::pow(10.0, silenceBelowDb / 20.0), 2);
        auto closeStretch = [&](double at) {
            if (silentSince >= 0 && at - silentSince >= silenceAlarmSeconds)
                survey.silences.push_back({silentSince, at});
            silentSince = -1;
        };
        while (mh) {
            off_t frameNumber = 0;
            unsigned char *audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(mh, &frameNumber, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) {
                int encoding = 0;
                mpg123_getformat(mh, &rate, &channels, &encoding);
                continue;
            }
            if (result == MPG123_DONE || result == MPG123_NEED_MORE)
                break;
            if (result != MPG123_OK) {
                if (++errors >= kMostErrors)
                    break;
                continue;
            }
            errors = 0;
            if (!audio || bytes == 0 || rate <= 0 || channels <= 0)
                continue;
            const auto *pcm = reinterpret_cast<const qint16 *>(audio);
            const size_t count = bytes / sizeof(qint16);
            double sum = 0;
            for (size_t i = 0; i < count; ++i)
                sum += double(pcm[i]) * pcm[i];
            const double at = double(samples) / double(rate);
            if (sum / double(count) < floorSquare) {
                if (silentSince < 0)
                    silentSince = at;
            } else {
                closeStretch(at);
            }
            samples += qint64(count) / channels;
        }
        if (rate > 0 && samples > 0) {
            survey.decodable = true;
            survey.seconds = double(samples) / double(rate);
            closeStretch(survey.seconds);
        }
    }
    ::close(fd);
    return survey;
}

QString clockSpan(double seconds)
{
    const qint64 whole = qint64(std::llround(std::max(0.0, seconds)));
    const auto two = [](qint64 n) {
        return QString::number(n).rightJustified(2, QLatin1Char('0'));
    };
    if (whole >= 3600)
        return QString::number(whole / 3600) + QLatin1Char(':') + two(whole / 60 % 60) +
               QLatin1Char(':') + two(whole % 60);
    return two(whole / 60) + QLatin1Char(':') + two(whole % 60);
}

} // namespace recording
