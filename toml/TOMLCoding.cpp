#include "toml/TOMLCoding.h"

#include <QRegularExpression>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace vardun {

QString tomlTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    // Namespaces (std::, std::__cxx11::, vardun::) say nothing to a reader.
    static const QRegularExpression qualifier(QStringLiteral("\\b[A-Za-z_][A-Za-z0-9_]*::"));
    return name.remove(qualifier);
}

namespace {

QString decodingErrorText(DecodingError::Kind kind, const CodingPath& path, const QString& debugDescription)
{
    const char* what = "";
    switch (kind) {
    case DecodingError::Kind::typeMismatch:
        what = "Type mismatch";
        break;
    case DecodingError::Kind::keyNotFound:
        what = "Key not found";
        break;
    case DecodingError::Kind::valueNotFound:
        what = "Value not found";
        break;
    case DecodingError::Kind::dataCorrupted:
        what = "Data corrupted";
        break;
    }
    return QStringLiteral("%1 at '%2': %3").arg(QLatin1String(what), codingPathText(path), debugDescription);
}

} // namespace

DecodingError::DecodingError(Kind kind, CodingPath path, QString debugDescription, QString expected,
                             std::optional<TOMLCodingKey> key)
    : std::runtime_error(decodingErrorText(kind, path, debugDescription).toStdString())
    , kind_(kind)
    , codingPath_(std::move(path))
    , debugDescription_(std::move(debugDescription))
    , expectedType_(std::move(expected))
    , key_(std::move(key))
{
}

DecodingError DecodingError::typeMismatch(QString expected, CodingPath path, QString debugDescription)
{
    return {Kind::typeMismatch, std::move(path), std::move(debugDescription), std::move(expected), std::nullopt};
}

DecodingError DecodingError::keyNotFound(TOMLCodingKey key, CodingPath path, QString debugDescription)
{
    return {Kind::keyNotFound, std::move(path), std::move(debugDescription), {}, std::move(key)};
}

DecodingError DecodingError::valueNotFound(QString expected, CodingPath path, QString debugDescription)
{
    return {Kind::valueNotFound, std::move(path), std::move(debugDescription), std::move(expected), std::nullopt};
}

DecodingError DecodingError::dataCorrupted(CodingPath path, QString debugDescription)
{
    return {Kind::dataCorrupted, std::move(path), std::move(debugDescription), {}, std::nullopt};
}

} // namespace vardun
