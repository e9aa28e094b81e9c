/*
 * Lays out one scrolling column of German help text in titled boxes, with buttons that lead to
 * other pages. The constructor does all the work once: each box comes from a local helper, is
 * filled through its own layout and is then added to the column. The page keeps no state of its
 * own. Each button's connection holds a copy of the callback it runs, and navigation is left to
 * those callbacks.
 */
#include "QuickHelpPage.h"

#include "ui/views/Style.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Style::button;
using Style::TextStyle;

namespace {

// The layout installs itself on the group, so callers reach it again through layout() and need no
// second pointer.
QGroupBox* box(const QString& title, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    auto* column = new QVBoxLayout(group);
    column->setSpacing(10);
    return group;
}

} // namespace

QuickHelpPage::QuickHelpPage(std::function<void(Page)> select, std::function<void()> meterEntry,
                             QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("quickHelp"));
    // A bar that is there from the start keeps the text width the same whether or not the content
    // overflows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QVBoxLayout* column = Style::scrollPage(this, 20);
    QWidget* body = column->parentWidget();
    body->setObjectName(QStringLiteral("quickHelpBody"));
    body->setMaximumWidth(900);

    column->addWidget(Style::label(QStringLiteral("Hilfe & Einrichtung"), TextStyle::largeTitle, body));
    column->addWidget(
        Style::label(QStringLiteral("Alle Bereiche öffnen rechts im Hauptfenster. Gruppen in der "
                                    "Seitenleiste lassen sich einklappen; die Suche findet auch "
                                    "ausgeblendete Einträge."),
                     TextStyle::body, body));

    QGroupBox* daily = box(QStringLiteral("Täglich"), body);
    daily->layout()->addWidget(Style::label(
        QStringLiteral(
            "Den morgendlichen Ferraris-Zählerstand mit Strg+N erfassen. Sinkende Werte durch Einspeisung "
            "sind zulässig. Eine offizielle Ablesung startet dagegen einen neuen Abrechnungszeitraum und "
            "verlangt eine gesonderte Bestätigung."),
        TextStyle::body, daily));
    QPushButton* entry =
        button(QStringLiteral("Zählerstand erfassen"), QStringLiteral("helpMeterEntry"), daily);
    // The callback is copied into the connection because the constructor's parameter is gone by
    // the time of a click. It is called without a check, so it must not be empty.
    connect(entry, &QPushButton::clicked, this, [meterEntry] { meterEntry(); });
    daily->layout()->addWidget(entry);
    column->addWidget(daily);

    QGroupBox* setup = box(QStringLiteral("Einrichtung – empfohlene Reihenfolge"), body);
    setup->layout()->setSpacing(12);
    // The array's order is the order on screen. The number in a title is plain text, while the
    // object name is counted separately: the tariffs button is "helpStep3" because it stands
    // third. An entry put in between renames the buttons after it and needs the later titles
    // renumbered by hand.
    const std::pair<const char*, Page> steps[] = {
        {"1. Datenquellen und Aktualität prüfen", Page::sources},
        {"2. Zählerstände und Ablesezeiträume", Page::meter},
        {"3. Lieferverträge, Tarife und Zahlungen", Page::tariffs},
        {"4. Messgeräte zuordnen", Page::devices},
        {"5. Externes Sicherungsziel einrichten", Page::recovery},
    };
    int number = 1;
    for (const auto& [title, page] : steps) {
        QPushButton* step =
            button(QString::fromUtf8(title), QStringLiteral("helpStep%1").arg(number++), setup);
        // The init capture copies the page out of the structured binding, which ends with its loop
        // pass.
        connect(step, &QPushButton::clicked, this, [select, page = page] { select(page); });
        setup->layout()->addWidget(step);
    }
    column->addWidget(setup);

    QGroupBox* charts = box(QStringLiteral("Diagramme und fehlende Werte"), body);
    charts->layout()->addWidget(Style::label(
        QStringLiteral(
            "An jeder Grafik wählst du Linien oder Balken. „Stärke & Export“ ändert die appweite Stärke "
            "und das Dateiformat. „Exportieren …“ speichert genau diese Grafik als PNG oder PDF und "
            "kopiert sie; „Kopieren“ geht direkt in die Zwischenablage. Mit Strg+V fügst du sie in andere "
            "Programme ein. Ein Strich bedeutet unbekannt, nicht null. Messabdeckung zeigt, wie "
            "vollständig die erfassten Werte sind."),
        TextStyle::body, charts));
    column->addWidget(charts);

    QGroupBox* backup = box(QStringLiteral("Sicherung und Wiederherstellung"), body);
    backup->layout()->addWidget(Style::label(
        QStringLiteral(
            "Die App hält höchstens 32 neue lokale Schnappschüsse vor. Ältere Sicherungen bleiben "
            "erhalten. Ein externes Sicherungsziel schützt zusätzlich vor dem Ausfall dieses Rechners. Vor "
            "der Wiederherstellung wird das Archiv geprüft; unbekannte Dateien werden aufgelistet und "
            "ausgelassen. Zugangsdaten bleiben im Schlüsselbund."),
        TextStyle::body, backup));
    column->addWidget(backup);

    column->addWidget(
        Style::label(QStringLiteral("Tastatur: Strg+N Zählerstand · Strg+R aktualisieren · Strg+F "
                                    "Bereich suchen · Strg+E Tabelle exportieren · Strg+1–6 "
                                    "Hauptbereiche · Strg+, Betrieb & Erinnerungen"),
                     TextStyle::callout, body));
    // The stretch takes up spare height, so the boxes stay together at the top of a tall window.
    column->addStretch();
}
