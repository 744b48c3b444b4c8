#include "proxy/Interception.h"

#include "ffi/Boundary.h"
#include "net/TlsStream.h"
#include "net/Upstream.h"
#include "proxy/Wire.h"
#include "runtime/Log.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string_view>

namespace ostra::proxy {

namespace {

// Once a connection at most, and the same for many: a few lines a minute.
runtime::LimitedLog leafFailures("Engine.Proxy");
runtime::LimitedLog ticketFailures("Engine.Proxy");

// A leaf this close to its end is made anew.
constexpr int64_t kRenewBeforeSeconds = 24 * 60 * 60;

int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int fallbackHostIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The received alert, kept as its value plus one (0: none).
int alertIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Keeps the first fatal alert the client sends: what it says about our
// certificate is the only word a refusing client gives.
void noteAlert(const SSL* ssl, int where, int value) noexcept
{
    if (!(where & SSL_CB_READ_ALERT) || (value >> 8) != SSL3_AL_FATAL)
        return;
    SSL* mutableSsl = const_cast<SSL*>(ssl);
    if (SSL_get_ex_data(mutableSsl, alertIndex()) != nullptr)
        return;
    const auto kept = static_cast<uintptr_t>((value & 0xFF) + 1);
    SSL_set_ex_data(mutableSsl, alertIndex(), reinterpret_cast<void*>(kept));
}

bool useLeaf(SSL* ssl, LeafCache& leaves, const std::string& host)
{
    try {
        auto leaf = leaves.leafFor(host);
        if (SSL_use_certificate(ssl, leaf->x509()) == 1 && SSL_use_PrivateKey(ssl, leaf->privateKey()) == 1) {
            // The CA goes after the leaf: a client that trusts it by its key
            // alone (Chromium's SPKI list) looks for it in the sent chain.
            if (auto ca = tls::currentAuthority())
                SSL_add1_chain_cert(ssl, ca->x509());
            return true;
        }
    } catch (const std::exception& e) {
        // The client's handshake fails, and it says so in the flow; the
        // cause is only here.
        leafFailures.log(runtime::LogLevel::error, "could not make the certificate for " + host + ": " + e.what());
    }
    ERR_clear_error();
    return false;
}

// Runs before the server's certificate is chosen, once the ClientHello (and
// its server name) was read. Called by OpenSSL: nothing may be thrown
// through it.
int selectLeaf(SSL* ssl, void* cache) noexcept
{
    try {
        auto& leaves = *static_cast<LeafCache*>(cache);
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        if (sni && *sni && useLeaf(ssl, leaves, sni))
            return 1;
        const auto* fallback = static_cast<const std::string*>(SSL_get_ex_data(ssl, fallbackHostIndex()));
        if (fallback && !fallback->empty() && useLeaf(ssl, leaves, *fallback))
            return 1;
    } catch (const std::exception& e) {
        leafFailures.log(runtime::LogLevel::error, std::string("could not choose the certificate: ") + e.what());
    } catch (...) {
        leafFailures.log(runtime::LogLevel::error, "could not choose the certificate: unknown failure");
    }
    ERR_clear_error();
    return 0;
}

int serverFirstIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

uint16_t readUint16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The host name of a server_name extension's body; empty when it has none
// or is malformed.
std::string serverNameOf(const unsigned char* data, size_t len)
{
    if (len < 2 || readUint16(data) != len - 2)
        return {};
    for (size_t i = 2; i + 3 <= len;) {
        const unsigned type = data[i];
        const size_t nameLen = readUint16(data + i + 1);
        if (i + 3 + nameLen > len)
            return {};
        if (type == TLSEXT_NAMETYPE_host_name)
            return std::string(reinterpret_cast<const char*>(data + i + 3), nameLen);
        i += 3 + nameLen;
    }
    return {};
}

// A client that cannot speak TLS 1.3 is sent no ticket.
void noTicketsBeforeTls13(SSL* ssl) noexcept
{
    const unsigned char* versions = nullptr;
    size_t length = 0;
    bool tls13 = false;
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_versions, &versions, &length) == 1 && length >= 1) {
        // A length byte, then two bytes per version.
        const size_t listed = std::min<size_t>(versions[0], length - 1);
        for (size_t i = 1; i + 1 <= listed; i += 2)
            tls13 = tls13 || (versions[i] == 0x03 && versions[i + 1] == 0x04);
    }
    if (!tls13)
        SSL_set_options(ssl, SSL_OP_NO_TICKET);
}

