/*
 * Builds the update page once and afterwards repaints it as a whole from the controller's state.
 * The constructor lays out the widgets, ties the controller's change signals to one redraw and
 * then draws a first time. Clicks go the other way: they start a controller step or set one of its
 * fields, and the page learns the outcome through those signals. A one-second timer, running while
 * a download has a start time, refreshes the elapsed row between redraws.
 */
#include "SoftwareUpdateView.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "ui/views/Link.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"
#include "update/UpdateController.h"
#include "update/UpdateService.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotask.h>

namespace {

// Hands back the label it was given, so the call can be nested inside Style::named while the page
// is built. Used for texts a user may want to copy, such as paths, addresses and messages.
QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Runs one controller step without waiting for it; the page follows its fields.
void start(QCoro::Task<void> step)
{
    // The application object is the context, not the page, so a step under way is not bound to the
    // page's life. The callback is empty because the outcome arrives through the controller's
    // signals.
    QCoro::connect(std::move(step), QCoreApplication::instance(), [] {});
}

} // namespace

SoftwareUpdateView::SoftwareUpdateView(QWidget* parent)
    : SoftwareUpdateView(UpdateController::shared(), parent)
{
}

// The controller is kept by reference and has to outlive the page. Clock and browser start as the
// real ones; setNow and setOpenUrl can swap them later because the handlers read the members at
// the time of use.
SoftwareUpdateView::SoftwareUpdateView(UpdateController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_now([] { return QDateTime::currentDateTime(); }),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("softwareUpdateView"));
    setAccessibleName(QStringLiteral("Software-Update"));
    // Has to come before the connections and the first redraw, which use the widget pointers
    // without a null check.
    build();
    // One slot serves all nine signals and repaints everything, so the order in which the
    // controller changes its fields does not matter. A new field shown on the page needs its
    // signal in this list, or it stays stale until another one fires.
    for (auto signal :
         {&UpdateController::availableChanged, &UpdateController::messageChanged,
          &UpdateController::busyChanged, &UpdateController::failedChanged,
          &UpdateController::lastCheckChanged, &UpdateController::preparedChanged,
          &UpdateController::installationConfirmedChanged, &UpdateController::installationResultChanged,
          &UpdateController::downloadStartedChanged})
        connect(&m_controller, signal, this, &SoftwareUpdateView::redraw);
    // The signals report changes; the state the controller already has is drawn here.
    redraw();
}

QString SoftwareUpdateView::releaseTitle(const UpdateInfo& release)
{
    // Version "1.4.0" with build "210" gives "Enlumo 1.4.0 · Build 210"; without a build the last
    // part is a dash. Both values go into one arg call, so a percent sign in the version is not
    // taken for a placeholder.
    return QStringLiteral("Enlumo %1 · Build %2")
        .arg(release.version, release.build.value_or(QStringLiteral("—")));
}

QString SoftwareUpdateView::releaseNotes(const UpdateInfo& release)
{
    // Absent and empty notes are treated alike, so the box does not show a blank gap.
    return release.releaseNotes && !release.releaseNotes->isEmpty()
               ? *release.releaseNotes
               : QStringLiteral("Keine Versionshinweise verfügbar.");
}

void SoftwareUpdateView::setNow(std::function<QDateTime()> now)
{
    // Redrawn at once, so the row follows the new clock without waiting for the next tick.
    m_now = std::move(now);
    redrawElapsed();
}

