#include "foundation/widgets/Appearance.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace vardun {

Appearance appearanceOf(const QPalette& palette)
{
    // Luminance rather than HSL lightness: a saturated blue window is dark.
    return qGray(palette.color(QPalette::Window).rgb()) < 128 ? Appearance::dark : Appearance::light;
}

namespace {

class PaletteFollower final : public QObject {
public:
    PaletteFollower(QWidget& widget, std::function<void()> apply) : QObject(&widget), apply_(std::move(apply))
    {
        widget.installEventFilter(this);
        run();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange && watched == parent())
            run();
        return false;
    }

private:
    void run()
    {
        // A palette `apply` sets is a change of its own.
        if (applying_)
            return;
        applying_ = true;
        apply_();
        applying_ = false;
    }

    std::function<void()> apply_;
    bool applying_ = false;
};

} // namespace

void followPalette(QWidget& widget, std::function<void()> apply)
{
    new PaletteFollower(widget, std::move(apply));
}

} // namespace vardun
