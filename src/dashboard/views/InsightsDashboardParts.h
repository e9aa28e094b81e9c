#pragma once

#include "ui/views/Style.h"

#include <QColor>
#include <QDateTime>
#include <QString>

class QWidget;

// Small pieces the dashboard page and its cards share.
namespace DashboardParts {

// A symbol before a text, as one label; an invalid colour keeps the
// palette's (secondary when `secondary`).
QWidget* symbolLabel(const QString& symbol, const QString& text, Style::TextStyle style, const QColor& color,
                     QWidget* parent, const QString& name, bool secondary = false);

// What a widget shows, as text: its labels, buttons, symbols and tints.
// A redraw that would look the same is skipped, as it costs the page a new
// layout pass.
QString signature(const QWidget* root);

// "Donnerstag, 17. Dezember 2026" in Brussels.
QString longDate(const QDateTime& instant);

// The panel symbol and tint of a card id.
struct CardFrame
{
    QString icon;
    QColor tint;
};
CardFrame cardFrame(const QString& id);

} // namespace DashboardParts
