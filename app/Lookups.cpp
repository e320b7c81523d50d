// The two online lookups of the main window and what they share: the lookup
// guard and "Copy Server to Clipboard".

#include "app/Unit1.h"

#include "app/Referral.h"
#include "platform/AnswerText.h"
#include "platform/Bidi.h"
#include "platform/BuiltIns.h"
#include "platform/Controls.h"
#include "platform/Resolver.h"
#include "platform/StatusBar.h"
#include "platform/WhoisClient.h"
#include "result/Unit2.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

namespace {

// A name in the program's sentence, in quotes.
QString Quoted(const QString &text)
{
    return QLatin1Char('"') + Isolated(text) + QLatin1Char('"');
}

// Reported when the registry's answer ends inside the referral name.
struct TReferralFailed
{
};

} // namespace

// While a lookup runs, the two online Locate buttons (and Enter in their
// fields, which clicks them) start nothing.
void TForm1::SetLookupGuard(bool on)
{
    if (on) {
        Button1->OnClick = nullptr;
        Button4->OnClick = nullptr;
    } else {
        Button1->OnClick = [this](QObject *s) { Button1Click(s); };
        Button4->OnClick = [this](QObject *s) { Button4Click(s); };
    }
}

// Name resolution blocks without handling events, for up to the resolver's
// time-out: the text is painted now, not when the lookup is over.
void TForm1::SetStatus(const QString &text)
{
    StatusBar1->SetSimpleText(text);
    StatusBar1->repaint();
}

void TForm1::SetServerCopy(bool available)
{
    CopyS->setVisible(available);
    StatusBar1->SetShowHint(available);
}

// The domain's address, written to the result window's status bar with its
// copy command; a failure there still leaves the lookup a success.
void TForm1::ShowForwardLookup(TForm2 *result)
{
    try {
        const QString address = FResolver->ForwardLookup(Edit2->text());
        result->SetStatusText(QStringLiteral("The IP Address of ") + Quoted(Edit2->text())
                              + QStringLiteral(" is ") + Isolated(address));
        result->SetCopyValue(QStringLiteral("Copy IP Address to Clipboard"),
                             QStringLiteral("Right Click to Copy IP"), address);
    } catch (...) {
        result->SetStatusText(QStringLiteral("The IP Address of ") + Quoted(Edit2->text())
                              + QStringLiteral(" cannot be found"));
    }
}

void TForm1::Button4Click(QObject *)
{
    // The texts are read afresh at each step: the user may change them
    // while the exchange waits.
    if (Edit3->text().isEmpty())
        return;
    QCoreApplication::processEvents();
    SetLookupGuard(true);
    SetStatus(QStringLiteral("Waiting for connection..."));
    QPointer<TForm2> result = new TForm2(ImageList2, this);
    try {
        IdWhois1->Host = ComboBox2->currentText();
        const QByteArray answer = IdWhois1->WhoIs(Edit3->text());
        result->SetAnswer(answer);
        result->setWindowTitle(QStringLiteral("IP: ") + Isolated(Edit3->text()) + QStringLiteral(", Server: ")
                               + Isolated(ComboBox2->currentText()));
        SetStatus(QStringLiteral("Connection to ") + Quoted(ComboBox2->currentText())
                  + QStringLiteral(" succeeded"));
        try {
            const QString host = FResolver->ReverseLookup(Edit3->text());
            result->SetStatusText(QStringLiteral("The Domain of ") + Isolated(Edit3->text())
                                  + QStringLiteral(" is ") + Quoted(host));
            result->SetCopyValue(QStringLiteral("Copy Domain to Clipboard"),
                                 QStringLiteral("Right Click to Copy Domain"), host);
        } catch (...) {
            result->SetStatusText(QStringLiteral("The Domain of ") + Quoted(Edit3->text())
                                  + QStringLiteral(" cannot be found"));
        }
        SetServerCopy(true);
        result->show();
    } catch (...) {
        delete result;
        SetStatus(QStringLiteral("Connection to ") + Quoted(ComboBox2->currentText())
                  + QStringLiteral(" failed"));
        SetServerCopy(false);
    }
    SetLookupGuard(false);
}

void TForm1::Button1Click(QObject *)
{
    if (Edit2->text().isEmpty())
        return;
    SetLookupGuard(true);
    QCoreApplication::processEvents();
    SetStatus(QStringLiteral("Waiting for connection..."));

    // Automatic mode asks the registry first and follows its referral; its
    // answer is shown when it names no other server.
    QString referral;
    if (ComboBox1->currentIndex() == 0) {
        QPointer<TForm2> result;
        try {
            IdWhois1->Host = BuiltIns::RegistryServer;
            const QByteArray answer = IdWhois1->WhoIs(Edit2->text());
            QByteArray name;
            switch (ExtractReferral(answer, name)) {
            case TReferral::Found:
                referral = DecodeAnswer(name);
                break;
            case TReferral::Failed:
                throw TReferralFailed();
            case TReferral::None:
                result = new TForm2(ImageList2, this);
                result->setWindowTitle(QStringLiteral("Domain: ") + Isolated(Edit2->text())
                                       + QStringLiteral(", Server: ") + Isolated(BuiltIns::RegistryServer));
                SetStatus(QStringLiteral("Connection to ") + Quoted(BuiltIns::RegistryServer)
                          + QStringLiteral(" succeded"));
                result->SetAnswer(answer);
                ShowForwardLookup(result);
                result->show();
                SetLookupGuard(false);
                SetServerCopy(true);
                return;
            }
        } catch (...) {
            delete result;
            SetStatus(QStringLiteral("Connection failed"));
            SetLookupGuard(false);
            SetServerCopy(false);
            return;
        }
    }

    const bool referralPath = !referral.isEmpty();
    QPointer<TForm2> result = new TForm2(ImageList2, this);
    try {
        IdWhois1->Host = referralPath ? referral : ComboBox1->currentText();
        const QByteArray answer = IdWhois1->WhoIs(Edit2->text());
        result->SetAnswer(answer);
        const QString server = referralPath ? referral : ComboBox1->currentText();
        result->setWindowTitle(QStringLiteral("Domain: ") + Isolated(Edit2->text()) + QStringLiteral(", Server: ")
                               + Isolated(server));
        SetStatus(QStringLiteral("Connection to ") + Quoted(server) + QStringLiteral(" succeeded"));
        ShowForwardLookup(result);
        SetServerCopy(true);
        result->show();
    } catch (...) {
        delete result;
        // The referral server is not named: the user never chose it.
        SetStatus(referralPath ? QStringLiteral("Connection failed")
                               : QStringLiteral("Connection to ") + Quoted(ComboBox1->currentText())
                                     + QStringLiteral(" failed"));
        SetServerCopy(false);
    }
    SetLookupGuard(false);
}

void TForm1::CopySClick(QObject *)
{
    MainClipboard->setText(IdWhois1->Host);
}
