/*
 * Edits the alternative scenarios of one plant and exports them side by side with its current
 * assumptions. The plant is read and written through m_plant, and the widgets keep no scenario
 * data of their own beyond what they display. An edit goes through change, add or remove to store,
 * which writes the plant, refreshes the rows and then emits edited. refresh refills the existing
 * rows while the scenario ids match and rebuilds them otherwise. Handlers find their scenario by
 * id, so they do not depend on its place in the list.
 */
#include "PVScenariosEditor.h"

#include "PVFields.h"
#include "PVLifetimeEditor.h"
#include "core/NumberText.h"
#include "economics/PVInvestmentStore.h"
#include "economics/PVScenarioExport.h"
#include "ui/views/ErrorText.h"
#include "ui/views/ExportFile.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

// Holds the id a row stands for and plain pointers to its widgets, which belong to their Qt
// parents. Deleting a Row therefore frees no widget.
struct PVScenariosEditor::Row
{
    QUuid id;
    QGroupBox* box = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* investment = nullptr;
    QLineEdit* cost = nullptr;
    PVLifetimeEditor* lifetime = nullptr;
    QLabel* lcoe = nullptr;
};

namespace {

// Empty when the scenario fails its check: an invalid scenario has no line.
QString lcoeLine(const PVScenario& scenario)
{
    PVLifetimeResult result;
    try {
        result = scenario.result();
    } catch (const std::exception&) {
        return {};
    }
    // A valid scenario can still lack the yield needed for a cost per kWh, and then the line says
    // so. Otherwise the value is turned from euros into cents: 0.0834 becomes 8,34 ct/kWh.
    if (!result.lcoe)
        return QStringLiteral("LCOE: Ertragsannahme fehlt");
    return QStringLiteral("LCOE: ") + NumberText::german(*result.lcoe * 100, 2) + QStringLiteral(" ct/kWh");
}

// The arguments are taken by value because the coroutine outlives the call that started it. The
// label is held in a QPointer, as the editor may be closed while the file is being written; a
// failure then goes unshown. Success changes nothing on the page.
QCoro::Task<void> writeExport(QPointer<QLabel> message, QString path, QByteArray bytes)
{
    const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
    if (failure && message) {
        message->setText(*failure);
        message->show();
    }
}

} // namespace

// Delegates to the binding constructor and then follows the store, so changes made elsewhere reach
// the rows too. The other constructor has no such signal to listen to.
PVScenariosEditor::PVScenariosEditor(PVInvestmentStore& store, const QString& plantID, QWidget* parent)
    : PVScenariosEditor(PVPlantBinding::inStore(store, plantID), parent)
{
    connect(&store, &PVInvestmentStore::plantsChanged, this, &PVScenariosEditor::refresh);
}

PVScenariosEditor::PVScenariosEditor(PVPlantBinding plant, QWidget* parent)
    : QWidget(parent), m_plant(std::move(plant))
{
    setObjectName(QStringLiteral("scenariosEditor"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);

    m_add = Style::button(QStringLiteral("Aktuelle Annahmen als Szenario übernehmen"),
                          QStringLiteral("scenarioAdd"), content);
    connect(m_add, &QPushButton::clicked, this, &PVScenariosEditor::add);
    column->addWidget(m_add);

    // The rows get a container of their own, so that refresh can empty its layout without touching
    // the buttons and captions around it.
    auto* rows = named(new QWidget(content), QStringLiteral("scenarioRows"));
    m_rowColumn = new QVBoxLayout(rows);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(12);
    column->addWidget(rows);

    auto* exportRow = new AdaptiveRow(content);
    m_format = named(new QComboBox(exportRow), QStringLiteral("scenarioExportFormat"));
    m_format->setAccessibleName(QStringLiteral("Export"));
    // The item texts double as format keys: exportComparison passes the chosen text to
    // PVScenarioExport and compares it with "JSON" and "HTML". Changing a text here means changing
    // it there.
    m_format->addItems({QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("HTML")});
    m_format->setFixedWidth(160);
    QPushButton* exportButton =
        Style::button(QStringLiteral("Vergleich exportieren"), QStringLiteral("scenarioExport"), exportRow);
    connect(exportButton, &QPushButton::clicked, this, &PVScenariosEditor::exportComparison);
    QLabel* formatLabel = Style::label(QStringLiteral("Export"), TextStyle::body, exportRow);
    formatLabel->setWordWrap(false);
    exportRow->addWidget(formatLabel);
    exportRow->addWidget(m_format);
    exportRow->addWidget(exportButton);
    column->addWidget(exportRow);

    column->addWidget(
        named(Style::label(QStringLiteral("Szenarien sind Alternativen, keine zusätzlichen Kosten. Sie "
                                          "verändern die historische Amortisation nicht. Lokales "
                                          "Speichern über „Speichern und berechnen“."),
                           TextStyle::caption, content),
              QStringLiteral("scenarioCaption")));

    m_message = named(Style::label(QString(), TextStyle::body, content), QStringLiteral("scenarioMessage"));
    Style::setTextColor(m_message, Style::orange());
    m_message->hide();
    column->addWidget(m_message);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Style::disclosureGroup(QStringLiteral("Szenarien vergleichen & exportieren"),
                                            QStringLiteral("scenariosToggle"), content, this));
    outer->addStretch(1);
    // Comes last because refresh uses both m_add and m_rowColumn.
    refresh();
}

