/*
 * Lets the user describe site and PV arrays, then shows the stored forecast, start times for a
 * device run and the value of shifted energy. Field edits for site and arrays go into a copy of
 * the planning configuration and back through setConfig; the store's signals then refresh fields,
 * estimate and buttons. Run time and shifted energy stay in the view. Each number field reports
 * its validity into m_invalid, and a single invalid field blocks saving, fetching and start times.
 * A timer repeats the estimate and the valuation, since both depend on the current time.
 */
#include "ForecastView.h"

#include "PlanningRows.h"
#include "PlantRatingsEditor.h"
#include "SolarNumberField.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "planning/PlanningDisk.h"
#include "planning/PlanningStore.h"
#include "planning/PlanningText.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorotask.h>

namespace {

// Stands in place of the start times whenever recommends() says no, whichever of its conditions
// failed.
const QString requirement =
    QStringLiteral("Startempfehlungen brauchen eine höchstens sechs Stunden alte Prognose mit "
                   "bestätigter Zeitzone und passenden Anlagendaten.");

QLabel* caption(const QString& text, const QString& name, QWidget* parent, bool secondary = false)
{
    QLabel* label = secondary ? Style::secondaryLabel(text, Style::TextStyle::caption, parent)
                              : Style::label(text, Style::TextStyle::caption, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

ForecastView::ForecastView(PlanningStore& planning, Valuation valuation, QWidget* parent)
    : QWidget(parent), m_planning(planning), m_valuationRule(std::move(valuation)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("forecastView"));
    setAccessibleName(QStringLiteral("PV-Startplanung"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* title =
        Style::label(QStringLiteral("PV-Prognose & günstige Startzeiten"), Style::TextStyle::title2, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    // The field is built before m_slots exists, so its first validity report is recorded without
    // refreshing anything.
    SolarNumberField* shifted =
        forecastInput(QStringLiteral("Verschiebbare Energie · kWh"), m_shiftedKWh, {0, 100000}, false);
    shifted->setObjectName(QStringLiteral("shiftedKWh"));
    shifted->setMaximumWidth(320);
    // The amount is not part of the configuration, so nothing reaches the store and only the
    // valuation line changes.
    connect(shifted, &SolarNumberField::valueEdited, this, [this](double value) {
        m_shiftedKWh = value;
        showValuation();
    });
    column->addWidget(shifted);
    m_valuation = caption(QString(), QStringLiteral("valuation"), this);
    column->addWidget(m_valuation);

    const PlanningConfig& config = planning.config();
    m_latitude = forecastInput(QStringLiteral("Breitengrad"), config.latitude, {-90, 90}, false);
    m_latitude->setObjectName(QStringLiteral("latitude"));
    m_longitude = forecastInput(QStringLiteral("Längengrad"), config.longitude, {-180, 180}, false);
    m_longitude->setObjectName(QStringLiteral("longitude"));
    // The configuration is fetched anew at each edit, so changes made elsewhere since the page was
    // built are kept.
    connect(m_latitude, &SolarNumberField::valueEdited, this, [this](double value) {
        PlanningConfig edited = m_planning.config();
        edited.latitude = value;
        m_planning.setConfig(edited);
    });
    connect(m_longitude, &SolarNumberField::valueEdited, this, [this](double value) {
        PlanningConfig edited = m_planning.config();
        edited.longitude = value;
        m_planning.setConfig(edited);
    });
    column->addWidget(adaptiveRow({m_latitude, m_longitude}, this));

    QPushButton* preset = Style::button(QStringLiteral("Standort und Ausrichtung des Hauses übernehmen"),
                                        QStringLiteral("sitePreset"), this);
    preset->setAccessibleName(preset->text());
    connect(preset, &QPushButton::clicked, this, &ForecastView::applyPreset);
    column->addWidget(preset, 0, Qt::AlignLeft);

    // The boxes are made once, for the arrays present now. The slots keep the index and not the
    // array reference, because setConfig can replace the list behind it.
    for (qsizetype i = 0; i < config.arrays.size(); ++i) {
        const SolarArray& array = config.arrays[i];
        QGroupBox* box =
            Style::group(QStringLiteral("PV ") + array.id, QStringLiteral("array.") + array.id, this);
        // The cast is unchecked and relies on Style::group giving the box a QVBoxLayout.
        auto* boxColumn = static_cast<QVBoxLayout*>(box->layout());
        boxColumn->addWidget(new PlantRatingsEditor(planning, i, box));
        // The title also serves as the field's key in m_invalid. The array id in it keeps the tilt
        // fields of two arrays apart.
        SolarNumberField* tilt =
            forecastInput(QStringLiteral("Neigung · ") + array.id, array.tilt, {0, 90}, true);
        tilt->setObjectName(QStringLiteral("tilt.") + array.id);
        SolarNumberField* azimuth = forecastInput(QStringLiteral("Ausrichtung · ") + array.id,
                                                  array.compassAzimuth(), {0, 360}, true);
        azimuth->setObjectName(QStringLiteral("azimuth.") + array.id);
        connect(tilt, &SolarNumberField::valueEdited, this, [this, i](double value) {
            PlanningConfig edited = m_planning.config();
            // The configuration may hold fewer arrays by now than when the box was built; the edit
            // is then dropped.
            if (i < edited.arrays.size()) {
                edited.arrays[i].tilt = static_cast<int>(std::trunc(value));
                m_planning.setConfig(edited);
            }
        });
        connect(azimuth, &SolarNumberField::valueEdited, this, [this, i](double value) {
            PlanningConfig edited = m_planning.config();
            if (i < edited.arrays.size()) {
                // The user enters compass degrees, and the array converts them to the service's
                // angle: 165 becomes 165 − 180 = −15.
                edited.arrays[i].setCompassAzimuth(std::trunc(value));
                m_planning.setConfig(edited);
            }
        });
        // Tilts, azimuths and captions grow together, one entry per array, so the same index means
        // the same array in all three lists. showConfig relies on this.
        m_tilts << tilt;
        m_azimuths << azimuth;
        boxColumn->addWidget(adaptiveRow({tilt, azimuth}, box));
        QLabel* api = caption(QString(), QStringLiteral("apiOrientation.") + array.id, box, true);
        m_apiCaptions << api;
        boxColumn->addWidget(api);
        column->addWidget(box);
    }

    column->addWidget(caption(
        QStringLiteral(
            "Ausrichtung in Kompassgrad: Nord 0°, Ost 90°, Süd 180°, West 270°. 165° entspricht −15° für "
            "Open-Meteo und Forecast.Solar. Neigung: 0° waagerecht, 90° senkrecht. Dezimalpunkt oder "
            "Dezimalkomma sind erlaubt; keine Tausendertrennzeichen."),
        QStringLiteral("orientationCaption"), this));
    column->addWidget(caption(
        QStringLiteral(
            "Diese Startplanung verwendet Forecast.Solar (heute und morgen). Die Umrechnung folgt der "
            "Winkelangabe des Dienstes: Süden ist 0°, Osten −90° und Westen 90°, also Kompassgrad minus "
            "180°."),
        QStringLiteral("serviceCaption"), this));

    m_consent =
        Style::toggle(QStringLiteral("Standort und Anlagendaten für Prognoseabrufe an Forecast.Solar senden"),
                      QStringLiteral("forecastConsent"), this);
    m_consent->setAccessibleName(m_consent->text());
    // toggled also fires when code changes the box, which is why showConfig blocks its signals
    // while setting it.
    connect(m_consent, &QCheckBox::toggled, this, [this](bool on) {
        PlanningConfig edited = m_planning.config();
        edited.forecastConsent = on;
        m_planning.setConfig(edited);
    });
    column->addWidget(m_consent);

    m_save = Style::button(QStringLiteral("Einstellungen speichern"), QStringLiteral("saveForecastSettings"),
                           this);
    m_save->setAccessibleName(m_save->text());
    m_fetch = Style::button(QStringLiteral("Prognose abrufen"), QStringLiteral("fetchForecast"), this);
    m_fetch->setAccessibleName(m_fetch->text());
    column->addWidget(adaptiveRow({m_save, m_fetch}, this));
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The pointer is a parameter and not a capture: a coroutine keeps its parameters in its
        // own frame, while captures would die with this local lambda at the end of the click. A
        // store already gone turns the pointer null and the save is skipped.
        auto saving = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
            if (store)
                co_await store->save();
        };
        QCoro::connect(saving(QPointer<PlanningStore>(&m_planning)), this, [] {});
    });
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        // Built like the save above, with the store passed as a parameter so that it stays valid
        // across the await.
        auto fetching = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
            if (store)
                co_await store->refreshForecast();
        };
        QCoro::connect(fetching(QPointer<PlanningStore>(&m_planning)), this, [] {});
    });

    // Everything that needs a forecast sits in this widget, so showEstimate can hide it as a
    // whole.
    m_estimate = new QWidget(this);
    m_estimate->setObjectName(QStringLiteral("estimate"));
    auto* estimateColumn = new QVBoxLayout(m_estimate);
    estimateColumn->setContentsMargins(0, 0, 0, 0);
    estimateColumn->setSpacing(8);
    m_fetched = caption(QString(), QStringLiteral("estimateFetched"), m_estimate);
    estimateColumn->addWidget(m_fetched);
    m_otherSettings =
        Style::label(QStringLiteral("Gespeicherte Prognose gehört zu anderen Anlageneinstellungen."),
                     Style::TextStyle::body, m_estimate);
    m_otherSettings->setObjectName(QStringLiteral("otherSettings"));
    Style::setTextColor(m_otherSettings, Style::orange());
    estimateColumn->addWidget(m_otherSettings);
    m_days = Style::label(QString(), Style::TextStyle::body, m_estimate);
    m_days->setObjectName(QStringLiteral("estimateDays"));
    estimateColumn->addWidget(m_days);
    estimateColumn->addWidget(Style::label(QStringLiteral("Startzeit für ein Gerät finden"),
                                           Style::TextStyle::headline, m_estimate));
    estimateColumn->addWidget(caption(
        QStringLiteral(
            "Waschmaschine, Trockner, Spülmaschine oder Autoladung: Die App sucht die zusammenhängenden "
            "Zeitfenster mit der höchsten erwarteten PV-Erzeugung. Die Anlagen selbst laufen durchgehend; "
            "nachts rechnet die Prognose mit null."),
        QStringLiteral("slotsCaption"), m_estimate, true));
    SolarNumberField* hours =
        forecastInput(QStringLiteral("Laufzeit des zu startenden Geräts · Stunden"), m_hours, {1, 8}, true);
    hours->setObjectName(QStringLiteral("runHours"));
    hours->setMaximumWidth(360);
    // forecastInput makes the view the parent; the field moves into the estimate block so that it
    // hides along with it.
    hours->setParent(m_estimate);
    connect(hours, &SolarNumberField::valueEdited, this, [this](double value) {
        m_hours = static_cast<int>(std::trunc(value));
        showEstimate();
    });
    estimateColumn->addWidget(hours);
    // Must stay the last of the widgets that showButtons and showEstimate touch: forecastInput
    // takes a set m_slots as the sign that the others exist too.
    m_slots = Style::label(QString(), Style::TextStyle::body, m_estimate);
    m_slots->setObjectName(QStringLiteral("startSlots"));
    estimateColumn->addWidget(m_slots);
    column->addWidget(m_estimate);

    column->addWidget(caption(
        QStringLiteral(
            "Startzeiten berücksichtigen nur die erwartete PV-Erzeugung, keinen aktuellen Hausverbrauch und "
            "keine garantierte Eigenversorgung. Die Geräte starten nicht automatisch. Bei Ausfall des "
            "Dienstes bleibt die letzte Prognose mit ihrem Datum sichtbar."),
        QStringLiteral("closingCaption"), this));

    // Fields come first, because the estimate and the buttons read m_invalid, which the fields'
    // validity reports keep up to date.
    connect(&planning, &PlanningStore::configChanged, this, [this] {
        showConfig();
        showEstimate();
        showButtons();
    });
    // A new forecast does not affect the buttons, and the busy state does not affect the estimate,
    // so each signal refreshes just its own part.
    connect(&planning, &PlanningStore::forecastChanged, this, &ForecastView::showEstimate);
    connect(&planning, &PlanningStore::busyChanged, this, &ForecastView::showButtons);
    // The prices come from the supply store, which may load after the page is built.
    if (m_valuationRule.watch)
        m_valuationRule.watch(this, [this] { showValuation(); });
    // Freshness and today's price move with the clock.
    auto* tick = new QTimer(this);
    tick->setInterval(60 * 1000);
    connect(tick, &QTimer::timeout, this, [this] {
        showEstimate();
        showValuation();
    });
    tick->start();

    showConfig();
    showEstimate();
    showValuation();
    showButtons();
}

