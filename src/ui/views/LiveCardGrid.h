#pragma once

#include "Style.h"

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class CardGrid;
class QFrame;
class QLabel;
class QVBoxLayout;

// The cards of a device source whose values age: one grid, redrawn at a
// fixed interval and whenever the source it follows changes, so a value
// shown as current turns stale without a new reading. Freshness is judged at
// the clock's moment, the system's unless set (tests). A source's cards say
// in addCards what they show.
class LiveCardGrid : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // One card: a framed column headed by the plug symbol and its title.
    struct Card
    {
        QFrame* frame;
        QVBoxLayout* column;
        QLabel* title;
    };

    void setClock(Clock clock);
    void redraw();

    // A card found under `name`, read out by its title.
    static Card card(QWidget* parent, const QString& name, const QString& title, const char* titleName,
                     int margin);
    // A line of a card, found under `name`.
    static QLabel* line(const QString& text, Style::TextStyle style, const char* name, QWidget* parent);
    // The card's large bold figure.
    static QLabel* figure(const QString& text, const char* name, QWidget* parent);

protected:
    LiveCardGrid(const QString& name, std::chrono::seconds interval, QWidget* parent, Clock clock);

    // Redraws on every one of the source's signals, and now.
    template <typename Source, typename... Signals> void follow(const Source& source, Signals... changed)
    {
        (connect(&source, changed, this, &LiveCardGrid::redraw), ...);
        redraw();
    }
    virtual void addCards(const QDateTime& now) = 0;
    void add(QWidget* card);

private:
    Clock m_clock;
    CardGrid* m_grid;
    QTimer m_timer;
};
