/*
 * Checks a copy against its own manifests and gathers the findings as text in one VerifyResult.
 * verifyBag() opens the folder once and hands that descriptor to each step: the declaration, the
 * payload listing, the manifests, the match of names, then the hashing and the totals. An
 * unfinished copy or an unread bagit.txt ends the check early; later faults are added to the
 * problems and the check goes on, so one run can report many. The marker names of an unfinished
 * copy are defined here too, for the folder claim and the export to share.
 */
#include "handover/bag_verify.h"

#include "handover/beneath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace recording {

namespace {

// What one manifest says: path -> checksum, for one algorithm.
struct Manifest {
    QString name; // "manifest-sha256.txt"
    QString algorithm;
    // False for a tag manifest, whose paths may lie outside data/.
    bool payload = true;
    QMap<QString, QString> sums;
};

QString errorText(int error)
{
    if (error == ELOOP)
        return QStringLiteral("на пути к файлу ссылка, по ссылкам проверка не ходит");
    if (error == ENOENT)
        return QStringLiteral("файла нет");
    // In words of our own: the system's error text would come in English.
    switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
        return QStringLiteral("не читается: носитель отключился, не отвечает или повреждён");
    case EACCES:
    case EPERM:
        return QStringLiteral("не читается: нет права читать этот файл");
    case EISDIR:
        return QStringLiteral("на месте файла папка");
    default:
        return QStringLiteral("не читается (ошибка %1)").arg(error);
    }
}

// A small tag file, read below the bag without following a link.
bool readTagFile(int bagFd, const QString &name, QByteArray *content, int *error)
{
    const int fd = openBeneath(bagFd, name, O_RDONLY);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    QFile f;
    // Once open() succeeds the QFile owns the descriptor and closes it; after a failed open it has
    // to be closed by hand.
    const bool ok = f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (ok)
        *content = f.read(1 << 24);
    else
        ::close(fd);
    *error = ok ? 0 : EIO;
    return ok;
}

// BagIt's own decoding of a manifest path: only these three are escaped.
QString decodedPath(QString p)
{
    // "%25" must be decoded last. The escaped name "%250A" then becomes the literal text "%0A";
    // decoding "%25" first would produce a new "%0A" and turn it into a line break.
    p.replace(QStringLiteral("%0D"), QStringLiteral("\r"), Qt::CaseInsensitive);
    p.replace(QStringLiteral("%0A"), QStringLiteral("\n"), Qt::CaseInsensitive);
    p.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return p;
}

void checkBagitTxt(const QByteArray &text, QStringList *problems)
{
    static const QRegularExpression version(QStringLiteral("^BagIt-Version: ([01])\\.\\d+$"));
    static const QRegularExpression encoding(
        QStringLiteral("^Tag-File-Character-Encoding: (\\S+)$"));
    // Text ending in a line break splits into one empty string more, so the usual two-line file
    // gives three entries. The loops below drop that last one and strip the carriage returns of
    // CRLF files.
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The size test comes first because it guards the access to lines[0] and lines[1], here and in
    // the encoding check below.
    const bool shaped = lines.size() == 2 && version.match(lines[0]).hasMatch() &&
                        encoding.match(lines[1]).hasMatch();
    if (!shaped) {
        *problems << QStringLiteral("bagit.txt: испорчен, в нём должны быть ровно строки "
                                    "BagIt-Version и Tag-File-Character-Encoding");
        return;
    }
    if (encoding.match(lines[1]).captured(1).compare(QStringLiteral("UTF-8"),
                                                     Qt::CaseInsensitive) != 0)
        *problems << QStringLiteral("bagit.txt: описи не в кодировке UTF-8, эта программа их "
                                    "не читает");
}

void parseManifest(const QByteArray &text, Manifest *m, QStringList *problems)
{
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]+)[ \\t]+(.+)$"));
    // Hex digits per algorithm: a checksum of any other length marks its line as broken. An
    // algorithm absent from this table would get length 0, which no line can match, so a new known
    // algorithm needs an entry here.
    static const QMap<QString, int> lengths = {{QStringLiteral("sha256"), 64},
                                               {QStringLiteral("sha512"), 128},
                                               {QStringLiteral("sha1"), 40},
                                               {QStringLiteral("md5"), 32}};
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.trimmed().isEmpty())
            continue;
        const auto match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch() || match.captured(1).size() != lengths.value(m->algorithm)) {
            *problems << m->name + QStringLiteral(": испорченная строка");
            continue;
        }
        const QString path = decodedPath(match.captured(2));
        // Judged after decoding, because the decoded path is the one opened later.
        if (!staysInside(path)) {
            *problems << m->name + QStringLiteral(": путь за пределами копии: ") + path;
            continue;
        }
        if (m->payload && !path.startsWith(QStringLiteral("data/"))) {
            *problems << m->name + QStringLiteral(": путь вне папки data: ") + path;
            continue;
        }
        // The first checksum for a path stays; the repeated line is reported and dropped.
        if (m->sums.contains(path)) {
            *problems << m->name + QStringLiteral(": файл назван дважды: ") + path;
            continue;
        }
        // Lower case, since hashListedFiles() compares checksums as plain text.
        m->sums.insert(path, match.captured(1).toLower());
    }
}

