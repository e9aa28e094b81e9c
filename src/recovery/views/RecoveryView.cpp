/*
 * Shows the state of RecoveryStore and passes the user's input back to it, doing no backup or
 * restore work itself. Buttons start store coroutines, switches and interval write settings, and
 * each change the store signals leads to refresh, which rewrites the widgets from store and
 * settings. A restore goes through fixed steps: choosing a file lets the store inspect it, the
 * inspection reveals the confirmation block, and a complete confirmation enables queueing. Since
 * refresh sets the same widgets that report input, signals are blocked or values compared to keep
 * the two directions apart.
 */
#include "RecoveryView.h"

#include "core/Dates.h"
#include "platform/ObservedSettings.h"
#include "recovery/RecoveryStore.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

// These texts state limits and periods as plain words, not values taken from the store, so a
// changed rule there needs a changed text here.
const QString localText = QStringLiteral(
    "Lokal: bis zu 32 neue Sicherungsstände, Reflink-Kopien wenn verfügbar. Ältere Sicherungen aus "
    "früheren Versionen bleiben erhalten. Änderungen an Zählerständen werden gesammelt gesichert; die "
    "eigentlichen Eingaben werden weiterhin sofort gespeichert.");

const QString externalNote = QStringLiteral(
    "Sicherung nur während Enlumo läuft und das Laufwerk erreichbar ist. Überfällige Sicherungen werden "
    "nachgeholt. Nach jedem Schreiben werden Inhalt und Wiederherstellbarkeit geprüft. Optional bleiben im "
    "Hauptordner tägliche Stände der letzten 14 Tage, wöchentliche bis 70 Tage und monatliche bis 400 Tage. "
    "Weitere Stände werden ins Unterverzeichnis Archiv verschoben, nicht gelöscht. Schlüsselbund und "
    "App-Darstellungseinstellungen sind nicht Bestandteil des Datenexports.");

// Placed inside the confirmation block, so the user reads the consequences only once a backup has
// been inspected, right above the switch that confirms them.
const QString replaceText = QStringLiteral(
    "Der Datenbestand wird beim nächsten Start vollständig ersetzt. Der jetzige Datenordner bleibt als "
    "Rückfallkopie erhalten. Neuere Messwerte und Eingaben sind anschließend nur in dieser Rückfallkopie "
    "vorhanden. Schlüsselbundzugänge werden nicht verändert; Matter-Kopplungen können eine erneute "
    "Verbindung "
    "benötigen.");

// Prepares a dialog without opening it; the caller connects its signal, remembers it and calls
// open. It belongs to the top-level window, not to the page, and deletes itself when closed.
QFileDialog* openDialog(QWidget* parent, const QString& title, const QString& name, bool folder)
{
    auto* dialog = new QFileDialog(parent->window(), title);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("JSON-Dateien (*.json)"));
    }
    return dialog;
}

} // namespace

// The numbers are hours, the unit kept in the interval setting: 168 is 7 × 24. The list is built
// on first use and lives until the program ends, so the returned reference stays valid.
const QList<std::pair<QString, int>>& RecoveryView::intervals()
{
    static const QList<std::pair<QString, int>> choices{{QStringLiteral("Stündlich"), 1},
                                                        {QStringLiteral("Täglich"), 24},
                                                        {QStringLiteral("Wöchentlich"), 168}};
    return choices;
}

