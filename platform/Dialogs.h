#pragma once

#include <QString>

class QWidget;

// The plain message box titled with the application title, OK button only.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

// A question with Yes and No; true only for Yes.
bool ConfirmYesNo(const QString &text, QWidget *parent = nullptr);
