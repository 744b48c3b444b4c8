#include "toml/CToml.h"

#include <toml++/toml.h>

#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <new>
#include <string>
#include <vector>

namespace vardun {

namespace {

// Owns every byte one result points to.
class CTomlArena {
public:
    CTomlArena() = default;
    CTomlArena(const CTomlArena&) = delete;
    CTomlArena& operator=(const CTomlArena&) = delete;
    ~CTomlArena()
    {
        for (void* block : blocks_)
            std::free(block);
    }

    // A node-based list, so that a string never moves once added.
    CTomlString intern(std::string_view text)
    {
        strings_.emplace_front(text);
        const std::string& copy = strings_.front();
        return {copy.c_str(), copy.size()};
    }

    CTomlString* allocateKeys(std::uint64_t count) { return allocate<CTomlString>(count); }
    CTomlNode* allocateNodes(std::uint64_t count) { return allocate<CTomlNode>(count); }

    // Called while a failure is handled: a copy that cannot be made gives
    // a static text instead of a second failure.
    const char* setErrorMessage(std::string_view text) noexcept
    {
        try {
            errorMessage_ = text;
            return errorMessage_.c_str();
        } catch (...) {
            return "Out of memory";
        }
    }

private:
    template <class T>
    T* allocate(std::uint64_t count)
    {
        if (count == 0)
            return nullptr;
        blocks_.reserve(blocks_.size() + 1);
        void* block = std::malloc(static_cast<std::size_t>(count) * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        blocks_.push_back(block);
        return static_cast<T*>(block);
    }

    std::forward_list<std::string> strings_;
    std::vector<void*> blocks_;
    std::string errorMessage_;
};

// A node deeper than the caller's limit: no more of the tree is copied.
struct CTomlTooDeep {};

std::string depthExceededText(std::uint64_t maxDepth)
{
    return "Maximum nesting depth of " + std::to_string(maxDepth) + " exceeded";
}

// The index of a string's last byte: its closing quote, the byte before the
// line end that cuts a one-line string short, or the text's last byte.
std::size_t endOfTomlString(std::string_view text, std::size_t start)
{
    const char quote = text[start];
    const bool escapes = quote == '"';
    const std::string_view delimiter = text.substr(start, 3);
    const bool multiLine = delimiter.size() == 3 && delimiter.find_first_not_of(quote) == std::string_view::npos;
    for (std::size_t i = start + (multiLine ? 3 : 1); i < text.size(); ++i) {
        const char c = text[i];
        if (escapes && c == '\\') {
            ++i;
        } else if (c == '\n' && !multiLine) {
            return i - 1;
        } else if (c == quote && !multiLine) {
            return i;
        } else if (c == quote && text.substr(i, 3) == delimiter) {
            // Up to two quotes of the content may stand just before the closing three.
            std::size_t end = i + 2;
            for (int extra = 0; extra < 2 && end + 1 < text.size() && text[end + 1] == quote; ++extra)
                ++end;
            return end;
        }
    }
    return text.size() - 1;
}

// Whether a key path has more than `maxParts` parts: those of a dotted key
// or table header plus one per inline table or array it lies in and the
// parts of the key that holds each. A value's own dot (1.5, 07:32:00.5)
// may count one part too many, never too few.
bool keyPathTooDeep(std::string_view text, std::uint64_t maxParts)
{
    std::vector<std::uint64_t> opened; // the parts each open bracket or brace adds
    std::uint64_t enclosing = 0;       // their sum
    std::uint64_t dots = 0;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool header = lineStart && opened.empty();
        lineStart = lineStart && (c == ' ' || c == '\t' || c == '\r');
        switch (c) {
        case '\n':
            lineStart = true;
            dots = 0;
            break;
        case ',':
            dots = 0;
            break;
        case '#':
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
            break;
        case '"':
        case '\'':
            i = endOfTomlString(text, i);
            break;
        case '[':
        case '{': {
            // A table header's bracket adds no level; an array's and an
            // inline table's add the key before them and themselves.
            const std::uint64_t parts = c == '[' && header ? 0 : dots + 1;
            opened.push_back(parts);
            enclosing += parts;
            dots = 0;
            if (enclosing + 1 > maxParts)
                return true;
            break;
        }
        case ']':
        case '}':
            if (!opened.empty()) {
                enclosing -= opened.back();
                opened.pop_back();
            }
            dots = 0;
            break;
        case '.':
            if (enclosing + ++dots + 1 > maxParts)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

CTomlNode zeroNode()
{
    CTomlNode node;
    std::memset(&node, 0, sizeof node);
    return node;
}

CTomlNode ctoml_convert_node(const toml::node& value, CTomlArena& arena, std::uint64_t depth, std::uint64_t maxDepth);

CTomlNode ctoml_convert_table(const toml::table& table, CTomlArena& arena, std::uint64_t depth, std::uint64_t maxDepth)
{
    CTomlNode node = zeroNode();
    node.type = CTOML_TABLE;
    const std::uint64_t count = table.size();
    node.data.table_value.count = count;
    node.data.table_value.keys = arena.allocateKeys(count);
    node.data.table_value.values = arena.allocateNodes(count);
    std::uint64_t i = 0;
    // The parser's map holds its keys in ascending byte order.
    for (const auto& [key, value] : table) {
        node.data.table_value.keys[i] = arena.intern(key.str());
        node.data.table_value.values[i] = ctoml_convert_node(value, arena, depth + 1, maxDepth);
        ++i;
    }
    return node;
}

CTomlNode ctoml_convert_array(const toml::array& array, CTomlArena& arena, std::uint64_t depth, std::uint64_t maxDepth)
{
    CTomlNode node = zeroNode();
    node.type = CTOML_ARRAY;
    const std::uint64_t count = array.size();
    node.data.array_value.count = count;
    node.data.array_value.items = arena.allocateNodes(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const toml::node* element = array.get(static_cast<std::size_t>(i));
        node.data.array_value.items[i] = element ? ctoml_convert_node(*element, arena, depth + 1, maxDepth)
                                                 : zeroNode();
    }
    return node;
}

CTomlNode ctoml_convert_node(const toml::node& value, CTomlArena& arena, std::uint64_t depth, std::uint64_t maxDepth)
{
    if (depth >= maxDepth)
        throw CTomlTooDeep();
    CTomlNode node = zeroNode();
    if (const auto* text = value.as_string()) {
        node.type = CTOML_STRING;
        node.data.string_value = arena.intern(text->get());
    } else if (const auto* integer = value.as_integer()) {
        node.type = CTOML_INTEGER;
        node.data.integer_value = integer->get();
    } else if (const auto* number = value.as_floating_point()) {
        node.type = CTOML_FLOAT;
        node.data.float_value = number->get();
    } else if (const auto* boolean = value.as_boolean()) {
        node.type = CTOML_BOOLEAN;
        node.data.boolean_value = boolean->get();
    } else if (const auto* date = value.as_date()) {
        node.type = CTOML_DATE;
        node.data.date_value = {date->get().year, date->get().month, date->get().day};
    } else if (const auto* time = value.as_time()) {
        node.type = CTOML_TIME;
        const toml::time& t = time->get();
        node.data.time_value = {t.hour, t.minute, t.second, static_cast<std::int32_t>(t.nanosecond)};
    } else if (const auto* dateTime = value.as_date_time()) {
        node.type = CTOML_DATE_TIME;
        const toml::date_time& dt = dateTime->get();
        auto& out = node.data.date_time_value;
        out.year = dt.date.year;
        out.month = dt.date.month;
        out.day = dt.date.day;
        out.hour = dt.time.hour;
        out.minute = dt.time.minute;
        out.second = dt.time.second;
        out.nanosecond = static_cast<std::int32_t>(dt.time.nanosecond);
        if (dt.offset) {
            out.has_offset = true;
            out.offset_minutes = dt.offset->minutes;
        }
    } else if (const auto* array = value.as_array()) {
        node = ctoml_convert_array(*array, arena, depth, maxDepth);
    } else if (const auto* table = value.as_table()) {
        node = ctoml_convert_table(*table, arena, depth, maxDepth);
    }
    return node;
}

} // namespace

CTomlParseResult ctoml_parse(const char* input, std::size_t length, std::uint64_t max_depth) noexcept
{
    CTomlParseResult result;
    std::memset(&result, 0, sizeof result);
    CTomlArena* arena = nullptr;
    try {
        arena = new CTomlArena();
    } catch (const std::bad_alloc&) {
        result.error_message = "Out of memory";
        return result;
    } catch (...) {
        result.error_message = "Unknown error";
        return result;
    }
    result.handle = arena;
    try {
        const std::string_view text(input, length);
        if (keyPathTooDeep(text, max_depth))
            throw CTomlTooDeep();
        CTomlNode root;
        {
            const toml::table document = toml::parse(text);
            root = ctoml_convert_node(document, *arena, 0, max_depth);
        }
        result.root = root;
        result.success = true;
    } catch (const CTomlTooDeep&) {
        result.error_message = arena->setErrorMessage(depthExceededText(max_depth));
    } catch (const toml::parse_error& error) {
        result.error_message = arena->setErrorMessage(error.description());
        result.error_line = static_cast<std::int64_t>(error.source().begin.line);
        result.error_column = static_cast<std::int64_t>(error.source().begin.column);
    } catch (const std::exception& error) {
        result.error_message = arena->setErrorMessage(error.what());
    } catch (...) {
        result.error_message = arena->setErrorMessage("Unknown error");
    }
    return result;
}

void ctoml_free_result(CTomlParseResult* result) noexcept
{
    if (!result)
        return;
    delete static_cast<CTomlArena*>(result->handle);
    std::memset(result, 0, sizeof *result);
}

} // namespace vardun
