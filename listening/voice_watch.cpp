#include "listening/voice_watch.h"

#include "listening/recording_watch.h"
#include "listening/silence_watch.h"
#include "listening/voice_survey.h"
#include "listening/watch_scale.h"

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Bytes read before the window, for the frames the decoder leaves out.
constexpr qint64 kSettleBytes = 2048;

int openForReading(const char *path, int flags)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool sameFile(int a, int b)
{
    struct stat sa {
    };
    struct stat sb {
    };
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

// One thread that judges the windows handed to it, one at a time, with one
// detector kept for all of them; it sleeps while there is nothing to judge.
class VoiceWatch::Worker
{
public:
    Worker() : m_thread([this] { run(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // False while the last window is still being judged.
    bool give(const QByteArray &window, qint64 lookedAtMs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_busy)
            return false;
        m_window = window;
        m_lookedAtMs = lookedAtMs;
        m_busy = true;
        m_done = false;
        m_wake.notify_one();
        return true;
    }
    // The verdict on the last window, once; false when there is none new.
    bool take(VoiceFigures *figures, qint64 *lookedAtMs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_done)
            return false;
        m_done = false;
        *figures = m_figures;
        *lookedAtMs = m_lookedAtMs;
        return true;
    }
    // Forgets a verdict not taken yet: it belongs to an earlier recording.
    void drop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = false;
        m_lookedAtMs = -1;
    }

private:
    void run()
    {
        VoiceListener listener; // made on this thread, kept for every window
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || (m_busy && !m_done); });
            if (m_quit)
                return;
            const QByteArray window = m_window;
            lock.unlock();
            const VoiceFigures figures = listener.ofMp3Data(window);
            lock.lock();
            m_figures = figures;
            m_busy = false;
            m_done = m_lookedAtMs >= 0;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_window;
    qint64 m_lookedAtMs = -1;
    VoiceFigures m_figures;
    bool m_busy = false;
    bool m_done = false;
    bool m_quit = false;
    std::thread m_thread; // last: started once the rest is there
};

VoiceWatch::VoiceWatch(double alarmSeconds) : m_alarmSeconds(alarmSeconds) {}

VoiceWatch::~VoiceWatch()
{
    stop();
}

void VoiceWatch::start(const QString &path, int writtenFd)
{
    stop();
    if (!m_worker)
        m_worker.reset(new Worker);
    m_worker->drop();
    m_path = path;
    m_active = true;
    m_warned = false;
    m_soundNow = false;
    forgetHeard();
    if (writtenFd < 0)
        return;
    // A descriptor of its own for reading the file the capture writes
    // (which it was given write-only): through /proc, which names the open
    // file itself; else by name, if the name still leads to that file.
    m_fd = openForReading(QByteArray("/proc/self/fd/" + QByteArray::number(writtenFd)).constData(),
                          0);
    if (m_fd < 0 || !sameFile(m_fd, writtenFd)) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = openForReading(QFile::encodeName(path).constData(), O_NOFOLLOW);
        if (m_fd >= 0 && !sameFile(m_fd, writtenFd)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
}

void VoiceWatch::forgetHeard()
{
    if (m_worker)
        m_worker->drop();
    m_warned = false;
    m_soundNow = false;
    m_stretches.clear();
    m_clock.start();
    m_lastVoiceMs = 0;
    m_judgedAtMs = -1;
    m_voicedSinceMs = -1;
    m_nextLookMs = lookEverySeconds * 1000;
}

void VoiceWatch::stop()
{
    m_active = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QByteArray VoiceWatch::newestWindow()
{
    if (m_fd < 0)
        m_fd = openForReading(QFile::encodeName(m_path).constData(), O_NOFOLLOW);
    struct stat info {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const qint64 wanted = recordingBytes(1) * qint64(windowSeconds * 10) / 10 + kSettleBytes;
    const qint64 from = qMax<qint64>(0, info.st_size - wanted);
    QByteArray window(int(info.st_size - from), Qt::Uninitialized);
    qint64 got = 0;
    while (got < window.size()) {
        const ssize_t n = ::pread(m_fd, window.data() + got, size_t(window.size() - got), from + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    window.resize(int(got));
    return window;
}

void VoiceWatch::heard(const VoiceFigures &figures, qint64 lookedAtMs)
{
    // A window that could not be judged (not yet an MP3, or no detector)
    // proves nothing either way: it counts as a voice, so that nothing but
    // a recording that really holds none raises the alarm.
    const bool voice = !figures.known || figures.voiceSeconds >= fewestVoiceSeconds;
    m_soundNow = !figures.known || figures.loudestDb >= silenceBelowDb;
    m_judgedAtMs = lookedAtMs;
    // For the voice going on only a voice heard counts, never a window
    // that could not be judged.
    if (figures.known && figures.voiceSeconds >= fewestVoiceSeconds) {
        if (m_voicedSinceMs < 0 || lookedAtMs - m_lastVoiceMs > longestPauseSeconds * 1000)
            m_voicedSinceMs = lookedAtMs;
    }
    if (voice)
        m_lastVoiceMs = lookedAtMs;
}

double VoiceWatch::voicedSeconds() const
{
    if (m_voicedSinceMs < 0 || m_judgedAtMs - m_lastVoiceMs > longestPauseSeconds * 1000)
        return 0;
    return (m_lastVoiceMs - m_voicedSinceMs) / 1000.0;
}

double defaultVoicelessAlarmSeconds()
{
    return voicelessAlarmSeconds * watchScale();
}

double unrecordedAnswerSeconds()
{
    return 120.0 * watchScale();
}

double VoiceWatch::voicelessSeconds() const
{
    if (m_judgedAtMs < 0 || !m_soundNow)
        return 0;
    return (m_judgedAtMs - m_lastVoiceMs) / 1000.0;
}

bool VoiceWatch::tick()
{
    if (!m_active || !m_worker)
        return false;
    VoiceFigures figures;
    qint64 lookedAtMs = -1;
    if (m_worker->take(&figures, &lookedAtMs))
        heard(figures, lookedAtMs);
    const qint64 now = m_clock.elapsed();
    if (now >= m_nextLookMs) {
        const QByteArray window = newestWindow();
        if (!window.isEmpty() && m_worker->give(window, now))
            m_nextLookMs = now + lookEverySeconds * 1000;
    }

    const double voiceless = voicelessSeconds();
    if (voiceless < m_alarmSeconds) {
        m_warned = false;
        return false;
    }
    if (m_warned) {
        m_stretches.last().seconds = voiceless;
        return false;
    }
    m_warned = true;
    m_stretches.append(
        {QDateTime::currentDateTime().addMSecs(-qint64(voiceless * 1000) - (now - m_judgedAtMs)),
         voiceless});
    return true;
}

} // namespace recording
