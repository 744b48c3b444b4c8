#include "filter_editor/FilterEditorWindow.h"

#include "filter_editor/AnchoredPopup.h"
#include "filter_editor/CriteriaListView.h"
#include "filter_editor/FilterIconControls.h"
#include "foundation/widgets/Appearance.h"
#include "ui_common/TitleBarTextButton.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace vardun {

FilterEditorWindow::FilterEditorWindow(std::shared_ptr<const FilterRule> rule, FilterEditorModel::Saver saver,
                                       FilterEditorOptions options)
    : QWidget(nullptr, Qt::Window)
    , model_(std::move(rule))
    , saver_(std::move(saver))
    , options_(std::move(options))
    , closeConfirmation_([this](QMessageBox* alert, QWidget& window, std::function<void(int)> completion) {
        // A question answered with Cancel leaves the window open: a waiting
        // close request learns it here.
        QPointer<FilterEditorWindow> self = this;
        options_.alertPresenter(alert, window, [self, completion = std::move(completion)](int response) {
            completion(response);
            if (self && !self->completed_)
                self->answerCloseRequest(false);
        });
    })
    , iconButton_(new TitlebarIconButton(model_.rule()->icon(), this))
    , nameField_(new TitlebarTextField(this))
    , saveButton_(new LegacyTitlebarButton(QStringLiteral("Save"), nullptr, nullptr, this))
    , messageLabel_(new QLabel(this))
    , scrollArea_(new QScrollArea(this))
    , list_(new CriteriaListView(model_, scrollArea_))
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 420);
    setMinimumSize(560, 260);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The name sits in the middle of the title area, Save at its end.
    auto* titleArea = new QWidget(this);
    auto* title = new QHBoxLayout(titleArea);
    title->setContentsMargins(12, 6, 12, 6);
    title->addStretch(1);
    title->addWidget(iconButton_);
    title->addSpacing(4);
    title->addWidget(nameField_);
    title->addStretch(1);
    title->addWidget(saveButton_);
    layout->addWidget(titleArea);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);

    messageLabel_->setWordWrap(true);
    messageLabel_->setContentsMargins(12, 6, 12, 6);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel_->hide();
    layout->addWidget(messageLabel_);

    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidget(list_);
    layout->addWidget(scrollArea_, 1);

    connect(iconButton_, &QAbstractButton::clicked, this, &FilterEditorWindow::toggleIconBuilder);
    connect(saveButton_, &QPushButton::clicked, this, &FilterEditorWindow::save);
    auto* saveAction = new QAction(this);
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setShortcutContext(Qt::WindowShortcut);
    connect(saveAction, &QAction::triggered, this, &FilterEditorWindow::save);
    addAction(saveAction);
    connect(nameField_, &QLineEdit::textChanged, this, &FilterEditorWindow::nameEdited);
    connect(list_, &CriteriaListView::rowAdded, this, [this](QWidget* row) {
        QTimer::singleShot(0, row, [this, row] { scrollArea_->ensureWidgetVisible(row, 0, 4); });
    });

    nameField_->setText(model_.nameText());
    nameField_->setCursorPosition(static_cast<int>(nameField_->text().size()));
    setFocusProxy(nameField_);
    updateTitleAndWidth();
    updateBackground();
}

FilterEditorWindow::~FilterEditorWindow()
{
    // The title-area icon and the icon builder refer to the working copy's
    // icon: they go before the model that holds it.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // Gone without closing: a waiting quit must not wait for ever.
    answerCloseRequest(completed_);
}

void FilterEditorWindow::showEditor(Completion completion)
{
    completion_ = std::move(completion);
    show();
    raise();
    activateWindow();
    nameField_->setFocus();
}

IconBuilder* FilterEditorWindow::iconBuilder() const
{
    return iconPopover_ && iconPopover_->isVisible() ? iconPopover_->findChild<IconBuilder*>() : nullptr;
}

void FilterEditorWindow::nameEdited(const QString& text)
{
    if (text == model_.nameText())
        return updateTitleAndWidth();
    model_.setNameText(text);
    updateTitleAndWidth();
}

