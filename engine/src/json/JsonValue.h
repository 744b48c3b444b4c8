#pragma once

// A JSON value as handed out: a value inside a parsed document, or a list
// of such values (what a query found), which behaves as an array. Cheap to
// copy; keeps its document alive.

#include "json/JsonDocument.h"

#include <memory>
#include <string>
#include <vector>

namespace ostra::json {

class Value {
public:
    Value() = default;
    Value(std::shared_ptr<const Document> doc, size_t offset) : doc_(std::move(doc)), offset_(offset) {}
    static Value root(std::shared_ptr<const Document> doc)
    {
        const size_t root = doc->root();
        return Value(std::move(doc), root);
    }
    static Value list(std::vector<Value> items)
    {
        Value v;
        v.list_ = std::make_shared<const std::vector<Value>>(std::move(items));
        return v;
    }

    bool isList() const { return list_ != nullptr; }
    Type type() const { return list_ ? Type::array : doc_->typeAt(offset_); }
    bool isContainer() const { return type() == Type::object || type() == Type::array; }

    // For values inside a document (not lists).
    const Document& document() const { return *doc_; }
    const std::shared_ptr<const Document>& documentPtr() const { return doc_; }
    size_t offset() const { return offset_; }
    std::string_view raw() const { return doc_->rawAt(offset_); }

    // For lists.
    const std::vector<Value>& items() const { return *list_; }

    // Elements of an array (or list) and member values of an object, in
    // order; f answers false to stop.
    template <class F>
    void forEachChildValue(F&& f) const
    {
        if (list_) {
            for (const Value& v : *list_) {
                if (!f(v))
                    return;
            }
        } else if (type() == Type::array) {
            doc_->forEachElement(offset_, [&](size_t at) { return f(Value(doc_, at)); });
        } else if (type() == Type::object) {
            doc_->forEachMember(offset_, [&](size_t, size_t at) { return f(Value(doc_, at)); });
        }
    }

    size_t childCount() const { return list_ ? list_->size() : doc_->childCount(offset_); }

private:
    std::shared_ptr<const Document> doc_;
    size_t offset_ = 0;
    std::shared_ptr<const std::vector<Value>> list_;
};

} // namespace ostra::json
