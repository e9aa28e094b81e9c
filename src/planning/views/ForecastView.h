#pragma once

#include "planning/SolarInput.h"
#include "planning/StartSlots.h"

#include <QDateTime>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class PlanningStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SolarNumberField;

// "PV-Startplanung": site and arrays for the solar estimate, the consent,
// saving and fetching, the cached estimate by day, up to three start times
// for a device run and shiftable energy valued at today's marginal price.
// It computes and shows; it switches nothing.
class ForecastView : public QWidget
{
    Q_OBJECT

public:
    // What the supply domain lends the valuation line, handed in by the page
    // factory: the gross price of one more purchased kWh on a day in €
    // (absent without a contract price), the supply pages' number text, and
    // a way to hear of price changes.
    struct Valuation
    {
        std::function<std::optional<double>(const QString& day)> marginal;
        std::function<QString(std::optional<double>)> text;
        std::function<void(QObject* context, std::function<void()> changed)> watch;
    };

    ForecastView(PlanningStore& planning, Valuation valuation, QWidget* parent = nullptr);

    // Tests move the page's clock.
    void setClock(StartSlots::Clock clock);
    const QSet<QString>& invalidInputs() const { return m_invalid; }

    // The page's recommendation rules: the estimate at most six hours old
    // (and not from the future), of the configuration in memory, in a zone
    // the system knows, and every field valid.
    bool recommends() const;

private:
    SolarNumberField* forecastInput(const QString& title, double value, SolarInput::Range range,
                                    bool integer);
    void applyPreset();
    void showConfig();
    void showEstimate();
    void showValuation();
    void showButtons();
    QDateTime now() const;

    PlanningStore& m_planning;
    Valuation m_valuationRule;
    StartSlots::Clock m_clock;
    double m_shiftedKWh = 1.0;
    int m_hours = 2;
    QSet<QString> m_invalid;

    QLabel* m_valuation = nullptr;
    SolarNumberField* m_latitude = nullptr;
    SolarNumberField* m_longitude = nullptr;
    QList<SolarNumberField*> m_tilts;
    QList<SolarNumberField*> m_azimuths;
    QList<QLabel*> m_apiCaptions;
    QCheckBox* m_consent = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_fetch = nullptr;
    QWidget* m_estimate = nullptr;
    QLabel* m_fetched = nullptr;
    QLabel* m_otherSettings = nullptr;
    QLabel* m_days = nullptr;
    QLabel* m_slots = nullptr;
};
