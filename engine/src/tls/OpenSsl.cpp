#include "tls/OpenSsl.h"

#include "ffi/Boundary.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <climits>

namespace ostra::tls {

void initOpenSsl()
{
    static const bool initialised = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)initialised;
}

void clearOpenSslErrors()
{
    ERR_clear_error();
}

void fail(std::string_view code, std::string_view text)
{
    std::vector<std::string> causes;
    unsigned long e;
    // Bounded: a queue longer than this says nothing more to the user.
    while ((e = ERR_get_error()) != 0) {
        if (causes.size() < 8) {
            char buffer[256];
            ERR_error_string_n(e, buffer, sizeof buffer);
            causes.emplace_back(buffer);
        }
    }
    std::string message;
    message.reserve(code.size() + text.size() + 3);
    message.append("[").append(code).append("] ").append(text);
    throw EngineFailure(std::move(message), std::move(causes));
}

BioPtr memoryReader(const uint8_t* bytes, size_t len)
{
    if (len > kMaximumInputBytes || len > static_cast<size_t>(INT_MAX))
        fail("input_too_large", "the data is larger than 4 MiB");
    static const uint8_t empty = 0;
    BioPtr bio(BIO_new_mem_buf(bytes ? bytes : &empty, static_cast<int>(bytes ? len : 0)));
    if (!bio)
        throw std::bad_alloc();
    return bio;
}

BioPtr memoryWriter()
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        throw std::bad_alloc();
    return bio;
}

std::vector<uint8_t> bioContents(BIO* bio)
{
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || !data)
        return {};
    return std::vector<uint8_t>(data, data + len);
}

} // namespace ostra::tls
