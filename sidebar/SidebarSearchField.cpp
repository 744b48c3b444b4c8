#include "sidebar/SidebarSearchField.h"

#include "foundation/widgets/Images.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>

namespace vardun {

namespace {

QIcon magnifierIcon(const QPalette& palette, bool on)
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("edit-find-symbolic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("edit-find"));
    return tinted(icon, on ? palette.color(QPalette::Highlight) : palette.color(QPalette::PlaceholderText));
}

} // namespace

SidebarSearchField::SidebarSearchField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("SidebarSearchField"));
    setPlaceholderText(placeholder());
    setClearButtonEnabled(true);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    setFont(small);
    setFixedHeight(24);
    magnifier_ = addAction(magnifierIcon(palette(), false), QLineEdit::LeadingPosition);
    magnifier_->setToolTip(QStringLiteral("Filter"));
    connect(this, &QLineEdit::textChanged, this, [this] { updateSearchButton(); });
}

void SidebarSearchField::updateSearchButton()
{
    const bool on = !text().trimmed().isEmpty();
    if (on == searchButtonOn_)
        return;
    searchButtonOn_ = on;
    magnifier_->setIcon(magnifierIcon(palette(), on));
}

void SidebarSearchField::focusInEvent(QFocusEvent* event)
{
    setPlaceholderText(focusedPlaceholder());
    QLineEdit::focusInEvent(event);
}

void SidebarSearchField::focusOutEvent(QFocusEvent* event)
{
    setPlaceholderText(placeholder());
    QLineEdit::focusOutEvent(event);
}

void SidebarSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (text().isEmpty())
            emit escapePressed();
        else
            clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

SidebarSearchFieldController::SidebarSearchFieldController(QWidget* parent)
    : QWidget(parent), field_(new SidebarSearchField(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(field_);
}

} // namespace vardun
