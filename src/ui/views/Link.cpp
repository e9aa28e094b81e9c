/*
 * Builds labels that show one link each and run a callback when it is activated; web is action
 * with a callback that opens an address.
 */
#include "Link.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

namespace Link {

QLabel* action(const QString& title, const QString& name, QWidget* parent, std::function<void()> activated)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAccessibleName(title);
    label->setTextFormat(Qt::RichText);
    // The "#" only makes the text a link, as the callback ignores the target. Escaping keeps a
    // title such as "A < B" from being read as markup.
    label->setText(QStringLiteral("<a href=\"#\">") + title.toHtmlEscaped() + QStringLiteral("</a>"));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [activated = std::move(activated)] { activated(); });
    return label;
}

QLabel* web(const QString& title, const QUrl& address, const QString& name, QWidget* parent)
{
    QLabel* label = action(title, name, parent, [address] { QDesktopServices::openUrl(address); });
    label->setToolTip(address.toString());
    label->setProperty("address", address);
    return label;
}

} // namespace Link
