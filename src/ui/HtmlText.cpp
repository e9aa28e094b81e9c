/*
 * Replaces four characters in turn; were the ampersand last, "<" would end as "&amp;lt;".
 */
#include "HtmlText.h"

namespace HtmlText {

QString escaped(QString text)
{
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return text;
}

} // namespace HtmlText
