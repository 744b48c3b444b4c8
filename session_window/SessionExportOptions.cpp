#include "session_window/SessionExportOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <limits>

namespace vardun {

namespace {
constexpr SessionExportFlowScope kScopes[] = {SessionExportFlowScope::all, SessionExportFlowScope::filtered,
                                              SessionExportFlowScope::selected};
} // namespace

QString rawValue(SessionExportFlowScope scope)
{
    switch (scope) {
    case SessionExportFlowScope::all:
        return QStringLiteral("All");
    case SessionExportFlowScope::filtered:
        return QStringLiteral("Filtered");
    case SessionExportFlowScope::selected:
        return QStringLiteral("Selected");
    }
    return {};
}

std::optional<SessionExportFlowScope> sessionExportFlowScope(const QString& text)
{
    for (auto scope : kScopes) {
        if (rawValue(scope) == text)
            return scope;
    }
    return std::nullopt;
}

SessionExportOptions::SessionExportOptions(SessionExportFormat format, int maximumBodySize, QObject* parent)
    : QObject(parent)
    , format_(format)
    , maximumBodySize_(maximumBodySize)
{
}

void SessionExportOptions::setFlowScope(SessionExportFlowScope scope)
{
    if (scope == flowScope_)
        return;
    flowScope_ = scope;
    emit changed();
}

void SessionExportOptions::setSkipsLargeBodies(bool skips)
{
    if (skips == skipsLargeBodies_)
        return;
    skipsLargeBodies_ = skips;
    emit changed();
}

void SessionExportOptions::setMaximumBodySize(int size)
{
    if (size == maximumBodySize_)
        return;
    maximumBodySize_ = size;
    emit changed();
}

std::optional<qint64> SessionExportOptions::maximumBodyBytes() const
{
    if (!skipsLargeBodies_)
        return std::nullopt;
    const qint64 size = std::max(maximumBodySize_, 0);
    const qint64 unit = format_ == SessionExportFormat::archive ? 1'000'000 : 1'024;
    qint64 bytes = 0;
    if (__builtin_mul_overflow(size, unit, &bytes))
        return std::numeric_limits<qint64>::max();
    return bytes;
}

SessionExportOptionsView::SessionExportOptionsView(std::shared_ptr<SessionExportOptions> options, QWidget* parent)
    : SessionExportOptionsView(*options, parent)
{
    keptOptions_ = std::move(options);
}

SessionExportOptionsView::SessionExportOptionsView(SessionExportOptions& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
    , picker_(new QComboBox(this))
    , skip_(new QCheckBox(QStringLiteral("Skip bodies larger than"), this))
    , size_(new QLineEdit(this))
    , unit_(new QLabel(options.format() == SessionExportFormat::har ? QStringLiteral("KB") : QStringLiteral("MB"), this))
{
    for (auto scope : kScopes)
        picker_->addItem(rawValue(scope));
    size_->setFixedWidth(48);
    auto* validator = new QIntValidator(size_);
    validator->setLocale(QLocale::system());
    size_->setValidator(validator);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel(QStringLiteral("Requests:"), this), 0, 0, Qt::AlignLeading | Qt::AlignBaseline);
    grid->addWidget(picker_, 0, 1, Qt::AlignLeading | Qt::AlignBaseline);
    auto* row = new QHBoxLayout;
    row->addWidget(skip_);
    row->addWidget(size_);
    row->addWidget(unit_);
    row->addStretch();
    grid->addLayout(row, 1, 1);

    showOptions();
    connect(&options_, &SessionExportOptions::changed, this, &SessionExportOptionsView::showOptions);
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(kScopes)))
            options_.setFlowScope(kScopes[index]);
    });
    connect(skip_, &QCheckBox::toggled, this, [this](bool on) { options_.setSkipsLargeBodies(on); });
    connect(size_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int value = QLocale::system().toInt(text, &ok);
        if (ok)
            options_.setMaximumBodySize(value);
    });
}

void SessionExportOptionsView::showOptions()
{
    picker_->setCurrentIndex(static_cast<int>(options_.flowScope()));
    skip_->setChecked(options_.skipsLargeBodies());
    size_->setEnabled(options_.skipsLargeBodies());
    if (!size_->hasFocus())
        size_->setText(QLocale::system().toString(options_.maximumBodySize()));
}

} // namespace vardun
