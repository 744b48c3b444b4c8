#pragma once

// The borderless image buttons of the message tabs' accessories (the
// divider that ends every accessory is MessageInspectorAccessorySeparator).

#include <QString>
#include <QToolButton>
#include <QWidget>

namespace vardun {

// A borderless button of `width` showing the named image (or the symbol of
// that name), with the tool tip; without either image it shows the tool
// tip as its title, at least `width` wide.
QToolButton* makeAccessoryButton(const QString& imageName, const QString& toolTip, int width, QWidget* parent);

} // namespace vardun
