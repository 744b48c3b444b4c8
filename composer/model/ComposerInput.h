#pragma once

#include <QString>

#include <optional>

namespace vardun {

// The pasted text as a curl command (trimmed), when it is one: "curl", then
// white space, then more. Anything else is pasted as text.
std::optional<QString> curlCommandFromPasted(const QString& text);

// The URL field's text as the draft takes it: spaces and tabs gone at both
// ends, line breaks kept.
QString trimmedURLText(const QString& text);

// The options tab's time-out field and stepper. A text gives the new
// time-out (absent: none), or nothing when it leaves the time-out as it is.
std::optional<std::optional<quint64>> timeoutFromText(const QString& text);
QString timeoutText(std::optional<quint64> seconds);
// The stepper stays within an hour; a typed time-out above it steps down
// from where it is.
inline constexpr quint64 kTimeoutStepperLimit = 3600;
std::optional<quint64> incrementedTimeout(std::optional<quint64> seconds, quint64 step);
std::optional<quint64> decrementedTimeout(std::optional<quint64> seconds, quint64 step);

} // namespace vardun
