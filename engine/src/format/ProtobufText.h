#pragma once

// Protocol Buffers messages read from their wire format without a schema,
// as text for display: one field a line, "number: value", nested messages
// as "number {" ... "}" one level deeper.
// - varints as unsigned numbers (with the signed reading when the top bit
//   is set), 64- and 32-bit values in hex;
// - length-delimited values: printable text (not starting with a control
//   byte, which is how nested messages start) as a quoted string, else a
//   nested message when the bytes read whole as one (at most 64 levels),
//   else text, else the bytes in hex;
// - what cannot be read ends the message with the unreadable rest in hex.
// gRPC bodies are a sequence of length-prefixed messages (1 byte "compressed"
// flag, 4 bytes big-endian length); each is listed with its size, a
// compressed one gunzipped when it is gzip, and one still arriving is listed
// as incomplete, so the text grows with a streaming call.

#include "format/FormatOptions.h"

#include <cstdint>
#include <span>
#include <string>

namespace ostra {

std::string formatProtobuf(std::span<const uint8_t> bytes, const FormatOptions& options);
std::string formatGrpc(std::span<const uint8_t> bytes, const FormatOptions& options);

} // namespace ostra
