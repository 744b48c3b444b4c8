#pragma once

// Pieces of the message tabs' accessories: borderless image buttons and the
// short divider that ends every accessory.

#include <QSize>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace vardun {

// A 1 x 14 divider painted in the palette's faint text colour.
class AccessoryDivider final : public QWidget {
public:
    explicit AccessoryDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless button of `width` showing the named image (or the symbol of
// that name), with the tool tip; without either image it shows the tool
// tip as its title, at least `width` wide.
QToolButton* makeAccessoryButton(const QString& imageName, const QString& toolTip, int width, QWidget* parent);

} // namespace vardun