// Runs first when a ClientHello was read (OpenSSL keeps one such callback
// per context, so it does both jobs). Called by OpenSSL: nothing may be
// thrown through it.
int onClientHello(SSL* ssl, int*, void*) noexcept
{
    noTicketsBeforeTls13(ssl);
    auto* state = static_cast<ServerFirst*>(SSL_get_ex_data(ssl, serverFirstIndex()));
    if (!state || state->asked)
        return SSL_CLIENT_HELLO_SUCCESS;
    try {
        const unsigned char* data = nullptr;
        size_t len = 0;
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &len) == 1)
            state->serverName = serverNameOf(data, len);
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &data, &len) == 1
            && len >= 2 && readUint16(data) == len - 2)
            for (size_t i = 2; i < len && i + 1 + data[i] <= len; i += 1u + data[i]) {
                const std::string_view protocol(reinterpret_cast<const char*>(data + i + 1), data[i]);
                state->offersHttp2 |= protocol == "h2";
                state->offersHttp11 |= protocol == "http/1.1";
            }
    } catch (...) {
        state->serverName.clear();
    }
    // Without a name the server cannot be asked as the client would ask it.
    if (state->serverName.empty()) {
        state->asked = true;
        return SSL_CLIENT_HELLO_SUCCESS;
    }
    return SSL_CLIENT_HELLO_RETRY;
}

