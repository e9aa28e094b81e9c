/*
 * Fills a form from one contract of the store's configuration and sends edits back as a changed
 * copy of that configuration. Small factory functions make the fields and bind each to a setter;
 * change() and changeComponent() turn a setter call into SupplyStore::setConfig(). On
 * configChanged, showComponents() compares the component ids with those on screen, rebuilds the
 * groups if they differ and then updates titles and row visibility. Component groups appear only
 * after build() has made their container.
 */
#include "ContractEditor.h"

#include "supply/SupplyNumber.h"
#include "supply/SupplyStore.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using Style::named;
using Style::TextStyle;

namespace {

const QLocale german(QLocale::German, QLocale::Germany);
// These texts are shown and also stored as they are, in the contract's meter and the component's
// register, so a changed spelling no longer matches values stored before.
const QStringList registers = {QStringLiteral("Eintarif"), QStringLiteral("Doppeltarif"),
                               QStringLiteral("Nacht")};

// The shortest digits that read back as the same double, without exponent: 0.06 becomes "0,06". An
// absent value gives an empty text, the same state in which an optional field reports absence.
QString numberText(std::optional<double> value)
{
    return value ? german.toString(*value, 'f', QLocale::FloatingPointShortest) : QString();
}

// Reads the whole trimmed text as a German number: "0,4" gives 0.4, while "abc" and an empty text
// give no value. The finite test turns away words such as "inf" and "nan", which the locale can
// accept as numbers.
std::optional<double> parsed(const QString& text)
{
    bool ok = false;
    const double value = german.toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(value))
        return value;
    return std::nullopt;
}

// Moves the widgets into a new line, which then owns them, so callers may create a field under
// another parent first. Hiding or deleting the line takes its labels and fields with it.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* line = new QWidget(parent);
    auto* layout = new FlowLayout(line);
    for (QWidget* widget : widgets) {
        widget->setParent(line);
        layout->addWidget(widget);
    }
    return line;
}

// textEdited fires for typing and not for setText(), so filling the field does not write back to
// the store. The setter gets the text as typed, half-finished dates included.
QLineEdit* textField(const QString& placeholder, const QString& name, const QString& value,
                     std::function<void(const QString&)> set, QWidget* parent)
{
    QLineEdit* field = Style::field(placeholder, name, parent);
    field->setText(value);
    QObject::connect(field, &QLineEdit::textEdited, field, std::move(set));
    return field;
}

// An emptied optional field makes the value absent; text that is no number
// keeps the last valid value.
QLineEdit* numberField(const QString& placeholder, const QString& name, std::optional<double> value,
                       bool optional, std::function<void(std::optional<double>)> set, QWidget* parent)
{
    QLineEdit* field = Style::field(placeholder, name, parent);
    field->setText(numberText(value));
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [optional, set = std::move(set)](const QString& text) {
                         // Emptiness is tested first because parsed() finds no number in an empty
                         // text either and would keep the old value. Without the optional flag,
                         // clearing "0,06" leaves 0.06 in place, as does typing "-".
                         if (optional && text.trimmed().isEmpty())
                             set(std::nullopt);
                         else if (const std::optional<double> number = parsed(text))
                             set(number);
                     });
    return field;
}

QComboBox* picker(const QString& name, const QString& accessible, const QStringList& choices,
                  const QString& current, std::function<void(const QString&)> set, QWidget* parent)
{
    auto* box = named(new QComboBox(parent), name);
    box->setAccessibleName(accessible);
    box->addItems(choices);
    // indexOf() gives -1 for a text outside the choices; raising it to 0 shows the first choice
    // instead of a blank box. The stored text stays until the user picks an entry.
    box->setCurrentIndex(std::max<qsizetype>(0, choices.indexOf(current)));
    QObject::connect(box, &QComboBox::textActivated, box, std::move(set));
    return box;
}

