#include "EnergyProvider.h"

#include "platform/AtomicFile.h"

EnergyProvider::EnergyProvider(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

EnergyEntry EnergyProvider::placeholder() const
{
    return EnergyEntry{m_clock(), std::nullopt};
}

EnergyEntry EnergyProvider::snapshot() const
{
    return read();
}

EnergyProvider::Timeline EnergyProvider::timeline() const
{
    const EnergyEntry first = read();
    const EnergyEntry second{first.date.addSecs(secondEntrySeconds), first.snapshot};
    return Timeline{{first, second}, first.date.addSecs(reloadSeconds)};
}

EnergyEntry EnergyProvider::read() const
{
    std::optional<PowerSnapshot> snapshot;
    // Any fault drops the whole snapshot, a file that cannot be read as well;
    // the widgets show their empty texts.
    try {
        snapshot = PowerSnapshot::fromJson(AtomicFile::read(PowerSnapshot::filePath()));
    } catch (const std::exception&) {
    }
    return EnergyEntry{m_clock(), std::move(snapshot)};
}