PVScenariosEditor::~PVScenariosEditor()
{
    // Frees only the Row records; the widgets go with the editor as their parent.
    qDeleteAll(m_rows);
}

QList<PVScenario> PVScenariosEditor::scenarios() const
{
    return m_plant.get().scenarios.value_or(QList<PVScenario>{});
}

// Every change ends here. An unchanged list is neither written nor announced. An unset list and an
// empty one count as different, so storing an empty list in a plant without scenarios would be a
// write.
void PVScenariosEditor::store(const QList<PVScenario>& scenarios)
{
    PVInvestment plant = m_plant.get();
    if (plant.scenarios == scenarios)
        return;
    plant.scenarios = scenarios;
    // The plant is written before refresh because the rows read it back through the binding. The
    // explicit refresh also serves bindings that come without a change signal, and edited is
    // emitted once the rows are up to date.
    m_plant.set(plant);
    refresh();
    emit edited();
}

// The edit works on a copy of the list, which store compares with the plant's. If no scenario has
// the id, the copy stays equal and nothing is written.
void PVScenariosEditor::change(const QUuid& id, const std::function<void(PVScenario&)>& edit)
{
    QList<PVScenario> list = scenarios();
    for (PVScenario& scenario : list) {
        if (scenario.id == id)
            edit(scenario);
    }
    store(list);
}

void PVScenariosEditor::add()
{
    const PVInvestment plant = m_plant.get();
    QList<PVScenario> list = plant.scenarios.value_or(QList<PVScenario>{});
    // The limit is checked here as well as by the disabled button, so a call from elsewhere cannot
    // exceed it. With two scenarios present the next one is named "Variante 3".
    if (list.size() >= PVInvestment::maximumScenarios)
        return;
    list.append(PVScenario(plant, QStringLiteral("Variante ") + QString::number(list.size() + 1)));
    store(list);
}

void PVScenariosEditor::remove(const QUuid& id)
{
    PVInvestment plant = m_plant.get();
    // Returning here keeps an unset list unset; going on would store an empty list in its place.
    if (!plant.scenarios)
        return;
    QList<PVScenario> list = *plant.scenarios;
    list.removeIf([&id](const PVScenario& scenario) { return scenario.id == id; });
    store(list);
}

// A plant record made up from the scenario, so the nested lifetime editor
// computes with the page plant's id and commissioning day.
PVPlantBinding PVScenariosEditor::settings(const QUuid& id)
{
    PVPlantBinding binding;
    // The record is put together anew on each read, so the nested editor sees the scenario's
    // present values. If the id is no longer in the list, the record carries just the plant's id
    // and commissioning day.
    binding.get = [this, id] {
        const PVInvestment plant = m_plant.get();
        PVInvestment synthetic(plant.id, plant.commissioned);
        for (const PVScenario& scenario : plant.scenarios.value_or(QList<PVScenario>{})) {
            if (scenario.id == id) {
                synthetic.investment = scenario.investment;
                synthetic.annualCost = scenario.annualCost;
                synthetic.lifetime = scenario.assumptions;
                break;
            }
        }
        return synthetic;
    };
    // Three values travel back into the scenario, while its name and id stay. An unset lifetime
    // becomes default assumptions, because a scenario holds them without an optional.
    binding.set = [this, id](const PVInvestment& written) {
        change(id, [&written](PVScenario& scenario) {
            scenario.investment = written.investment;
            scenario.annualCost = written.annualCost;
            scenario.assumptions = written.lifetime.value_or(PVLifetimeAssumptions{});
        });
    };
    return binding;
}

void PVScenariosEditor::refresh()
{
    const QList<PVScenario> list = scenarios();
    m_add->setEnabled(list.size() < PVInvestment::maximumScenarios);
    // Typing changes values but not ids, so the field in use survives along with its cursor and
    // focus. Pairing by index relies on the rows and the list having the same ids in the same
    // order.
    if (PVFields::sameIds(list, m_rows)) {
        for (qsizetype i = 0; i < list.size(); ++i)
            fill(*m_rows[i], list[i]);
        return;
    }
    PVFields::clear(m_rowColumn);
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const PVScenario& scenario : list)
        buildRow(scenario);
}