// The store is held by reference and must outlive the page. As refresh writes to widgets from
// every section, it is connected and first called only after all of them exist.
RecoveryView::RecoveryView(RecoveryStore& store, QWidget* parent) : QScrollArea(parent), m_store(store)
{
    setObjectName(QStringLiteral("recoveryPage"));
    setAccessibleName(QStringLiteral("Sichern & Wiederherstellen"));
    QVBoxLayout* column = Style::scrollPage(this, 18);
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("Sichern & Wiederherstellen"), TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(
        Style::named(Style::label(localText, TextStyle::callout, body), QStringLiteral("recoveryLocalText")));

    // External backups.
    QGroupBox* external = Style::group(QStringLiteral("Sicherung auf ein wählbares Laufwerk"),
                                       QStringLiteral("recoveryExternal"), body, 10, 8);
    // The cast holds only while Style::group gives the box a vertical layout; with another kind it
    // would yield null and the rows below could not be added. The restore box relies on the same.
    auto* externalColumn = qobject_cast<QVBoxLayout*>(external->layout());
    auto* folderRow = new QHBoxLayout;
    QPushButton* chooseFolder = Style::button(QStringLiteral("Zielordner wählen …"),
                                              QStringLiteral("recoveryChooseFolder"), external);
    folderRow->addWidget(chooseFolder);
    m_folder =
        Style::named(Style::label(QString(), TextStyle::body, external), QStringLiteral("recoveryFolder"));
    folderRow->addWidget(m_folder, 1);
    m_backupNow =
        Style::button(QStringLiteral("Jetzt extern sichern"), QStringLiteral("recoveryBackupNow"), external);
    folderRow->addWidget(m_backupNow);
    externalColumn->addLayout(folderRow);

    auto* automaticRow = new QHBoxLayout;
    m_automatic =
        Style::toggle(QStringLiteral("Automatisch sichern"), QStringLiteral("recoveryAutomatic"), external);
    automaticRow->addWidget(m_automatic);
    automaticRow->addStretch(1);
    automaticRow->addWidget(new QLabel(QStringLiteral("Intervall"), external));
    m_interval = new QComboBox(external);
    m_interval->setObjectName(QStringLiteral("recoveryInterval"));
    m_interval->setAccessibleName(QStringLiteral("Intervall"));
    // The hours travel as item data, so storing a choice and finding it again do not depend on the
    // German label or the position.
    for (const auto& [text, hours] : intervals())
        m_interval->addItem(text, hours);
    automaticRow->addWidget(m_interval);
    externalColumn->addLayout(automaticRow);

    m_rotate = Style::toggle(QStringLiteral("Ältere Sicherungen nach Tages-/Wochen-/Monatsregel ins Archiv "
                                            "verschieben"),
                             QStringLiteral("recoveryRotate"), external);
    externalColumn->addWidget(m_rotate);
    m_lastSuccess = Style::named(Style::label(QString(), TextStyle::body, external),
                                 QStringLiteral("recoveryLastSuccess"));
    externalColumn->addWidget(m_lastSuccess);
    externalColumn->addWidget(Style::named(Style::secondaryLabel(externalNote, TextStyle::caption, external),
                                           QStringLiteral("recoveryExternalNote")));
    column->addWidget(external);

    // Restore.
    QGroupBox* restore = Style::group(QStringLiteral("Datenbestand aus einer Sicherung wiederherstellen"),
                                      QStringLiteral("recoveryRestore"), body, 12, 8);
    auto* restoreColumn = qobject_cast<QVBoxLayout*>(restore->layout());
    m_chooseFile = Style::button(QStringLiteral("Exportierte JSON-Sicherung auswählen …"),
                                 QStringLiteral("recoveryChooseFile"), restore);
    restoreColumn->addWidget(m_chooseFile, 0, Qt::AlignLeft);
    // Everything that makes sense only for an inspected file sits in this one widget, so a single
    // setVisible in refresh shows or hides it all.
    m_confirmation = new QWidget(restore);
    m_confirmation->setObjectName(QStringLiteral("recoveryConfirmation"));
    auto* block = new QVBoxLayout(m_confirmation);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    m_created = Style::named(Style::label(QString(), TextStyle::body, m_confirmation),
                             QStringLiteral("recoveryCreated"));
    block->addWidget(m_created);
    // A nested layout reserves the place of the warnings between date and explanation. Their
    // number changes with each file, and refresh can clear them without disturbing the neighbours.
    m_warningLines = new QVBoxLayout;
    m_warningLines->setSpacing(12);
    block->addLayout(m_warningLines);
    block->addWidget(Style::named(Style::label(replaceText, TextStyle::body, m_confirmation),
                                  QStringLiteral("recoveryReplaceText")));
    m_confirmed = Style::toggle(
        QStringLiteral("Ich habe die ausgewählte Sicherung und das Ersetzen des Datenbestands geprüft"),
        QStringLiteral("recoveryConfirmed"), m_confirmation);
    block->addWidget(m_confirmed);
    m_word = Style::field(QStringLiteral("Zur Bestätigung WIEDERHERSTELLEN eingeben"),
                          QStringLiteral("recoveryConfirmationWord"), m_confirmation);
    block->addWidget(m_word);
    m_queue = Style::button(QStringLiteral("Für nächsten Start vormerken"), QStringLiteral("recoveryQueue"),
                            m_confirmation);
    block->addWidget(m_queue, 0, Qt::AlignLeft);
    restoreColumn->addWidget(m_confirmation);
    column->addWidget(restore);

    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("recoveryProgress"));
    m_progress->setAccessibleName(QStringLiteral("Arbeit läuft"));
    // An empty range makes Qt show a moving busy indicator, as no percentage is available here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(200);
    column->addWidget(m_progress);
    m_message =
        Style::named(Style::label(QString(), TextStyle::body, body), QStringLiteral("recoveryMessage"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_message);
    column->addStretch(1);

    connect(chooseFolder, &QPushButton::clicked, this, &RecoveryView::chooseFolder);
    connect(m_chooseFile, &QPushButton::clicked, this, &RecoveryView::chooseFile);
    // The coroutine reports nothing back here. Its progress and outcome reach the page through the
    // store's changed signal and refresh.
    connect(m_backupNow, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.backup(true), this, [] {}); });
    connect(m_queue, &QPushButton::clicked, this, [this] { QCoro::connect(m_store.queue(), this, [] {}); });
    // The toggled signal also fires when code changes the switch, not only on a click. For that
    // reason refresh blocks signals around setChecked; otherwise displaying a setting would write
    // it again.
    connect(m_automatic, &QCheckBox::toggled, this,
            [](bool on) { ObservedSettings::shared().setValue(RecoveryStore::automaticKey, on); });
    connect(m_rotate, &QCheckBox::toggled, this,
            [](bool on) { ObservedSettings::shared().setValue(RecoveryStore::rotateKey, on); });
    // Unlike toggled, activated is limited to user choices, so refresh can set the index without a
    // blocker.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        ObservedSettings::shared().setValue(RecoveryStore::intervalKey, m_interval->itemData(index).toInt());
    });
    // Only a real difference goes to the store, so a switch that merely mirrors the store's value
    // causes no further change. The word field below follows the same rule.
    connect(m_confirmed, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_store.confirmed())
            m_store.setConfirmed(on);
    });
    connect(m_word, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != m_store.confirmation())
            m_store.setConfirmation(text);
    });
    // There are no partial updates: whatever changed, the whole page is rewritten. That is why
    // refresh has to be harmless when called repeatedly, even while the user is typing.
    connect(&m_store, &RecoveryStore::changed, this, &RecoveryView::refresh);
    refresh();
}

