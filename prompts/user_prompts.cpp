#include "prompts/user_prompts.h"

#include <QFileDialog>

namespace {

class QtPrompts : public UserPrompts
{
public:
    QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    }
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
};

QtPrompts g_qtPrompts;
UserPrompts* g_current = &g_qtPrompts;

}  // namespace

UserPrompts& Prompts() { return *g_current; }

void SetPrompts(UserPrompts* prompts) { g_current = prompts != nullptr ? prompts : &g_qtPrompts; }
