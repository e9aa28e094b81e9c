#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The PV yield forecast document of one site: today's running figures, the
// forecast days, the history of past days and the model behind them. Read
// only; decoded strictly (a missing or null optional member is absent, a
// wrong type refuses the whole document, unknown keys are dropped).
struct FusionForecast
{
    struct Site
    {
        QString name;
        std::optional<double> installedCapacityKWp;
        std::optional<double> inverterLimitKW;
        bool operator==(const Site&) const = default;
    };

    struct Current
    {
        QString date;
        std::optional<double> forecastKWh;
        std::optional<double> actualKWh;
        std::optional<double> lower95KWh;
        std::optional<double> upper95KWh;
        std::optional<double> daylightProgress;
        bool actualIsFinal = false;
        bool operator==(const Current&) const = default;
    };

    struct Day
    {
        QString date;
        std::optional<double> fusionKWh;
        std::optional<double> aiKWh;
        std::optional<double> gtiKWh;
        std::optional<double> actualKWh;
        std::optional<double> lower95KWh;
        std::optional<double> upper95KWh;
        std::optional<double> cloudCoverPercent;
        bool operator==(const Day&) const = default;
    };

    struct Model
    {
        QString family;
        std::optional<qint64> trainingSampleCount;
        std::optional<double> coefficientAI;
        std::optional<double> coefficientGTI;
        std::optional<double> intercept;
        std::optional<double> scale;
        std::optional<double> validationMAEKWh;
        std::optional<QString> uncertaintyMethod;
        bool operator==(const Model&) const = default;
    };

    struct Calibration
    {
        std::optional<double> gtiCorrectionFactor;
        std::optional<double> uncertaintyRelativeSigma;
        bool operator==(const Calibration&) const = default;
    };

    struct Metrics
    {
        std::optional<double> maeKWh;
        std::optional<double> rmseKWh;
        std::optional<double> biasKWh;
        std::optional<qint64> sampleCount;
        bool operator==(const Metrics&) const = default;
    };

    struct Performance
    {
        std::optional<QString> periodStart;
        std::optional<QString> periodEnd;
        std::optional<Metrics> fusion;
        std::optional<Metrics> ai;
        std::optional<Metrics> gti;
        bool operator==(const Performance&) const = default;
    };

    // The five series the day summary compares.
    enum class Comparison
    {
        fusion,
        ai,
        gti,
        hybrid,
        actual
    };
    static QString rawValue(Comparison comparison);
    static std::optional<Comparison> comparison(const QString& rawValue);
    static QList<Comparison> allComparisons();

    // One day's values for the summary panel; never stored.
    struct Summary
    {
        QString date;
        std::optional<double> fusionKWh;
        std::optional<double> aiKWh;
        std::optional<double> gtiKWh;
        std::optional<double> actualKWh;
        std::optional<double> lower95KWh;
        std::optional<double> upper95KWh;
        std::optional<double> daylightProgress;
        bool actualIsFinal = false;

        // 0.7 × KI + 0.3 × GTI when both are present.
        std::optional<double> hybridKWh() const;
        // The top of the day's value axis, never below 1.08.
        double chartMaximum() const;
        std::optional<double> operator[](Comparison comparison) const;
        bool operator==(const Summary&) const = default;
    };

    qint64 schemaVersion = 2;
    QString generatedAt;
    QString timeZone;
    Site site;
    Current current;
    QList<Day> forecast;
    QList<Day> history;
    Model model;
    std::optional<Calibration> calibration;
    std::optional<Performance> performance;

    static constexpr qsizetype maximumForecastDays = 31;
    static constexpr qsizetype maximumHistoryDays = 10000;

    // The document unchanged when every rule holds; otherwise throws
    // MeterError with the first failing rule's message. Sorts and repairs nothing.
    const FusionForecast& validated() const;

    // generatedAt as an instant; absent when it is no internet date-time
    // with a zone.
    std::optional<QDateTime> generatedDate() const;
    // Older than an hour, more than five minutes ahead, or without a time.
    bool stale(const QDateTime& now) const;
    // Forecast days and today, once each, in ascending order.
    QStringList summaryDates() const;
    Summary summary(const QString& day) const;

    // Present members only, never null.
    QJsonObject toJson() const;
    // Throws DataError on a missing required member or a wrong type.
    static FusionForecast fromJson(const QJsonObject& object);
    // Throws JsonError or DataError.
    static FusionForecast decode(const QByteArray& bytes);

    bool operator==(const FusionForecast&) const = default;
};
