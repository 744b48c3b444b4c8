#pragma once

#include "core/services/X509Certificate.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace vardun {

// PKCS#12 export and import of certificates. The password is always passed
// to the engine, also when empty. Engine failures throw EngineX509Error.
namespace PKCS12 {

// The certificate with its private key; a certificate without one throws
// CoreError::x509 (missingPrivateKeyDescription()).
QByteArray pack(const X509Certificate& certificate, const QString& password);
// The certificate that carries the file's private key.
std::shared_ptr<X509Certificate> unpack(const QByteArray& data, const QString& password);
// Every certificate of the file, without keys: the key's certificate
// first. An empty file gives an empty list.
std::vector<std::shared_ptr<X509Certificate>> unpackChain(const QByteArray& data, const QString& password);

} // namespace PKCS12

} // namespace vardun
