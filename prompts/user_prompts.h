#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the program goes through the current UserPrompts, so
// that tests can answer them and read their titles and texts. The default one calls the Qt
// functions themselves.
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    // QMessageBox::warning with the given buttons; returns the button pressed.
    virtual QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    // A question whose answers are buttons with these words, the last one the cancel: returns the
    // index of the one pressed; closing the box counts as the last.
    virtual int Choose(QWidget* parent, const QString& title, const QString& text, const QStringList& choices) = 0;
    // QFileDialog::getOpenFileName / getSaveFileName; empty when cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;
    // QFileDialog::getExistingDirectory; empty when cancelled.
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
};

// The prompts in use; the Qt dialogs unless a test installed others.
UserPrompts& Prompts();

// Installs prompts (not owned); null puts the Qt dialogs back.
void SetPrompts(UserPrompts* prompts);
