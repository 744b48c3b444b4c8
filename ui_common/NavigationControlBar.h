#pragma once

// The tab-like strip of segments above a content area: an ordered list of
// NavigationItems kept in step with a segmented control, the selected item,
// and a delegate told when the user picks another segment. Programmatic
// changes never reach the delegate.
//
// Identifiers are QVariants compared by type and value: a text identifier
// never equals a number, whatever it reads. An identifier that none of the
// items carries (also a null QVariant) selects nothing.

#include "ui_common/SegmentedControl.h"
#include "ui_common/WeakDelegate.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace vardun {

// Both valid, of the same type and equal.
bool isEqualIdentifier(const QVariant& identifier, const QVariant& other);

// One segment: an identifier and a title, fixed at creation.
class NavigationItem {
public:
    NavigationItem(QVariant identifier, QString title) : identifier_(std::move(identifier)), title_(std::move(title)) {}

    const QVariant& identifier() const { return identifier_; }
    const QString& title() const { return title_; }
    QString debugDescription() const { return title_; }

    // Items are equal when their identifiers are; titles play no part.
    friend bool operator==(const NavigationItem& lhs, const NavigationItem& rhs)
    {
        return isEqualIdentifier(lhs.identifier_, rhs.identifier_);
    }

private:
    QVariant identifier_;
    QString title_;
};

class NavigationControlController;

class NavigationControlControllerDelegate {
public:
    virtual ~NavigationControlControllerDelegate() = default;
    // The user picked `item`, already the controller's selected item.
    virtual void navigationControlControllerDidSelect(NavigationControlController& controller,
                                                      const NavigationItem& item) = 0;
};

// Subclasses build their view and control in their constructor and hand the
// control over with setNavigationControl(). Main thread only.
class NavigationControlController : public QWidget {
    Q_OBJECT

public:
    explicit NavigationControlController(QWidget* parent = nullptr);
    ~NavigationControlController() override;

    // Held weakly: a QObject implementing NavigationControlControllerDelegate.
    NavigationControlControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(QObject* delegate) { delegate_.set(delegate); }

    BaseSegmentedControl* navigationControl() const { return navigationControl_; }
    // Takes the control (not owned: it lives in the subclass's view), wires
    // its clicks to this controller and empties the bar; must not be null.
    void setNavigationControl(BaseSegmentedControl* control);

    const QList<NavigationItem>& items() const { return items_; }
    const std::optional<NavigationItem>& selectedItem() const { return selectedItem_; }

    // Replaces the items and selects the first one carrying `selectedIdentifier`.
    void setItems(const QList<NavigationItem>& items, const QVariant& selectedIdentifier);
    // Selects the first item carrying `identifier`; labels and items stay.
    void setSelectedItem(const QVariant& identifier);

protected:
    // Runs after every change of the item list, once the labels are set.
    // The default sizes the control to fit.
    virtual void adjustNavigationControl();

private slots:
    void navigationControlClicked();

private:
    void clear();
    void itemsDidChange(int selectedIndex);
    int indexOfIdentifier(const QVariant& identifier) const;

    WeakDelegate<NavigationControlControllerDelegate> delegate_;
    QPointer<BaseSegmentedControl> navigationControl_;
    QMetaObject::Connection clickConnection_;
    QList<NavigationItem> items_;
    std::optional<NavigationItem> selectedItem_;
};

} // namespace vardun
