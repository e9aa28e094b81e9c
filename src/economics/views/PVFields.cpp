/*
 * Turns numbers into German text and back, and changes a field or a widget's visibility only where
 * that makes a difference. The show functions read a field's text back through the parsers and
 * compare values, not strings, so a different spelling of the same number survives a refresh.
 */
#include "PVFields.h"

#include "ui/views/Link.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QUrl>
#include <cmath>

namespace PVFields {

namespace {

// Only the output drops the grouping; the parsers use the plain German locale, so "1.234,5" is
// still read as 1234.5.
QLocale fieldLocale()
{
    QLocale german(QLocale::German, QLocale::Germany);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    return german;
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}

} // namespace

QString number(double value)
{
    return fieldLocale().toString(value, 'f', QLocale::FloatingPointShortest);
}

// Empty text fails the conversion and gives no value. The finite check is needed because QLocale
// also accepts words such as "inf" and "nan".
std::optional<double> parsed(const QString& text)
{
    bool ok = false;
    const double value = QLocale(QLocale::German, QLocale::Germany).toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A fraction such as "20,5" or a number beyond int gives no value instead of being rounded or cut.
std::optional<int> parsedInteger(const QString& text)
{
    bool ok = false;
    const int value = QLocale(QLocale::German, QLocale::Germany).toInt(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// With value 0.5 the text "0,50" stays, while unreadable text is replaced by "0,5". Without a
// value, anything but blank text is cleared.
void show(QLineEdit* field, std::optional<double> value)
{
    if (field->hasFocus())
        return;
    const QString text = field->text();
    if (value ? parsed(text) == value : text.trimmed().isEmpty())
        return;
    field->setText(value ? number(*value) : QString());
}

void showInteger(QLineEdit* field, int value)
{
    if (!field->hasFocus() && parsedInteger(field->text()) != value)
        field->setText(QString::number(value));
}

// 1234.5678 is rounded to 1234.568 and shown as "1.234,568".
QString decimal(double value)
{
    QLocale german(QLocale::German, QLocale::Germany);
    return german.toString(std::round(value * 1000) / 1000, 'f', QLocale::FloatingPointShortest);
}

QLabel* link(const QString& title, const QString& address, const QString& name, QWidget* parent)
{
    const QUrl url(address, QUrl::StrictMode);
    if (isWebAddress(url))
        return Link::web(title, url, name, parent);
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAccessibleName(title);
    // Keeps markup in the title from being interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setEnabled(false);
    return label;
}

QWidget* labelled(const QString& title, QLineEdit* field, QWidget* parent)
{
    auto* pair = new QWidget(parent);
    auto* line = new QHBoxLayout(pair);
    line->setContentsMargins(0, 0, 0, 0);
    QLabel* label = Style::label(title, Style::TextStyle::body, pair);
    label->setWordWrap(false);
    line->addWidget(label);
    field->setParent(pair);
    field->setAccessibleName(title);
    line->addWidget(field);
    return pair;
}

void markDestructive(QPushButton* button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xC6, 0x28, 0x28));
    button->setPalette(palette);
}

void setShown(QWidget* widget, bool shown)
{
    QWidget* parent = widget->parentWidget();
    if (!parent || widget->isWindow()) {
        if (widget->isVisible() != shown)
            widget->setVisible(shown);
        return;
    }
    // A child that was never shown also reports isHidden(), although it will appear with its
    // parent. Only the explicit attribute tells it from one hidden on purpose.
    const bool hidden = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
    // Hidden on purpose, or shown with a parent that is already shown but
    // not yet itself: then the call does something.
    const bool pending = !hidden && parent->isVisible() && !widget->isVisible();
    if (shown ? hidden || pending : !hidden)
        widget->setVisible(shown);
}

void clear(QLayout* layout)
{
    Style::clearLater(layout);
}

} // namespace PVFields