void PVScenariosEditor::buildRow(const PVScenario& scenario)
{
    auto* row = new Row;
    row->id = scenario.id;
    const QUuid id = scenario.id;
    row->box = Style::group(QString(), QStringLiteral("scenarioBox"), m_rowColumn->parentWidget(), 8, 8);
    auto* column = static_cast<QVBoxLayout*>(row->box->layout());

    row->name = Style::field(QStringLiteral("Name"), QStringLiteral("scenarioName"), row->box);
    // textEdited fires for typing but not for setText, so filling the row from code does not start
    // another edit.
    connect(row->name, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        change(id, [&text](PVScenario& changed) { changed.name = text; });
    });
    column->addWidget(row->name);

    auto* costs = new AdaptiveRow(row->box);
    row->investment = Style::field(QString(), QStringLiteral("scenarioInvestment"), costs);
    row->cost = Style::field(QString(), QStringLiteral("scenarioCost"), costs);
    // Both fields share one handler, which differs only in the member it writes. The member
    // pointer is copied into the lambda because the loop variables are gone when it runs. Text
    // that does not parse as a number is ignored and the stored value stays.
    for (const auto& [edit, field] : {std::pair{row->investment, &PVScenario::investment},
                                      std::pair{row->cost, &PVScenario::annualCost}}) {
        connect(edit, &QLineEdit::textEdited, this, [this, id, member = field](const QString& text) {
            if (const std::optional<double> value = PVFields::parsed(text))
                change(id, [&](PVScenario& changed) { changed.*member = *value; });
        });
    }
    costs->addWidget(PVFields::labelled(QStringLiteral("Investition €"), row->investment, costs));
    costs->addWidget(PVFields::labelled(QStringLiteral("Kosten €/Jahr"), row->cost, costs));
    column->addWidget(costs);

    // The lifetime editor works on a single scenario through the made-up plant record, so its
    // edits take the same way through change and store.
    row->lifetime = new PVLifetimeEditor(settings(id), row->box);
    column->addWidget(row->lifetime);

    row->lcoe = named(Style::label(QString(), TextStyle::body, row->box), QStringLiteral("scenarioLCOE"));
    column->addWidget(row->lcoe);

    QPushButton* removal =
        Style::button(QStringLiteral("Szenario entfernen"), QStringLiteral("scenarioRemove"), row->box);
    PVFields::markDestructive(removal);
    connect(removal, &QPushButton::clicked, this, [this, id] { remove(id); });
    column->addWidget(removal);

    // The row is filled before it enters the column, so it does not appear with blank fields.
    fill(*row, scenario);
    m_rowColumn->addWidget(row->box);
    PVFields::setShown(row->box, true);
    m_rows.append(row);
}

void PVScenariosEditor::fill(Row& row, const PVScenario& scenario)
{
    // A name field with the focus is left alone, since setText would move the cursor to the end
    // while someone is typing.
    if (!row.name->hasFocus() && row.name->text() != scenario.name)
        row.name->setText(scenario.name);
    PVFields::show(row.investment, scenario.investment);
    PVFields::show(row.cost, scenario.annualCost);
    // Reads through its own binding, not from `scenario`, so the plant must already hold the new
    // values when fill is called.
    row.lifetime->refresh();
    const QString line = lcoeLine(scenario);
    row.lcoe->setText(line);
    PVFields::setShown(row.lcoe, !line.isEmpty());
}

void PVScenariosEditor::setMessage(const QString& message)
{
    m_message->setText(message);
    PVFields::setShown(m_message, !message.isEmpty());
}

void PVScenariosEditor::exportComparison()
{
    const PVInvestment plant = m_plant.get();
    // The plant's own assumptions lead the comparison as its first entry; three scenarios give
    // four entries. This entry is made for the export and is not stored.
    QList<PVScenario> list{PVScenario(plant, QStringLiteral("Aktuelle Annahmen"))};
    list.append(plant.scenarios.value_or(QList<PVScenario>{}));
    const QString format = m_format->currentText();
    QByteArray bytes;
    // The content is made before the dialog opens. A failure is reported without asking for a file
    // name, and the file holds the state at the click even if the scenarios are edited while the
    // dialog is open.
    try {
        bytes = PVScenarioExport::data(list, format);
    } catch (const std::exception& error) {
        setMessage(errorText(error));
        return;
    }
    setMessage(QString());

    const QString suffix = format == QLatin1String("JSON")   ? QStringLiteral("json")
                           : format == QLatin1String("HTML") ? QStringLiteral("html")
                                                             : QStringLiteral("csv");
    const QString filter = format == QLatin1String("JSON")   ? QStringLiteral("JSON-Dateien (*.json)")
                           : format == QLatin1String("HTML") ? QStringLiteral("HTML-Dateien (*.html)")
                                                             : QStringLiteral("CSV-Dateien (*.csv)");
    // An export dialog still open from an earlier click holds older content, so it is closed
    // before the new one takes its place.
    if (m_dialog)
        m_dialog->close();
    m_dialog = SaveDialog::open(
        this, QStringLiteral("Vergleich exportieren"), QStringLiteral("scenarioExportDialog"), suffix, filter,
        QStringLiteral("Enlumo-") + plant.id + QStringLiteral("-Szenarien"),
        [this, bytes](const QString& path) {
            QCoro::connect(writeExport(QPointer<QLabel>(m_message), path, bytes), this, [] {});
        });
}
