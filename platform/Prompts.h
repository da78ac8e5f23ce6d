#pragma once
// Every modal question the program asks: message boxes, the Yes/No question
// and the file dialogs. The windows ask through this interface only, so that
// tests answer with a scripted fake.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

enum class MessageIcon { Error, Information, Question, Warning };

class Prompts {
public:
    virtual ~Prompts() = default;

    // A modal message box with an OK button; returns when it is dismissed.
    virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) = 0;

    // The Yes/No confirmation with a question icon: Yes is the default
    // button and Escape answers No. True for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& title, const QString& text) = 0;

    // A question with a question icon and the given buttons, in that order.
    // Returns the index of the button chosen; Escape and closing the box
    // answer escapeIndex. defaultIndex is the button Return presses.
    virtual int AskChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                          int defaultIndex, int escapeIndex) = 0;

    // The open dialog: title and a filter in the "Name|*.ext|Name|*.ext" form,
    // whose patterns match names in any case. nullopt when the user cancels.
    virtual std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) = 0;

    // The save dialog; it asks nothing when the chosen file exists.
    virtual std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter) = 0;
};

// The real prompts, on Qt's dialogs.
class QtPrompts final : public Prompts {
public:
    void ShowMessage(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
    int AskChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                  int defaultIndex, int escapeIndex) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) override;
    std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter) override;
};

// Turns a "Name|*.ext|Name|*.ext" filter into Qt's "Name (*.ext);;..." form.
// Several patterns of one entry ("*.exe;*.com") become "(*.exe *.com)"; an
// entry without a pattern is left out.
QString QtFilterFromPipes(const QString& pipeFilter);

// A message text as a box shows it: the program joins lines with a lone
// carriage return, which becomes a line feed ("\r\n" becomes one line feed).
QString MessageTextForDisplay(const QString& text);