void SoftwareUpdateView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("softwareUpdateScroll"));
    outer->addWidget(scroll);
    QVBoxLayout* column = Style::scrollPage(scroll, 20);
    // The scrolled widget, not the page, is the parent of what follows; children of the page
    // itself would not scroll.
    QWidget* body = column->parentWidget();
    UpdateService& service = m_controller.service();

    QLabel* title = Style::label(QStringLiteral("Software-Update"), Style::TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(Style::named(title, QStringLiteral("updateTitle")));

    // Version, build, bundle path and feed address are set once here and left out of redraw, as
    // they stay the same while the process runs.
    column->addWidget(
        Style::named(Style::label(QStringLiteral("Laufende App: Enlumo %1 · Build %2")
                                      .arg(UpdateService::currentVersion(), UpdateService::currentBuild()),
                                  Style::TextStyle::headline, body),
                     QStringLiteral("runningVersion")));
    column->addWidget(
        Style::named(selectable(Style::label(QStringLiteral("Gestartete App: ") + service.runningBundle(),
                                             Style::TextStyle::caption, body)),
                     QStringLiteral("runningBundle")));

    // Created empty: redraw fills in the text and decides whether the label is seen. The same
    // holds for the result, message, last check and release labels below.
    m_notice = Style::named(Style::label({}, Style::TextStyle::body, body), QStringLiteral("locationNotice"));
    Style::setTextColor(m_notice, Style::orange());
    column->addWidget(m_notice);

    m_resultBox = Style::group(QStringLiteral("Letztes Installationsergebnis"),
                               QStringLiteral("installResultBox"), body);
    m_result = Style::named(selectable(Style::label({}, Style::TextStyle::body, m_resultBox)),
                            QStringLiteral("installResult"));
    m_resultBox->layout()->addWidget(m_result);
    column->addWidget(m_resultBox);

    column->addWidget(
        Style::named(selectable(Style::label(service.feedURLString(), Style::TextStyle::caption, body)),
                     QStringLiteral("feedAddress")));

    QCheckBox* atLaunch = Style::toggle(QStringLiteral("Beim Start nach Updates suchen"),
                                        QStringLiteral("checkAtLaunch"), body);
    // Set before toggled is connected, so showing the stored choice does not write it back as a
    // setting.
    atLaunch->setChecked(UpdateService::checksAtLaunch());
    connect(atLaunch, &QCheckBox::toggled, this, [](bool on) { UpdateService::setChecksAtLaunch(on); });
    column->addWidget(atLaunch);

    auto* checkRow = new QHBoxLayout;
    m_check = Style::button(QStringLiteral("Jetzt nach Updates suchen"), QStringLiteral("checkButton"), body);
    connect(m_check, &QPushButton::clicked, this, [this] { start(m_controller.check()); });
    checkRow->addWidget(m_check);
    m_progress = Style::named(new QProgressBar(body), QStringLiteral("checkProgress"));
    m_progress->setAccessibleName(QStringLiteral("Läuft"));
    // A range of 0 to 0 makes Qt show a busy indicator in place of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(80);
    m_progress->setMaximumHeight(10);
    checkRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    checkRow->addStretch();
    column->addLayout(checkRow);

    m_elapsedRow = Style::named(new QWidget(body), QStringLiteral("elapsedRow"));
    auto* elapsedLayout = new QHBoxLayout(m_elapsedRow);
    elapsedLayout->setContentsMargins(0, 0, 0, 0);
    m_elapsed = Style::named(new QLabel(m_elapsedRow), QStringLiteral("elapsedTime"));
    // Digits of one width, so the row does not jitter every second.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font may come in another size; it takes over the label's own.
    digits.setPointSizeF(m_elapsed->font().pointSizeF());
    m_elapsed->setFont(digits);
    elapsedLayout->addWidget(m_elapsed);
    QPushButton* cancel =
        Style::button(QStringLiteral("Abbrechen"), QStringLiteral("cancelDownload"), m_elapsedRow);
    // The button lives in the elapsed row, so it is seen just while the controller reports a
    // download start.
    connect(cancel, &QPushButton::clicked, this, [this] { m_controller.cancelDownload(); });
    elapsedLayout->addWidget(cancel);
    elapsedLayout->addStretch();
    column->addWidget(m_elapsedRow);
    // Not started here: redraw starts and stops it along with the download.
    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &SoftwareUpdateView::redrawElapsed);

    m_message = Style::named(selectable(Style::label({}, Style::TextStyle::body, body)),
                             QStringLiteral("updateMessage"));
    column->addWidget(m_message);
    m_lastCheck =
        Style::named(Style::secondaryLabel({}, Style::TextStyle::caption, body), QStringLiteral("lastCheck"));
    column->addWidget(m_lastCheck);

    m_releaseBox = Style::group(QStringLiteral("Neue Version"), QStringLiteral("releaseBox"), body, 12, 8);
    // The cast is unchecked and relies on Style::group giving its box a QVBoxLayout.
    auto* release = static_cast<QVBoxLayout*>(m_releaseBox->layout());
    m_releaseTitle = Style::named(Style::label({}, Style::TextStyle::title2, m_releaseBox),
                                  QStringLiteral("releaseTitle"));
    release->addWidget(m_releaseTitle);
    m_notes = Style::named(selectable(Style::label({}, Style::TextStyle::body, m_releaseBox)),
                           QStringLiteral("releaseNotes"));
    release->addWidget(m_notes);
    m_size =
        Style::named(Style::label({}, Style::TextStyle::body, m_releaseBox), QStringLiteral("releaseSize"));
    release->addWidget(m_size);
    m_download = Style::button(QStringLiteral("Update laden und prüfen"), QStringLiteral("downloadButton"),
                               m_releaseBox);
    connect(m_download, &QPushButton::clicked, this, [this] { start(m_controller.download()); });
    release->addWidget(m_download);
    release->addWidget(Link::action(QStringLiteral("Archiv zur manuellen Installation laden"),
                                    QStringLiteral("manualDownload"), m_releaseBox, [this] {
                                        // Asked at the click, not while building: the link opens
                                        // the release known at that moment and does nothing when
                                        // there is none.
                                        if (m_controller.available())
                                            m_openUrl(m_controller.available()->downloadURL);
                                    }));
    release->addWidget(Style::named(
        Style::secondaryLabel(
            QStringLiteral("Falls die laufende Version ihren Helfer nicht starten kann: Archiv entpacken, "
                           "Enlumo beenden, den Ordner Enlumo an den Installationsort kopieren und dort "
                           "starten."),
            Style::TextStyle::caption, m_releaseBox),
        QStringLiteral("manualHint")));
    m_confirm =
        Style::toggle(QStringLiteral("Meine offenen Eingaben sind gespeichert; Enlumo darf beendet und neu "
                                     "gestartet werden"),
                      QStringLiteral("confirmInstall"), m_releaseBox);
    // The tick is stored in the controller, which decides with the next redraw whether the install
    // button is enabled.
    connect(m_confirm, &QCheckBox::toggled, this,
            [this](bool on) { m_controller.setInstallationConfirmed(on); });
    release->addWidget(m_confirm);
    m_install = Style::button(QStringLiteral("Installieren und neu starten"), QStringLiteral("installButton"),
                              m_releaseBox);
    connect(m_install, &QPushButton::clicked, this, [this] { start(m_controller.install()); });
    release->addWidget(m_install);
    column->addWidget(m_releaseBox);

    column->addWidget(Style::named(
        Style::secondaryLabel(
            QStringLiteral("Updateverfahren: signiertes Archiv, SHA-256-Prüfung, Abgleich von Kennung "
                           "und Signatur, Austausch nach dem Beenden, Rückfall bei Fehlern. Enlumo muss "
                           "in einem beschreibbaren Ordner installiert sein; ohne Schreibrecht wird das "
                           "Archiv von Hand installiert."),
            Style::TextStyle::callout, body),
        QStringLiteral("updateHelp")));
    column->addWidget(Link::action(QStringLiteral("Update-Informationen öffnen"), QStringLiteral("openFeed"),
                                   body, [this] { m_openUrl(QUrl(m_controller.service().feedURLString())); }),
                      0, Qt::AlignLeft);
    // Takes up the spare height, so the content stays at the top of a tall window.
    column->addStretch();
}

void SoftwareUpdateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The location notice has no signal of its own, so it is asked again whenever the page comes
    // into view.
    redraw();
}

void SoftwareUpdateView::redraw()
{
    const UpdateController& c = m_controller;
    // Asked on every draw: the installed copy may change while the page is open.
    const std::optional<QString> notice = c.service().locationNotice();
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());

    m_resultBox->setVisible(c.installationResult().has_value());
    if (c.installationResult()) {
        m_result->setText(c.installationResult()->message);
        // Set in both cases: a label that was orange after a failure would otherwise keep that
        // colour for a later success.
        Style::setTextColor(m_result, c.installationResult()->succeeded
                                          ? palette().color(QPalette::WindowText)
                                          : Style::orange());
    }

    m_check->setEnabled(!c.busy());
    m_progress->setVisible(c.busy());
    m_elapsedRow->setVisible(c.downloadStarted().has_value());
    // Starting a timer that already runs begins its second anew. The row still does not lag, since
    // redrawElapsed follows directly.
    if (c.downloadStarted())
        m_ticker->start();
    else
        m_ticker->stop();
    redrawElapsed();

    m_message->setText(c.message());
    Style::setTextColor(m_message, c.failed() ? Style::orange() : palette().color(QPalette::WindowText));
    m_lastCheck->setVisible(c.lastCheck().has_value());
    if (c.lastCheck())
        m_lastCheck->setText(QStringLiteral("Letzte Prüfung: ") + Dates::shortDateTime(*c.lastCheck()));

    m_releaseBox->setVisible(c.available().has_value());
    if (const auto& release = c.available()) {
        m_releaseTitle->setText(releaseTitle(*release));
        m_notes->setText(releaseNotes(*release));
        m_size->setVisible(release->size.has_value());
        if (release->size)
            m_size->setText(NumberText::byteCount(*release->size));
    }
    m_download->setEnabled(!c.busy());
    // Confirmation and install button appear once a prepared update exists; before that the box
    // offers the download alone.
    const bool prepared = c.prepared().has_value();
    m_confirm->setVisible(prepared);
    {
        // Without the blocker, setChecked would emit toggled and call setInstallationConfirmed
        // from inside a redraw.
        const QSignalBlocker quiet(m_confirm);
        m_confirm->setChecked(c.installationConfirmed());
    }
    m_install->setVisible(prepared);
    // Needs the user's tick and an idle controller; a running step disables it even after the
    // confirmation.
    m_install->setEnabled(c.installationConfirmed() && !c.busy());
}

void SoftwareUpdateView::redrawElapsed()
{
    const auto& started = m_controller.downloadStarted();
    // Without a start time the old text stays in the label, which redraw has hidden along with its
    // row.
    if (!started)
        return;
    // A clock set back shows 0, never a negative count.
    const qint64 seconds = std::max<qint64>(0, started->secsTo(m_now()));
    m_elapsed->setText(QStringLiteral("Seit %1 Sekunden").arg(seconds));
}
