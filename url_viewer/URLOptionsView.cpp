#include "url_viewer/URLOptionsView.h"

#include "url_viewer/URLOptionsModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

namespace vardun {

URLOptionsView::URLOptionsView(URLOptionsModel& model, bool allowsFloatingWindow,
                               std::function<void(bool)> onFloatingChanged,
                               std::function<void()> onDisplayOptionsChanged, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(8);
    QPointer<URLOptionsModel> weakModel(&model);

    if (allowsFloatingWindow) {
        keepOnTop_ = new QCheckBox(QStringLiteral("Keep on Top"), this);
        keepOnTop_->setChecked(model.isFloatingWindowEnabled());
        connect(keepOnTop_, &QCheckBox::toggled, this, [weakModel, onFloatingChanged](bool on) {
            if (!weakModel)
                return;
            const bool before = weakModel->isFloatingWindowEnabled();
            weakModel->setFloatingWindowEnabled(on);
            if (before != on && onFloatingChanged)
                onFloatingChanged(on);
        });
        outer->addWidget(keepOnTop_);
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        outer->addWidget(divider);
    }

    auto* display = new QVBoxLayout;
    display->setSpacing(10);
    sortQuery_ = new QCheckBox(QStringLiteral("Sort Query Params"), this);
    sortQuery_->setChecked(model.isQuerySortingEnabled());
    percentDecoding_ = new QCheckBox(QStringLiteral("Decode Percent-encoding"), this);
    percentDecoding_->setChecked(model.isPercentDecodingEnabled());
    const auto bind = [&](QCheckBox* toggle, void (URLOptionsModel::*set)(bool), bool (URLOptionsModel::*get)() const) {
        connect(toggle, &QCheckBox::toggled, this, [weakModel, set, get, onDisplayOptionsChanged](bool on) {
            if (!weakModel)
                return;
            const bool before = ((*weakModel).*get)();
            ((*weakModel).*set)(on);
            if (before != on && onDisplayOptionsChanged)
                onDisplayOptionsChanged();
        });
        display->addWidget(toggle);
    };
    bind(sortQuery_, &URLOptionsModel::setQuerySortingEnabled, &URLOptionsModel::isQuerySortingEnabled);
    bind(percentDecoding_, &URLOptionsModel::setPercentDecodingEnabled, &URLOptionsModel::isPercentDecodingEnabled);
    outer->addLayout(display);
    setFixedSize(sizeHint());
}

} // namespace vardun
