#include "net/TlsClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <stdexcept>

namespace ostra::net {

namespace {

using ContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

ContextPtr makeClientContext()
{
    ContextPtr context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!context)
        throw std::runtime_error("could not make the TLS client context");
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Without any readable default location the handshakes fail verification
    // and say so; that is no reason to refuse making the context.
    SSL_CTX_set_default_verify_paths(context.get());
    static constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_CTX_set_alpn_protos(context.get(), kAlpn, sizeof kAlpn);
    ERR_clear_error();
    return context;
}

} // namespace

SSL_CTX* clientContext()
{
    // Never freed: workers may still start handshakes while the process exits.
    static SSL_CTX* const context = makeClientContext().release();
    return context;
}

void addTrustedCertificateForTesting(X509* certificate)
{
    // X509_STORE locks itself, so handshakes may run meanwhile.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext()), certificate);
    ERR_clear_error();
}

} // namespace ostra::net
