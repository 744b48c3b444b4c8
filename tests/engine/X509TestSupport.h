#pragma once

// Small helpers shared by the certificate tests (takeError by the upstream
// proxy tests too): owning engine handles and calls that answer the error
// message instead of a slot.

#include "ostra.h"
#include "support/Bytes.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace x509test {

struct CertFree {
    void operator()(ostra_cert* c) const { ostra_cert_free(c); }
};
using Cert = std::unique_ptr<ostra_cert, CertFree>;

using ByteVector = std::vector<uint8_t>;

// The encodings the certificate calls take.
constexpr uint8_t kDer = 0;
constexpr uint8_t kPem = 1;

inline ByteVector takeBytes(ostra_boxed_mem mem)
{
    ByteVector bytes(mem.ptr, mem.ptr + mem.len);
    ostra_boxed_mem_free(mem.ptr, mem.len);
    return bytes;
}

using ostra::test::takeText;

// The message of a failed call; frees the error and empties the slot for
// the next call. "" when the call succeeded.
inline std::string takeError(ostra_error*& err)
{
    if (!err)
        return {};
    std::string message = takeText(ostra_error_msg(err));
    ostra_error_free(err);
    err = nullptr;
    return message;
}

inline ByteVector byteVectorOf(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

inline ostra_boxed_str box(const char* text)
{
    return text ? ostra_boxed_str_from_str(reinterpret_cast<const uint8_t*>(text), std::strlen(text))
                : ostra_boxed_str {nullptr, 0};
}

// A CA from the engine; fields may be null. Answers null and the message
// on failure.
inline Cert generateCa(const char* commonName, const char* organization = "Vardun", const char* unit = nullptr,
                       const char* country = nullptr, std::string* message = nullptr)
{
    ostra_ca_issuer issuer {box(country), box(organization), box(unit), box(commonName)};
    ostra_error* err = nullptr;
    Cert cert(ostra_ca_generate(&issuer, &err));
    ostra_ca_issuer_free(issuer);
    const std::string error = takeError(err);
    if (message)
        *message = error;
    return error.empty() ? std::move(cert) : Cert();
}

struct Parsed {
    Cert cert;
    std::string error;
};

inline Parsed parse(const ByteVector& cert, const ByteVector& key, const char* passphrase, uint8_t format)
{
    ostra_error* err = nullptr;
    Cert parsed(ostra_cert_parse(cert.data(), cert.size(), key.empty() ? nullptr : key.data(), key.size(), passphrase,
                                 format, &err));
    std::string error = takeError(err);
    if (!error.empty())
        parsed.reset();
    return Parsed {std::move(parsed), std::move(error)};
}

} // namespace x509test
