/*
 * A titled number input with a range hint below it. Text changes, typed or set by code, run
 * through check, which parses them, shows or hides the hint and reports validity. Only an accepted
 * number that differs from the held one replaces it and is announced.
 */
#include "SolarNumberField.h"

#include "core/NumberText.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Style.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Shortest digits that read back as the same double, so 0.5 gives "0,5" and 1000 gives "1.000".
QString bound(double value)
{
    // The locale's default format, grouping included.
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

SolarNumberField::SolarNumberField(const QString& title, double value, SolarInput::Range range, bool integer,
                                   QWidget* parent)
    : QWidget(parent), m_title(title), m_value(value), m_range(range), m_integer(integer)
{
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(Style::label(title, Style::TextStyle::body, this));
    m_edit = Style::field(title, QStringLiteral("numberEdit"), this);
    m_edit->installEventFilter(this);
    column->addWidget(m_edit);
    m_hint = Style::label(QStringLiteral("Zahl zwischen %1 und %2%3 eingeben.")
                              .arg(bound(range.lower), bound(range.upper),
                                   integer ? QStringLiteral(" (ganze Grad)") : QString()),
                          Style::TextStyle::caption, this);
    m_hint->setObjectName(QStringLiteral("numberHint"));
    Style::setTextColor(m_hint, EnergyPalette::error());
    column->addWidget(m_hint);
    connect(m_edit, &QLineEdit::textChanged, this, &SolarNumberField::check);
    m_edit->setText(display(value, integer));
    check(m_edit->text());
}

QString SolarNumberField::display(double value, bool integer)
{
    // Truncates toward zero rather than rounding: 35.9 shows as "35", -35.9 as "-35".
    if (integer)
        return QString::number(static_cast<qint64>(std::trunc(value)));
    return NumberText::plain(value);
}

void SolarNumberField::setValue(double value)
{
    if (value == m_value)
        return;
    // Stored before setText, whose textChanged runs check at once: text that parses back to this
    // value then raises no valueEdited.
    m_value = value;
    // While the field has focus the text is left alone, so an outside update can't overwrite what
    // is being typed.
    if (!m_editing)
        m_edit->setText(display(value, m_integer));
}

bool SolarNumberField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn)
            m_editing = true;
        else if (event->type() == QEvent::FocusOut)
            m_editing = false;
    }
    return QWidget::eventFilter(watched, event);
}

void SolarNumberField::check(const QString& text)
{
    // Without a number the last accepted value stays in m_value.
    const std::optional<double> number = SolarInput::number(text, m_range, m_integer);
    m_acceptable = number.has_value();
    m_hint->setVisible(!m_acceptable);
    emit validity(m_acceptable);
    if (number && *number != m_value) {
        // Stored before the signal, so a handler that passes the same number back to setValue
        // returns early there.
        m_value = *number;
        emit valueEdited(*number);
    }
}
