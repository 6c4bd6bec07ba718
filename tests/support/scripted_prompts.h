#pragma once
#include "prompts/user_prompts.h"

#include <QStringList>
#include <QVector>
#include <deque>

// Answers message boxes and file dialogs from queues and records what was asked.
// Installs itself on construction and puts the Qt dialogs back when destroyed.
class ScriptedPrompts : public UserPrompts
{
public:
    struct Message {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QStringList choices;  // the buttons of a question asked with Choose
    };
    struct FileRequest {
        bool save = false;
        QWidget* parent = nullptr;
        QString caption;
        QString dir;
        QString filter;
    };

    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }

    // Answers for the next boxes with more than one button (Ok otherwise), and the next dialogs.
    std::deque<QMessageBox::StandardButton> buttonAnswers;
    // Answers for the next questions with buttons of their own (their index; the last, cancel, when empty).
    std::deque<int> choiceAnswers;
    std::deque<QString> fileAnswers;

    QVector<Message> messages;
    QVector<FileRequest> fileRequests;

    QMessageBox::StandardButton Warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        messages.push_back({title, text, buttons, defaultButton, {}});
        if (buttons == QMessageBox::Ok || buttonAnswers.empty())
            return buttons == QMessageBox::Ok ? QMessageBox::Ok : defaultButton;
        const auto answer = buttonAnswers.front();
        buttonAnswers.pop_front();
        return answer;
    }
    int Choose(QWidget*, const QString& title, const QString& text, const QStringList& choices) override
    {
        messages.push_back({title, text, QMessageBox::NoButton, QMessageBox::NoButton, choices});
        if (choiceAnswers.empty())
            return static_cast<int>(choices.size()) - 1;
        const int answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override
    {
        return NextFile({false, parent, caption, dir, filter});
    }
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override
    {
        return NextFile({true, parent, caption, dir, filter});
    }

    QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override
    {
        return NextFile({false, parent, caption, dir, QString()});
    }

    // "title|text" of every box shown, in order.
    QStringList Shown() const
    {
        QStringList out;
        for (const auto& m : messages)
            out << m.title + "|" + m.text;
        return out;
    }

private:
    QString NextFile(const FileRequest& request)
    {
        fileRequests.push_back(request);
        if (fileAnswers.empty())
            return {};
        const QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
};
