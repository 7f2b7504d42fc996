// `--verify` of the hand-over program against hostile and unusual bags, as
// a receiver meets them: each row changes one thing in a sound BagIt bag
// and says what the verdict must be. The rules are BagIt's (RFC 8493), the
// way other BagIt validators read them. Nothing outside the bag may be read:
// links inside it are faults, never followed. Built twice, the second time
// as on kernels without openat2 (5.4), where the program walks each path.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both lines, newline included, go into each sound bag unchanged. The "bagit.txt" rows of spoil()
// replace the whole text rather than editing it.
const QByteArray kBagit = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";

// The digest is lowercase hex: 64 characters for SHA-256 and 128 for SHA-512. The made-up hashes
// in spoil() repeat one hex letter to those same lengths, so they are well formed and only their
// value is wrong.
QByteArray hexOf(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(data, algorithm).toHex();
}

// Creates missing parent folders first, so a payload path may name a new class folder. WriteOnly
// truncates, so a second put() on a path replaces its content; a short write counts as failure.
bool put(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A file that can't be opened gives the same empty array as an empty file.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A sound bag: two payload files, one in a class folder, and every tag file.
struct Bag {
    QString root;
    // QMap walks its keys in sorted order, and the digit 9 sorts before Cyrillic letters, so
    // first() and firstKey() mean the MP3, not the report.
    QMap<QString, QByteArray> payload{
        {QStringLiteral("data/ОТЧЕТ-1смена.txt"), QByteArray("1) Иванов - 9 А класс\n")},
        {QStringLiteral("data/9_А/Иванов-10-00-00.mp3"), QByteArray(70000, '\x5a')},
    };
    // Stands between hash and path in the payload manifest and the tag manifest alike.
    const char *separator = "  ";
    // Hashes the payload held in memory, not the files on disk, so the result stays that of the
    // sound bag even after spoil() has changed a file.
    QByteArray manifest(QCryptographicHash::Algorithm a) const
    {
        QByteArray m;
        for (auto it = payload.cbegin(); it != payload.cend(); ++it)
            m += hexOf(it.value(), a) + separator + it.key().toUtf8() + '\n';
        return m;
    }
    // Gives total bytes, a dot, then the file count. The two payload files hold 34 and 70000
    // bytes, so the sound bag says 70034.2, and oxum(1) says 70035.2, one byte too many. The
    // extras let a caller count a file that isn't in the map.
    QByteArray oxum(qint64 extraBytes = 0, int extraFiles = 0) const
    {
        qint64 bytes = extraBytes;
        for (const QByteArray &b : payload)
            bytes += b.size();
        return "Payload-Oxum: " + QByteArray::number(bytes) + '.' +
               QByteArray::number(payload.size() + extraFiles) + '\n';
    }
    // Writes over whatever is already under root without clearing it, so it can be run again on
    // the same bag. The tag manifest has to come last, because it hashes the other tag files.
    bool write() const
    {
        bool ok = put(root + QStringLiteral("/bagit.txt"), kBagit) &&
                  put(root + QStringLiteral("/bag-info.txt"), oxum()) &&
                  put(root + QStringLiteral("/manifest-sha256.txt"),
                      manifest(QCryptographicHash::Sha256));
        for (auto it = payload.cbegin(); it != payload.cend(); ++it)
            ok = ok && put(root + QLatin1Char('/') + it.key(), it.value());
        // The tag files are read back from disk, so these hashes cover exactly what was written.
        // The tag manifest doesn't list itself.
        QByteArray tags;
        for (const char *t : {"bagit.txt", "bag-info.txt", "manifest-sha256.txt"})
            tags += hexOf(contentOf(root + QLatin1Char('/') + QLatin1String(t)),
                          QCryptographicHash::Sha256) +
                    separator + t + '\n';
        return ok && put(root + QStringLiteral("/tagmanifest-sha256.txt"), tags);
    }
    QString at(const char *relative) const
    {
        return root + QLatin1Char('/') + QString::fromUtf8(relative);
    }
};

// One change to a sound bag, made after it is written.
void spoil(const Bag &bag, const QString &how)
{
    const QString mp3 = bag.at("data/9_А/Иванов-10-00-00.mp3");
    const QByteArray mp3Line = "  data/9_А/Иванов-10-00-00.mp3\n";
    // A name that matches no branch leaves the bag as written. Apart from the tab case, no branch
    // renews the tag manifest, so rewriting a tag file also makes its hash there stale. The report
    // may then hold more complaints than the one a row looks for.
    if (how == QStringLiteral("empty bagit.txt"))
        put(bag.at("bagit.txt"), QByteArray());
    else if (how == QStringLiteral("junk bagit.txt"))
        put(bag.at("bagit.txt"), "hello\n");
    else if (how == QStringLiteral("file listed twice"))
        put(bag.at("manifest-sha256.txt"),
            contentOf(bag.at("manifest-sha256.txt")) + QByteArray(64, 'a') + mp3Line);
    else if (how == QStringLiteral("wrong sha512 manifest"))
        put(bag.at("manifest-sha512.txt"),
            QByteArray(128, 'b') + mp3Line +
                hexOf(bag.payload.first(), QCryptographicHash::Sha512) + "  " +
                bag.payload.firstKey().toUtf8() + '\n');
    else if (how == QStringLiteral("right sha512 manifest"))
        put(bag.at("manifest-sha512.txt"), bag.manifest(QCryptographicHash::Sha512));
    else if (how == QStringLiteral("sha512 manifest short of a file"))
        put(bag.at("manifest-sha512.txt"), hexOf(bag.payload.first(), QCryptographicHash::Sha512) +
                                               "  " + bag.payload.firstKey().toUtf8() + '\n');
    else if (how == QStringLiteral("no data folder"))
        QDir(bag.at("data")).removeRecursively();
    else if (how == QStringLiteral("tab separators")) {
        // The copy keeps the same root, so its write() replaces the sound bag's files, and the tag
        // manifest gets hashes that fit the tabbed manifest.
        Bag tabbed = bag;
        tabbed.separator = "\t";
        tabbed.write();
    } else if (how == QStringLiteral("no tag manifest"))
        QFile::remove(bag.at("tagmanifest-sha256.txt"));
    else if (how == QStringLiteral("manifest of an unknown algorithm"))
        put(bag.at("manifest-blake9.txt"), "zz  data/x\n");
    else if (how == QStringLiteral("folder link to /etc")) {
        // Listed with the true hash and counted in the Oxum: only the link
        // gives it away.
        const QByteArray hostname = contentOf(QStringLiteral("/etc/hostname"));
        QFile::link(QStringLiteral("/etc"), bag.at("data/etc"));
        put(bag.at("manifest-sha256.txt"), contentOf(bag.at("manifest-sha256.txt")) +
                                               hexOf(hostname, QCryptographicHash::Sha256) +
                                               "  data/etc/hostname\n");
        // With a 5-byte hostname this says 70039.3, which is what a program that followed the link
        // would count.
        put(bag.at("bag-info.txt"), bag.oxum(hostname.size(), 1));
    } else if (how == QStringLiteral("file link out of the bag")) {
        // The target has the MP3's own bytes, so size and hash would both agree if the link were
        // followed.
        put(bag.root + QStringLiteral(".outside"), contentOf(mp3));
        // The name must be free first: QFile::link doesn't replace an existing file.
        QFile::remove(mp3);
        QFile::link(bag.root + QStringLiteral(".outside"), mp3);
    } else if (how == QStringLiteral("path climbing out"))
        put(bag.at("manifest-sha256.txt"),
            contentOf(bag.at("manifest-sha256.txt")) + QByteArray(64, 'c') + "  data/../../x\n");
    else if (how == QStringLiteral("crafted Payload-Oxum"))
        put(bag.at("bag-info.txt"), bag.oxum(1));
    else if (how == QStringLiteral("byte changed")) {
        QByteArray data = contentOf(mp3);
        // Flips the lowest bit, 0x5a to 0x5b. The length stays 70000, so the Oxum still agrees and
        // only the hash can tell.
        data[100] = char(data[100] ^ 1);
        put(mp3, data);
    } else if (how == QStringLiteral("extra file"))
        put(bag.at("data/9_А/чужой.mp3"), "x");
    else if (how == QStringLiteral("missing file"))
        QFile::remove(mp3);
    else if (how == QStringLiteral("unfinished copy")) {
        QFile::remove(bag.at("bagit.txt"));
        put(bag.at("КОПИЯ-НЕ-ЗАВЕРШЕНА.txt"), "x");
    }
}

} // namespace