// Both time-dependent parts are drawn again at once instead of waiting up to a minute for the next
// tick.
void ForecastView::setClock(StartSlots::Clock clock)
{
    m_clock = std::move(clock);
    showEstimate();
    showValuation();
}

QDateTime ForecastView::now() const
{
    return m_clock();
}

SolarNumberField* ForecastView::forecastInput(const QString& title, double value, SolarInput::Range range,
                                              bool integer)
{
    auto* field = new SolarNumberField(title, value, range, integer, this);
    // Keeps m_invalid in step with the field and refreshes the page only when the field's state
    // flips. A first bad entry inserts the title and refreshes; a second bad one finds it there
    // and does nothing; the next good one removes it and refreshes again.
    const auto record = [this, title](bool acceptable) {
        // Has to be worked out before the insert below, or a field that has just become invalid
        // would look as if it had been so before.
        const bool changed = acceptable ? m_invalid.remove(title) : !m_invalid.contains(title);
        if (!acceptable)
            m_invalid.insert(title);
        if (changed && m_slots) {
            showButtons();
            showEstimate();
        }
    };
    connect(field, &SolarNumberField::validity, this, record);
    // The signal is connected only after the field was constructed, so its starting state is
    // recorded by hand.
    record(field->acceptable());
    return field;
}