// Every manifest and tag manifest at the top of the bag. One of an
// algorithm not computed here is noted and left unchecked, as other BagIt
// tools do.
QVector<Manifest> readManifests(int bagFd, VerifyResult *v)
{
    static const QRegularExpression name(QStringLiteral("^(tag)?manifest-(\\w+)\\.txt$"));
    QVector<Manifest> manifests;
    QStringList names = namesIn(bagFd);
    names.sort();
    for (const QString &file : names) {
        const auto match = name.match(file);
        if (!match.hasMatch())
            continue;
        Manifest m;
        m.name = file;
        // "manifest-sha256.txt" leaves the first group empty and is a payload manifest;
        // "tagmanifest-sha256.txt" captures "tag" there and is not.
        m.payload = match.captured(1).isEmpty();
        m.algorithm = match.captured(2).toLower();
        // This goes to the notes, not the problems, so it does not by itself fail the copy. If no
        // other payload manifest remains, checkPayloadListed() reports that.
        if (!knownAlgorithms().contains(m.algorithm)) {
            v->notes << file + QStringLiteral(": алгоритм ") + m.algorithm +
                            QStringLiteral(" этой программе неизвестен, опись не сверялась");
            continue;
        }
        QByteArray text;
        int error = 0;
        if (!readTagFile(bagFd, file, &text, &error)) {
            v->problems << file + QStringLiteral(": ") + errorText(error);
            continue;
        }
        parseManifest(text, &m, &v->problems);
        manifests << m;
    }
    return manifests;
}

// Payload-Oxum from bag-info.txt, compared with the payload as read now.
void checkOxum(int bagFd, qint64 octets, int files, QStringList *problems)
{
    QByteArray info;
    int error = 0;
    if (!readTagFile(bagFd, QStringLiteral("bag-info.txt"), &info, &error))
        return; // bag-info.txt is optional
    for (QByteArray line : info.split('\n')) {
        if (!line.startsWith("Payload-Oxum:"))
            continue;
        static const QRegularExpression oxum(QStringLiteral("^(\\d+)\\.(\\d+)$"));
        // 13 is the length of "Payload-Oxum:". The line "Payload-Oxum: 1500.3" leaves "1500.3",
        // which states 1500 bytes in 3 files.
        const auto m = oxum.match(QString::fromLatin1(line.mid(13).trimmed()));
        if (!m.hasMatch() || m.captured(1).toLongLong() != octets || m.captured(2).toInt() != files)
            *problems << QStringLiteral("bag-info.txt: Payload-Oxum не совпадает с содержимым "
                                        "(в копии %1 байт в %2 файлах)")
                             .arg(octets)
                             .arg(files);
    }
}

// bagit.txt, which a finished bag has: false when it is missing or unread.
bool checkBagDeclaration(int bagFd, QStringList *problems)
{
    QByteArray bagit;
    int error = 0;
    // The note and the sheet's draft go only once everything else is
    // written and read back: with either there, bagit.txt proves nothing.
    if (unfinishedCopy(namesIn(bagFd))) {
        *problems << QStringLiteral("копия не завершена: её запись прервалась");
        return false;
    }
    if (!readTagFile(bagFd, QStringLiteral("bagit.txt"), &bagit, &error)) {
        *problems << QStringLiteral("bagit.txt: ") + errorText(error) +
                         QStringLiteral(", это не копия смены или она не завершена");
        return false;
    }
    // Faults in the text become problems but do not stop the check: the result is still true, so
    // the files are compared as well.
    checkBagitTxt(bagit, problems);
    return true;
}

// Each file as found: in every payload manifest, and a plain file. Returns
// how many plain files the payload has.
int checkPayloadListed(const QVector<FoundFile> &payload, const QVector<Manifest> &manifests,
                       QStringList *problems)
{
    int payloadManifests = 0;
    for (const Manifest &m : manifests)
        payloadManifests += m.payload;
    // With no payload manifest the loop below has nothing to compare against and would accept each
    // plain file, so the lack has to be a problem of its own.
    if (payloadManifests == 0)
        *problems << QStringLiteral("нет описи файлов (manifest-*.txt) известного алгоритма");
    int payloadFiles = 0;
    for (const FoundFile &f : payload) {
        if (!f.regular) {
            *problems << f.path + QStringLiteral(": ссылка или не файл, такого в копии быть "
                                                 "не должно");
            continue;
        }
        ++payloadFiles;
        // This covers one direction only, files present but not listed. A file listed but absent
        // comes up in hashListedFiles(), when reading it fails.
        for (const Manifest &m : manifests)
            if (m.payload && !m.sums.contains(f.path))
                *problems << f.path + QStringLiteral(": лишний файл, его нет в описи ") + m.name;
    }
    return payloadFiles;
}

