#include "inspectors/structured/StructuredPathControl.h"

#include "inspectors/structured/JSONNodePaths.h"
#include "ui_common/Commands.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace vardun {

namespace {

constexpr int kComponentSpacing = 2;

QFont componentFont(bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPointSizeF(QApplication::font().pointSizeF() * 11.0 / 13.0);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

StructuredPathControl::StructuredPathControl(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), elision_(new QLabel(QStringLiteral("…"), this))
{
    setFocusPolicy(Qt::NoFocus);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kComponentSpacing);
    row_->addWidget(elision_);
    row_->addStretch(1);
    elision_->hide();
}

QToolButton* StructuredPathControl::componentButton(int index) const
{
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : nullptr;
}

QString StructuredPathControl::pathText() const
{
    return nodes_.empty() ? QString() : jsonPath(nodes_.back());
}

void StructuredPathControl::setNode(const std::shared_ptr<JSONNode>& node)
{
    for (QToolButton* button : buttons_)
        delete button;
    for (QLabel* separator : separators_)
        delete separator;
    buttons_.clear();
    separators_.clear();
    nodes_ = node ? pathNodes(node) : std::vector<std::shared_ptr<JSONNode>>();
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (i > 0) {
            auto* separator = new QLabel(QStringLiteral("›"), this);
            separator->setForegroundRole(QPalette::PlaceholderText);
            row_->insertWidget(row_->count() - 1, separator);
            separators_.push_back(separator);
        }
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(true);
        button->setText(nodes_[i]->keyLiteral());
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        const int index = static_cast<int>(i);
        connect(button, &QToolButton::clicked, this, [this, index] {
            buttons_[index]->setChecked(false);
            if (onClickPathNode)
                onClickPathNode(nodes_[index]);
        });
        connect(button, &QWidget::customContextMenuRequested, this, [this, index](const QPoint& at) {
            QMenu* menu = makeComponentMenu(index);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(buttons_[index]->mapToGlobal(at));
        });
        row_->insertWidget(row_->count() - 1, button);
        buttons_.push_back(button);
    }
    styleComponents();
    fitComponents();
}

QMenu* StructuredPathControl::makeComponentMenu(int index)
{
    auto* menu = new QMenu;
    addCommandItem(*menu, QStringLiteral("copyPath:"), this, [this, index] { copyPath(index); });
    // The component whose menu is open is marked until it closes.
    if (QToolButton* button = componentButton(index)) {
        button->setChecked(true);
        connect(menu, &QMenu::aboutToHide, button, [button] { button->setChecked(false); });
        connect(menu, &QObject::destroyed, button, [button] { button->setChecked(false); });
    }
    return menu;
}

void StructuredPathControl::copyPath(int index) const
{
    if (index < 0 || index >= static_cast<int>(nodes_.size()))
        return;
    QApplication::clipboard()->setText(jsonPath(nodes_[index]));
}

QSize StructuredPathControl::minimumSizeHint() const
{
    // Components that do not fit are left out, so the bar can be narrow.
    return {0, QWidget::minimumSizeHint().height()};
}

void StructuredPathControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitComponents();
}

void StructuredPathControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        styleComponents();
}

void StructuredPathControl::styleComponents()
{
    const QColor key = structuredKeyColor(palette());
    for (size_t i = 0; i < buttons_.size(); ++i) {
        QPalette colours = buttons_[i]->palette();
        colours.setColor(QPalette::ButtonText, key);
        buttons_[i]->setPalette(colours);
        buttons_[i]->setFont(componentFont(nodes_[i]->isArrayElement()));
    }
}

void StructuredPathControl::fitComponents()
{
    if (buttons_.empty()) {
        elision_->hide();
        return;
    }
    // From the selected node back to the root, as many as fit.
    const int available = width();
    int used = buttons_.back()->sizeHint().width();
    size_t first = buttons_.size() - 1;
    while (first > 0) {
        const int more = buttons_[first - 1]->sizeHint().width() + separators_[first - 1]->sizeHint().width()
                         + 2 * kComponentSpacing;
        const int elided = first - 1 > 0 ? elision_->sizeHint().width() + kComponentSpacing : 0;
        if (used + more + elided > available)
            break;
        used += more;
        --first;
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setVisible(i >= first);
        if (i > 0)
            separators_[i - 1]->setVisible(i > first);
    }
    elision_->setVisible(first > 0);
}

} // namespace vardun

#include "moc_StructuredPathControl.cpp"
