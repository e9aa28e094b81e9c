#pragma once

#include <QColor>
#include <QDialogButtonBox>
#include <QFont>
#include <QMargins>
#include <QString>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The main window's text styles and colours, so every page built here reads
// alike: sizes relative to the desktop's own font, and the few named colours.
namespace Style {

enum class TextStyle
{
    largeTitle, // page titles
    title2,
    title3,   // card titles
    headline, // bold body
    body,
    callout, // slightly smaller body
    caption  // small print
};

QFont font(TextStyle style, const QFont& base);

// The sidebar title and the window's tint: the generation colour.
QColor teal();
// Wallbox figures.
QColor blue();
// Warnings about sources that are not up to date.
QColor orange();
// The desktop's orange for banners.
QColor bannerOrange();

// A word-wrapped label in the given style. Like every label made here it
// keeps no accessible name of its own: assistive technology reads the text it
// shows and is told when that text changes, where a fixed name would go stale.
QLabel* label(const QString& text, TextStyle style, QWidget* parent);
// The same in the secondary (dimmed) colour.
QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent);
// The same in bold.
QLabel* emphasizedLabel(const QString& text, TextStyle style, QWidget* parent);
void setTextColor(QWidget* widget, const QColor& color);
void setSecondary(QWidget* widget);

// A rounded card on the control background, as the cards of every page look.
void makeCard(QFrame* frame, int cornerRadius = 12);

// text for a button or box title, shown as it is: a lone "&" would
// otherwise mark a shortcut letter.
QString shownText(QString text);

// A titled box with a column inside, found by tests under `name`.
QGroupBox* group(const QString& title, const QString& name, QWidget* parent, int spacing = 8, int margin = 8);

// A text field whose placeholder is also its accessible name, so that it is
// still read by those words once it is filled and the placeholder is gone.
QLineEdit* field(const QString& placeholder, const QString& name, QWidget* parent);
// A one-line label in front of a field; the field is read by the label's
// words, not by its placeholder.
QLabel* fieldLabel(const QString& text, QWidget* field, QWidget* parent);
// New words for the label in front of a field, which the field is read by too.
void setFieldLabel(QLabel* label, QWidget* field, const QString& text);

// A flat title with an arrow that shows or hides content; closed (content
// hidden) at first. Where both stand is the caller's.
QToolButton* disclosure(const QString& title, const QString& name, QWidget* content, QWidget* parent);
// The same with content under its title, in a widget of their own.
QWidget* disclosureGroup(const QString& title, const QString& name, QWidget* content, QWidget* parent,
                         int spacing = 8);

// A push button as wide as its text, with the symbol's icon when one is
// named, found by tests under `name`.
QPushButton* button(const QString& title, const QString& name, QWidget* parent, const QString& symbol = {});
// A push button with the desktop's text of a standard button ("OK",
// "Abbrechen", "Speichern", from Qt's catalogue), found by tests under `name`.
QPushButton* standardButton(QDialogButtonBox::StandardButton which, const QString& name, QWidget* parent);
// A check box as wide as its text, found by tests under `name`.
QCheckBox* toggle(const QString& title, const QString& name, QWidget* parent);

// The widget, now found by tests under `name`.
template <typename W> W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// Makes page a frameless scroll page whose body follows its width, and
// returns the body's column (its parent widget is the body).
QVBoxLayout* scrollPage(QScrollArea* page, int spacing = 18,
                        const QMargins& margins = QMargins(24, 24, 24, 24));

// A box whose items stand side by side, 12 apart: buttons that a wrapping row
// moves to its next line together, never one without the other.
QWidget* sideBySide(QWidget* parent);

// A box that spans its column and holds panel at its leading edge, as wide as
// the panel's maximum width allows: a column would reckon the height of a
// panel narrower than itself at its own width, and cut the panel's wrapped
// lines. The box goes when the panel does.
QWidget* leadingBox(QWidget* panel, QWidget* parent);

// A running indicator with its text, shown while a panel saves.
QWidget* busyRow(const QString& text, QWidget* parent);

// Empties a layout at once and deletes its widgets later: the sender of the
// signal being handled may be among them.
void clearLater(QLayout* layout);

// Puts fresh (a child of old's parent) in old's place, in the layout and
// where a reader meets it, and deletes old later, as clearLater does.
void replaceLater(QWidget* old, QWidget* fresh);

} // namespace Style
