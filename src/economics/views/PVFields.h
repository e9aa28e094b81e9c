#pragma once

#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// Number texts, typed number fields and links of the PV economics sections:
// German form whatever the machine's locale, as the page's own fields.
namespace PVFields {

// A field's text: the shortest decimal that reads back, decimal comma, no
// grouping ("0,06", "12000"); whole numbers as such.
QString number(double value);
// A German decimal as typed (a comma, optional "." grouping), finite only.
std::optional<double> parsed(const QString& text);
std::optional<int> parsedInteger(const QString& text);

// Shows a value in a field unless the field has the focus or its text
// already reads as that value: a field being typed in keeps its text.
void show(QLineEdit* field, std::optional<double> value);
void showInteger(QLineEdit* field, int value);

// The locale's plain decimal form: up to three fraction digits, grouping.
QString decimal(double value);

// A link that opens a secure or plain web address in the browser; an
// address that does not parse shows as inactive plain text.
QLabel* link(const QString& title, const QString& address, const QString& name, QWidget* parent);

// A label and its field side by side, kept together when a row wraps; the
// label is also the field's accessible name.
QWidget* labelled(const QString& title, QLineEdit* field, QWidget* parent);

// A button that removes something: its text in red.
void markDestructive(QPushButton* button);

// Shows or hides a widget only when that changes what it does: a widget
// that shows with its parent is left alone in a tree not yet shown, where
// show() would polish it and lay it out at no width.
void setShown(QWidget* widget, bool shown);

// Takes every item out of a layout; its widgets leave the tree at once and
// are deleted later, so a button may empty the layout it sits in.
void clear(QLayout* layout);

// Whether rows show these items in this order, by id: then they are
// updated in place rather than built anew.
template <typename Item, typename Row> bool sameIds(const QList<Item>& items, const QList<Row*>& rows)
{
    if (items.size() != rows.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id != rows[i]->id)
            return false;
    }
    return true;
}

} // namespace PVFields
