/*
 * Sets the process-wide Qt state, carries old chart settings over and gathers the start-up
 * message. The functions keep no state of their own; main calls them in the order they stand here,
 * before it creates EnergyStore.
 */
#include "Launch.h"

#include "feeds/ConnectionPreferences.h"
#include "platform/AppError.h"
#include "platform/QtTranslations.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QLocale>

namespace Launch {

void setUpApplication(const QString& translations)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Enlumo"));
    QCoreApplication::setApplicationName(QStringLiteral("Enlumo"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Without the catalogue Qt's reasons stay English; that is no reason to say anything.
    QtTranslations::installGerman(translations);
}

void migrateChartSettings()
{
    auto settings = Settings::open();
    for (const auto& [current, old] : {std::pair{"charts.lineWidth.v1", "dashboard.chart.lineWidth"},
                                       std::pair{"charts.barWidth.v1", "dashboard.chart.barWidth"}}) {
        const QString currentKey = QString::fromLatin1(current);
        const QString oldKey = QString::fromLatin1(old);
        // The current key wins once it exists, so a width chosen since then survives and a second
        // run copies nothing.
        if (!settings->contains(currentKey) && settings->contains(oldKey))
            settings->setValue(currentKey, settings->value(oldKey));
    }
    settings->sync();
}

QString applyRestoreAndAddresses(const QString& dataDirectory, const RestoreStep& restore)
{
    QString message;
    if (restore) {
        try {
            message = restore(dataDirectory).value_or(QString());
        } catch (const std::exception& error) {
            message = QStringLiteral("Wiederherstellung fehlgeschlagen: ") + errorText(error);
        }
    }
    // Runs after a failed restore too, since the catch has turned that exception into text. The
    // two messages are joined without a separator, and both may be empty.
    return message + ConnectionPreferences::installFromFile(dataDirectory);
}

} // namespace Launch
