#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

// The day keys of the snapshot as the widgets show and plot them: always
// Brussels days in German, whatever the machine's zone and locale.
namespace WidgetDates {

// Brussels midnight at the start of a strict "yyyy-MM-dd" key; none for any
// other text.
std::optional<QDateTime> date(QStringView key);

// Day of the month and abbreviated month ("14. März"); the key itself when it
// does not parse. ("short" is taken by C++.)
QString shortDay(const QString& key);

// The same label for an instant's Brussels day.
QString shortDay(const QDateTime& instant);

} // namespace WidgetDates
