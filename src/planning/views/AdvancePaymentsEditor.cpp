/*
 * Shows the payments of the planning configuration as rows that can be edited, added and removed.
 * No row holds data of its own: every change copies the configuration, alters the payment with the
 * row's id and hands the copy back through setConfig. The store's configChanged signal then leads
 * to showPayments, which rebuilds the rows only if the list of ids differs. So typing in a field
 * leaves the rows standing, while adding or removing a payment draws them anew.
 */
#include "AdvancePaymentsEditor.h"

#include "core/NumberText.h"
#include "planning/PlanningStore.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <qcoro/qcorotask.h>

using Style::named;

namespace {

// Amounts are written with a decimal comma, the form NumberText::fromGerman is asked to read back:
// 12.5 appears as 12,50.
const QLocale german(QLocale::German, QLocale::Germany);

} // namespace

AdvancePaymentsEditor::AdvancePaymentsEditor(PlanningStore& planning, QWidget* parent)
    : QWidget(parent), m_planning(planning)
{
    setObjectName(QStringLiteral("supplyPaymentsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The supply page's own spacing: the section reads as part of its column.
    column->setSpacing(16);

    m_payments = named(new QWidget(this), QStringLiteral("supplyPayments"));
    m_paymentsColumn = new QVBoxLayout(m_payments);
    m_paymentsColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_payments);

    auto* paymentActions = new QWidget(this);
    auto* paymentRow = new FlowLayout(paymentActions);
    QPushButton* add = Style::button(QStringLiteral("Zahlung hinzufügen"), QStringLiteral("supplyAddPayment"),
                                     paymentActions);
    // No row is built here. The longer list of ids makes showPayments rebuild the rows once the
    // store reports the change.
    connect(add, &QPushButton::clicked, this, [this] {
        PlanningConfig config = m_planning.config();
        config.payments.append(AdvancePayment());
        m_planning.setConfig(config);
    });
    QPushButton* savePayments = Style::button(QStringLiteral("Zahlungen speichern"),
                                              QStringLiteral("supplySavePayments"), paymentActions);
    // The store, not this widget, is the context of the result callback, so the callback does not
    // depend on the page still being open.
    connect(savePayments, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_planning.save(), &m_planning, [](bool) {}); });
    paymentRow->addWidget(add);
    paymentRow->addWidget(savePayments);
    column->addWidget(paymentActions);

    connect(&planning, &PlanningStore::configChanged, this, &AdvancePaymentsEditor::showPayments);
    // With no payments both id lists are empty and the call returns at once, which leaves the
    // column rightly empty.
    showPayments();
}

void AdvancePaymentsEditor::showPayments()
{
    const QList<AdvancePayment>& payments = m_planning.config().payments;
    QList<QUuid> ids;
    for (const AdvancePayment& payment : payments)
        ids.append(payment.id);
    // Ids are compared in order, so a changed order rebuilds the rows too. An edit of day, amount
    // or note keeps the ids and ends here; without this check each keystroke would replace the
    // field being typed in.
    if (ids == m_shownPayments)
        return;
    m_shownPayments = ids;
    // The rebuild can start inside the click of a row's own "Entfernen" button, so the old rows
    // must outlive that handler.
    Style::clearLater(m_paymentsColumn);
    // Works by id and not by position, so it still meets the right payment after others were
    // removed. The slots below copy this lambda, because the local one ends with the method.
    const auto edit = [this](const QUuid& id, const std::function<void(AdvancePayment&)>& change) {
        PlanningConfig config = m_planning.config();
        for (AdvancePayment& payment : config.payments) {
            if (payment.id == id)
                change(payment);
        }
        m_planning.setConfig(config);
    };
    for (const AdvancePayment& payment : payments) {
        auto* rowWidget = named(new QWidget(m_payments), QStringLiteral("supplyPaymentRow"));
        auto* row = new FlowLayout(rowWidget);
        // A copy, because the slots run long after the loop variable is gone and after setConfig
        // has replaced the list.
        const QUuid id = payment.id;
        QLineEdit* day =
            Style::field(QStringLiteral("YYYY-MM-DD"), QStringLiteral("supplyPaymentDay"), rowWidget);
        day->setText(payment.day);
        // textEdited reports typing only, not setText, so filling a row never writes back to the
        // store.
        connect(day, &QLineEdit::textEdited, this,
                [edit, id](const QString& text) { edit(id, [&](AdvancePayment& p) { p.day = text; }); });
        QLineEdit* amount =
            Style::field(QStringLiteral("Gezahlt €"), QStringLiteral("supplyPaymentAmount"), rowWidget);
        amount->setText(german.toString(payment.amount, 'f', 2));
        // Text that is no number keeps the last valid amount.
        connect(amount, &QLineEdit::textEdited, this, [edit, id](const QString& text) {
            if (const std::optional<double> value = NumberText::fromGerman(text))
                edit(id, [&](AdvancePayment& p) { p.amount = *value; });
        });
        QLineEdit* note =
            Style::field(QStringLiteral("Notiz"), QStringLiteral("supplyPaymentNote"), rowWidget);
        note->setText(payment.note);
        connect(note, &QLineEdit::textEdited, this,
                [edit, id](const QString& text) { edit(id, [&](AdvancePayment& p) { p.note = text; }); });
        QPushButton* remove =
            Style::button(QStringLiteral("Entfernen"), QStringLiteral("supplyPaymentRemove"), rowWidget);
        connect(remove, &QPushButton::clicked, this, [this, id] {
            PlanningConfig config = m_planning.config();
            config.payments.removeIf([&](const AdvancePayment& p) { return p.id == id; });
            m_planning.setConfig(config);
        });
        // The casts give the braced list a single element type; with mixed pointer types the loop
        // would not compile.
        for (QWidget* widget : {static_cast<QWidget*>(day), static_cast<QWidget*>(amount),
                                static_cast<QWidget*>(note), static_cast<QWidget*>(remove)})
            row->addWidget(widget);
        m_paymentsColumn->addWidget(rowWidget);
    }
}