class TestBagVerify : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
};

void TestBagVerify::verdicts_data()
{
    QTest::addColumn<QString>("how");
    // Status and text are both needed: a bag can pass with a remark, as the unknown-algorithm row
    // does with status 0.
    QTest::addColumn<int>("status");    // the program's exit status
    QTest::addColumn<QString>("named"); // what its report must say
    QTest::newRow("sound bag") << "" << 0 << "Копия в порядке";
    QTest::newRow("empty bagit.txt") << "empty bagit.txt" << 1 << "bagit.txt: испорчен";
    QTest::newRow("junk bagit.txt") << "junk bagit.txt" << 1 << "bagit.txt: испорчен";
    QTest::newRow("file listed twice") << "file listed twice" << 1 << "файл назван дважды";
    QTest::newRow("wrong sha512 manifest")
        << "wrong sha512 manifest" << 1 << "SHA512 не совпадает с описью manifest-sha512.txt";
    QTest::newRow("right sha512 manifest") << "right sha512 manifest" << 0 << "Копия в порядке";
    QTest::newRow("sha512 manifest short of a file")
        << "sha512 manifest short of a file" << 1 << "его нет в описи manifest-sha512.txt";
    QTest::newRow("no data folder") << "no data folder" << 1 << "data: ";
    QTest::newRow("tab separators") << "tab separators" << 0 << "Копия в порядке";
    QTest::newRow("no tag manifest") << "no tag manifest" << 0 << "Копия в порядке";
    QTest::newRow("manifest of an unknown algorithm")
        << "manifest of an unknown algorithm" << 0 << "алгоритм blake9 этой программе неизвестен";
    QTest::newRow("folder link to /etc")
        << "folder link to /etc" << 1 << "data/etc/hostname: на пути к файлу ссылка";
    QTest::newRow("file link out of the bag")
        << "file link out of the bag" << 1 << "ссылка или не файл";
    QTest::newRow("path climbing out") << "path climbing out" << 1 << "путь за пределами копии";
    QTest::newRow("crafted Payload-Oxum")
        << "crafted Payload-Oxum" << 1 << "Payload-Oxum не совпадает";
    QTest::newRow("byte changed") << "byte changed" << 1 << "изменён, SHA256 не совпадает";
    QTest::newRow("extra file") << "extra file" << 1 << "лишний файл";
    QTest::newRow("missing file") << "missing file" << 1 << "Иванов-10-00-00.mp3: файла нет";
    QTest::newRow("unfinished copy") << "unfinished copy" << 1 << "копия не завершена";
}

// Each row builds its own bag in a fresh temporary folder, spoils it, then runs the real program
// on it, so no row sees another's damage.
void TestBagVerify::verdicts()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QFETCH(QString, named);
    QTemporaryDir work;
    Bag bag;
    // The bag sits one level down so that the ".outside" file beside it still lands in the
    // temporary folder and is removed with it.
    bag.root = work.path() + QStringLiteral("/bag");
    QVERIFY(bag.write());
    spoil(bag, how);
    QProcess p;
    p.start(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), bag.root});
    // False after a minute without an exit, and also when the program could not be started.
    QVERIFY(p.waitForFinished(60000));
    // Both streams are joined, so a row doesn't fix which one carries the message.
    const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // Checked before the status, so a wrong verdict prints the whole report instead of just two
    // numbers.
    QVERIFY2(said.contains(named), qPrintable(said));
    QCOMPARE(p.exitCode(), status);
}

QTEST_GUILESS_MAIN(TestBagVerify)
#include "tst_bag_verify.moc"