void ForecastView::applyPreset()
{
    // Each coordinate is a change of its own, then the house array's orientation.
    PlanningConfig config = m_planning.config();
    config.latitude = Household::homeLatitude;
    m_planning.setConfig(config);
    // Read again after each setConfig, so the next step builds on what the store now holds and not
    // on the older copy.
    config = m_planning.config();
    config.longitude = Household::homeLongitude;
    m_planning.setConfig(config);
    config = m_planning.config();
    for (SolarArray& array : config.arrays) {
        // Without an array of this id only the coordinates change. The loop runs over the local
        // copy, so handing that copy to the store does not disturb it.
        if (array.id == QStringLiteral("Haus")) {
            array.tilt = 45;
            array.setCompassAzimuth(165);
            m_planning.setConfig(config);
            break;
        }
    }
}

// Writes the configuration into the fields. A field's own edit also comes back this way through
// configChanged.
void ForecastView::showConfig()
{
    const PlanningConfig& config = m_planning.config();
    m_latitude->setValue(config.latitude);
    m_longitude->setValue(config.longitude);
    // Bounded by both lists: an array added later has no box, and a box whose array is gone keeps
    // its last values.
    for (qsizetype i = 0; i < m_tilts.size() && i < config.arrays.size(); ++i) {
        const SolarArray& array = config.arrays[i];
        m_tilts[i]->setValue(array.tilt);
        m_azimuths[i]->setValue(array.compassAzimuth());
        m_apiCaptions[i]->setText(
            QStringLiteral("API-Ausrichtung: %1° · Neigung: %2°").arg(array.azimuth).arg(array.tilt));
    }
    // Without the blocker setChecked would emit toggled, whose slot calls setConfig and so starts
    // another round of configChanged. The blocker lasts to the end of the method.
    const QSignalBlocker quiet(m_consent);
    m_consent->setChecked(config.forecastConsent);
}

