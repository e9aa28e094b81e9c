/*
 * Keeps the fixed facts about each feed in one table and answers raw value, title and built-in
 * address from it. info uses the enumerator as the index, so the rows have to stay in the order of
 * the enum, and a new feed needs a row here as well as an entry in allCases.
 */
#include "Source.h"

namespace {

struct SourceInfo
{
    const char* raw;
    const char* title;
    // Relative to the host and without a leading slash, which defaultURL puts in front.
    const char* path;
};

// In case order.
constexpr SourceInfo infos[] = {
    {"house", "PV Haus", "fronius.json"},
    {"studio", "PV Atelier", "aps_data.json"},
    {"pulsar", "Pulsar Plus", "pulsarplus.json"},
    {"tesla", "Tesla Momentaufnahme", "tesla/tesla_charger.json"},
    {"teslaHistory", "Tesla Ladehistorie", "tesla/tesla_charger_history.json"},
};

const SourceInfo& info(Source source)
{
    return infos[int(Source::Value(source))];
}

} // namespace

QString feedHost()
{
    // The macro has to expand to a string literal, since QStringLiteral builds its data at compile
    // time.
    return QStringLiteral(ENLUMO_FEED_HOST);
}

const std::array<Source, 5>& Source::allCases()
{
    static const std::array<Source, 5> cases{house, studio, pulsar, tesla, teslaHistory};
    return cases;
}

std::optional<Source> Source::fromRawValue(QStringView raw)
{
    for (Source source : allCases()) {
        if (raw == QLatin1String(info(source).raw))
            return source;
    }
    return std::nullopt;
}

QString Source::rawValue() const
{
    return QString::fromLatin1(info(*this).raw);
}

QString Source::title() const
{
    return QString::fromUtf8(info(*this).title);
}

std::optional<QString> Source::retirementNote() const
{
    if (!isRetired())
        return std::nullopt;
    return QStringLiteral("Defekt und außer Betrieb. Automatische Abrufe sind deaktiviert; vorhandene "
                          "Ladehistorie bleibt erhalten.");
}

QUrl Source::defaultURL() const
{
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(feedHost());
    // With a host set, QUrl accepts only a path that starts with a slash; without it the address
    // would be invalid.
    address.setPath(QLatin1Char('/') + QString::fromLatin1(info(*this).path));
    return address;
}
