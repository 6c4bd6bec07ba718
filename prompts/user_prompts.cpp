/*
 * Routes every dialog through a replaceable UserPrompts pointer. The default implementation
 * forwards each call to the matching QMessageBox or QFileDialog static function, except Choose,
 * which builds its own question box so that the last choice acts as cancel. Prompts() returns
 * whatever SetPrompts last installed.
 */
#include "prompts/user_prompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QPushButton>
#include <QVector>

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
    int Choose(QWidget* parent, const QString& title, const QString& text, const QStringList& choices) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        QVector<QAbstractButton*> buttons;
        // Roles are checked last-first: the last choice is RejectRole, the first AcceptRole and
        // any between ActionRole, so a single choice gets RejectRole.
        for (int i = 0; i < choices.size(); ++i)
            buttons.push_back(box.addButton(choices[i], i + 1 == choices.size() ? QMessageBox::RejectRole
                                                        : i == 0                ? QMessageBox::AcceptRole
                                                                                : QMessageBox::ActionRole));
        if (!buttons.isEmpty()) {
            // The first choice is the default button and the last the escape button.
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
            box.setEscapeButton(buttons.back());
        }
        box.exec();
        // indexOf gives -1 when the clicked button is none of ours, as when the box is closed.
        // That maps to the last index: with three choices, closing returns 2. With no choices the
        // result is -1.
        const int chosen = static_cast<int>(buttons.indexOf(box.clickedButton()));
        return chosen < 0 ? static_cast<int>(choices.size()) - 1 : chosen;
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

// Null restores the built-in Qt prompts, so g_current is never null.
void SetPrompts(UserPrompts* prompts) { g_current = prompts != nullptr ? prompts : &g_qtPrompts; }
