#pragma once

#include "ui/views/Style.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Small pieces the dashboard page and its cards share.
namespace DashboardParts {

// A symbol before a text, as one label; an invalid colour keeps the
// palette's (secondary when `secondary`).
QWidget* symbolLabel(const QString& symbol, const QString& text, Style::TextStyle style, const QColor& color,
                     QWidget* parent, const QString& name, bool secondary = false);

// "—" alone for no value; otherwise German digits, a blank and the unit.
QString number(std::optional<double> value, const QString& unit, int digits);

// The empty state of a card: the symbol above the message.
QWidget* empty(const QString& text, const QString& icon, QWidget* parent);

// "Donnerstag, 17. Dezember 2026" in Brussels.
QString longDate(const QDateTime& instant);

// The panel symbol and tint of a card id.
struct CardFrame
{
    QString icon;
    QColor tint;
};
CardFrame cardFrame(const QString& id);

// What a section shows is worked out without widgets first; its key is that
// content as one text, so a redraw that would look the same builds nothing.
QString key(const QStringList& parts);

// A key figure tile or a power node.
struct Figure
{
    QString title;
    QString value;
    QString detail;
    QString icon;
    QColor tint;

    QString key() const;
};

// The four key figures and the four power nodes.
struct LiveFigures
{
    QList<Figure> tiles;
    QList<Figure> nodes;

    QString key() const;
};

// One measuring point of the devices card.
struct DeviceLine
{
    QString id;
    QString name;
    QString status;
    QString power;
    bool current = false;
};
QString key(const QList<DeviceLine>& lines);

// One operation of the runs card.
struct RunLine
{
    QString id;
    QString device;
    QString status;
    QString energy;
};
QString key(const QList<RunLine>& lines);

} // namespace DashboardParts
