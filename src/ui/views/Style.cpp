/*
 * Makes the styled widgets that pages are put together from, and swaps them out again while the
 * window runs. The factories build on one another: label picks its font through font, the other
 * label makers start from label, and the coloured ones go through setTextColor. Titles of boxes,
 * buttons and toggles pass through shownText, while accessible names get the raw words. scrollPage
 * sets up a page's body and column, and clearLater and replaceLater remove widgets through
 * dropLater, which needs a running event loop to delete them.
 */
#include "Style.h"

#include "Icons.h"
#include "WrappedLabel.h"
#include "platform/QtTranslations.h"
#include "ui/EnergyPalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Style {

QFont font(TextStyle style, const QFont& base)
{
    QFont result = base;
    // A font sized in pixels reports a point size of -1, so 10 stands in for it. From a base of 10
    // points the styles come to 21, 16, 13, 9.5 and 8.5; headline and body set no size and keep
    // the base's own, pixels included.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::largeTitle:
        result.setPointSizeF(size * 2.1);
        result.setBold(true);
        break;
    case TextStyle::title2:
        result.setPointSizeF(size * 1.6);
        break;
    case TextStyle::title3:
        result.setPointSizeF(size * 1.3);
        break;
    case TextStyle::headline:
        result.setBold(true);
        break;
    case TextStyle::body:
        break;
    case TextStyle::callout:
        result.setPointSizeF(size * 0.95);
        break;
    case TextStyle::caption:
        result.setPointSizeF(size * 0.85);
        break;
    }
    return result;
}

QColor teal()
{
    return EnergyPalette::generation();
}

QColor blue()
{
    return EnergyPalette::wallbox();
}

QColor orange()
{
    return EnergyPalette::warning();
}

QColor bannerOrange()
{
    return EnergyPalette::banner();
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent)
{
    auto* result = new WrappedLabel(text, parent);
    result->setFont(font(style, result->font()));
    result->setTextFormat(Qt::PlainText);
    return result;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* result = label(text, style, parent);
    setSecondary(result);
    return result;
}

QLabel* emphasizedLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* result = label(text, style, parent);
    QFont bold = result->font();
    bold.setBold(true);
    result->setFont(bold);
    return result;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Changes a copy of the palette and sets it back, so the other roles stay. Labels draw with
    // WindowText and entry fields with Text, hence both.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setSecondary(QWidget* widget)
{
    QColor dimmed = widget->palette().color(QPalette::WindowText);
    // Sets the opacity rather than multiplying it, so a second call does not dim further. It
    // starts from the colour the widget has now: a colour set afterwards through setTextColor
    // replaces the dimming.
    dimmed.setAlphaF(0.62f);
    setTextColor(widget, dimmed);
}

void makeCard(QFrame* frame, int cornerRadius)
{
    // Selected by a property, so the card's children keep their own look.
    frame->setProperty("enlumoCard", true);
    frame->setAttribute(Qt::WA_StyledBackground);
    // Both colours are read before the sheet is set and written into it as fixed values, so a
    // later palette change needs another call.
    const QColor background = frame->palette().color(QPalette::Base);
    const QColor text = frame->palette().color(QPalette::WindowText);
    frame->setStyleSheet(
        QStringLiteral("[enlumoCard=\"true\"] { background: %1; border: 1px solid rgba(%2, %3, %4, 30); "
                       "border-radius: %5px; }")
            .arg(background.name())
            .arg(text.red())
            .arg(text.green())
            .arg(text.blue())
            .arg(cornerRadius));
}

