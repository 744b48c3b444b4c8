#pragma once

// The base of every column of a hex view: it makes the column's view, says
// how wide the column must be for a number of bytes per line and where it
// goes (its layout position: columns are placed by x, then y), and hears
// the controller's changes. The framework's columns sit at x 0 (line
// numbers), 1 (hex), 3 (text) and 5 (scroller); 2 and 4 are left for
// columns of the program. Main thread only.

#include "hex_view/HexController.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace vardun {

class HexRepresenter : public QObject {
    Q_OBJECT

public:
    explicit HexRepresenter(QObject* parent = nullptr);
    // Deletes its view, wherever it was put.
    ~HexRepresenter() override;

    // The controller it was added to; null before and after.
    HexController* controller() const { return controller_; }

    // Made on first use by createView().
    QWidget* view();
    bool hasView() const { return !view_.isNull(); }

    virtual double minimumViewWidthForBytesPerLine(qint64 bytesPerLine) const;
    virtual QPointF defaultLayoutPosition() const { return {0, 0}; }

    // After every change of the controller it was added to; the base
    // repaints the view.
    virtual void controllerDidChange(HexProperties properties);
    // After the controller pulsed its selection.
    virtual void controllerDidPulseSelection() {}

protected:
    virtual QWidget* createView() = 0;

private:
    friend class HexController;
    void setController(HexController* controller) { controller_ = controller; }

    QPointer<HexController> controller_;
    QPointer<QWidget> view_;
};

} // namespace vardun
