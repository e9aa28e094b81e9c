/*
 * Keeps a grid of cards current by throwing all of them away and building them again. The timer, a
 * signal wired up through follow, and a new clock all lead to redraw, which passes the clock's
 * moment to the subclass's addCards, and that fills the grid through add. The constructor draws
 * nothing because addCards is still pure virtual there; a subclass gets its first cards by calling
 * follow.
 */
#include "LiveCardGrid.h"

#include "CardGrid.h"
#include "Icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

LiveCardGrid::LiveCardGrid(const QString& name, std::chrono::seconds interval, QWidget* parent, Clock clock)
    : QWidget(parent), m_clock(std::move(clock)), m_grid(new CardGrid(this))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(name);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &LiveCardGrid::redraw);
    m_timer.start();
}

void LiveCardGrid::setClock(Clock clock)
{
    // The clock must be callable, since the system clock is substituted only in the constructor.
    m_clock = std::move(clock);
    redraw();
}

void LiveCardGrid::redraw()
{
    // Taking an item out of the layout leaves both it and its widget to the caller. Pointers to
    // earlier cards are invalid after this loop.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    addCards(m_clock());
    updateGeometry();
}

void LiveCardGrid::add(QWidget* card)
{
    m_grid->addWidget(card);
}

LiveCardGrid::Card LiveCardGrid::card(QWidget* parent, const QString& name, const QString& title,
                                      const char* titleName, int margin)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAccessibleName(title);
    Style::makeCard(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* icon = new QLabel(frame);
    icon->setPixmap(Icons::symbol(QStringLiteral("powerplug.fill")).pixmap(18, 18));
    heading->addWidget(icon);
    QLabel* label = line(title, Style::TextStyle::headline, titleName, frame);
    // The stretch gives the title all the width the icon leaves.
    heading->addWidget(label, 1);
    column->addLayout(heading);
    return Card{frame, column, label};
}

QLabel* LiveCardGrid::line(const QString& text, Style::TextStyle style, const char* name, QWidget* parent)
{
    QLabel* label = Style::label(text, style, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLabel* LiveCardGrid::figure(const QString& text, const char* name, QWidget* parent)
{
    QLabel* label = line(text, Style::TextStyle::title2, name, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}
