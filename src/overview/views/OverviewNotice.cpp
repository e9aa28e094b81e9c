/*
 * Builds a tinted, rounded frame holding an info icon beside one fixed German text. Nothing
 * updates after construction, so the tint stays the one worked out from the palette at that
 * moment.
 */
#include "OverviewNotice.h"

#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>

const QString OverviewNotice::text = QStringLiteral(
    "Quartale: Jan–Mär, Apr–Jun, Jul–Sep, Okt–Dez. Jahreszeiten: Frühling Mär–Mai, Sommer Jun–Aug, Herbst "
    "Sep–Nov, "
    "Winter Dez–Feb. Randperioden enthalten nur die Tage des gewählten Zeitraums. Rechnerischer Rest = "
    "PV-Erzeugung − erfasste Wallboxenergie; kein gemessener Hausverbrauch. Ladungen zählen zum Startdatum, "
    "auch "
    "über Mitternacht. Wallbox 0 = kein erfasster Vorgang innerhalb der Historie. „—“ = unbekannt; * = "
    "Teilwerte. "
    "Laufende Tage und Sitzungen sind vorläufig.");

OverviewNotice::OverviewNotice(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("overviewNotice"));
    setAttribute(Qt::WA_StyledBackground);
    // The tint is the text colour at 7 % opacity, so it follows a light or dark palette.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.07f);
    // QLabel is itself a QFrame, so the rule names this object; a bare QFrame selector would also
    // box the icon and the text. HexArgb keeps the alpha, which the default colour name drops.
    setStyleSheet(QStringLiteral("QFrame#overviewNotice { background: %1; border-radius: 10px; }")
                      .arg(fill.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::symbol(QStringLiteral("info.circle")).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = Style::secondaryLabel(text, Style::TextStyle::callout, this);
    label->setObjectName(QStringLiteral("overviewNoticeText"));
    row->addWidget(label, 1);
}
