#pragma once

// Owning pointers for OpenSSL objects, and the way OpenSSL failures become
// engine failures.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::tls {

template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};

using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, &X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, &EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, &BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12, &PKCS12_free>>;
using BigNumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BIGNUM, &BN_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX, &EVP_PKEY_CTX_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG, &X509_SIG_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION, &X509_EXTENSION_free>>;

// Throws an EngineFailure whose message is "[code] text" and whose causes
// are OpenSSL's queued errors of this thread (the queue is emptied, so a
// failure never leaks into the next call on the thread).
[[noreturn]] void fail(std::string_view code, std::string_view text);

// Empties this thread's OpenSSL error queue.
void clearOpenSslErrors();

// Initialises OpenSSL without its clean-up at exit, which would free its
// locks and tables under workers still running while the process exits.
// Takes effect only as the first initialisation in the process, so it runs
// as the engine is loaded; later calls do nothing.
void initOpenSsl();

// A read-only memory BIO over `bytes` (valid while they are).
BioPtr memoryReader(const uint8_t* bytes, size_t len);
BioPtr memoryWriter();
// Everything written to a memory BIO.
std::vector<uint8_t> bioContents(BIO* bio);

// Inputs larger than this are refused before OpenSSL sees them: no
// certificate, key or PKCS#12 file the application handles comes close.
inline constexpr size_t kMaximumInputBytes = 4 * 1024 * 1024;

} // namespace ostra::tls
