#pragma once

// How a record type reads and writes itself: through keyed containers
// (members by coding key), unkeyed containers (elements in order) and
// single-value containers, along a coding path.
//
// A record type declares
//
//   static T decode(const TOMLRecordDecoder& decoder);
//   void encode(TOMLRecordEncoder& encoder) const;
//
// or specialises TOMLCoding<T> with the same two functions (as this file
// does for texts, numbers, dates, lists and optionals). Failures of a
// record's own reading are DecodingError.

#include "toml/TOMLValue.h"

#include <QString>
#include <QVariant>

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace vardun {

class TOMLRecordDecoder;
class TOMLRecordEncoder;

// What the caller of a decode or encode hands to every record on the way.
using TOMLUserInfo = QVariantHash;

template <class T>
struct TOMLCoding {
    static T decode(const TOMLRecordDecoder& decoder) { return T::decode(decoder); }
    static void encode(const T& value, TOMLRecordEncoder& encoder) { value.encode(encoder); }
};

// A type's name without its namespaces: "optional<long>", "RuleSetState".
QString tomlTypeName(const std::type_info& type);
template <class T>
QString tomlTypeName()
{
    return tomlTypeName(typeid(T));
}

// A member of a record that cannot be read.
class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    // `expected`: the type asked for ("Bool", "Array<Any>", ...).
    static DecodingError typeMismatch(QString expected, CodingPath path, QString debugDescription);
    static DecodingError keyNotFound(TOMLCodingKey key, CodingPath path, QString debugDescription);
    static DecodingError valueNotFound(QString expected, CodingPath path, QString debugDescription);
    static DecodingError dataCorrupted(CodingPath path, QString debugDescription);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const QString& debugDescription() const { return debugDescription_; }
    const QString& expectedType() const { return expectedType_; }
    // keyNotFound: the key.
    const std::optional<TOMLCodingKey>& key() const { return key_; }
    // "Type mismatch at 'general_rules.logging': Expected Bool, found string"
    QString description() const { return QString::fromUtf8(what()); }

private:
    DecodingError(Kind kind, CodingPath path, QString debugDescription, QString expected,
                  std::optional<TOMLCodingKey> key);

    Kind kind_;
    CodingPath codingPath_;
    QString debugDescription_;
    QString expectedType_;
    std::optional<TOMLCodingKey> key_;
};

} // namespace vardun
