#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The sidebar pages. The raw value is the German title, which is also how the
// rest of the application asks for a page and how the last page is remembered.
class Page
{
public:
    enum Value
    {
        collector,
        shelly,
        help,
        fusion,
        pvMonitor,
        yearComparison,
        tariffs,
        forecast,
        seasonal,
        activities,
        monthly,
        reconciliation,
        health,
        surplus,
        services,
        thread,
        economics,
        planning,
        dirigera,
        updates,
        dashboard,
        devices,
        deviceAnalysis,
        balanceCost,
        notices,
        recovery,
        tuya,
        overview,
        live,
        reports,
        table,
        sources,
        meter,
        billing,
        quality,
        backupCheck,
        matter,
        tapo,
    };
    static constexpr int count = tapo + 1;

    struct Group
    {
        QString title;
        QList<Page> pages; // in sidebar order
    };

    constexpr Page(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // In declaration order, which is not the sidebar's.
    static const std::array<Page, count>& allCases();
    // The six sidebar groups; every page stands in exactly one.
    static const QList<Group>& groups();
    // The exact title, case and accents included; absent for any other text.
    static std::optional<Page> fromRawValue(QStringView raw);

    QString rawValue() const;
    // The system symbol name of the sidebar row; the main window maps it to an icon.
    QString symbol() const;

private:
    Value m_value;
};

inline size_t qHash(Page page, size_t seed = 0) noexcept
{
    return qHash(int(Page::Value(page)), seed);
}