QString shownText(QString text)
{
    // "A & B" becomes "A && B", which a button draws as "A & B". Pass a title through here once
    // only, as a second pass would double the signs again.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QGroupBox* group(const QString& title, const QString& name, QWidget* parent, int spacing, int margin)
{
    auto* box = new QGroupBox(shownText(title), parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return box;
}

QLineEdit* field(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    return edit;
}

QLabel* fieldLabel(const QString& text, QWidget* field, QWidget* parent)
{
    QLabel* result = label(QString(), TextStyle::body, parent);
    // label switches wrapping on; off again, the words stay on one line beside the field.
    result->setWordWrap(false);
    // The label starts empty so that its text and the field's accessible name are set in one place
    // and cannot differ.
    setFieldLabel(result, field, text);
    return result;
}

void setFieldLabel(QLabel* label, QWidget* field, const QString& text)
{
    label->setText(text);
    // Named, not made the label's buddy: a buddy would turn a "&" of the
    // text into a shortcut letter.
    field->setAccessibleName(text);
}

QToolButton* disclosure(const QString& title, const QString& name, QWidget* content, QWidget* parent)
{
    auto* toggle = new QToolButton(parent);
    toggle->setObjectName(name);
    toggle->setText(shownText(title));
    toggle->setAccessibleName(title);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    // Hidden explicitly, so showing the parent later does not bring the content up. This matches
    // the toggle, which starts unchecked with its arrow to the right.
    content->setVisible(false);
    // With content as the context object the connection ends when either widget is deleted, so the
    // lambda does not run on a dead pointer.
    QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    return toggle;
}

QWidget* disclosureGroup(const QString& title, const QString& name, QWidget* content, QWidget* parent,
                         int spacing)
{
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // The toggle first, so that a reader meets it before what it opens.
    column->addWidget(disclosure(title, name, content, group));
    content->setParent(group);
    column->addWidget(content);
    return group;
}

QPushButton* button(const QString& title, const QString& name, QWidget* parent, const QString& symbol)
{
    auto* result = new QPushButton(shownText(title), parent);
    result->setObjectName(name);
    result->setAccessibleName(title);
    if (!symbol.isEmpty())
        result->setIcon(Icons::symbol(symbol));
    // Maximum makes the size hint the upper limit, so a wide column does not stretch the button.
    result->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return result;
}

QPushButton* standardButton(QDialogButtonBox::StandardButton which, const QString& name, QWidget* parent)
{
    QString title;
    if (QtTranslations::installed()) {
        // The box lives only long enough to lend its wording: the text is copied out, and the
        // borrowed button is deleted with the box.
        QDialogButtonBox box;
        title = box.addButton(which)->text();
    } else {
        // Without Qt's catalogue its buttons would read English on a German page.
        title = which == QDialogButtonBox::Cancel ? QStringLiteral("Abbrechen")
                : which == QDialogButtonBox::Save ? QStringLiteral("Speichern")
                                                  : QStringLiteral("OK");
    }
    QPushButton* result = button(title, name, parent);
    // Replaces the policy from button: this one may grow wider than its text but not shrink below
    // it.
    result->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return result;
}

QCheckBox* toggle(const QString& title, const QString& name, QWidget* parent)
{
    auto* result = new QCheckBox(shownText(title), parent);
    result->setObjectName(name);
    result->setAccessibleName(title);
    result->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return result;
}

namespace {

// A scroll area resizes its body only on a layout request of its own, not
// when content that appears later changes what the body needs.
class BodyFollower : public QObject
{
public:
    explicit BodyFollower(QScrollArea* page) : QObject(page), m_page(page) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the body gets the event. Posting instead of sending lets the body's
        // own layout take its turn first, and the page then resizes to the new needs. A body that
        // has since been replaced is ignored.
        if (event->type() == QEvent::LayoutRequest && watched == m_page->widget())
            QCoreApplication::postEvent(m_page, new QEvent(QEvent::LayoutRequest));
        // The event goes on to the body, whose layout still has to act on it.
        return false;
    }

private:
    QScrollArea* m_page;
};

} // namespace

QVBoxLayout* scrollPage(QScrollArea* page, int spacing, const QMargins& margins)
{
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(page);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // The column must be in place before this call, since a layout added to the body afterwards
    // would leave it unseen. The page owns the body from here on.
    page->setWidget(body);
    // The filter is a child of the page, so its pointer to the page stays valid as long as the
    // filter lives.
    body->installEventFilter(new BodyFollower(page));
    return column;
}

QWidget* sideBySide(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    return box;
}

QWidget* leadingBox(QWidget* panel, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Only the panel has a stretch factor, so it takes all the width up to its maximum, and the
    // spacer gets the rest. With a box 900 wide and a maximum of 600, the panel gets 600 and the
    // spacer 300.
    row->addWidget(panel, 1);
    row->addStretch(0);
    QObject::connect(panel, &QObject::destroyed, box, &QObject::deleteLater);
    return box;
}

QWidget* busyRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* busy = new QProgressBar(row);
    busy->setRange(0, 0);
    busy->setFixedWidth(80);
    layout->addWidget(busy);
    layout->addWidget(new QLabel(text, row));
    layout->addStretch();
    return row;
}

namespace {

void dropLater(QWidget* widget)
{
    // Hidden before it loses its parent, because a widget without one counts as a window of its
    // own. Out of the parent at once, it is no longer found among the children while it waits for
    // deletion.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

void clearLater(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            dropLater(widget);
        // takeAt hands the item over to the caller. Deleting it does not delete the widget it
        // held, which dropLater has already seen to.
        delete item;
    }
}

void replaceLater(QWidget* old, QWidget* fresh)
{
    // old must have a parent, and it must still be in place here, as its parent leads to the
    // layout.
    if (QLayout* layout = old->parentWidget()->layout())
        layout->replaceWidget(old, fresh);
    // Assistive technology reads a widget's children in the order they were
    // made; the new one takes the old one's turn.
    fresh->stackUnder(old);
    // Comes last, because dropping old takes it out of the parent that the steps above rely on.
    dropLater(old);
}

} // namespace Style
