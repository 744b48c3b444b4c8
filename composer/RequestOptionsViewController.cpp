#include "composer/RequestOptionsViewController.h"

#include "composer/model/ComposerInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

QFrame* section(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 8, 12, 8);
    return frame;
}

quint64 stepFor(bool altHeld)
{
    return altHeld ? 5 : 1;
}

} // namespace

TimeoutPicker::TimeoutPicker(RequestOptions& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
    , field_(new QLineEdit(this))
    , up_(new QToolButton(this))
    , down_(new QToolButton(this))
    , unit_(new QLabel(this))
{
    field_->setPlaceholderText(QStringLiteral("No timeout"));
    field_->setFixedWidth(80);
    field_->setAccessibleName(QStringLiteral("Timeout"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRaise(true);
        button->setFixedSize(16, 12);
    }
    auto* stepper = new QVBoxLayout;
    stepper->setSpacing(0);
    stepper->addWidget(up_);
    stepper->addWidget(down_);
    // The unit keeps the width of the longer word, so the row never shifts.
    unit_->setMinimumWidth(unit_->fontMetrics().horizontalAdvance(QStringLiteral("seconds")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Timeout"), this));
    layout->addStretch();
    layout->addWidget(field_);
    layout->addSpacing(4);
    layout->addLayout(stepper);
    layout->addSpacing(4);
    layout->addWidget(unit_);

    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto timeout = timeoutFromText(text))
            options_.setTimeoutInSeconds(*timeout);
        unit_->setText(options_.timeoutInSeconds() == 1u ? QStringLiteral("second") : QStringLiteral("seconds"));
    });
    // A text the time-out did not take shows the time-out again once left.
    connect(field_, &QLineEdit::editingFinished, this, &TimeoutPicker::refresh);
    connect(up_, &QToolButton::clicked, this,
            [this] { increment(QApplication::keyboardModifiers().testFlag(Qt::AltModifier)); });
    connect(down_, &QToolButton::clicked, this,
            [this] { decrement(QApplication::keyboardModifiers().testFlag(Qt::AltModifier)); });
    connect(&options_, &RequestOptions::timeoutInSecondsChanged, this, [this] {
        if (!field_->hasFocus())
            refresh();
    });
    refresh();
}

void TimeoutPicker::increment(bool altHeld)
{
    options_.setTimeoutInSeconds(incrementedTimeout(options_.timeoutInSeconds(), stepFor(altHeld)));
    refresh();
}

void TimeoutPicker::decrement(bool altHeld)
{
    if (!options_.timeoutInSeconds())
        return;
    options_.setTimeoutInSeconds(decrementedTimeout(options_.timeoutInSeconds(), stepFor(altHeld)));
    refresh();
}

void TimeoutPicker::refresh()
{
    field_->setText(timeoutText(options_.timeoutInSeconds()));
    unit_->setText(options_.timeoutInSeconds() == 1u ? QStringLiteral("second") : QStringLiteral("seconds"));
}

RequestOptionsViewController::RequestOptionsViewController(RequestOptions& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
    , versionPicker_(new QComboBox(this))
    , userAgent_(new QCheckBox(QStringLiteral("Send default User-Agent header"), this))
    , followRedirects_(new QCheckBox(QStringLiteral("Follow redirects"), this))
    , validateTLS_(new QCheckBox(QStringLiteral("Validate TLS certificates"), this))
    , timeout_(new TimeoutPicker(options, this))
{
    for (const auto& [version, text] : RawValues<RequestHTTPVersion>::cases)
        versionPicker_->addItem(QString::fromLatin1(text), static_cast<int>(version));
    versionPicker_->setCurrentIndex(static_cast<int>(options_.httpVersion()));
    userAgent_->setChecked(options_.addDefaultUserAgent());
    followRedirects_->setChecked(options_.followRedirects());
    validateTLS_->setChecked(options_.validateTLSCertificates());

    auto* versionSection = section(this);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(QStringLiteral("Preferred HTTP Version"), versionSection));
    versionRow->addStretch();
    versionRow->addWidget(versionPicker_);
    static_cast<QVBoxLayout*>(versionSection->layout())->addLayout(versionRow);
    auto* toggles = section(this);
    for (QCheckBox* toggle : {userAgent_, followRedirects_, validateTLS_})
        toggles->layout()->addWidget(toggle);
    auto* timeoutSection = section(this);
    timeoutSection->layout()->addWidget(timeout_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(versionSection);
    layout->addWidget(toggles);
    layout->addWidget(timeoutSection);
    layout->addStretch();

    // The picker alone remembers the version: a version a captured request
    // brought stays with its draft until the user picks one.
    connect(versionPicker_, &QComboBox::activated, this, [this](int index) {
        const auto version = static_cast<RequestHTTPVersion>(versionPicker_->itemData(index).toInt());
        options_.setHTTPVersion(version);
        ComposerKeys::composerHTTPVersion().set(version);
    });
    connect(userAgent_, &QCheckBox::clicked, this, [this](bool on) { options_.setAddDefaultUserAgent(on); });
    connect(followRedirects_, &QCheckBox::clicked, this, [this](bool on) { options_.setFollowRedirects(on); });
    connect(validateTLS_, &QCheckBox::clicked, this, [this](bool on) { options_.setValidateTLSCertificates(on); });
}

} // namespace vardun

#include "moc_RequestOptionsViewController.cpp"
