/*
 * Builds the page for the read API and the desktop widgets and keeps it in step with the service.
 * A user's change goes to a setter of the service and, except when the port field merely loses
 * focus, on to apply(). The service's changed signal leads back to showService(), which refills
 * the controls. Settings are not stored on the page: it reads them from the service, which it
 * holds by reference and which must outlive it.
 */
#include "ServicesPage.h"

#include "services/PowerServices.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::button;
using Style::TextStyle;

namespace {

const QString httpNote = QStringLiteral(
    "HTTP ist unverschlüsselt. Nur im vertrauenswürdigen Heimnetz verwenden, keine Portfreigabe "
    "am Router. Der Zugriff benötigt das Bearer-Token; keine Gerätesteuerung und keine "
    "Zugangsdaten im Ergebnis.");

const QString rotationNote = QStringLiteral("Beim Erneuern wird das bisherige Token sofort ungültig. "
                                            "Anschließend die verbundenen Werkzeuge aktualisieren.");

const QString usageNote = QStringLiteral(
    "Home Assistant: REST-Sensor mit Bearer-Header; JSON-Felder pvWatts, todayKWh, bufferKWh und sources. "
    "generated / measured / current beachten. Fehlende Werte sind unbekannt, nicht 0. Ohne laufende App bzw. "
    "im Ruhezustand keine Aktualisierung. MQTT-Eingang und Home-Assistant-Erkennung laufen über den Bereich "
    "„Pi-Erfassung & MQTT“.");

const QString widgetHelp = QStringLiteral(
    "„enlumo-widget“ starten → Kontextmenü eines Widgets → Widget hinzufügen. Fünf Widgets: Energie "
    "(Ertrag, PV-Leistung, Puffer), PV-Verlauf (Haus/Atelier je Tag, 14 oder 30 Tage), Sonne & Ladungen "
    "(PV gesamt gegen Wallboxen), Ablesepuffer (Verlauf seit Beginn des Ablesezeitraums) und Leistung je "
    "Quelle. Aktualisierungszeitpunkt wird angezeigt. Das Widget-Programm bestimmt den Aktualisierungstakt; "
    "ein Widget ist keine sekündliche Live-Anzeige.");

// The user's locale, reading and writing whole numbers without grouping.
QLocale portLocale()
{
    QLocale locale;
    // Without these options a German locale would show 8765 as "8.765". With them the separator is
    // neither written nor accepted, so a typed "8.765" does not parse there.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// A label in the fixed-pitch system font whose text can be selected for copying; used for the
// token and the example request.
QLabel* fixedWidth(const QString& name, QWidget* parent)
{
    auto* result = new QLabel(parent);
    result->setObjectName(name);
    // Plain text is needed for the example request, whose "<Token>" could otherwise be taken for
    // markup.
    result->setTextFormat(Qt::PlainText);
    result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return result;
}

} // namespace

// Creates the controls first, then connects them, and fills them last. showService() touches
// controls from both groups, so it must not run before all of them exist.
ServicesPage::ServicesPage(PowerServices& service, std::function<void()> openThread, QWidget* parent)
    : QScrollArea(parent), m_service(service), m_openThread(std::move(openThread))
{
    setObjectName(QStringLiteral("servicesPage"));
    QVBoxLayout* column = Style::scrollPage(this);
    QWidget* body = column->parentWidget();
    column->addWidget(Style::label(QStringLiteral("Schnittstellen & Widget"), TextStyle::largeTitle, body));

    QGroupBox* http =
        Style::group(QStringLiteral("Lokale HTTP-API · nur lesend"), QStringLiteral("httpGroup"), body);
    // The cast is unchecked and relies on Style::group() giving the box a QVBoxLayout.
    auto* httpColumn = static_cast<QVBoxLayout*>(http->layout());
    m_enabled = Style::toggle(QStringLiteral("HTTP-API aktivieren"), QStringLiteral("enabledSwitch"), http);
    httpColumn->addWidget(m_enabled);
    m_lan = Style::toggle(QStringLiteral("Zugriff aus privatem IPv4-Heimnetz erlauben"),
                          QStringLiteral("lanSwitch"), http);
    httpColumn->addWidget(m_lan);
    httpColumn->addWidget(Style::label(httpNote, TextStyle::caption, http));

    auto* portRow = new QHBoxLayout;
    portRow->setAlignment(Qt::AlignVCenter);
    QLabel* portLabel = Style::label(QStringLiteral("Port"), TextStyle::body, http);
    portLabel->setWordWrap(false);
    portRow->addWidget(portLabel);
    m_port = new QLineEdit(http);
    m_port->setObjectName(QStringLiteral("portField"));
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_port->setFixedWidth(100);
    portLabel->setBuddy(m_port);
    portRow->addWidget(m_port);
    QPushButton* applyPort =
        button(QStringLiteral("Port übernehmen"), QStringLiteral("applyPortButton"), http);
    portRow->addWidget(applyPort);
    portRow->addStretch();
    httpColumn->addLayout(portRow);

    m_status = Style::label(QString(), TextStyle::body, http);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    httpColumn->addWidget(m_status);
    m_rotate = button(QStringLiteral("Zugriffstoken erneuern"), QStringLiteral("rotateTokenButton"), http);
    httpColumn->addWidget(m_rotate);
    httpColumn->addWidget(Style::label(rotationNote, TextStyle::caption, http));
    m_showToken =
        Style::toggle(QStringLiteral("Zugriffstoken anzeigen"), QStringLiteral("showTokenSwitch"), http);
    httpColumn->addWidget(m_showToken);
    m_token = fixedWidth(QStringLiteral("tokenLabel"), http);
    m_token->setVisible(false);
    httpColumn->addWidget(m_token);
    m_example = fixedWidth(QStringLiteral("exampleRequest"), http);
    httpColumn->addWidget(m_example);
    httpColumn->addWidget(Style::label(usageNote, TextStyle::callout, http));
    column->addWidget(http);

    QGroupBox* widget = Style::group(QStringLiteral("Desktop-Widgets"), QStringLiteral("widgetGroup"), body);
    m_widgetStatus = Style::label(QString(), TextStyle::body, widget);
    m_widgetStatus->setObjectName(QStringLiteral("widgetStatusLabel"));
    widget->layout()->addWidget(m_widgetStatus);
    widget->layout()->addWidget(Style::label(widgetHelp, TextStyle::body, widget));
    column->addWidget(widget);

    QPushButton* thread = button(QStringLiteral("Thread-Router und Kopplungshinweise öffnen"),
                                 QStringLiteral("openThreadButton"), body);
    column->addWidget(thread);
    column->addStretch();

    // The setter only records the choice; apply() is what makes the server follow it, so it has to
    // come second. The same holds for the LAN switch.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        m_service.setEnabled(on);
        m_service.apply();
    });
    connect(m_lan, &QCheckBox::toggled, this, [this](bool on) {
        m_service.setLan(on);
        m_service.apply();
    });
    // The typed port is taken when editing ends; text that does not read as
    // a whole number gives way to the port in force.
    connect(m_port, &QLineEdit::editingFinished, this, [this] { takePortText(); });
    // Return can also raise editingFinished, so the text may be taken twice. The second pass reads
    // what the first wrote back and sets the same port again.
    connect(m_port, &QLineEdit::returnPressed, this, [this] {
        takePortText();
        m_service.apply();
    });
    // Buttons do not take the focus on every platform, so editing may not have ended when the
    // click arrives. Taking the text here keeps apply() from running with the previous port.
    connect(applyPort, &QPushButton::clicked, this, [this] {
        takePortText();
        m_service.apply();
    });
    connect(m_rotate, &QPushButton::clicked, this, [this] { rotate(); });
    connect(m_showToken, &QCheckBox::toggled, this, [this] { showService(); });
    connect(thread, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a page built without a callback ignores
        // the click.
        if (m_openThread)
            m_openThread();
    });
    connect(&m_service, &PowerServices::changed, this, [this] { showService(); });
    // The signal reports later changes only; this call shows the state the service already has.
    showService();
}

