#pragma once

// TOML text to a typed record: the input's size is checked, toml++ parses
// it (through the bridge of CToml.h), its tree becomes one TOMLValue within
// the limits below, and the record reads itself from the root table
// (TOMLDecodingContainers.h). Problems of the input as a whole are
// TOMLDecodingError; problems of a record's members are DecodingError.

#include "toml/TOMLCodingTypes.h"
#include "toml/TOMLDecodingContainers.h"
#include "toml/TOMLValue.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace vardun {

// Every node lies at a depth below maxDepth (the root table at 0); strings
// count user-perceived characters.
struct DecodingLimits {
    std::int64_t maxInputSize = 10 * 1024 * 1024; // UTF-8 bytes
    std::int64_t maxDepth = 128;
    std::int64_t maxTableKeys = 10000;
    std::int64_t maxArrayLength = 100000;
    std::int64_t maxStringLength = 1048576;

    static const DecodingLimits defaultLimits;
    static const DecodingLimits unlimited;

    bool operator==(const DecodingLimits&) const = default;
};

class TOMLDecodingError : public std::runtime_error {
public:
    enum class Kind { invalidSyntax, typeMismatch, keyNotFound, valueNotFound, dataCorrupted, invalidData };

    static TOMLDecodingError invalidSyntax(std::int64_t line, std::int64_t column, QString message);
    static TOMLDecodingError typeMismatch(QString expected, QString found, CodingPath path);
    static TOMLDecodingError keyNotFound(TOMLCodingKey key, QStringList availableKeys);
    static TOMLDecodingError valueNotFound(QString type, CodingPath path);
    static TOMLDecodingError dataCorrupted(QString message, CodingPath path);
    static TOMLDecodingError invalidData(QString message);
    // invalidData: "Input exceeds maximum size of <maxInputSize> bytes".
    static TOMLDecodingError inputTooLarge(std::int64_t maxInputSize);

    Kind kind() const { return kind_; }
    // invalidSyntax: where the fault begins, counted from 1.
    std::int64_t line() const { return line_; }
    std::int64_t column() const { return column_; }
    // The message of invalidSyntax, dataCorrupted and invalidData.
    const QString& message() const { return message_; }
    // "Invalid TOML syntax at line 3, column 7: ...", "Invalid data: ..."
    QString description() const { return QString::fromUtf8(what()); }

private:
    TOMLDecodingError(Kind kind, const QString& description);

    Kind kind_;
    std::int64_t line_ = 0;
    std::int64_t column_ = 0;
    QString message_;
};

class TOMLDecoder {
public:
    DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::iso8601;
    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;
    DecodingLimits limits;
    TOMLUserInfo userInfo;

    template <class T>
    T decode(const QString& text) const
    {
        return decodeRoot<T>(parseDocument(text));
    }
    // Bytes that are not UTF-8 are invalidData.
    template <class T>
    T decode(QByteArrayView bytes) const
    {
        return decodeRoot<T>(parseDocument(textOf(bytes)));
    }

    // The document's tree: the stages before the record reads itself.
    TOMLValue parseDocument(const QString& text) const;

private:
    static QString textOf(QByteArrayView bytes);

    template <class T>
    T decodeRoot(TOMLValue root) const
    {
        const DecodingOptions options {dateDecodingStrategy, keyDecodingStrategy};
        return TOMLCoding<T>::decode(TOMLRecordDecoder(std::move(root), {}, userInfo, options));
    }
};

} // namespace vardun
