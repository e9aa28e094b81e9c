/*
 * Starts from the stored flag, with false as the fallback, and writes each assignment before
 * deciding whether to signal it.
 */
#include "SettingSwitch.h"

#include "platform/ObservedSettings.h"

SettingSwitch::SettingSwitch(QString key, QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_on(ObservedSettings::shared().flag(m_key, false))
{
}

void SettingSwitch::set(bool on)
{
    ObservedSettings::shared().setValue(m_key, on);
    if (m_on == on)
        return;
    m_on = on;
    emit changed();
}
