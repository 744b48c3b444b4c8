#pragma once

// The host filter field under the sidebar: "Filter Hosts", "Use * and ? for
// matching" while focused, a magnifier that is highlighted while the field
// holds a filter, and Escape, which clears a text or, in an empty field,
// hands the focus on.

#include <QLineEdit>

class QAction;

namespace vardun {

class SidebarSearchField final : public QLineEdit {
    Q_OBJECT

public:
    explicit SidebarSearchField(QWidget* parent = nullptr);

    static QString placeholder() { return QStringLiteral("Filter Hosts"); }
    static QString focusedPlaceholder() { return QStringLiteral("Use * and ? for matching"); }

    // On while the text holds more than blanks.
    bool isSearchButtonOn() const { return searchButtonOn_; }

signals:
    // Escape in the empty field.
    void escapePressed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateSearchButton();

    QAction* magnifier_;
    bool searchButtonOn_ = false;
};

// The field in its strip under the sidebar, 8 pixels from each edge.
class SidebarSearchFieldController final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarSearchFieldController(QWidget* parent = nullptr);
    SidebarSearchField* searchField() const { return field_; }

private:
    SidebarSearchField* field_;
};

} // namespace vardun
