#include "flow_list/AddCustomColumnView.h"

#include "flow_list/model/FlowListColumn.h"
#include "foundation/widgets/DeclarativeButtons.h"
#include "foundation/widgets/DeclarativeViews.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vardun {

namespace {

QLabel* trailingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

AddCustomColumnView::AddCustomColumnView(std::shared_ptr<FlowListCustomColumn> data, QWidget* parent)
    : QDialog(parent)
    , data_(std::move(data))
    , collection_(new QComboBox(this))
    , headerName_(new QLineEdit(this))
    , columnTitle_(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Add Custom Column"));
    setWindowModality(Qt::WindowModal);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    for (const auto& [collection, rawValue] : RawValues<FlowListCustomColumn::Collection>::cases)
        collection_->addItem(QString::fromUtf8(rawValue), static_cast<int>(collection));
    collection_->setCurrentIndex(collection_->findData(static_cast<int>(data_->collection())));
    headerName_->setFixedWidth(200);
    headerName_->setText(data_->columnKey());
    columnTitle_->setFixedWidth(200);
    columnTitle_->setText(data_->columnTitle());
    grid->addWidget(trailingLabel(QStringLiteral("Collection:"), this), 0, 0);
    grid->addWidget(collection_, 0, 1, Qt::AlignLeading);
    grid->addWidget(trailingLabel(QStringLiteral("Header Name:"), this), 1, 0);
    grid->addWidget(headerName_, 1, 1, Qt::AlignLeading);
    grid->addWidget(trailingLabel(QStringLiteral("Column Title:"), this), 2, 0);
    grid->addWidget(columnTitle_, 2, 1, Qt::AlignLeading);

    cancelButton_ = new SheetActionButton(
        QStringLiteral("Cancel"), [this] { cancel(); }, this);
    addButton_ = new SheetActionButton(
        QStringLiteral("Add"), [this] { add(); }, this);
    auto* buttons = new QWidget(this);
    auto* equalWidths = new EqualWidthHStack(buttons);
    equalWidths->addWidget(cancelButton_);
    equalWidths->addWidget(addButton_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);
    stack->addLayout(grid);
    stack->addLayout(row);
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // The controls write into the column; the column's changes set Add.
    connect(collection_, &QComboBox::currentIndexChanged, this, [this] {
        data_->setCollection(static_cast<FlowListCustomColumn::Collection>(collection_->currentData().toInt()));
    });
    connect(headerName_, &QLineEdit::textEdited, this, [this](const QString& text) { data_->setColumnKey(text); });
    connect(columnTitle_, &QLineEdit::textEdited, this, [this](const QString& text) { data_->setColumnTitle(text); });
    dataChanges_ = data_->changes().sink([this](const std::monostate&) {
        if (columnTitle_->text() != data_->columnTitle())
            columnTitle_->setText(data_->columnTitle());
        updateAddButton();
    });
    columnTitle_->installEventFilter(this);
    updateAddButton();
}

void AddCustomColumnView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    collection_->setFocus(Qt::OtherFocusReason);
}

bool AddCustomColumnView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == columnTitle_ && event->type() == QEvent::FocusIn)
        prefillColumnTitle();
    return QDialog::eventFilter(watched, event);
}

void AddCustomColumnView::prefillColumnTitle()
{
    // A title of blanks counts as given.
    if (!data_->columnTitle().isEmpty() || data_->isHeaderNameBlank())
        return;
    data_->setColumnTitle(capitalized(data_->columnKey()));
}

void AddCustomColumnView::updateAddButton()
{
    const bool enabled = !data_->isHeaderNameBlank();
    addButton_->setEnabled(enabled);
    // Return answers Add only while it can be pressed.
    addButton_->setDefault(enabled);
    addButton_->setAutoDefault(enabled);
    cancelButton_->setAutoDefault(false);
}

void AddCustomColumnView::add()
{
    if (data_->isHeaderNameBlank())
        return;
    data_->normalize();
    done(QDialog::Accepted);
}

void AddCustomColumnView::cancel()
{
    done(QDialog::Rejected);
}

} // namespace vardun

#include "moc_AddCustomColumnView.cpp"