int selectAlpn(SSL* ssl, const unsigned char** out, unsigned char* outLen, const unsigned char* in, unsigned int inLen,
               void*)
{
    static constexpr unsigned char kSpoken[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    static constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    // Our order decides: HTTP/2 whenever the client offers it, unless its
    // server was asked and chose HTTP/1.1 (a client that cannot speak that
    // is translated for).
    const auto* state = static_cast<const ServerFirst*>(SSL_get_ex_data(ssl, serverFirstIndex()));
    const bool serverSpeaksHttp11Only = state && state->serverChoseHttp2 == false && state->offersHttp11;
    const unsigned char* spoken = serverSpeaksHttp11Only ? kHttp11 : kSpoken;
    const size_t spokenLen = serverSpeaksHttp11Only ? sizeof kHttp11 : sizeof kSpoken;
    for (const unsigned char* ours = spoken; ours < spoken + spokenLen; ours += 1 + ours[0])
        for (unsigned int i = 0; i < inLen; i += 1u + in[i])
            if (in[i] == ours[0] && i + 1u + in[i] <= inLen && std::memcmp(in + i + 1, ours + 1, ours[0]) == 0) {
                *out = in + i + 1;
                *outLen = in[i];
                return SSL_TLSEXT_ERR_OK;
            }
    // A client offering only other protocols goes on without ALPN rather
    // than being refused.
    return SSL_TLSEXT_ERR_NOACK;
}

// What a resumed session must match: the CA that signed the leaf the full
// handshake showed, and the host that leaf was for. A ticket is only good
// for the same host under the same CA; a client offering it elsewhere gets
// a full handshake with the right leaf. TLS 1.3 only: a TLS 1.2 ticket is
// opened before the client's server name is read, so its host could not be
// checked; TLS 1.2 clients get no tickets.
std::string ticketBinding(SSL* ssl)
{
    const auto authority = tls::currentAuthority();
    if (!authority)
        return {};
    std::string binding;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // X509_digest with SHA-1 answers the hash the certificate already keeps.
    if (X509_digest(authority->x509(), EVP_sha1(), digest, &length) != 1)
        return {};
    binding.assign(reinterpret_cast<const char*>(digest), length);
    binding += '\n';
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (sni && *sni) {
        binding += net::normalizeHost(sni);
    } else if (const auto* fallback = static_cast<const std::string*>(SSL_get_ex_data(ssl, fallbackHostIndex()))) {
        binding += net::normalizeHost(*fallback);
    }
    return binding;
}

// Called by OpenSSL: nothing may be thrown through these two. A ticket
// without its binding is sent (a 0 here would fail the handshake) but never
// accepted.
int bindTicket(SSL* ssl, void*) noexcept
{
    try {
        const std::string binding = ticketBinding(ssl);
        SSL_SESSION* session = SSL_get0_session(ssl);
        if (!binding.empty() && session)
            SSL_SESSION_set1_ticket_appdata(session, binding.data(), binding.size());
    } catch (const std::exception& e) {
        // Out of memory: the ticket goes unbound, and so is never taken back.
        ticketFailures.log(runtime::LogLevel::debug, std::string("could not bind a session ticket: ") + e.what());
    }
    ERR_clear_error();
    return 1;
}

SSL_TICKET_RETURN acceptTicket(SSL* ssl, SSL_SESSION* session, const unsigned char*, size_t, SSL_TICKET_STATUS status,
                               void*) noexcept
{
    if (SSL_version(ssl) < TLS1_3_VERSION)
        return SSL_TICKET_RETURN_IGNORE;
    if (status != SSL_TICKET_SUCCESS && status != SSL_TICKET_SUCCESS_RENEW)
        return SSL_TICKET_RETURN_IGNORE_RENEW;
    try {
        void* data = nullptr;
        size_t length = 0;
        if (SSL_SESSION_get0_ticket_appdata(session, &data, &length) == 1 && data && length > 0) {
            const std::string binding = ticketBinding(ssl);
            if (!binding.empty() && std::string_view(static_cast<const char*>(data), length) == binding)
                return status == SSL_TICKET_SUCCESS_RENEW ? SSL_TICKET_RETURN_USE_RENEW : SSL_TICKET_RETURN_USE;
        }
    } catch (const std::exception& e) {
        // A full handshake instead.
        ticketFailures.log(runtime::LogLevel::debug, std::string("could not check a session ticket: ") + e.what());
    }
    ERR_clear_error();
    return SSL_TICKET_RETURN_IGNORE_RENEW;
}

SSL_CTX* makeInterceptionContext(LeafCache& leaves)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        throw std::runtime_error("could not make the TLS server context");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // Clients come back with a ticket and skip the signature and the key
    // exchange's certificate; the tickets are stateless (no server cache)
    // and one per connection is enough for a browser's next one.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context, 1);
    SSL_CTX_set_session_ticket_cb(context, bindTicket, acceptTicket, nullptr);
    SSL_CTX_set_cert_cb(context, selectLeaf, &leaves);
    SSL_CTX_set_alpn_select_cb(context, selectAlpn, nullptr);
    SSL_CTX_set_client_hello_cb(context, onClientHello, nullptr);
    SSL_CTX_set_info_callback(context, noteAlert);
    ERR_clear_error();
    return context;
}

} // namespace

struct LeafCache::Slot {
    std::shared_future<std::shared_ptr<const tls::Certificate>> leaf;
    std::list<std::string>::iterator position;
};

std::shared_ptr<const tls::Certificate> LeafCache::leafFor(std::string_view host)
{
    auto authority = tls::currentAuthority();
    if (!authority)
        throw EngineFailure("[no_current_ca] no root certificate is set");
    return leafFor(host, std::move(authority));
}

