#pragma once

// A typed record to TOML text: the record writes itself into a tree of
// TOMLValue (TOMLEncodingContainers.h) and the writer prints it.
//
// The writer's layout: each table is its plain keys as "key = value" lines,
// then each sub-table as a section ("\n[a.b]\n" and its lines), then each
// array of tables as array sections ("\n[[a.b]]\n" per element); all else
// is written inline. Keys come in the table's order, or sorted by their
// Unicode scalars with `sortedKeys`. A key is bare when it is only ASCII
// letters, digits, "_" and "-", else quoted. The writer never fails: only
// tables have text, so any other root value gives empty text.

#include "toml/TOMLCodingTypes.h"
#include "toml/TOMLEncodingContainers.h"
#include "toml/TOMLValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vardun {

class TOMLEncoder {
public:
    DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::iso8601;
    KeyEncodingStrategy keyEncodingStrategy = KeyEncodingStrategy::useDefaultKeys;
    OutputFormatting outputFormatting;
    TOMLUserInfo userInfo;

    // The record's errors pass through; TOMLEncodingError "No value encoded"
    // when it wrote nothing.
    template <class T>
    QString encodeToString(const T& value) const
    {
        auto root = std::make_shared<toml_writing::EncoderState>();
        root->userInfo = userInfo;
        root->options = {dateEncodingStrategy, keyEncodingStrategy, outputFormatting};
        TOMLRecordEncoder encoder(root);
        TOMLCoding<T>::encode(value, encoder);
        return textOf(root->currentValue());
    }
    // The same text as UTF-8.
    template <class T>
    QByteArray encode(const T& value) const
    {
        return encodeToString(value).toUtf8();
    }

    static void writeTable(const TOMLValue& value, QString& output, const QStringList& path, bool sortedKeys);
    static QString formatInlineValue(const TOMLValue& value, bool sortedKeys);
    static QString formatKey(const QString& key);
    // The body of a basic string, without its quotation marks.
    static QString escapeString(const QString& text);

private:
    QString textOf(const std::optional<TOMLValue>& root) const;
};

} // namespace vardun
