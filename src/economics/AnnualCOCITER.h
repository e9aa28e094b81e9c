#pragma once

#include "supply/SupplyIndex.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The household's successive annual contracts with the supplier and the
// gross energy price of every delivery month; start data shipped with the
// application.
struct AnnualCOCITER
{
    struct Contract
    {
        QString start; // day key, the contract's identity
        QString end;   // day key, exclusive
        QString cardMonth;
        QString source;
        QString sha256;
        QString kind;
        std::optional<double> coefficient;
        std::optional<double> constant; // ct/kWh net
        std::optional<double> fixedCT;  // ct/kWh gross at the first listed rate's VAT
        std::optional<double> capCT;
        std::optional<double> floorCT;

        QJsonObject toJson() const;
        static Contract fromJson(const QJsonObject& object);
        bool operator==(const Contract&) const = default;
    };

    struct Rate
    {
        QString month;
        QString contractStart;
        QString reason;              // empty when priced
        std::optional<double> price; // €/kWh gross incl. renewable contribution
        std::optional<double> energyCT;
        std::optional<double> index;
        double renewableCT = 0;
        double vat = 0;

        // "contractStart/month", unique after validated().
        QString key() const { return contractStart + QLatin1Char('/') + month; }

        QJsonObject toJson() const;
        static Rate fromJson(const QJsonObject& object);
        bool operator==(const Rate&) const = default;
    };

    static inline const QString continuationReason =
        QStringLiteral("BELIX fehlt; MwSt./Erneuerbarenbeitrag aus letzter Vertragsperiode fortgeschrieben");

    qint64 version = 1;
    QString assumption;
    QString retrieved;
    QString renewalSource;
    QString quotaSource;
    QString quotaHistoricalSource;
    QString indexSource;
    QString notes;
    QList<Contract> contracts;
    QList<Rate> rates;

    // Unchanged when consistent; else throws MeterError with the first
    // failing rule's sentence.
    const AnnualCOCITER& validated() const;

    // The rates continued up to the month before `today`, sorted, and the
    // open months priced from the series. A series that fails its check
    // leaves the model as it is. Expects a validated model.
    AnnualCOCITER resolving(const QList<SupplyIndex>& indexes, const QString& today) const;

    QJsonObject toJson() const;
    static AnnualCOCITER fromJson(const QJsonObject& object);
    bool operator==(const AnnualCOCITER&) const = default;
};
