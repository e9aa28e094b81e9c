#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The supplier's public monthly tariff cards: reference data shipped with
// the application, one card per month.
struct HistoricalCOCITER
{
    struct Row
    {
        QString month; // "yyyy-MM", the row's identity
        QString source;
        QString sha256;
        QString note;
        std::optional<double> coefficient; // BELIX factor
        std::optional<double> constant;    // ct/kWh net
        std::optional<double> fixedCT;     // ct/kWh gross
        std::optional<double> capCT;
        std::optional<double> floorCT;
        std::optional<double> index; // €/MWh of the card's own month
        std::optional<double> price; // €/kWh gross incl. renewable contribution
        double vat = 0;
        double renewableCT = 0;
        std::optional<QString> indexSource;

        // The price the card's own figures give: the formula before the
        // fixed price, VAT on the formula only, floor then cap (the cap wins).
        std::optional<double> calculated() const;

        QJsonObject toJson() const;
        static Row fromJson(const QJsonObject& object);
        bool operator==(const Row&) const = default;
    };

    qint64 version = 1;
    QString retrieved;
    QString scope;
    QString archive;
    QString capSource;
    QList<Row> rows;

    // Unchanged when consistent; else throws MeterError with the first
    // failing rule's sentence.
    const HistoricalCOCITER& validated() const;

    QJsonObject toJson() const;
    // Required keys missing or mistyped throw DataError.
    static HistoricalCOCITER fromJson(const QJsonObject& object);
    bool operator==(const HistoricalCOCITER&) const = default;
};
