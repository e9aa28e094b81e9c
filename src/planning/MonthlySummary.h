#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One stored monthly report, identified by its month.
struct MonthlySummary
{
    QString month; // "yyyy-MM"
    QDateTime created;
    QStringList lines; // the report's text lines, in display order

    const QString& id() const { return month; }

    // The title line, the creation line and every line, an empty line apart.
    QString text() const;
    // A small self-contained page; every text escaped.
    QString html() const;
    // "Enlumo · Monatsbericht yyyy-MM".
    QString title() const;
    // "Erstellt: " and the numeric date and short time in Brussels.
    QString createdLine() const;

    QJsonObject toJson() const;
    // Every key required, "created" as seconds since 2001; throws DataError.
    static MonthlySummary fromJson(const QJsonObject& object);

    // "monthly-reports.json": a compact JSON array, in the list's order.
    static QByteArray encodeList(const QList<MonthlySummary>& reports);
    // Throws JsonError or DataError.
    static QList<MonthlySummary> decodeList(const QByteArray& bytes);

    bool operator==(const MonthlySummary&) const = default;
};
