#include "records/sha256.h"

#include <openssl/evp.h>

namespace recording {

struct Sha256::Context {
    EVP_MD_CTX *md = nullptr;
};

Sha256::Sha256() : m_context(new Context)
{
    m_context->md = EVP_MD_CTX_new();
    if (m_context->md)
        EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context->md);
}

void Sha256::addData(const char *data, qint64 size)
{
    if (m_context->md)
        EVP_DigestUpdate(m_context->md, data, size_t(size));
}

QString Sha256::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_context->md || EVP_DigestFinal_ex(m_context->md, digest, &length) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString Sha256::hexOf(const QByteArray &data)
{
    Sha256 hash;
    hash.addData(data.constData(), data.size());
    return hash.hexResult();
}

} // namespace recording
