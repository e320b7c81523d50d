#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One row of the located-IP list.
struct TIPRow
{
    QString Address;
    QString Code;
    QString Country;
};

// The saved list: one block per row, "IP Address: ..\tCC: ..\tCountry: .."
// followed by CR LF CR LF.
QByteArray FormatIPList(const QList<TIPRow> &rows);
