// CPU time of SHA-256 per GB in one thread, for each library at hand: the
// best of three runs over 400 MB hashed from one 1 MiB buffer (the chunk
// the station reads), so that only the hash is timed.
//
//   hash_cost            every library built in
//   NETTLE_FAT_OVERRIDE=none hash_cost    nettle without the SHA instructions
#include <QCryptographicHash>

#include <cstdio>
#include <ctime>
#include <functional>

#ifdef HAVE_NETTLE
#include <nettle/sha2.h>
#endif
#ifdef HAVE_LIBGCRYPT
#include <gcrypt.h>
#endif
#ifdef HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

namespace {

constexpr int kChunk = 1 << 20;
constexpr int kChunks = 400;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void measure(const char *name, const std::function<void()> &hashAll)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double before = threadCpuSeconds();
        hashAll();
        best = std::min(best, threadCpuSeconds() - before);
    }
    std::printf("%-20s %.3f s CPU per GB\n", name, best * 1e9 / (double(kChunk) * kChunks));
}

} // namespace

int main()
{
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (int i = 0; i < kChunk; ++i)
        buffer[i] = char(i * 131 + 7);
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.constData());
#ifdef HAVE_NETTLE
    measure("nettle", [&] {
        sha256_ctx ctx;
        sha256_init(&ctx);
        for (int i = 0; i < kChunks; ++i)
            sha256_update(&ctx, kChunk, bytes);
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&ctx, sizeof digest, digest);
    });
#endif
#ifdef HAVE_LIBGCRYPT
    gcry_check_version(nullptr);
    measure("libgcrypt", [&] {
        gcry_md_hd_t md;
        gcry_md_open(&md, GCRY_MD_SHA256, 0);
        for (int i = 0; i < kChunks; ++i)
            gcry_md_write(md, bytes, kChunk);
        gcry_md_read(md, GCRY_MD_SHA256);
        gcry_md_close(md);
    });
#endif
#ifdef HAVE_LIBCRYPTO
    measure("libcrypto", [&] {
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
        for (int i = 0; i < kChunks; ++i)
            EVP_DigestUpdate(md, bytes, kChunk);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(md, digest, &length);
        EVP_MD_CTX_free(md);
    });
#endif
    measure("QCryptographicHash", [&] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int i = 0; i < kChunks; ++i)
            hash.addData(buffer.constData(), kChunk);
        hash.result();
    });
    return 0;
}
