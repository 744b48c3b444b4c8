#pragma once

// A multipart/form-data body as a scrolling column of cards, one per part:
// its name, tags with its MIME type (not for plain "text/plain") and file
// name, a "Save to disk" button, and its value as selectable text (bytes as
// a hexadecimal preview in a fixed-width face).

#include <QFrame>
#include <QScrollArea>

#include <memory>
#include <vector>

class QLabel;
class QToolButton;

namespace vardun {

class MultipartField;

class MultipartFieldCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 800;
    // Text beyond this many characters is not laid out (a hostile part
    // could hold megabytes); the card says how much was left out.
    static constexpr qsizetype maximumShownCharacters = 100'000;

    explicit MultipartFieldCard(std::shared_ptr<MultipartField> field, QWidget* parent = nullptr);

    const std::shared_ptr<MultipartField>& field() const { return field_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* mimeTypeTag() const { return mimeTypeTag_; }
    QLabel* filenameTag() const { return filenameTag_; }
    QToolButton* saveButton() const { return saveButton_; }
    QLabel* valueLabel() const { return valueLabel_; }

    // The name the save panel proposes: the part's export name made one
    // safe path component ("Part" when nothing is left of it).
    QString proposedFilename() const;
    // A save panel on the card's window proposes proposedFilename(); the
    // part is written to the chosen file. A failure shows "Failed to save
    // as: " and the path. Nothing happens without a window.
    void saveField();

private:
    std::shared_ptr<MultipartField> field_;
    QLabel* nameLabel_;
    QLabel* mimeTypeTag_ = nullptr;
    QLabel* filenameTag_ = nullptr;
    QToolButton* saveButton_;
    QLabel* valueLabel_;
};

class MultipartView : public QScrollArea {
    Q_OBJECT

public:
    explicit MultipartView(std::vector<std::shared_ptr<MultipartField>> fields, QWidget* parent = nullptr);

    const std::vector<MultipartFieldCard*>& cards() const { return cards_; }

protected:
    // The column is at most a card wide, centred, 16 points from the edges.
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    std::vector<MultipartFieldCard*> cards_;
};

} // namespace vardun
