#include "settings/DisplayEditingPane.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/TextMetrics.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPaneLayout.h"
#include "settings/model/SettingsChoices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

namespace vardun {

namespace {

struct TargetKeys {
    const SettingsKey<QString>& font;
    const SettingsKey<FontSize>& fontSize;
    const SettingsKey<IndentStyle>& indentStyle;
    const SettingsKey<IndentSize>& tabWidth;
    const SettingsKey<IndentSize>& indentWidth;
    const SettingsKey<bool>& scrollBeyondLastLine;
};

TargetKeys keysOf(DisplayEditingPane::Target target)
{
    if (target == DisplayEditingPane::Target::editor)
        return {Keys::editorFont(),     Keys::editorFontSize(),    Keys::editorIndentStyle(),
                Keys::editorTabWidth(), Keys::editorIndentWidth(), Keys::editorScrollBeyondLastLine()};
    return {Keys::viewerFont(),     Keys::viewerFontSize(),    Keys::viewerIndentStyle(),
            Keys::viewerTabWidth(), Keys::viewerIndentWidth(), Keys::viewerScrollBeyondLastLine()};
}

QString pointsText(qint64 size)
{
    return QStringLiteral("%1 pt").arg(size);
}

QString spacesText(int size)
{
    return size == 1 ? QStringLiteral("space") : QStringLiteral("spaces");
}

QSlider* makeFontSizeSlider()
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(11, 30);
    slider->setFixedWidth(200);
    return slider;
}

QLabel* makeValueText()
{
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSize(11);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setMinimumWidth(40);
    return label;
}

QWidget* controlRow(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    layout->addStretch(1);
    return box;
}

QSpinBox* makeIndentSizeBox()
{
    auto* box = new QSpinBox;
    box->setRange(1, 8);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedWidth(56);
    return box;
}

bool askAboutProportionalFont(QWidget* pane)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Selected font is not monospaced"),
                    QStringLiteral("Selected font is not monospaced"), QMessageBox::NoButton, pane->window());
    box.setInformativeText(QStringLiteral("Non-monospaced fonts may affect text alignment in the editor."));
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == ok;
}

} // namespace

DisplayEditingPane::DisplayEditingPane(QWidget* parent) : QWidget(parent)
{
    proportionalPrompt_ = [this] { return askAboutProportionalFont(this); };
    QGridLayout* grid = makePaneGrid(this);
    int r = 0;

    auto* appearance = new QComboBox;
    appearance->setObjectName(QStringLiteral("appAppearance"));
    appearance->setAccessibleName(QStringLiteral("Appearance"));
    bindComboBox(appearance, Keys::appAppearance(),
                 {{QStringLiteral("Match System"), Appearances::system},
                  SettingsMenuItem<Appearances>::separator(),
                  {QStringLiteral("Light"), Appearances::light},
                  {QStringLiteral("Dark"), Appearances::dark}});
    addPaneRow(grid, r, QStringLiteral("Appearance:"), appearance);

    auto* tableSize = makeFontSizeSlider();
    tableSize->setObjectName(QStringLiteral("tableFontSize"));
    auto* tableSizeText = makeValueText();
    const auto showTableSize = [tableSize, tableSizeText] {
        const qint64 size = Keys::tableFontSize().get().intValue;
        const QSignalBlocker blocker(tableSize);
        tableSize->setValue(static_cast<int>(size));
        tableSizeText->setText(pointsText(size));
    };
    showTableSize();
    connect(tableSize, &QSlider::valueChanged, this, [](int v) { Keys::tableFontSize().set(FontSize(v)); });
    followKeys(tableSize, showTableSize, Keys::tableFontSize());
    addPaneRow(grid, r, QStringLiteral("Table font size:"), controlRow({tableSize, tableSizeText}));

    auto* mono = new QCheckBox(QStringLiteral("Use fixed-width font in tables"));
    mono->setObjectName(QStringLiteral("useMonospacedFont"));
    bindCheckBox(mono, Keys::useMonospacedFont());
    grid->addWidget(mono, r++, 1);
    addPaneDivider(grid, r);

    // The rows below show the keys of the chosen target.
    auto* inspector = new QRadioButton(QStringLiteral("Inspector"));
    inspector->setObjectName(QStringLiteral("targetInspector"));
    auto* editor = new QRadioButton(QStringLiteral("Editor"));
    editor->setObjectName(QStringLiteral("targetEditor"));
    targets_ = new QButtonGroup(this);
    targets_->addButton(inspector, static_cast<int>(Target::viewer));
    targets_->addButton(editor, static_cast<int>(Target::editor));
    inspector->setChecked(true);
    connect(targets_, &QButtonGroup::idClicked, this, [this](int id) { setTarget(static_cast<Target>(id)); });
    grid->addWidget(controlRow({inspector, editor}), r++, 1);

    fontName_ = new QLineEdit;
    fontName_->setObjectName(QStringLiteral("font"));
    fontName_->setReadOnly(true);
    fontName_->setFocusPolicy(Qt::NoFocus);
    auto* select = new QPushButton(QStringLiteral("Select..."));
    select->setObjectName(QStringLiteral("selectFont"));
    connect(select, &QPushButton::clicked, this, &DisplayEditingPane::selectFont);
    addPaneRow(grid, r, QStringLiteral("Font:"), controlRow({fontName_, select}));

    fontSize_ = makeFontSizeSlider();
    fontSize_->setObjectName(QStringLiteral("fontSize"));
    fontSizeText_ = makeValueText();
    connect(fontSize_, &QSlider::valueChanged, this, [this](int v) { keysOf(target_).fontSize.set(FontSize(v)); });
    addPaneRow(grid, r, QStringLiteral("Font size:"), controlRow({fontSize_, fontSizeText_}));

    indentStyle_ = new QComboBox;
    indentStyle_->setObjectName(QStringLiteral("indentStyle"));
    indentStyle_->setAccessibleName(QStringLiteral("Prefer indent using"));
    indentStyle_->addItem(QStringLiteral("Spaces"));
    indentStyle_->addItem(QStringLiteral("Tabs"));
    connect(indentStyle_, &QComboBox::activated, this,
            [this](int index) { keysOf(target_).indentStyle.set(index == 1 ? IndentStyle::tab : IndentStyle::space); });
    addPaneRow(grid, r, QStringLiteral("Prefer indent using:"), indentStyle_);

    tabWidth_ = makeIndentSizeBox();
    tabWidth_->setObjectName(QStringLiteral("tabWidth"));
    tabWidthUnit_ = makeSecondaryNote(QString());
    connect(tabWidth_, &QSpinBox::valueChanged, this, [this](int v) { keysOf(target_).tabWidth.set(IndentSize(v)); });
    addPaneRow(grid, r, QStringLiteral("Tab width:"), controlRow({tabWidth_, tabWidthUnit_}));

    indentWidth_ = makeIndentSizeBox();
    indentWidth_->setObjectName(QStringLiteral("indentWidth"));
    indentWidthUnit_ = makeSecondaryNote(QString());
    connect(indentWidth_, &QSpinBox::valueChanged, this,
            [this](int v) { keysOf(target_).indentWidth.set(IndentSize(v)); });
    addPaneRow(grid, r, QStringLiteral("Indent width:"), controlRow({indentWidth_, indentWidthUnit_}));

    scrollBeyondLastLine_ = new QCheckBox(QStringLiteral("Allow scrolling past the end"));
    scrollBeyondLastLine_->setObjectName(QStringLiteral("scrollBeyondLastLine"));
    connect(scrollBeyondLastLine_, &QCheckBox::toggled, this,
            [this](bool on) { keysOf(target_).scrollBeyondLastLine.set(on); });
    grid->addWidget(scrollBeyondLastLine_, r++, 1);

    showTarget();
    followKeys(
        this, [this] { showTarget(); }, Keys::editorFont(), Keys::editorFontSize(), Keys::editorIndentStyle(),
        Keys::editorTabWidth(), Keys::editorIndentWidth(), Keys::editorScrollBeyondLastLine(), Keys::viewerFont(),
        Keys::viewerFontSize(), Keys::viewerIndentStyle(), Keys::viewerTabWidth(), Keys::viewerIndentWidth(),
        Keys::viewerScrollBeyondLastLine());
}

