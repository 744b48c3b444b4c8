#include "hosting/SessionExportOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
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
    : QObject(parent), format_(format), maximumBodySize_(maximumBodySize)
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

std::optional<qint64> bodyLimitBytes(bool skipsLargeBodies, qint64 size, qint64 unitBytes)
{
    if (!skipsLargeBodies)
        return std::nullopt;
    qint64 bytes = 0;
    if (__builtin_mul_overflow(std::max<qint64>(size, 0), unitBytes, &bytes))
        return std::numeric_limits<qint64>::max();
    return bytes;
}

std::optional<qint64> SessionExportOptions::maximumBodyBytes() const
{
    return bodyLimitBytes(skipsLargeBodies_, maximumBodySize_,
                          format_ == SessionExportFormat::archive ? 1'000'000 : 1'024);
}

SkipLargeBodiesRow::SkipLargeBodiesRow(const QString& unit, QWidget* parent)
    : QWidget(parent)
    , skip_(new QCheckBox(QStringLiteral("Skip bodies larger than"), this))
    , size_(new QLineEdit(this))
    , unit_(new QLabel(unit, this))
{
    size_->setFixedWidth(48);
    auto* validator = new QIntValidator(size_);
    validator->setLocale(QLocale::system());
    size_->setValidator(validator);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(skip_, 0, Qt::AlignVCenter);
    row->addWidget(size_, 0, Qt::AlignVCenter);
    row->addWidget(unit_, 0, Qt::AlignVCenter);
    showValues(false, 0);
    connect(skip_, &QCheckBox::toggled, this, &SkipLargeBodiesRow::skipToggled);
    connect(size_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const qint64 value = QLocale::system().toLongLong(text, &ok);
        if (ok)
            emit sizeEdited(value);
    });
}

void SkipLargeBodiesRow::showValues(bool skipsLargeBodies, qint64 size)
{
    skip_->setChecked(skipsLargeBodies);
    size_->setEnabled(skipsLargeBodies);
    if (!size_->hasFocus())
        size_->setText(QLocale::system().toString(size));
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
    , skipRow_(new SkipLargeBodiesRow(
          options.format() == SessionExportFormat::har ? QStringLiteral("KB") : QStringLiteral("MB"), this))
{
    for (auto scope : kScopes)
        picker_->addItem(rawValue(scope));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel(QStringLiteral("Requests:"), this), 0, 0, Qt::AlignLeading | Qt::AlignBaseline);
    grid->addWidget(picker_, 0, 1, Qt::AlignLeading | Qt::AlignBaseline);
    grid->addWidget(skipRow_, 1, 1, Qt::AlignLeading);

    showOptions();
    connect(&options_, &SessionExportOptions::changed, this, &SessionExportOptionsView::showOptions);
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(kScopes)))
            options_.setFlowScope(kScopes[index]);
    });
    connect(skipRow_, &SkipLargeBodiesRow::skipToggled, this, [this](bool on) { options_.setSkipsLargeBodies(on); });
    connect(skipRow_, &SkipLargeBodiesRow::sizeEdited, this, [this](qint64 size) {
        options_.setMaximumBodySize(static_cast<int>(
            std::clamp<qint64>(size, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    });
}

void SessionExportOptionsView::showOptions()
{
    picker_->setCurrentIndex(static_cast<int>(options_.flowScope()));
    skipRow_->showValues(options_.skipsLargeBodies(), options_.maximumBodySize());
}

} // namespace vardun

#include "moc_SessionExportOptions.cpp"
