#pragma once

// How the message inspectors classify a message for their tabs.

#include "core/flows/ResourceType.h"

#include <optional>

namespace vardun {

class Message;

// A detected or guessed plain-text or form message whose content looks like
// JSON; never a type the user or a content mapping chose.
bool looksLikeJSON(const Message& message);

// The resource type a message's tabs are chosen by: JSON when it looks like
// JSON, else its effective type (may be none).
std::optional<ResourceType> tabResourceType(const Message& message);

} // namespace vardun
