// DES and MD5 throughput against OpenSSL on the same buffers; see README.md.

#include "crypto/Des.h"
#include "crypto/Wmd5.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best throughput in MB/s over several runs of work on bytes bytes.
double Throughput(std::size_t bytes, int runs, const std::function<void()> &work)
{
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Decimal megabytes: 33,554,432 bytes in 0.1 s give 335.5 MB/s. Keeping the maximum drops
        // runs slowed by other work on the machine.
        best = std::max(best, double(bytes) / 1e6 / seconds);
    }
    return best;
}

// The goal is the lowest accepted share of OpenSSL's speed: 200 against 500 MB/s is 0.40x and
// misses a goal of 0.50x.
bool Report(const char *name, double ours, double theirs, double goal)
{
    const double ratio = ours / theirs;
    std::printf("%s: ours %.1f MB/s, OpenSSL %.1f MB/s\n", name, ours, theirs);
    std::printf("target %s: %.2fx (goal %.2fx) %s\n", name, ratio, goal, ratio >= goal ? "met" : "missed");
    return ratio >= goal;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // 1 MiB or 32 MiB. The size must stay a multiple of 8, because the DES loops work in whole
    // 8-byte blocks and the OpenSSL pass runs without padding.
    const std::size_t size = quick ? (1u << 20) : (32u << 20);
    const int runs = quick ? 3 : 7;

    std::vector<std::uint8_t> data(size);
    // The fixed seed gives the same buffer on every run.
    std::mt19937_64 random(1);
    for (auto &b : data)
        b = std::uint8_t(random());
    const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

    // OpenSSL 3 keeps single DES in the legacy provider. Loading a provider explicitly turns off
    // the automatic loading of the default one, so that is loaded as well, for MD5.
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *base = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    if (!legacy || !des) {
        std::fprintf(stderr, "OpenSSL's legacy provider with DES-ECB is not available\n");
        return 1;
    }

    // EVP_EncryptUpdate may in general write up to a block more than its input, hence the 8 spare
    // bytes; only the first size bytes are compared.
    std::vector<std::uint8_t> ours(size), theirs(size + 8);
    // The key schedule is built inside the timed work, as OpenSSL's pass also sets its key each
    // time.
    const auto desOurs = [&] {
        const DesSubKeys keys = DesKeySchedule(key);
        for (std::size_t i = 0; i < size; i += 8)
            DesCryptBlock(keys, kDesEncrypt, data.data() + i, ours.data() + i);
    };
    const auto desOursBuffer = [&] {
        const DesSubKeys keys = DesKeySchedule(key);
        DesCryptBlocks(keys, kDesEncrypt, data.data(), ours.data(), size / 8);
    };
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const auto desOpenSsl = [&] {
        int length = 0;
        EVP_EncryptInit_ex2(ctx, des, key, nullptr, nullptr);
        // Must follow the init call, which sets up the context. Without padding and with whole
        // blocks, the update call yields all the output, so no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, theirs.data(), &length, data.data(), int(size));
    };
    // Equal output is checked before any timing, since speeds are comparable only if both sides
    // compute the same result.
    desOpenSsl();
    desOurs();
    bool same = std::memcmp(ours.data(), theirs.data(), size) == 0;
    desOursBuffer();
    same = same && std::memcmp(ours.data(), theirs.data(), size) == 0;
    if (!same) {
        std::fprintf(stderr, "DES results differ from OpenSSL's\n");
        return 1;
    }

    MD5Digest digest{};
    const auto md5Ours = [&] {
        MD5Context context;
        MD5Init(context);
        MD5Update(context, data.data(), size);
        MD5Final(digest, context);
    };
    unsigned char theirDigest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const auto md5OpenSsl = [&] { EVP_Digest(data.data(), size, theirDigest, &digestLength, EVP_md5(), nullptr); };
    md5Ours();
    md5OpenSsl();
    // The length is tested first, so the 16 bytes compared are known to be a complete MD5 digest.
    if (digestLength != 16 || std::memcmp(digest.data(), theirDigest, 16) != 0) {
        std::fprintf(stderr, "MD5 results differ from OpenSSL's\n");
        return 1;
    }

    std::printf("buffer %zu bytes, best of %d runs\n", size, runs);
    // Alternate ours and theirs so that both see the same machine state.
    double desA = 0, desBuffer = 0, desB = 0, md5A = 0, md5B = 0;
    for (int round = 0; round < 2; ++round) {
        desA = std::max(desA, Throughput(size, runs, desOurs));
        desBuffer = std::max(desBuffer, Throughput(size, runs, desOursBuffer));
        desB = std::max(desB, Throughput(size, runs, desOpenSsl));
        md5A = std::max(md5A, Throughput(size, runs, md5Ours));
        md5B = std::max(md5B, Throughput(size, runs, md5OpenSsl));
    }
    std::printf("DesCryptBlocks over the buffer: %.1f MB/s (%.2fx OpenSSL)\n", desBuffer, desBuffer / desB);
    // The goal applies to the block-by-block form; the whole-buffer figure above has none.
    Report("des_block_throughput", desA, desB, 0.5);
    Report("md5_throughput", md5A, md5B, 0.8);

    // The context and cipher are released before the provider that implements them is unloaded.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(des);
    OSSL_PROVIDER_unload(legacy);
    if (base)
        OSSL_PROVIDER_unload(base);
    return 0;
}
