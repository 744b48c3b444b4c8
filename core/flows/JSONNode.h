#pragma once

#include "core/flows/JSONValue.h"
#include "core/handles/OSTWebString.h"
#include "core/text/TextFormattingOptions.h"

#include <QString>

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace vardun {

class EngineRegex;
class EngineTextMatcher;
class JSONNodeIterator;

// A node of the JSON tree the structured inspector shows. Nodes live in
// std::shared_ptr: a node owns the children made so far, each child refers
// to its parent weakly, so dropping the root drops the tree and releases
// every engine handle in it. Children are made on first request, once per
// index. Main thread only: the caches are filled without locks.
//
// A node is a sequence of nodes: itself and its descendants in depth-first
// pre-order (begin()/end(), makeIterator()); walking it makes every node.
class JSONNode : public std::enable_shared_from_this<JSONNode> {
public:
    // A root over `value` (non-null): key "$" for an object or array, empty
    // for a scalar; index 0; no parent.
    static std::shared_ptr<JSONNode> makeRoot(std::shared_ptr<JSONValue> value);

    bool isRoot() const { return parent_.expired(); }
    std::shared_ptr<JSONNode> parent() const { return parent_.lock(); }
    qsizetype index() const { return index_; }
    // "$" or "" for a root, the member's key, or "[i]" for an element.
    const QString& key() const { return key_; }
    const std::shared_ptr<JSONValue>& value() const { return value_; }
    JSONValueType valueType() const { return value_->type(); }

    bool isContainer() const;
    bool isScalar() const { return !isContainer(); }
    bool isArrayElement() const;

    // "name:" for a member holding a scalar; the key alone otherwise.
    QString displayKey() const;
    // true/false, the number as written, the string's preview, null, or
    // "{n}" with the member or element count (braces for arrays too).
    QString displayValue() const;
    // The key as a JSONPath member: in double quotes, with quotes,
    // backslashes and control characters escaped as in JSON, when the node
    // is an object member whose key is not an identifier; the key
    // unchanged otherwise ("name", "[2]", "$"). The engine's JSONPath
    // reads the quoted form back (after "." or inside "[...]").
    QString keyLiteral() const;
    // Whether the engine accepts the key unquoted in a path.
    bool isKeyValidIdentifier() const;

    // Members or elements; 0 for a scalar.
    qsizetype childCount() const;
    // The child at `index`, made on first use and kept. Null for a scalar
    // or an index outside 0 ..< childCount() (callers never ask those).
    std::shared_ptr<JSONNode> child(qsizetype index);

    // Whether the engine matches `regex` against the value's text (a
    // string's whole text, a number as written, true, false, null; never a
    // container). Keys are the caller's to match.
    bool isValueMatches(const EngineRegex& regex) const;
    // The same for a plain text too, found anywhere in the value's.
    bool isValueMatches(const EngineTextMatcher& matcher) const;

    // Compact JSON of the value, strings and numbers as written.
    QString toString() const;
    QString toFormattedString(const TextFormattingOptions& options) const;
    OSTWebString toFormattedWebString(const TextFormattingOptions& options) const;

    // The nodes a JSONPath expression finds from this node's value, as the
    // elements of a new root; null when the engine rejects the expression,
    // finds nothing, or the root would have no children.
    std::shared_ptr<JSONNode> query(const QString& expression) const;

    JSONNodeIterator makeIterator();
    JSONNodeIterator begin();
    std::default_sentinel_t end() { return {}; }

private:
    JSONNode(QString key, std::shared_ptr<JSONValue> value, qsizetype index, std::weak_ptr<JSONNode> parent);

    QString key_;
    std::shared_ptr<JSONValue> value_;
    qsizetype index_;
    std::weak_ptr<JSONNode> parent_;
    std::map<qsizetype, std::shared_ptr<JSONNode>> children_;
};

// Depth-first pre-order over a node and its descendants. Also an input
// iterator, so that `for (const auto& node : *root)` walks the tree.
class JSONNodeIterator {
public:
    using value_type = std::shared_ptr<JSONNode>;
    using difference_type = std::ptrdiff_t;

    explicit JSONNodeIterator(std::shared_ptr<JSONNode> start);

    // The next node, or null at the end.
    std::shared_ptr<JSONNode> next();

    const std::shared_ptr<JSONNode>& operator*() const { return current_; }
    JSONNodeIterator& operator++()
    {
        current_ = next();
        return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !current_; }

private:
    // Nodes still to visit, the next on top.
    std::vector<std::shared_ptr<JSONNode>> stack_;
    std::shared_ptr<JSONNode> current_; // for the input-iterator form
};

} // namespace vardun