void ForecastView::showButtons()
{
    // One invalid field locks both buttons. Fetching also needs the consent and a store that is
    // not busy; saving needs neither.
    const bool valid = m_invalid.isEmpty();
    m_save->setEnabled(valid);
    m_fetch->setEnabled(valid && !m_planning.busy() && m_planning.config().forecastConsent);
}

bool ForecastView::recommends() const
{
    const std::optional<SolarForecast>& forecast = m_planning.forecast();
    if (!m_invalid.isEmpty() || !forecast)
        return false;
    // A fetch time after now (the clock was set back) is not fresh.
    const qint64 age = forecast->fetched.secsTo(now());
    // The limit is 6 · 3600 = 21600 seconds and still counts as fresh: a forecast fetched at
    // 08:00:00 is good at 14:00:00 and too old one second later.
    if (age < 0 || age > 21600)
        return false;
    // The key is taken from the configuration in memory, so an edit that alters it ends the
    // recommendations even before it is saved.
    if (forecast->configKey != PlanningDisk::key(m_planning.config()))
        return false;
    // QTimeZone built from an unknown name is invalid, not a fallback to local time, so a name the
    // system does not know is refused here.
    return !forecast->timezone.isEmpty() && QTimeZone(forecast->timezone.toUtf8()).isValid();
}

