#pragma once

// The named colours of the shared views (the application's colour
// catalogue), light and dark. A name is looked up where it is drawn; every
// name the views use exists: an unknown one is a programming error (it
// asserts in debug builds and draws nothing otherwise).

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

namespace vardun {

// The colour of `name` for the palette's appearance; none for an unknown name.
std::optional<QColor> namedViewColor(const QString& name, const QPalette& palette);

// The same for a name that must exist: transparent (and an assertion in
// debug builds) when it does not.
QColor requiredNamedViewColor(const QString& name, const QPalette& palette);

} // namespace vardun
