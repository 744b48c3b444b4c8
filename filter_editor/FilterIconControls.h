#pragma once

// The filter's icon and name in the editor's title area, and the icon
// builder of its pop-up: ten base colours and 35 symbols, each pick written
// into the filter's icon at once.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "foundation/utils/Cancellable.h"

#include <vector>

namespace vardun {

class FilterIcon;

// The icon as a sidebar tile; follows the icon's changes on the next pass
// of the event loop.
class TitlebarIconButton : public QAbstractButton {
    Q_OBJECT

public:
    // `icon` outlives the button (it belongs to the edited filter).
    explicit TitlebarIconButton(FilterIcon& icon, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FilterIcon& icon_;
    AnyCancellable subscription_;
};

// The name: no frame, medium weight, "Filter Name" when empty.
class TitlebarTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit TitlebarTextField(QWidget* parent = nullptr);
    // The placeholder's width and 6, or the text's width and 6 when wider.
    int preferredWidth() const;
};

class IconBuilder : public QWidget {
    Q_OBJECT

public:
    // The 35 symbol names, five rows of seven.
    static const std::vector<QString>& symbolNames();

    explicit IconBuilder(FilterIcon& icon, QWidget* parent = nullptr);
    // The swatches in colour order and the symbol buttons in table order.
    const std::vector<QAbstractButton*>& colorButtons() const { return colorButtons_; }
    const std::vector<QAbstractButton*>& symbolButtons() const { return symbolButtons_; }

private:
    FilterIcon& icon_;
    std::vector<QAbstractButton*> colorButtons_;
    std::vector<QAbstractButton*> symbolButtons_;
    AnyCancellable subscription_;
};

} // namespace vardun