void RecoveryView::refresh()
{
    const ObservedSettings& settings = ObservedSettings::shared();
    m_folder->setText(m_store.folderName());
    m_backupNow->setEnabled(!m_store.busy());
    {
        const QSignalBlocker blocker(m_automatic);
        // A setting that was never stored counts as off, here and for the rotation below.
        m_automatic->setChecked(settings.flag(RecoveryStore::automaticKey, false));
    }
    {
        const QSignalBlocker blocker(m_rotate);
        m_rotate->setChecked(settings.flag(RecoveryStore::rotateKey, false));
    }
    {
        // A stored value outside the choices selects nothing.
        const QVariant stored = settings.value(RecoveryStore::intervalKey);
        // Without a stored value the daily interval is shown. A stored 168 finds index 2; a stored
        // 12 finds no item, and findData's -1 clears the selection.
        const int hours = stored.isValid() ? stored.toInt() : 24;
        m_interval->setCurrentIndex(m_interval->findData(hours));
    }
    const std::optional<QDateTime> last = RecoveryStore::lastSuccess();
    m_lastSuccess->setText(last ? QStringLiteral("Letzte geprüfte externe Sicherung: ") +
                                      Dates::shortDateTime(*last)
                                : QStringLiteral("Noch keine erfolgreiche externe Sicherung dokumentiert."));

    m_chooseFile->setEnabled(!m_store.busy());
    const auto& inspection = m_store.inspection();
    m_confirmation->setVisible(inspection.has_value());
    // Old warnings are removed before looking at the inspection, so those of an earlier file also
    // go when there is no inspection now. Item and widget are deleted separately because the
    // layout item does not own its widget.
    while (QLayoutItem* item = m_warningLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (inspection) {
        // The creation time is shown exactly as the inspection holds it, without date formatting,
        // and the count is the number of its entries.
        m_created->setText(QStringLiteral("Sicherung vom ") + inspection->created + QStringLiteral(" · ") +
                           QString::number(inspection->entries.size()) + QStringLiteral(" Dateien"));
        for (const QString& warning : inspection->warnings) {
            QLabel* line = Style::named(Style::label(warning, TextStyle::caption, m_confirmation),
                                        QStringLiteral("recoveryWarning"));
            Style::setTextColor(line, Style::orange());
            m_warningLines->addWidget(line);
            // Shown now, not at the next turn of the event loop.
            line->show();
        }
    }
    {
        const QSignalBlocker blocker(m_confirmed);
        m_confirmed->setChecked(m_store.confirmed());
    }
    // Typing changes the store, which may call refresh in the middle of the input. Setting even
    // the same text would move the cursor to the end, so an equal field is left alone. A differing
    // one, for instance after the store has reset the word, is replaced without reporting back.
    if (m_word->text() != m_store.confirmation()) {
        const QSignalBlocker blocker(m_word);
        m_word->setText(m_store.confirmation());
    }
    // The store alone decides whether the confirmation is complete; the page adds only that no
    // other work may be running.
    m_queue->setEnabled(m_store.confirmationComplete() && !m_store.busy());
    m_progress->setVisible(m_store.busy());
    m_message->setText(m_store.message());
}

// Running work does not prevent choosing a folder; only an open dialog does. m_dialog is shared
// with chooseFile, so the two choosers cannot be open side by side.
void RecoveryView::chooseFolder()
{
    if (m_dialog)
        return;
    QFileDialog* dialog =
        openDialog(this, QStringLiteral("Zielordner wählen"), QStringLiteral("recoveryFolderDialog"), true);
    // Emitted for a chosen directory too, and only on acceptance, so cancelling leaves the
    // destination as it was.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { m_store.destination(folder); });
    m_dialog = dialog;
    // Returns at once and leaves the dialog modal to its window. The choice arrives later through
    // the signal, which is why the connection is made first.
    dialog->open();
}

void RecoveryView::chooseFile()
{
    // The busy test repeats the disabled state of the button, so the rule also holds if this is
    // called some other way.
    if (m_dialog || m_store.busy())
        return;
    QFileDialog* dialog = openDialog(this, QStringLiteral("Exportierte JSON-Sicherung auswählen"),
                                     QStringLiteral("recoveryFileDialog"), false);
    // Starts the inspection without waiting for it. The confirmation block appears once the store
    // holds a result and refresh runs. With the page as context, the connection ends with the
    // page, although the dialog belongs to the window.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { QCoro::connect(m_store.inspect(file), this, [] {}); });
    m_dialog = dialog;
    dialog->open();
}
