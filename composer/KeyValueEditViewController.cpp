#include "composer/KeyValueEditViewController.h"

#include "composer/ExpandedValueEditor.h"
#include "composer/model/ValueLineBreaks.h"

#include <QCheckBox>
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
    , valueField_(new QLineEdit(this))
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
    valueField_->setText(lineBreaksShown(model_->value()));
    expandButton_->setText(QStringLiteral("⤢"));
    expandButton_->setAutoRaise(true);
    expandButton_->setFocusPolicy(Qt::NoFocus);
    expandButton_->setToolTip(QStringLiteral("Edit the value in a larger editor"));
    removeButton_->setText(QStringLiteral("−"));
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
    connect(valueField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.setValue(index, lineBreaksRestored(text));
    });
    connect(removeButton_, &QToolButton::clicked, this, [this] {
        if (const int index = list_.indexOf(model_.get()); index >= 0)
            list_.list_.remove(index);
    });
    connect(expandButton_, &QToolButton::clicked, this, &KeyValueEditViewItem::showExpandedValueEditor);
}

void KeyValueEditViewItem::setTrailing(bool trailing)
{
    checkBox_->setEnabled(!trailing);
    removeButton_->setEnabled(!trailing);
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
        valueField_->setText(lineBreaksShown(value));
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
{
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

URLParamsEditViewController::URLParamsEditViewController(QWidget* parent)
    : KeyValueEditViewController({QStringLiteral("Key"), 16}, KeyValueList::KeyTrimming::none, parent)
{
}

HeadersEditViewController::HeadersEditViewController(QWidget* parent)
    : KeyValueEditViewController({QStringLiteral("Name"), 16}, KeyValueList::KeyTrimming::spaces, parent)
{
}

} // namespace vardun
