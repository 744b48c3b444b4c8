#pragma once

#include <QString>

#include <exception>

namespace vardun {

// The text the user is shown for a caught error: the core's and the
// engine's own descriptions, a domain error's localized description, else
// what() of any standard exception.
QString errorDescription(const std::exception_ptr& error);

} // namespace vardun