std::shared_ptr<const tls::Certificate> LeafCache::leafFor(std::string_view host,
                                                           std::shared_ptr<const tls::Certificate> authority)
{
    const std::string key = net::normalizeHost(host);
    std::shared_ptr<Slot> slot;
    std::promise<std::shared_ptr<const tls::Certificate>> promise;
    bool mint = false;
    {
        std::lock_guard lock(mutex_);
        if (authority_ != authority) {
            slots_.clear();
            order_.clear();
            authority_ = authority;
        }
        if (auto it = slots_.find(key); it != slots_.end()) {
            slot = it->second;
            auto& future = slot->leaf;
            if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                bool stale = false;
                try {
                    stale = future.get()->notAfter() - nowSeconds() < kRenewBeforeSeconds;
                } catch (...) {
                    stale = true; // a failed minting is tried again
                }
                if (stale) {
                    order_.erase(slot->position);
                    slots_.erase(it);
                    slot.reset();
                }
            }
            if (slot)
                order_.splice(order_.begin(), order_, slot->position);
        }
        if (!slot) {
            slot = std::make_shared<Slot>();
            slot->leaf = promise.get_future().share();
            order_.push_front(key);
            slot->position = order_.begin();
            slots_.emplace(key, slot);
            mint = true;
            while (slots_.size() > capacity_) {
                slots_.erase(order_.back());
                order_.pop_back();
            }
        }
    }
    if (mint) {
        try {
            promise.set_value(std::make_shared<const tls::Certificate>(tls::makeLeafCertificate(key, *authority)));
            std::lock_guard lock(mutex_);
            ++minted_;
        } catch (...) {
            promise.set_exception(std::current_exception());
            std::lock_guard lock(mutex_);
            // A failure is not kept: the next caller tries again.
            if (auto it = slots_.find(key); it != slots_.end() && it->second == slot) {
                order_.erase(slot->position);
                slots_.erase(it);
            }
        }
    }
    return slot->leaf.get();
}

size_t LeafCache::size() const
{
    std::lock_guard lock(mutex_);
    return slots_.size();
}

size_t LeafCache::mintCount() const
{
    std::lock_guard lock(mutex_);
    return minted_;
}

InterceptionContext::InterceptionContext() : context_(makeInterceptionContext(leaves_)) {}

InterceptionContext::~InterceptionContext()
{
    SSL_CTX_free(context_);
}

void askServerFirst(SSL* ssl, ServerFirst* state)
{
    SSL_set_ex_data(ssl, serverFirstIndex(), state);
}

void setFallbackHost(SSL* ssl, const std::string* host)
{
    SSL_set_ex_data(ssl, fallbackHostIndex(), const_cast<std::string*>(host));
}

namespace {

// The first fatal alert the client sent on `ssl` (its description, one of
// the SSL_AD_* codes), if any.
std::optional<int> receivedAlert(const SSL* ssl)
{
    const auto kept = reinterpret_cast<uintptr_t>(SSL_get_ex_data(ssl, alertIndex()));
    if (kept == 0)
        return std::nullopt;
    return static_cast<int>(kept - 1);
}

// "30 seconds"; a deadline shorter than a second or not whole (tests set
// such) in milliseconds.
std::string secondsText(Clock::duration deadline)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
    if (ms % 1000 != 0)
        return std::to_string(ms) + " milliseconds";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

} // namespace

std::string describeClientHandshakeFailure(const SSL* ssl, const std::exception& failure, Clock::duration deadline)
{
    if (const std::optional<int> alert = receivedAlert(ssl)) {
        // What clients send for a certificate whose issuer they do not
        // trust: OpenSSL unknown_ca, other TLS stacks bad_certificate or
        // certificate_unknown.
        switch (*alert) {
        case SSL_AD_BAD_CERTIFICATE:
        case SSL_AD_CERTIFICATE_UNKNOWN:
        case SSL_AD_UNKNOWN_CA:
            return "the client does not trust the Vardun root CA";
        default:
            break;
        }
        const std::string text = SSL_alert_desc_string_long(*alert);
        if (text.empty() || text == "unknown")
            return "the client ended the TLS handshake: alert " + std::to_string(*alert);
        return "the client ended the TLS handshake: " + text;
    }
    if (dynamic_cast<const TimeoutError*>(&failure))
        return "the client did not finish the TLS handshake within " + secondsText(deadline);
    if (const auto* tls = dynamic_cast<const net::TlsError*>(&failure); tls && tls->peerClosed)
        return "the client closed the connection during the TLS handshake";
    return "the TLS handshake with the client failed: " + describe(failure);
}

} // namespace ostra::proxy
