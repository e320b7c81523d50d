/*
 * Formats the located-IP rows as UTF-8 text, one labelled, tab-separated block per row, then
 * converts the line ends.
 */
#include "app/IPList.h"

#include "platform/SaveFile.h"

QByteArray FormatIPList(const QList<TIPRow> &rows)
{
    QByteArray text;
    for (const TIPRow &row : rows) {
        text += "IP Address: " + row.Address.toUtf8() + "\tCC: " + row.Code.toUtf8()
              + "\tCountry: " + row.Country.toUtf8() + "\n\n";
    }
    return WithCrLf(text);
}
