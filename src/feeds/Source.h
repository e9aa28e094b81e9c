#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>

// The five energy feeds on the household's feed host. The raw value is a
// feed's identity outside memory: its address key, cache file and JSON form.
class Source
{
public:
    enum Value
    {
        house,
        studio,
        pulsar,
        tesla,
        teslaHistory
    };

    constexpr Source(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<Source, 5>& allCases();
    // Case-sensitive; absent for any other text.
    static std::optional<Source> fromRawValue(QStringView raw);

    QString rawValue() const;
    QString title() const;
    bool isRetired() const { return m_value == pulsar; }
    std::optional<QString> retirementNote() const;
    // The built-in address on the feed host; the address in force is
    // ConnectionPreferences::url(source).
    QUrl defaultURL() const;

private:
    Value m_value;
};

inline size_t qHash(Source source, size_t seed = 0) noexcept
{
    return qHash(int(Source::Value(source)), seed);
}

// The host all built-in feed addresses share.
QString feedHost();