void FilterEditorWindow::updateTitleAndWidth()
{
    setWindowTitle(model_.windowTitle());
    nameField_->setFixedWidth(std::max(40, std::min(nameField_->preferredWidth(), width() - 200)));
}

void FilterEditorWindow::save()
{
    model_.setNameText(nameField_->text());
    const auto step = model_.save(saver_);
    if (nameField_->text() != model_.nameText())
        nameField_->setText(model_.nameText());
    switch (step) {
    case FilterEditorModel::SaveStep::emptyName:
        updateTitleAndWidth();
        nameField_->setFocus();
        QApplication::beep();
        return;
    case FilterEditorModel::SaveStep::invalid:
    case FilterEditorModel::SaveStep::failed:
        messageLabel_->setText(model_.lastMessage());
        messageLabel_->show();
        QApplication::beep();
        return;
    case FilterEditorModel::SaveStep::saved:
        messageLabel_->hide();
        closingForSave_ = true;
        close();
        return;
    }
}

void FilterEditorWindow::requestClose(std::function<void(bool closed)> reply)
{
    if (completed_) {
        reply(true);
        return;
    }
    // An earlier request still waiting gives way.
    answerCloseRequest(false);
    closeReply_ = std::move(reply);
    close();
}

void FilterEditorWindow::answerCloseRequest(bool closed)
{
    if (auto reply = std::exchange(closeReply_, nullptr))
        reply(closed);
}

void FilterEditorWindow::toggleIconBuilder()
{
    if (iconPopover_ && iconPopover_->isVisible()) {
        iconPopover_->close();
        return;
    }
    delete iconPopover_;
    iconPopover_ = new AnchoredPopup(iconButton_, this);
    auto* layout = new QVBoxLayout(iconPopover_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IconBuilder(model_.rule()->icon(), iconPopover_));
    iconPopover_->adjustSize();
    const QPoint below = iconButton_->mapToGlobal(QPoint(iconButton_->width() / 2, iconButton_->height() + 4));
    iconPopover_->move(below.x() - iconPopover_->width() / 2, below.y());
    iconPopover_->show();
}

void FilterEditorWindow::closeEvent(QCloseEvent* event)
{
    if (!closingForSave_) {
        const bool closes = closeConfirmation_.windowShouldClose(
            *this, [this] { return model_.needsCloseConfirmation(); },
            [](QMessageBox& alert) {
                alert.setText(QStringLiteral("Are you sure you want to close the editor?"));
                alert.setInformativeText(QStringLiteral("You have unsaved changes."));
                alert.addButton(QStringLiteral("Close"), QMessageBox::DestructiveRole);
                alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            },
            [this] { model_.abort(); });
        if (!closes) {
            event->ignore();
            return;
        }
    }
    event->accept();
    if (completed_)
        return;
    completed_ = true;
    if (iconPopover_)
        iconPopover_->close();
    if (completion_)
        completion_(model_.response(), model_.rule());
    answerCloseRequest(true);
    const QString notice = model_.response() == FilterEditorResponse::ok ? model_.lastMessage() : QString();
    if (!notice.isEmpty()) {
        if (options_.noticePresenter) {
            options_.noticePresenter(notice);
        } else {
            auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Custom Filter"), notice);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    }
}

void FilterEditorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTitleAndWidth();
}

void FilterEditorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateBackground();
}

void FilterEditorWindow::updateBackground()
{
    // A light window lays the rows on a faint grey; a dark one on its own
    // colour.
    QPalette background = scrollArea_->palette();
    const QColor base = appearanceOf(palette()) == Appearance::light ? QColor::fromRgbF(0.975, 0.975, 0.975)
                                                                     : palette().color(QPalette::Window);
    background.setColor(QPalette::Window, base);
    scrollArea_->setPalette(background);
    scrollArea_->viewport()->setAutoFillBackground(true);
    scrollArea_->viewport()->setPalette(background);
    list_->setAutoFillBackground(false);
}

} // namespace vardun

#include "moc_FilterEditorWindow.cpp"
