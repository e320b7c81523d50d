#pragma once

#include <QString>

class QWidget;

// The plain message box titled with the application title, OK button only.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

// A question with Yes and No; true only for Yes.
bool ConfirmYesNo(const QString &text, QWidget *parent = nullptr);

class QFileDialog;
class QLineEdit;

// A one-line field holds no line break: those in typed or pasted text are
// dropped, as the one-line fields of web forms do, so a pasted
// "whois.a<LF>b" reads "whois.ab".
void MakeSingleLine(QLineEdit *edit);

// A save dialog for text files: one filter, shown as "Text Files" and
// listing the names that end in ".txt", ".txt" added to a name
// without one, overwriting asked first. Run by exec(), it proposes
// `initialName` first and then the file chosen last, extension included. It
// is meant to be kept between uses: while hidden it watches no folder, and
// each time it is shown it lists its folder afresh. Neither it nor any other of
// Qt's own dialogs stores its preferences on disk.
QFileDialog *MakeTextSaveDialog(QWidget *parent, const QString &initialName);