void ForecastView::showEstimate()
{
    const std::optional<SolarForecast>& forecast = m_planning.forecast();
    // Without a forecast the block disappears and the method stops, leaving the old texts in the
    // hidden labels.
    m_estimate->setVisible(forecast.has_value());
    if (!forecast)
        return;
    m_fetched->setText(QStringLiteral("Prognose vom ") + Dates::shortDateTime(forecast->fetched));
    // A forecast for other settings keeps its daily figures on screen under this notice, while
    // recommends() withholds its start times.
    m_otherSettings->setVisible(forecast->configKey != PlanningDisk::key(m_planning.config()));
    QStringList days;
    for (auto it = forecast->days.constBegin(); it != forecast->days.constEnd(); ++it)
        days << it.key() + QStringLiteral(": ") + PlanningText::n(it.value()) +
                    QStringLiteral(" kWh erwartete Gesamterzeugung");
    m_days->setText(days.join(QLatin1Char('\n')));

    // Passing this check guarantees both a forecast and a valid time zone, which the lines below
    // use without testing again.
    if (!recommends()) {
        m_slots->setText(requirement);
        return;
    }
    const QTimeZone zone(forecast->timezone.toUtf8());
    const QList<StartSlots::Slot> found = StartSlots::find(*forecast, zone, m_hours, m_clock);
    if (found.isEmpty()) {
        m_slots->setText(
            QStringLiteral("Keine ausreichend zusammenhängende Prognose für diese Gerätelaufzeit."));
        return;
    }
    QStringList lines;
    // mid takes the first three slots in the order find returned them, or fewer if there are not
    // as many.
    for (const StartSlots::Slot& slot : found.mid(0, 3))
        lines << QStringLiteral("Gerätestart %1: ca. %2 kWh erwartete PV-Erzeugung während der %3 h Laufzeit")
                     .arg(Dates::shortDateTime(slot.start), PlanningText::n(slot.kWh))
                     .arg(m_hours);
    m_slots->setText(lines.join(QLatin1Char('\n')));
}

void ForecastView::showValuation()
{
    std::optional<double> value;
    // Calling an empty std::function throws, so a missing price rule is treated as a missing
    // price.
    const std::optional<double> price =
        m_valuationRule.marginal ? m_valuationRule.marginal(Dates::key(now())) : std::nullopt;
    // The value stays empty without a price or with an unusable amount, which is different from
    // zero: 0 kWh gives 0 €, and 10 kWh at 0.30 € give 3 €.
    if (price && std::isfinite(m_shiftedKWh) && m_shiftedKWh >= 0)
        value = m_shiftedKWh * *price;
    m_valuation->setText(
        QStringLiteral("Bewertung zum Grenzpreis: ") +
        (m_valuationRule.text ? m_valuationRule.text(value) : QStringLiteral("offen")) +
        QStringLiteral(" €. Beim Ferraris-Zähler ist Verschieben innerhalb des Ablesejahres keine "
                       "garantierte Ersparnis; der Jahressaldo zählt."));
}
