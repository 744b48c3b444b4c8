#include "composer/KeyValueEditViewController.h"

#include "composer/ComposerDrawing.h"
#include "composer/ExpandableValueTextField.h"
#include "composer/ExpandedValueEditor.h"

#include "foundation/widgets/Colors.h"
#include "platform/Identifiers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

// ---- One row -----------------------------------------------------------------------

KeyValueEditViewItem::KeyValueEditViewItem(KeyValueEditViewController& list, std::shared_ptr<KeyValueItem> model,
                                           const QString& keyPlaceholder)
    : list_(list)
    , model_(std::move(model))
    , checkBox_(new QCheckBox(this))
    , keyField_(new QLineEdit(this))
    , valueField_(new ExpandableValueTextField(this))
    , expandButton_(new QToolButton(this))
    , removeButton_(new QToolButton(this))
{
    setFixedHeight(36);
    checkBox_->setFocusPolicy(Qt::NoFocus);
    checkBox_->setAccessibleName(QStringLiteral("Enable Item"));
    checkBox_->setChecked(model_->isEnabled());
    keyField_->setPlaceholderText(keyPlaceholder);
    keyField_->setText(model_->key());
    valueField_->setPlaceholderText(QStringLiteral("Value"));
    valueField_->setValue(model_->value());
    expandButton_->setIcon(expandVerticalIcon(palette()));
    expandButton_->setAutoRaise(true);
    expandButton_->setFocusPolicy(Qt::NoFocus);
    expandButton_->setToolTip(QStringLiteral("Edit the value in a larger editor"));
    removeButton_->setIcon(removeRowIcon(palette()));
    removeButton_->setAutoRaise(true);
    removeButton_->setFocusPolicy(Qt::NoFocus);
    removeButton_->setAccessibleName(QStringLiteral("Remove Item"));
    removeButton_->setFixedSize(20, 20);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 0);
    layout->setSpacing(8);
    layout->addWidget(checkBox_);
    layout->addWidget(keyField_, 35);
    layout->addWidget(valueField_, 65);
    layout->addWidget(expandButton_);
    layout->addSpacing(4);
    layout->addWidget(removeButton_);

    connect(checkBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.setEnabled(index, on);
    });
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.setKey(index, text);
    });
    connect(valueField_, &ExpandableValueTextField::valueEdited, this, [this](const QString& value) {
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.setValue(index, value);
    });
    connect(removeButton_, &QToolButton::clicked, this, [this] {
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.remove(index);
    });
    connect(expandButton_, &QToolButton::clicked, this, &KeyValueEditViewItem::showExpandedValueEditor);
}

void KeyValueEditViewItem::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void KeyValueEditViewItem::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_
        && (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        pressed_ = false;
        list_.startDrag(*this);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void KeyValueEditViewItem::setTrailing(bool trailing)
{
    checkBox_->setEnabled(!trailing);
    removeButton_->setEnabled(!trailing);
}

void KeyValueEditViewItem::showEnabled()
{
    const QSignalBlocker blocker(checkBox_);
    checkBox_->setChecked(model_->isEnabled());
}

void KeyValueEditViewItem::showExpandedValueEditor()
{
    if (!window())
        return;
    auto* editor = new ExpandedValueEditor(model_->value(), window());
    editor->setWindowTitle(model_->key().isEmpty() ? QStringLiteral("Edit")
                                                   : QStringLiteral("Edit \"%1\"").arg(model_->key()));
    connect(editor, &ExpandedValueEditor::accepted, this, [this, editor] {
        const QString value = editor->stringValue();
        valueField_->setValue(value);
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.setValue(index, value);
    });
    editor->open();
}

// ---- The list ------------------------------------------------------------------------

KeyValueEditViewController::KeyValueEditViewController(KeyValueEditViewConfiguration configuration,
                                                       KeyValueList::KeyTrimming trimming, QWidget* parent)
    : QWidget(parent)
    , configuration_(std::move(configuration))
    , list_(trimming)
    , scrollArea_(new QScrollArea(this))
    , rowsView_(new QWidget)
    , rowsLayout_(new QVBoxLayout(rowsView_))
    , dropGap_(new QWidget(rowsView_))
{
    dropGap_->setAutoFillBackground(true);
    dropGap_->hide();
    rowsView_->setAcceptDrops(true);
    rowsView_->installEventFilter(this);
    rowsLayout_->setContentsMargins(0, 0, 0, configuration_.bottomInset);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch();
    scrollArea_->setWidget(rowsView_);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);

    connect(&list_, &KeyValueList::rowsReset, this, &KeyValueEditViewController::rebuild);
    connect(&list_, &KeyValueList::rowMoved, this, &KeyValueEditViewController::rebuild);
    connect(&list_, &KeyValueList::rowInserted, this, [this](int index) {
        // The row being typed into keeps its field and focus: only the new
        // blank row is made.
        rowsLayout_->insertWidget(index, makeItem(index));
        refreshTrailing();
    });
    connect(&list_, &KeyValueList::rowEnabledChanged, this, [this](int index) {
        if (const auto rows = items(); index >= 0 && index < rows.size())
            rows[index]->showEnabled();
    });
    connect(&list_, &KeyValueList::rowRemoved, this, [this](int index) {
        if (QLayoutItem* item = rowsLayout_->takeAt(index)) {
            item->widget()->deleteLater();
            delete item;
        }
        refreshTrailing();
    });
    rebuild();
}

