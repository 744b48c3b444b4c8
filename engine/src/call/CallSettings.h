#pragma once

// What an HTTP call of the application's own is made of, as its builder
// collects it. Plain data: copied whole when the call is sent, so a running
// exchange never shares anything mutable with the handle.

#include "ostra.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ostra::call {

using Field = std::pair<std::string, std::string>;

// A Bytes record the call took over; released once nothing refers to it.
class OwnedBytes {
public:
    explicit OwnedBytes(Bytes bytes) : bytes_(bytes) {}
    ~OwnedBytes() { ostra_bytes_free(&bytes_); }
    OwnedBytes(const OwnedBytes&) = delete;
    OwnedBytes& operator=(const OwnedBytes&) = delete;

    const uint8_t* data() const { return bytes_.start; }
    size_t size() const { return bytes_.len; }

private:
    Bytes bytes_;
};

struct TextPayload {
    std::string text;
    uint32_t resourceType = 0; // engine value; 0 none
};
struct FilePayload {
    std::string path;
};
struct BinaryPayload {
    std::shared_ptr<const OwnedBytes> bytes;
};
struct FormPayload {
    std::vector<Field> fields;
};

// One body at most: setting one kind replaces any other (adding a form
// field to a call that had a text body makes it a form).
using Payload = std::variant<std::monostate, TextPayload, FilePayload, BinaryPayload, FormPayload>;

struct CallSettings {
    std::optional<std::string> method;
    std::optional<std::string> url;
    std::vector<Field> urlParams;
    std::vector<Field> headers;
    Payload payload;
    bool defaultUserAgent = false;
    bool followRedirects = false;
    bool validateTls = true;
    uint64_t timeoutSeconds = 0; // 0: none
    uint32_t version = 1;        // 0 HTTP/1.0, 1 HTTP/1.1, 2 HTTP/2
};

} // namespace ostra::call
