#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace recording {

// SHA-256 through libcrypto (OpenSSL), which uses the processor's own
// SHA instructions where it has them: several times faster than a portable
// implementation, and the hand-over hashes every byte of a shift twice.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(const char *data, qint64 size);
    // Lower-case hex of everything added; the object is spent after it.
    QString hexResult();

    static QString hexOf(const QByteArray &data);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace recording
