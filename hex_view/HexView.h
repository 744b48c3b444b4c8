#pragma once

// The read-only hex display of the hex tabs: one byte buffer in six columns,
// left to right: offsets, hexadecimal, a divider, text, a 1-pixel scroller
// border and the vertical scroller. Built on our hex view framework: the
// controller holds the bytes and the selection, one representer per column
// draws, and the layout representer places the columns; the text column
// takes all spare width so the scroller stays at the right edge.
//
// New content (setData) scrolls to the top, puts the caret at 0, removes
// the colour ranges and wraps the buffer without copying it. A click on the
// line numbers switches their format and stores it, so hex views made
// later start in it. Main thread only.

#include "hex_view/HexByteArray.h"
#include "hex_view/HexViewConfiguration.h"

#include <QWidget>

#include <memory>

namespace vardun {

class HexByteColumnRepresenter;
class HexColumnRepresenter;
class HexController;
class HexLayoutRepresenter;
class HexLineNumberRepresenter;
class HexRepresenter;
class HexScrollerRepresenter;
class HexTextRepresenter;
class PlainBackgroundView;

class HexView final : public QWidget {
    Q_OBJECT

public:
    // The slack below which the text column is not widened.
    static constexpr double kMinimumSlack = 1.4901161193847656e-8;

    explicit HexView(std::shared_ptr<HexViewConfiguration> configuration, QWidget* parent = nullptr);
    ~HexView() override;

    const std::shared_ptr<HexViewConfiguration>& configuration() const { return configuration_; }

    const HexMemorySlice& data() const { return data_; }
    void setData(HexMemorySlice data);

    HexController* dataController() const { return dataController_.get(); }
    HexLayoutRepresenter* layoutRep() const { return layoutRep_.get(); }
    HexLineNumberRepresenter* lineRep() const { return lineRep_.get(); }
    HexColumnRepresenter* hexRep() const { return hexRep_.get(); }
    HexRepresenter* dividerRep() const;
    HexTextRepresenter* asciiRep() const { return asciiRep_.get(); }
    HexRepresenter* scrollerBorderRep() const;
    HexScrollerRepresenter* scrollRep() const { return scrollRep_.get(); }

    // Gives the focus to the hex column; whether it took it (never outside
    // a shown window).
    bool becomeFirstResponder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DividerRepresenter;
    class ScrollerBorderRepresenter;

    void applyConfigurationColors();
    void relayoutColumns();
    void giveSlackToTextColumn();

    std::unique_ptr<HexController> dataController_;
    std::unique_ptr<HexLayoutRepresenter> layoutRep_;
    std::unique_ptr<HexLineNumberRepresenter> lineRep_;
    std::unique_ptr<HexColumnRepresenter> hexRep_;
    std::unique_ptr<DividerRepresenter> dividerRep_;
    std::unique_ptr<HexTextRepresenter> asciiRep_;
    std::unique_ptr<ScrollerBorderRepresenter> scrollerBorderRep_;
    std::unique_ptr<HexScrollerRepresenter> scrollRep_;
    std::shared_ptr<HexViewConfiguration> configuration_;
    HexMemorySlice data_;
    PlainBackgroundView* background_; // Owned by the view as its child.
};

} // namespace vardun
