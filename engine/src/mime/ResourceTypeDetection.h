#pragma once

// How the engine decides what a message's content is. The message model
// calls detectResourceType once it knows the Content-Type, the URL and the
// first body bytes, and resolveResourceType whenever the user override or
// the content mapping may have changed.

#include "mime/Mime.h"
#include "mime/ResourceType.h"
#include "ostra.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace ostra {

// Sniffing looks at no more than this many bytes of the (decoded) body.
inline constexpr size_t kResourceTypeSniffBytes = 512;

struct ResourceTypeDetection {
    // From the declared media type; none without a Content-Type.
    ResourceType detected = ResourceType::none;
    // From the URL path's extension, else from the body's first bytes;
    // none when neither tells.
    ResourceType guessed = ResourceType::none;
    // The declared type was generic (application/octet-stream and the
    // like), so a guess beats it.
    bool detectedIsGeneric = false;
};

// `contentType` is the message's parsed Content-Type (null when it has
// none), `urlPath` the request URL's path (empty to leave the extension out,
// as for a request body, which the URL does not describe), `firstBytes` the
// start of the decoded body (only the first kResourceTypeSniffBytes are
// read; empty when nothing arrived yet).
ResourceTypeDetection detectResourceType(const Mime* contentType, std::string_view urlPath,
                                         std::span<const uint8_t> firstBytes);

// The type from the URL path's last extension ("/a/app.min.js" is
// JavaScript); none for unknown or missing extensions.
ResourceType resourceTypeForPathExtension(std::string_view urlPath);

// The type the first bytes of a body show (magic numbers, markup, JSON,
// a shebang, text or binary); none for an empty body.
ResourceType sniffResourceType(std::span<const uint8_t> firstBytes);

// The effective type: the user's override, else the content mapping, else
// the detected type (unless it was generic and there is a guess), else the
// guess. Not present when all are none.
ostra_resource_type_resolution resolveResourceType(ResourceType userOverride, ResourceType contentMapping,
                                                   const ResourceTypeDetection& detection);

} // namespace ostra