void DisplayEditingPane::setTarget(Target target)
{
    target_ = target;
    if (QAbstractButton* button = targets_->button(static_cast<int>(target)))
        button->setChecked(true);
    showTarget();
}

void DisplayEditingPane::showTarget()
{
    const TargetKeys keys = keysOf(target_);
    const QSignalBlocker b1(fontSize_), b2(indentStyle_), b3(tabWidth_), b4(indentWidth_), b5(scrollBeyondLastLine_);
    const QString family = monospaceFontFamily(keys.font.get());
    fontName_->setText(family);
    QFont shown(family);
    shown.setPointSize(12);
    fontName_->setFont(shown);
    // Drawn in itself, a name may be wider than the field: the field grows
    // to show it whole, from its start.
    const int needed = QFontMetrics(shown).horizontalAdvance(family) + 16;
    fontName_->setFixedWidth(std::max(150, needed));
    fontName_->setCursorPosition(0);
    const qint64 size = keys.fontSize.get().intValue;
    fontSize_->setValue(static_cast<int>(size));
    fontSizeText_->setText(pointsText(size));
    indentStyle_->setCurrentIndex(keys.indentStyle.get() == IndentStyle::tab ? 1 : 0);
    tabWidth_->setValue(static_cast<int>(keys.tabWidth.get().intValue));
    tabWidthUnit_->setText(spacesText(tabWidth_->value()));
    indentWidth_->setValue(static_cast<int>(keys.indentWidth.get().intValue));
    indentWidthUnit_->setText(spacesText(indentWidth_->value()));
    scrollBeyondLastLine_->setChecked(keys.scrollBeyondLastLine.get());
}

void DisplayEditingPane::selectFont()
{
    // The dialog writes to the target chosen now, even if the user switches.
    const Target target = target_;
    const TargetKeys keys = keysOf(target);
    QFont start(monospaceFontFamily(keys.font.get()));
    start.setPointSize(static_cast<int>(keys.fontSize.get().intValue));
    if (!QFontInfo(start).fixedPitch())
        start = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* dialog = new QFontDialog(start, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    connect(dialog, &QFontDialog::fontSelected, this, [this, target](const QFont& font) {
        applyPickedFont(target, font.family(), font.pointSizeF(), QFontInfo(font).fixedPitch());
    });
    dialog->open();
}

void DisplayEditingPane::applyPickedFont(Target target, const QString& family, double pointSize, bool fixedPitch)
{
    if (!fixedPitch && !proportionalPrompt_())
        return;
    const TargetKeys keys = keysOf(target);
    keys.font.set(family);
    keys.fontSize.set(FontSize(storedFontSize(pointSize)));
}

} // namespace vardun

#include "moc_DisplayEditingPane.cpp"