QList<KeyValueEditViewItem*> KeyValueEditViewController::items() const
{
    QList<KeyValueEditViewItem*> rows;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<KeyValueEditViewItem*>(rowsLayout_->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

int KeyValueEditViewController::indexOf(const KeyValueItem* model) const
{
    const auto& models = list_.models();
    for (size_t i = 0; i < models.size(); ++i) {
        if (models[i].get() == model)
            return static_cast<int>(i);
    }
    return -1;
}

KeyValueEditViewItem* KeyValueEditViewController::makeItem(int index)
{
    return new KeyValueEditViewItem(*this, list_.models()[index], configuration_.keyInputPlaceholder);
}

void KeyValueEditViewController::rebuild()
{
    while (rowsLayout_->count() > 1) {
        QLayoutItem* item = rowsLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < static_cast<int>(list_.models().size()); ++i)
        rowsLayout_->insertWidget(i, makeItem(i));
    refreshTrailing();
}

void KeyValueEditViewController::refreshTrailing()
{
    const auto rows = items();
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setTrailing(list_.isTrailing(i));
}

QString KeyValueEditViewController::rowMimeType()
{
    return QString::fromLatin1(platform::kApplicationIdentifier) + QStringLiteral(".ComposerKeyValueEditor");
}

int KeyValueEditViewController::dropIndexAt(int y) const
{
    const auto rows = items();
    for (int i = 0; i < rows.size(); ++i) {
        if (y < rows[i]->geometry().center().y())
            return i;
    }
    return static_cast<int>(rows.size());
}

void KeyValueEditViewController::startDrag(KeyValueEditViewItem& row)
{
    const int index = indexOf(row.model().get());
    if (index < 0 || list_.isTrailing(index))
        return;
    auto* data = new QMimeData;
    data->setData(rowMimeType(), row.model()->id().toByteArray());
    auto* drag = new QDrag(&row);
    drag->setMimeData(data);
    drag->setPixmap(row.grab());
    drag->setHotSpot(QPoint(16, 16));
    draggedIndex_ = index;
    drag->exec(Qt::MoveAction);
    draggedIndex_.reset();
    showDropGap(std::nullopt);
}

void KeyValueEditViewController::showDropGap(std::optional<int> index)
{
    if (!index) {
        dropGap_->hide();
        return;
    }
    const auto rows = items();
    const int count = static_cast<int>(rows.size());
    // Never after the trailing row: the last gap is the one before it.
    const int gap = std::min(*index, count - 1);
    const int y = gap < count ? rows[gap]->geometry().top() + 1 : rowsView_->height();
    QPalette palette = dropGap_->palette();
    palette.setColor(QPalette::Window, detailAccentColor(this->palette()));
    dropGap_->setPalette(palette);
    dropGap_->setGeometry(16, y, rowsView_->width() - 32, 2);
    dropGap_->show();
    dropGap_->raise();
}

bool KeyValueEditViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != rowsView_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (!move->mimeData()->hasFormat(rowMimeType())) {
            move->ignore();
            return true;
        }
        // A row of another list shows as a move but is refused at the drop.
        move->setDropAction(Qt::MoveAction);
        move->accept();
        showDropGap(dropIndexAt(move->position().toPoint().y()));
        return true;
    }
    case QEvent::DragLeave:
        showDropGap(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        showDropGap(std::nullopt);
        if (!draggedIndex_ || !drop->mimeData()->hasFormat(rowMimeType())) {
            drop->ignore();
            return true;
        }
        list_.move(*draggedIndex_, dropIndexAt(drop->position().toPoint().y()));
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

URLParamsEditViewController::URLParamsEditViewController(QWidget* parent)
    : KeyValueEditViewController({QStringLiteral("Key"), 16}, KeyValueList::KeyTrimming::none, parent)
{
}

HeadersEditViewController::HeadersEditViewController(QWidget* parent)
    : KeyValueEditViewController({QStringLiteral("Name"), 16}, KeyValueList::KeyTrimming::spaces, parent)
{
}

} // namespace vardun

#include "moc_KeyValueEditViewController.cpp"
