/*
 * Opens the settings anew for each access and announces real changes through changed(). Reads go
 * through value(), where an invalid QVariant marks an absent key; setValue() and remove() skip the
 * signal when nothing would change.
 */
#include "ObservedSettings.h"

#include "Settings.h"

ObservedSettings& ObservedSettings::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static ObservedSettings* instance = new ObservedSettings;
    return *instance;
}

bool ObservedSettings::contains(const QString& key) const
{
    return Settings::open()->contains(key);
}

QVariant ObservedSettings::value(const QString& key, const QVariant& fallback) const
{
    return Settings::open()->value(key, fallback);
}

double ObservedSettings::number(const QString& key, double fallback) const
{
    const QVariant stored = value(key);
    bool ok = false;
    const double result = stored.toDouble(&ok);
    // An absent key is invalid and text such as "abc" clears `ok`; both give the fallback.
    return stored.isValid() && ok ? result : fallback;
}

bool ObservedSettings::flag(const QString& key, bool fallback) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return fallback;
    // The INI file keeps flags as "true"/"false" text.
    const QString text = stored.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

void ObservedSettings::setValue(const QString& key, const QVariant& value)
{
    {
        // The block ends the use of the settings before the signal, and sync() has run by then, so
        // a slot that reads the key finds the new value.
        auto settings = Settings::open();
        // Compared as the file keeps them: as text, so 2 and 2.0 count as equal.
        if (settings->contains(key) && settings->value(key).toString() == value.toString())
            return;
        settings->setValue(key, value);
        settings->sync();
    }
    emit changed(key);
}

void ObservedSettings::remove(const QString& key)
{
    {
        auto settings = Settings::open();
        if (!settings->contains(key))
            return;
        settings->remove(key);
        settings->sync();
    }
    emit changed(key);
}
