#include "inspectors/views/MultipartView.h"

#include "app/shell/Alert.h"
#include "core/MultipartField.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/Images.h"
#include "inspectors/views/SafeFileName.h"
#include "core/ErrorDescription.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

QLabel* makeTag(const QString& text, const QColor& color, const QString& toolTip, QWidget* parent)
{
    auto* tag = new QLabel(text, parent);
    tag->setToolTip(toolTip);
    tag->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tag->setTextFormat(Qt::PlainText);
    QFont font = tag->font();
    font.setWeight(QFont::Medium);
    tag->setFont(font);
    QColor fill = color;
    fill.setAlphaF(0.15);
    tag->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 1px 6px; }")
                           .arg(fill.name(QColor::HexArgb), color.darker(130).name()));
    return tag;
}

QString shownValue(const MultipartField& field)
{
    QString text = field.value().displayValue();
    if (text.size() <= MultipartFieldCard::maximumShownCharacters)
        return text;
    const qsizetype left = text.size() - MultipartFieldCard::maximumShownCharacters;
    text.truncate(MultipartFieldCard::maximumShownCharacters);
    return text + QStringLiteral("\n… (%1 more characters)").arg(QLocale::system().toString(left));
}

} // namespace

MultipartFieldCard::MultipartFieldCard(std::shared_ptr<MultipartField> field, QWidget* parent)
    : QFrame(parent)
    , field_(std::move(field))
    , nameLabel_(new QLabel(field_->name(), this))
    , saveButton_(new QToolButton(this))
    , valueLabel_(new QLabel(this))
{
    setObjectName(QStringLiteral("MultipartFieldCard"));
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("MultipartFieldCardHeader"));
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    QColor gray(Qt::gray);
    gray.setAlphaF(0.12);
    headerPalette.setColor(QPalette::Window, gray);
    header->setPalette(headerPalette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);

    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont nameFont = nameLabel_->font();
    nameFont.setWeight(QFont::Medium);
    nameLabel_->setFont(nameFont);
    nameLabel_->setContentsMargins(4, 0, 0, 0);
    row->addWidget(nameLabel_);
    row->addStretch(1);
    if (const auto mimeType = field_->displayableMimeType()) {
        mimeTypeTag_ = makeTag(*mimeType, QColor(0, 160, 190), QStringLiteral("MIME Type"), header);
        row->addWidget(mimeTypeTag_);
    }
    if (const auto& filename = field_->filename()) {
        filenameTag_ = makeTag(*filename, QColor(150, 100, 50), QStringLiteral("Filename"), header);
        row->addWidget(filenameTag_);
    }
    if (const auto image = namedImage(QStringLiteral("Import"), QStringLiteral("Save to disk")))
        saveButton_->setIcon(image->icon);
    else
        saveButton_->setText(QStringLiteral("Save"));
    saveButton_->setAutoRaise(true);
    saveButton_->setIconSize(QSize(20, 16));
    saveButton_->setToolTip(QStringLiteral("Save to disk"));
    saveButton_->setAccessibleName(QStringLiteral("Save to disk"));
    saveButton_->setEnabled(!field_->isEmpty());
    connect(saveButton_, &QToolButton::clicked, this, &MultipartFieldCard::saveField);
    row->addWidget(saveButton_);
    column->addWidget(header);

    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setText(shownValue(*field_));
    valueLabel_->setWordWrap(true);
    valueLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    valueLabel_->setContentsMargins(10, 10, 10, 10);
    valueLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!field_->isText())
        valueLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(valueLabel_);
}

QString MultipartFieldCard::proposedFilename() const
{
    return safeFileNameComponent(field_->exportFilename(), QStringLiteral("Part"));
}

void MultipartFieldCard::saveField()
{
    QWidget* host = window();
    if (!host || host == this)
        return;
    FilePanelOptions options = FilePanelOptions::saving(proposedFilename());
    beginSaving(
        host, options, [field = field_](const QString& path) { field->saveValue(path); },
        [](const std::exception_ptr& error, const QString& path, QWidget* window) {
            const Alert alert {QStringLiteral("Failed to save as: ") + path, errorDescription(error),
                               {QStringLiteral("OK")}, AlertStyle::critical, {}};
            AlertPresenter::shared().beginSheet(alert, window, [](AlertResult) {});
        });
}

MultipartView::MultipartView(std::vector<std::shared_ptr<MultipartField>> fields, QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);
    cards_.reserve(fields.size());
    for (auto& field : fields) {
        auto* card = new MultipartFieldCard(std::move(field), content_);
        column->addWidget(card);
        cards_.push_back(card);
    }
    setWidget(content_);
}

void MultipartView::resizeEvent(QResizeEvent* event)
{
    const int side = std::max(16, (viewport()->width() - MultipartFieldCard::maximumWidth) / 2);
    content_->layout()->setContentsMargins(side, 16, side, 16);
    QScrollArea::resizeEvent(event);
}

} // namespace vardun
