#pragma once

// The rules window's log: category "Rules.Editor", error level, each line
// ending in ": " and the error's description.

#include "platform/Logger.h"

#include <QString>

#include <exception>

namespace vardun {

platform::Logger& rulesEditorLog();
// "<message>: <the error's description>" at error level.
void logRulesEditorError(const QString& message, const std::exception_ptr& error);

} // namespace vardun
