#pragma once

// The query field of the hex find bar: a one-line byte editor on our hex
// view framework that shows its bytes as hex digits or as text
// (HexSearchInput). Empty, it shows the hint "↩ for Search"; holding bytes,
// a clear button. Return sends actionTriggered() when it holds bytes and
// beeps when it is empty. The bytes live in the field's controller and are
// mirrored in dataValue(), which every change publishes through
// dataValueChanged(). Main thread only.

#include "hex_view/HexSearchInput.h"

#include <QByteArray>
#include <QLabel>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace vardun {

class HexColumnRepresenter;
class HexController;
class HexLayoutRepresenter;
class HexTextRepresenter;

// The field's hint; clicks go through it to the field.
class PressEnterToSearchPlaceholder final : public QWidget {
    Q_OBJECT

public:
    explicit PressEnterToSearchPlaceholder(QWidget* parent = nullptr);

    // "↩ for Search" in the hint's font, rounded up to whole pixels.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HexSearchField final : public QWidget {
    Q_OBJECT

public:
    explicit HexSearchField(QWidget* parent = nullptr);
    ~HexSearchField() override;

    QLabel* searchButton() const { return searchButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    PressEnterToSearchPlaceholder* hintPlaceholder() const { return hintPlaceholder_; }
    HexController* dataController() const { return dataController_.get(); }
    HexLayoutRepresenter* layoutRep() const { return layoutRep_.get(); }
    HexColumnRepresenter* hexRep() const { return hexRep_.get(); }
    HexTextRepresenter* textRep() const { return textRep_.get(); }

    HexSearchInput inputType() const { return inputType_; }
    // Swaps the column shown; the bytes stay. The caret stays in the field
    // when it was there.
    void setInputType(HexSearchInput inputType);

    const QByteArray& dataValue() const { return dataValue_; }
    // The bytes go to the controller, with the caret after the last one.
    void setDataValue(const QByteArray& bytes);
    // dataValue() as a QByteArray variant; anything but a QByteArray empties the field.
    QVariant objectValue() const { return QVariant(dataValue_); }
    void setObjectValue(const QVariant& value);

    // Focus into the column shown; whether it took it (never outside a
    // shown window).
    bool becomeFirstResponder();

    QSize sizeHint() const override { return {172, 24}; }

signals:
    void dataValueChanged(const QByteArray& bytes);
    // Return with bytes in the field.
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showRepresenter(HexSearchInput inputType);
    void applyDataValue();
    // After a change of the controller's content: dataValue() follows it.
    void readBack();
    QByteArray readControllerBytes() const;
    void cancelButtonClicked();
    void publish(const QByteArray& bytes);

    QLabel* searchButton_;
    QToolButton* cancelButton_;
    PressEnterToSearchPlaceholder* hintPlaceholder_;
    std::unique_ptr<HexController> dataController_;
    std::unique_ptr<HexLayoutRepresenter> layoutRep_;
    std::unique_ptr<HexColumnRepresenter> hexRep_;
    std::unique_ptr<HexTextRepresenter> textRep_;
    bool isDataUpdating_ = false;
    HexSearchInput inputType_ = HexSearchInput::hex;
    QByteArray dataValue_;
};

} // namespace vardun
