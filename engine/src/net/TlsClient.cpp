#include "net/TlsClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace ostra::net {

namespace {

// Sessions per server, for new connections to resume: a full handshake
// costs both sides a signature and a certificate check.
struct SessionCache {
    static constexpr size_t kPerServer = 4;
    static constexpr size_t kServers = 1024;

    std::mutex mutex;
    std::unordered_map<std::string, std::deque<SSL_SESSION*>> sessions;

    void put(const std::string& server, SSL_SESSION* session)
    {
        std::lock_guard lock(mutex);
        if (sessions.size() >= kServers && !sessions.contains(server))
            clearLocked();
        auto& kept = sessions[server];
        kept.push_back(session);
        while (kept.size() > kPerServer) {
            SSL_SESSION_free(kept.front());
            kept.pop_front();
        }
    }
    // A session to offer (a reference of its own), or null.
    SSL_SESSION* take(const std::string& server)
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(server);
        while (it != sessions.end() && !it->second.empty()) {
            SSL_SESSION* session = it->second.back();
            if (!SSL_SESSION_is_resumable(session)) {
                it->second.pop_back();
                SSL_SESSION_free(session);
                continue;
            }
            if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION) {
                it->second.pop_back(); // a ticket is for one use
                return session;
            }
            SSL_SESSION_up_ref(session);
            return session;
        }
        return nullptr;
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& [server, kept] : sessions)
            n += kept.size();
        return n;
    }
    void clearLocked()
    {
        for (auto& [server, kept] : sessions)
            for (SSL_SESSION* session : kept)
                SSL_SESSION_free(session);
        sessions.clear();
    }
};

SessionCache& sessionCache()
{
    static auto* cache = new SessionCache; // handshakes may run while the process exits
    return *cache;
}

int serverNameIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// A session arrived (after the handshake for TLS 1.3): kept for its server.
int keepSession(SSL* ssl, SSL_SESSION* session)
{
    const auto* server = static_cast<const std::string*>(SSL_get_ex_data(ssl, serverNameIndex()));
    if (!server)
        return 0;
    try {
        sessionCache().put(*server, session);
    } catch (...) {
        return 0;
    }
    return 1; // the cache holds the reference now
}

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
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context.get(), keepSession);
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

void offerResumption(SSL* ssl, const std::string& server)
{
    // Referred to, not owned: freeing it with the SSL would depend on
    // OpenSSL's ex-data clean-up, which stops at process exit.
    if (SSL_set_ex_data(ssl, serverNameIndex(), const_cast<std::string*>(&server)) != 1)
        return;
    if (SSL_SESSION* session = sessionCache().take(server)) {
        SSL_set_session(ssl, session);
        SSL_SESSION_free(session);
    }
    ERR_clear_error();
}

size_t resumableSessionCount()
{
    return sessionCache().count();
}

void addTrustedCertificateForTesting(X509* certificate)
{
    // X509_STORE locks itself, so handshakes may run meanwhile.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext()), certificate);
    ERR_clear_error();
}

} // namespace ostra::net
