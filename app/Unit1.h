#pragma once

#include "app/FlagTable.h"
#include "platform/AppPaths.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPoint>

#include <memory>

class QAction;
class QClipboard;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAboutBox;
class TButton;
class TIdWhois;
class TIniFile;
class TLinkLabel;
class TResolver;
class TForm2;
class TStatusBar;

// The main window: offline locating, the two online lookups and the server
// lists. Controls carry their layout names, also as objectName.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    // GeoIP.dat and flags.dat are read from `files.DataDir`, Settings.ini
    // from `files.SettingsDir`. `resolver` is the name service for the
    // lookups; the system resolver when null.
    explicit TForm1(const TFileLocations &files, TResolver *resolver = nullptr);
    // One folder holding all three files, as beside the executable.
    explicit TForm1(const QString &dataDir, TResolver *resolver = nullptr);
    ~TForm1() override;

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
    QLabel *Label3, *Label4, *Label7, *Label5, *Label6, *Label1;
    TLinkLabel *Label2;
    QLineEdit *Edit1, *Edit3, *Edit2;
    TButton *Button2, *Button4, *Button5, *Button7, *Button8, *Button6, *Button1;
    QTreeWidget *ListView1;
    QComboBox *ComboBox2, *ComboBox1;
    TStatusBar *StatusBar1;

    QMenuBar *MainMenu1;
    QMenu *File1, *Add1, *Aciton1, *Help1;
    QAction *SaveIPList1, *N1, *Close1;
    QAction *AddWhoisServerIP1, *DeleteSelectedServerIP1, *N2, *AddWhoisServerDomain1,
        *DeleteSelectedServerDomain1;
    QAction *LocateIP1, *LocateIPadvanced1, *LocateDomain1;
    QAction *Checkforupdates1, *About1;
    QMenu *PopupMenu1;
    QAction *Delete1;
    QMenu *PopupMenu2;
    QAction *CopyS;
    // Made by the first Save IP List, then kept with the name chosen last.
    QFileDialog *SaveDialog1 = nullptr;

    QList<QIcon> ImageList1; // flags, decoded when the first row needs one
    QList<QIcon> ImageList2; // menu pictures, also the result windows'

    TIdWhois *IdWhois1;

    // Live from the end of construction as long as the window.
    TFlagList FlagList;
    QClipboard *MainClipboard = nullptr;
    std::unique_ptr<TIniFile> SettingsFile;

    // Made by the first Help > About and kept; the window owns it.
    TAboutBox *AboutBox = nullptr;

    void Button2Click(QObject *Sender);
    void Button4Click(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Label2Click(QObject *Sender);
    void Button5Click(QObject *Sender);
    void Button6Click(QObject *Sender);
    void Button7Click(QObject *Sender);
    void Button8Click(QObject *Sender);
    void Edit1KeyPress(QObject *Sender, QChar &Key);
    void Edit3KeyPress(QObject *Sender, QChar &Key);
    void Edit2KeyPress(QObject *Sender, QChar &Key);
    void Delete1Click(QObject *Sender);
    void ListView1ContextPopup(QObject *Sender, QPoint MousePos, bool &Handled);
    void Close1Click(QObject *Sender);
    void SaveIPList1Click(QObject *Sender);
    void CopySClick(QObject *Sender);
    void Checkforupdates1Click(QObject *Sender);
    void About1Click(QObject *Sender);

    // The menu attached to the list as its context menu, or null.
    QMenu *ListView1PopupMenu() const { return FListPopup; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateControls();
    void CreateMenus();
    void SetColours();
    void SetAccessibleNames();
    void PlaceButtonPictures();
    void AttachListPopup(QMenu *menu);
    void SelectRow(QTreeWidgetItem *item);
    QIcon FlagImage(int index);
    void SetLookupGuard(bool on);
    void SetStatus(const QString &text);
    void SetServerCopy(bool available);
    void ShowForwardLookup(TForm2 *result);

    QString FDataDir;
    QString FGeoIPFile; // the newest whole GeoIP.dat when the window opened
    std::unique_ptr<TResolver> FOwnResolver;
    TResolver *FResolver;
    QMenu *FListPopup = nullptr;
    bool FCentred = false;
    bool FHasControls = false;
};