QCheckBox* toggle(const QString& title, const QString& name, bool on, std::function<void(bool)> set,
                  QWidget* parent)
{
    QCheckBox* box = Style::toggle(title, name, parent);
    box->setChecked(on);
    // toggled also fires for setChecked(), so it is connected only after the initial state is set;
    // otherwise building the form would already change the configuration.
    QObject::connect(box, &QCheckBox::toggled, box, std::move(set));
    return box;
}

// A component named "Netz" with the value 0.1 reads "Netz · 0,10 " followed by its kind; without a
// value, "offen" takes the number's place.
QString componentTitle(const SupplyComponent& component)
{
    return component.name + QStringLiteral(" · ") + supplyNumber(component.value) + QLatin1Char(' ') +
           SupplyKinds::rawValue(component.kind);
}

QStringList categoryChoices()
{
    QStringList result;
    for (SupplyCategory category : SupplyCategories::all())
        result.append(SupplyCategories::rawValue(category));
    return result;
}

QStringList kindChoices()
{
    QStringList result;
    for (SupplyKind kind : SupplyKinds::all())
        result.append(SupplyKinds::rawValue(kind));
    return result;
}

} // namespace

ContractEditor::ContractEditor(SupplyStore& store, QUuid contract, QWidget* parent)
    : QWidget(parent), m_store(store), m_id(contract)
{
    setObjectName(QStringLiteral("contractEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
}

void ContractEditor::build()
{
    if (built())
        return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    const SupplyContract* shown = this->contract();
    // A contract no longer in the configuration leaves m_components null, so built() stays false
    // and a later call tries again.
    if (!shown)
        return;
    // A copy, because the pointer leads into the store's configuration, which the setters bound
    // below replace.
    const SupplyContract c = *shown;
    // Makes a setter from a member pointer: set(&SupplyContract::supplier) yields a callback that
    // writes the new text to that member through change(). The generic inner parameter lets one
    // helper serve texts, switches and optional numbers.
    const auto set = [this](auto member) {
        return [this, member](const auto& value) { change([&](SupplyContract& c) { c.*member = value; }); };
    };

    column->addWidget(toggle(QStringLiteral("Vertrag geprüft und aktiv"), QStringLiteral("contractActive"),
                             c.active, set(&SupplyContract::active), this));
    column->addWidget(
        row(this, {textField(QStringLiteral("Lieferant"), QStringLiteral("contractSupplier"), c.supplier,
                             set(&SupplyContract::supplier), this),
                   textField(QStringLiteral("Produkt"), QStringLiteral("contractProduct"), c.product,
                             set(&SupplyContract::product), this),
                   textField(QStringLiteral("Tarifkarte YYYY-MM"), QStringLiteral("contractCardMonth"),
                             c.cardMonth, set(&SupplyContract::cardMonth), this)}));
    QLineEdit* from = textField(QStringLiteral("YYYY-MM-DD"), QStringLiteral("contractFrom"), c.from,
                                set(&SupplyContract::from), this);
    QLineEdit* until = textField(QStringLiteral("YYYY-MM-DD"), QStringLiteral("contractUntil"), c.until,
                                 set(&SupplyContract::until), this);
    column->addWidget(row(this, {Style::fieldLabel(QStringLiteral("Von"), from, this), from,
                                 Style::fieldLabel(QStringLiteral("Bis exklusiv"), until, this), until}));
    QLineEdit* houseKVA = numberField(QStringLiteral("unbekannt"), QStringLiteral("contractHouseKVA"),
                                      c.houseKVA, true, set(&SupplyContract::houseKVA), this);
    column->addWidget(row(this, {picker(QStringLiteral("contractMeter"), QStringLiteral("Zähler"), registers,
                                        c.meter, set(&SupplyContract::meter), this),
                                 textField(QStringLiteral("Netzbetreiber"), QStringLiteral("contractNetwork"),
                                           c.network, set(&SupplyContract::network), this),
                                 Style::fieldLabel(QStringLiteral("Haus kVA"), houseKVA, this), houseKVA}));
    column->addWidget(
        row(this, {toggle(QStringLiteral("Kompensation · negativer Jahressaldo verfällt"),
                          QStringLiteral("contractCompensation"), c.compensation,
                          set(&SupplyContract::compensation), this),
                   toggle(QStringLiteral("Genossenschafter"), QStringLiteral("contractCooperative"),
                          c.cooperative, set(&SupplyContract::cooperative), this)}));
    column->addWidget(textField(QStringLiteral("Notiz"), QStringLiteral("contractNote"), c.note,
                                set(&SupplyContract::note), this));
    column->addWidget(
        Style::label(QStringLiteral("Doppeltarif und Nacht werden dokumentiert; ohne getrennte "
                                    "Registerablesungen bleiben Berechnungen offen. Einspeisetarife "
                                    "sind vorerst nur dokumentiert."),
                     TextStyle::caption, this));
    auto* components = named(new QWidget(this), QStringLiteral("contractComponents"));
    // From this assignment on built() is true, so it has to precede the showComponents() call at
    // the end, which would otherwise return early.
    m_components = new QVBoxLayout(components);
    m_components->setContentsMargins(0, 0, 0, 0);
    column->addWidget(components);
    QPushButton* add = Style::button(QStringLiteral("Bestandteil / neuen Gültigkeitsabschnitt hinzufügen"),
                                     QStringLiteral("contractAddComponent"), this);
    connect(add, &QPushButton::clicked, this, [this] {
        change([](SupplyContract& c) {
            SupplyComponent component;
            component.from = c.from;
            component.until = c.until;
            c.components.append(component);
        });
    });
    column->addWidget(add);

    // Connected after the container exists, then called once by hand, since the components already
    // in the contract come with no signal.
    connect(&m_store, &SupplyStore::configChanged, this, &ContractEditor::showComponents);
    showComponents();
}

// Searches anew on each call, since the configuration may have been replaced in between. Null
// means the contract is gone.
const SupplyContract* ContractEditor::contract() const
{
    for (const SupplyContract& contract : m_store.config().contracts) {
        if (contract.id == m_id)
            return &contract;
    }
    return nullptr;
}

// Edits a copy and hands the whole configuration over once, so the store does not see a half-done
// edit. If the id is gone, neither the edit nor the store is called. The edit runs before this
// returns, which lets callers capture locals by reference.
void ContractEditor::change(const std::function<void(SupplyContract&)>& edit)
{
    SupplyConfig config = m_store.config();
    for (SupplyContract& contract : config.contracts) {
        if (contract.id == m_id) {
            edit(contract);
            m_store.setConfig(config);
            return;
        }
    }
}

// Goes through change(), so one call ends in one setConfig(). An unknown component id edits
// nothing, yet the configuration is still handed over.
void ContractEditor::changeComponent(const QUuid& id, const std::function<void(SupplyComponent&)>& edit)
{
    change([&](SupplyContract& contract) {
        for (SupplyComponent& component : contract.components) {
            if (component.id == id)
                edit(component);
        }
    });
}

void ContractEditor::showComponents()
{
    const SupplyContract* contract = this->contract();
    if (!contract || !built())
        return;
    QList<QUuid> ids;
    for (const SupplyComponent& component : contract->components)
        ids.append(component.id);
    // Order and length both count: with A and B shown, removing A leaves the list B, so both
    // groups are discarded and a new one is built for B. A changed amount leaves the ids equal and
    // the fields untouched.
    if (ids != m_shown) {
        m_shown = ids;
        // Cleared together with the groups, since the entries hold plain pointers to widgets about
        // to go.
        m_rows.clear();
        while (QLayoutItem* item = m_components->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // The rebuild may be running inside a click on a button of this very group, so the
                // widget is detached at once but destroyed only after control is back in the event
                // loop.
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            // takeAt() hands over the layout item, and deleting it does not delete its widget.
            delete item;
        }
        for (const SupplyComponent& component : contract->components)
            m_components->addWidget(buildComponent(component, m_components->parentWidget()));
    }
    // Titles and conditional rows follow the values in place.
    for (const ComponentRows& rows : std::as_const(m_rows)) {
        // The first component with the row's id supplies the values. An indexed component shows
        // the formula row and hides the quota row; the tier row depends on the annual limit alone,
        // whatever the kind.
        for (const SupplyComponent& component : contract->components) {
            if (component.id != rows.id)
                continue;
            rows.title->setText(Style::shownText(componentTitle(component)));
            rows.title->setAccessibleName(componentTitle(component));
            rows.formula->setVisible(component.kind == SupplyKind::indexed);
            rows.quota->setVisible(component.kind == SupplyKind::quota);
            rows.tier->setVisible(component.annualTierKWh.has_value());
            break;
        }
    }
}

QWidget* ContractEditor::buildComponent(const SupplyComponent& component, QWidget* parent)
{
    // Callbacks keep the id and not the component reference, which points into a list that edits
    // replace.
    const QUuid id = component.id;
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Like the helper in build(), but it looks the component up by id at each edit, so it still
    // hits the right one after others were added or removed.
    const auto set = [this, id](auto member) {
        return [this, id, member](const auto& value) {
            changeComponent(id, [&](SupplyComponent& c) { c.*member = value; });
        };
    };

    column->addWidget(
        row(content,
            {textField(QStringLiteral("Kennung (gleiche bei Tarifänderung)"), QStringLiteral("componentCode"),
                       component.code, set(&SupplyComponent::code), content),
             textField(QStringLiteral("Name"), QStringLiteral("componentName"), component.name,
                       set(&SupplyComponent::name), content),
             picker(
                 QStringLiteral("componentCategory"), QStringLiteral("Kategorie"), categoryChoices(),
                 SupplyCategories::rawValue(component.category),
                 [this, id](const QString& text) {
                     if (const auto category = SupplyCategories::fromRaw(text))
                         changeComponent(id, [&](SupplyComponent& c) { c.category = *category; });
                 },
                 content)}));
    column->addWidget(row(
        content, {picker(
                      QStringLiteral("componentKind"), QStringLiteral("Typ"), kindChoices(),
                      SupplyKinds::rawValue(component.kind),
                      [this, id](const QString& text) {
                          // A new kind leaves the ids equal, so the group stays and
                          // showComponents() just switches the formula and quota rows.
                          if (const auto kind = SupplyKinds::fromRaw(text))
                              changeComponent(id, [&](SupplyComponent& c) { c.kind = *kind; });
                      },
                      content),
                  numberField(QStringLiteral("Betrag / Formelkonstante"), QStringLiteral("componentValue"),
                              component.value, true, set(&SupplyComponent::value), content),
                  picker(QStringLiteral("componentRegister"), QStringLiteral("Register"), registers,
                         component.register_, set(&SupplyComponent::register_), content)}));
    column->addWidget(
        row(content, {textField(QStringLiteral("Von YYYY-MM-DD"), QStringLiteral("componentFrom"),
                                component.from, set(&SupplyComponent::from), content),
                      textField(QStringLiteral("Bis exklusiv YYYY-MM-DD"), QStringLiteral("componentUntil"),
                                component.until, set(&SupplyComponent::until), content)}));
    // For plain double members, which cannot be absent: the optional is unwrapped first. Fields
    // using it pass false to numberField(), so clearing them keeps the last number.
    const auto required = [this, id](double SupplyComponent::*member) {
        return [this, id, member](std::optional<double> value) {
            if (value)
                changeComponent(id, [&](SupplyComponent& c) { c.*member = *value; });
        };
    };
    // The share is entered as a fraction: "0,06" stores 0.06, not 6.
    QLineEdit* vat = numberField(QStringLiteral("0,06"), QStringLiteral("componentVat"), component.vat, false,
                                 required(&SupplyComponent::vat), content);
    column->addWidget(
        row(content, {toggle(QStringLiteral("MwSt. enthalten"), QStringLiteral("componentInclusive"),
                             component.inclusive, set(&SupplyComponent::inclusive), content),
                      Style::fieldLabel(QStringLiteral("MwSt. als Anteil"), vat, content), vat}));
    QLineEdit* coefficient =
        numberField(QStringLiteral("Koeffizient"), QStringLiteral("componentCoefficient"),
                    component.coefficient, false, required(&SupplyComponent::coefficient), content);
    QLineEdit* cap = numberField(QStringLiteral("kein Deckel"), QStringLiteral("componentCap"), component.cap,
                                 true, set(&SupplyComponent::cap), content);
    // Built for every kind and merely hidden, so its entries are still there when the kind is
    // switched away and back.
    QWidget* formula =
        named(row(content,
                  {Style::fieldLabel(QStringLiteral("BELIX-Koeffizient"), coefficient, content), coefficient,
                   Style::fieldLabel(QStringLiteral("Deckel brutto ct/kWh"), cap, content), cap}),
              QStringLiteral("componentFormula"));
    column->addWidget(formula);
    QLineEdit* quotaField = numberField(QStringLiteral("0,40"), QStringLiteral("componentQuota"),
                                        component.quota, false, required(&SupplyComponent::quota), content);
    QWidget* quota = named(
        row(content, {Style::fieldLabel(QStringLiteral("Zertifikatsquote als Anteil"), quotaField, content),
                      quotaField}),
        QStringLiteral("componentQuotaRow"));
    column->addWidget(quota);
    auto* tier = named(new QWidget(content), QStringLiteral("componentTier"));
    auto* tierColumn = new QVBoxLayout(tier);
    tierColumn->setContentsMargins(0, 0, 0, 0);
    QLineEdit* tierKWh =
        numberField(QStringLiteral("kWh"), QStringLiteral("componentTierKWh"), component.annualTierKWh, true,
                    set(&SupplyComponent::annualTierKWh), tier);
    QLineEdit* upperTier =
        numberField(QStringLiteral("€/kWh"), QStringLiteral("componentUpperTier"), component.upperTierValue,
                    true, set(&SupplyComponent::upperTierValue), tier);
    tierColumn->addWidget(
        row(tier, {Style::fieldLabel(QStringLiteral("Jahresstaffel bis kWh"), tierKWh, tier), tierKWh,
                   Style::fieldLabel(QStringLiteral("Preis oberhalb €/kWh"), upperTier, tier), upperTier}));
    tierColumn->addWidget(Style::label(
        QStringLiteral(
            "Staffelanteil nach rollierendem Jahres-Netzsaldo am Periodenende; ohne exakte Jahresgrenze "
            "RLP-Hochrechnung. Nur bis 20.000 kWh/Jahr. Modellrechnung bei Ferraris-Kompensation."),
        TextStyle::caption, tier));
    column->addWidget(tier);
    column->addWidget(textField(QStringLiteral("Quelle / Abrufdatum / SHA-256"),
                                QStringLiteral("componentSource"), component.source,
                                set(&SupplyComponent::source), content));
    QPushButton* remove =
        Style::button(QStringLiteral("Bestandteil entfernen"), QStringLiteral("componentRemove"), content);
    // Removes by id rather than by position, which may have shifted since the button was made. The
    // group is not deleted here; the changed id list makes showComponents() do it.
    connect(remove, &QPushButton::clicked, this, [this, id] {
        change([&](SupplyContract& c) {
            c.components.removeIf([&](const SupplyComponent& x) { return x.id == id; });
        });
    });
    column->addWidget(remove);

    QWidget* group = Style::disclosureGroup(componentTitle(component), QStringLiteral("contractComponent"),
                                            content, parent);
    group->setProperty("componentId", id);
    // The title button is found by the name given to disclosureGroup() above. Keep the two texts
    // equal: showComponents() uses the pointer without testing it.
    m_rows.append(
        {id, group->findChild<QToolButton*>(QStringLiteral("contractComponent")), formula, quota, tier});
    return group;
}
