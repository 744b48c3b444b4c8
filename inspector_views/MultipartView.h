#pragma once

// A multipart/form-data body as a scrolling column of cards, one per part:
// its name, tags with its MIME type (not for plain "text/plain") and file
// name, a "Save to disk" button, and its value as selectable text (bytes as
// a hexadecimal preview in a fixed-width face).

#include <QFrame>
#include <QScrollArea>

#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;

namespace vardun {

class AlertPresenter;
class MultipartCardColumn;
class MultipartField;

class MultipartFieldCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 800;
    // Text beyond this many characters is not laid out (a hostile part
    // could hold megabytes); the card says how much was left out.
    static constexpr qsizetype maximumShownCharacters = 100'000;

    // `alerts` (the save's failure) outlives the card.
    MultipartFieldCard(std::shared_ptr<MultipartField> field, AlertPresenter& alerts, QWidget* parent = nullptr);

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
    AlertPresenter& alerts_;
    QLabel* nameLabel_;
    QLabel* mimeTypeTag_ = nullptr;
    QLabel* filenameTag_ = nullptr;
    QToolButton* saveButton_;
    QLabel* valueLabel_;
};

// Cards are made a screenful at once and the rest in short batches on the
// event loop, so a body of thousands of parts never holds the window up;
// every part is in fields() from the start and gets its card in order.
class MultipartView : public QScrollArea {
    Q_OBJECT

public:
    // Made at once: more than a screen holds.
    static constexpr int firstCardCount = 20;
    // A later batch stops after this long (with at least one card).
    static constexpr int batchMilliseconds = 8;
    // Cards per run (an inner column of its own): adding a card lays out its
    // run and the list of runs, never every card.
    static constexpr int cardsPerColumn = 16;

    // `alerts` (the cards' save failures) outlives the view.
    MultipartView(std::vector<std::shared_ptr<MultipartField>> fields, AlertPresenter& alerts,
                  QWidget* parent = nullptr);

    // Every part, in body order.
    const std::vector<std::shared_ptr<MultipartField>>& fields() const { return fields_; }
    // The cards made so far, in body order.
    const std::vector<MultipartFieldCard*>& cards() const { return cards_; }
    // Whether every part has its card.
    bool isComplete() const { return cards_.size() == fields_.size(); }
    // A new width lays out the cards in and around the view at once and the
    // other runs in slices of this long on the event loop; until then they
    // keep the width and height they had.
    static constexpr int remeasureMilliseconds = 8;
    // Runs of cards not yet laid out for the current width.
    size_t staleColumnCount() const { return staleColumns_.size(); }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addCard();
    void addBatch();
    void fitContent();
    // A run whose cards are all there keeps the height of its cards at the
    // current width, so later cards never squeeze or stretch it.
    void fixHeight(MultipartCardColumn* column);
    // Content coordinates laid out at once on a change of width.
    std::pair<int, int> measuredBand() const;
    // Lays out stale runs for the current width: those in the band, or as
    // many as a slice allows.
    void measureStaleColumns(bool bandOnly);

    std::vector<std::shared_ptr<MultipartField>> fields_;
    AlertPresenter& alerts_;
    QWidget* content_;
    std::vector<MultipartCardColumn*> columns_;
    MultipartCardColumn* column_ = nullptr; // The last.
    int cardsWidth_ = -1;
    std::vector<MultipartFieldCard*> cards_;
    QTimer* batches_;
    std::vector<MultipartCardColumn*> staleColumns_;
    QTimer* remeasures_;
};

} // namespace vardun