// Every file any manifest names, read once for all its algorithms and
// compared with each manifest; the progress counts against the payload's
// size as listed. Returns the bytes of the payload files read.
qint64 hashListedFiles(int bagFd, const QVector<Manifest> &manifests,
                       const QVector<FoundFile> &payload, const BagProgress &progress,
                       const std::atomic_bool *cancel, VerifyResult &v)
{
    // Path to algorithms, merged over the manifests: a file named in both a sha256 and an md5
    // manifest gets two entries in its list and is still read once. Tag files are in here as well,
    // so listedPayload keeps track of which paths count as payload.
    QMap<QString, QStringList> wanted;
    QSet<QString> listedPayload;
    for (const Manifest &m : manifests)
        for (auto it = m.sums.cbegin(); it != m.sums.cend(); ++it) {
            wanted[it.key()] << m.algorithm;
            if (m.payload)
                listedPayload.insert(it.key());
        }
    qint64 total = 0;
    for (const FoundFile &f : payload)
        total += f.size;
    // The variable done advances for tag files too, which total leaves out, so the progress can
    // end a little above the total.
    qint64 done = 0, octets = 0;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        // Leaving the loop reports nothing here; verifyBag() looks at the same flag afterwards and
        // adds the problem.
        if (cancel && cancel->load())
            break;
        const MediumHash h = hashFromMedium(bagFd, it.key(), v.medium, it.value(), [&](qint64 n) {
            done += n;
            if (progress)
                progress(done, total, QStringLiteral("Проверка копии"));
            return !(cancel && cancel->load());
        });
        if (h.error != 0) {
            v.problems << it.key() + QStringLiteral(": ") + errorText(h.error);
            // An unreadable file is left out of the counts and the byte sum, and the remaining
            // files are still checked.
            continue;
        }
        ++v.files;
        v.bytes += h.bytes;
        if (listedPayload.contains(it.key())) {
            octets += h.bytes;
            ++v.payloadFiles;
        }
        // Each manifest is compared separately, so one altered file gives a problem for each
        // manifest it contradicts, with that manifest's name.
        for (const Manifest &m : manifests)
            if (m.sums.contains(it.key()) && m.sums.value(it.key()) != h.digests.value(m.algorithm))
                v.problems << it.key() + QStringLiteral(": изменён, ") + m.algorithm.toUpper() +
                                  QStringLiteral(" не совпадает с описью ") + m.name;
    }
    return octets;
}

} // namespace

QString unfinishedNoteName()
{
    return QStringLiteral("КОПИЯ-НЕ-ЗАВЕРШЕНА.txt");
}

QString sheetDraftName()
{
    return QStringLiteral(".НЕ-ЛИСТ-СДАЧИ-копия-не-завершена.tmp");
}

bool unfinishedCopy(const QStringList &topNames)
{
    // Either name is enough. The export removes the note before it renames the draft to the sheet,
    // so for a moment the draft alone marks the copy as unfinished.
    return topNames.contains(unfinishedNoteName()) || topNames.contains(sheetDraftName());
}

VerifyResult verifyBag(const QString &bagPath, const BagProgress &progress,
                       const std::atomic_bool *cancel)
{
    VerifyResult v;
    const QString bag = QFileInfo(bagPath).absoluteFilePath();
    const int bagFd =
        ::open(QFile::encodeName(bag).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (bagFd < 0) {
        v.problems << bag + QStringLiteral(": ") + errorText(errno);
        return v;
    }
    // Closes the descriptor on each return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{bagFd};
    if (!checkBagDeclaration(bagFd, &v.problems))
        return v;

    QVector<FoundFile> payload;
    // A payload that cannot be listed does not end the check: the manifests are still read and the
    // files they name are still tried one by one.
    if (!listBeneath(bagFd, QStringLiteral("data"), &payload))
        v.problems << QStringLiteral("data: ") + (errno == ELOOP || errno == ENOTDIR
                                                      ? QStringLiteral("не папка")
                                                      : errorText(errno));
    const QVector<Manifest> manifests = readManifests(bagFd, &v);
    const int payloadFiles = checkPayloadListed(payload, manifests, &v.problems);
    // Has to come before the hashing, which reads each file by the access found here.
    v.medium = prepareMediumRead(bag);
    const qint64 octets = hashListedFiles(bagFd, manifests, payload, progress, cancel, v);
    rememberReadThroughMemory(v.medium);
    // After a cancel the byte sum covers only part of the payload. Returning here keeps
    // checkOxum() from reporting a false mismatch, and the added problem keeps the result from
    // passing as a verified copy.
    if (cancel && cancel->load()) {
        v.problems << QStringLiteral("проверка прервана");
        return v;
    }
    v.payloadBytes = octets;
    // The two figures have different sources: the bytes come from listed payload files that were
    // read, the count from plain files found in data/. An extra or unreadable file can therefore
    // show up here as well.
    checkOxum(bagFd, octets, payloadFiles, &v.problems);
    // Only problems decide the outcome; notes, such as a manifest of an unknown algorithm, leave
    // it untouched.
    v.ok = v.problems.isEmpty();
    return v;
}

} // namespace recording