void ServicesPage::showService()
{
    {
        // setChecked() emits toggled on a change, which would call the setter and apply() again
        // from within an update. The blockers end with the inner braces, so the user's clicks are
        // heard again right after.
        const QSignalBlocker enabledBlocker(m_enabled);
        const QSignalBlocker lanBlocker(m_lan);
        m_enabled->setChecked(m_service.enabled());
        m_lan->setChecked(m_service.lan());
    }
    // Text being typed stays as typed; it is written back once editing ends.
    if (!m_port->hasFocus())
        showPort();
    m_status->setText(m_service.status());
    // Off while a rotation is running, so that a second one cannot be started from here, and while
    // there is no token to replace.
    m_rotate->setEnabled(!m_service.rotatingToken() && !m_service.token().isEmpty());

    const bool showToken = m_showToken->isChecked();
    // Hidden means absent from the page, not only invisible.
    m_token->setText(showToken ? m_service.token() : QString());
    m_token->setVisible(showToken);
    // The port is written with plain digits whatever the locale. The token stays a placeholder
    // here, so the switch above governs the one place where it is shown.
    m_example->setText(QStringLiteral("GET http://127.0.0.1:") + QString::number(m_service.port()) +
                       QStringLiteral("/v1/snapshot\nAuthorization: Bearer <Token>"));
    m_widgetStatus->setText(m_service.widgetStatus());
}

void ServicesPage::showPort()
{
    m_port->setText(portLocale().toString(m_service.port()));
}

// Hands a readable port to the service, then rewrites the field from the service in either case:
// "9000" is passed on, while "80a" or an empty field is replaced by the port in force. The range
// is not examined here; any whole number that fits is passed on.
void ServicesPage::takePortText()
{
    bool parsed = false;
    const qint64 port = portLocale().toLongLong(m_port->text(), &parsed);
    if (parsed)
        m_service.setPort(port);
    // Called directly because showService() leaves a focused field alone, and after Return the
    // field still has the focus.
    showPort();
}

void ServicesPage::rotate()
{
    // The callback is empty because the page redraws on the service's changed signal. The page is
    // passed as context, which ties the callback to its lifetime.
    QCoro::connect(m_service.rotateToken(), this, [] {});
}
