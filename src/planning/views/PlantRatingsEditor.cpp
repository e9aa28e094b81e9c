/*
 * Shows the two ratings of one PV array as editable German number text and writes edits back to
 * the store's configuration. Data runs in a circle: an edit is parsed, put into a copy of the
 * configuration and handed to setConfig(), and configChanged brings the stored values back through
 * showRatings(). Two things keep that circle from disturbing the user: a focused field is not
 * rewritten, and textEdited does not fire for text set by code.
 */
#include "PlantRatingsEditor.h"

#include "planning/PlanningStore.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Fixed instead of taken from the system, so that ratingText() and readRating() agree on the comma
// as decimal sign and the dot as group separator.
QLocale germanLocale()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

QLineEdit* ratingField(const QString& placeholder, const QString& name, const QString& accessible,
                       QWidget* parent)
{
    QLineEdit* edit = Style::field(placeholder, name, parent);
    edit->setAccessibleName(accessible);
    edit->setFixedWidth(110);
    return edit;
}

} // namespace

// Formats with three decimals, then strips what is superfluous: 9.5 gives "9,500" and ends as
// "9,5"; 10 gives "10,000", then "10,", then "10".
QString PlantRatingsEditor::ratingText(double value)
{
    const QLocale german = germanLocale();
    QString text = german.toString(value, 'f', 3);
    const QString point = german.decimalPoint();
    // Zeros are cut only after a decimal sign. The loop stops at the comma, so the zero of "10"
    // survives.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

// Empty or unreadable text and non-finite numbers give no value. "9,5" reads as 9.5, while "1.234"
// reads as 1234 because the dot groups thousands.
std::optional<double> PlantRatingsEditor::readRating(const QString& text)
{
    bool ok = false;
    const double value = germanLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

PlantRatingsEditor::PlantRatingsEditor(PlanningStore& store, qsizetype index, QWidget* parent)
    : QWidget(parent), m_store(store), m_index(index)
{
    // value() yields a default-constructed array for an index past the end, where operator[] would
    // not be allowed.
    const QString id = store.config().arrays.value(index).id;
    setObjectName(QStringLiteral("plantRatings.") + id);
    setAccessibleName(QStringLiteral("Anlagengröße PV ") + id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(row);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(QStringLiteral("PV ") + id, row);
    name->setFixedWidth(80);
    flow->addWidget(name);
    flow->addWidget(new QLabel(QStringLiteral("Module"), row));
    m_kWp = ratingField(QStringLiteral("kWp"), QStringLiteral("ratingKWp"),
                        QStringLiteral("Modulleistung PV ") + id, row);
    flow->addWidget(m_kWp);
    flow->addWidget(new QLabel(QStringLiteral("kWp"), row));
    flow->addWidget(new QLabel(QStringLiteral("Wechselrichtergrenze"), row));
    m_limit = ratingField(QStringLiteral("kW"), QStringLiteral("ratingLimit"),
                          QStringLiteral("Wechselrichtergrenze PV ") + id, row);
    flow->addWidget(m_limit);
    flow->addWidget(new QLabel(QStringLiteral("kW AC"), row));
    column->addWidget(row);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Modulleistung für kWh/kWp-Vergleiche; AC-Grenze separat dokumentiert. Keine Änderung "
                       "gemessener kWh oder abgerechneter kVA. Externe Prognosen verwenden ihre eigenen "
                       "Begrenzungsmodelle."),
        Style::TextStyle::caption, this));

    showRatings();
    connect(m_kWp, &QLineEdit::textEdited, this, &PlantRatingsEditor::editKWp);
    connect(m_limit, &QLineEdit::textEdited, this, &PlantRatingsEditor::editLimit);
    connect(&store, &PlanningStore::configChanged, this, &PlantRatingsEditor::showRatings);
}

void PlantRatingsEditor::showRatings()
{
    // The list may have become shorter since this editor was built; the edit methods check the
    // same bound before indexing.
    if (m_index >= m_store.config().arrays.size())
        return;
    const SolarArray& array = m_store.config().arrays[m_index];
    // The field being typed in keeps the user's text.
    if (!m_kWp->hasFocus())
        m_kWp->setText(ratingText(array.kWp));
    if (!m_limit->hasFocus())
        m_limit->setText(array.inverterLimitKW ? ratingText(*array.inverterLimitKW) : QString());
}

// Unreadable or empty text changes nothing: the configuration keeps its last readable rating while
// the user is still typing.
void PlantRatingsEditor::editKWp(const QString& text)
{
    const std::optional<double> value = readRating(text);
    if (!value || m_index >= m_store.config().arrays.size())
        return;
    PlanningConfig config = m_store.config();
    config.arrays[m_index].kWp = *value;
    m_store.setConfig(config);
}

void PlantRatingsEditor::editLimit(const QString& text)
{
    if (m_index >= m_store.config().arrays.size())
        return;
    PlanningConfig config = m_store.config();
    // An empty field means that there is no limit and clears the optional. That differs from
    // unreadable text, which leaves the stored limit as it was.
    if (text.trimmed().isEmpty()) {
        config.arrays[m_index].inverterLimitKW.reset();
    } else {
        const std::optional<double> value = readRating(text);
        if (!value)
            return;
        config.arrays[m_index].inverterLimitKW = *value;
    }
    m_store.setConfig(config);
}
