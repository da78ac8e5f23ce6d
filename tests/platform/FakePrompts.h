#pragma once
// FakePrompts: the program's prompts for tests. Nothing is shown; every
// prompt is recorded, and questions and file dialogs are answered from a
// queue that the test fills beforehand. Link `brantle_fake_prompts`.
//
//   FakePrompts prompts;
//   prompts.QueueOpenFile("/tmp/target.exe");  // the next open dialog picks this file
//   prompts.QueueYesNo(false);                  // the next Yes/No question gets No
//   prompts.QueueChoice(2);                     // the next question with buttons gets its third
//   TForm1 form(prompts, registry, commandLine);
//   ... drive the window ...
//   ASSERT_EQ(prompts.Messages().size(), 1u);
//   EXPECT_EQ(prompts.Messages()[0].title, "Error !!");
//   EXPECT_EQ(prompts.Messages()[0].text, "Cannot open the specified file !!");
//   EXPECT_EQ(prompts.Messages()[0].icon, MessageIcon::Error);
//
// The rules:
// - Answers are used in the order they were queued, one per question or
//   file dialog. QueueYesNo answers only a Yes/No question, QueueChoice only
//   a question with buttons, QueueOpenFile only an open dialog, QueueSaveFile
//   only a save dialog, QueueCancel either kind of file dialog.
// - Message boxes need no answer: they are recorded and return at once.
// - A question or file dialog that finds no queued answer, or an answer of
//   another kind, fails the running test (ADD_FAILURE) and is answered No,
//   with its escape button, or cancelled, so the code under test goes on. So
//   is a question with buttons whose queued index names no button.
// - Answers still queued when the fake is destroyed fail the test: a prompt
//   the test expected never came. Call DiscardAnswers() if that is intended.
// - Texts are recorded exactly as the program passed them, lines joined with
//   a lone '\r'.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "Prompts.h"

enum class PromptKind { Message, YesNo, Choice, OpenFile, SaveFile };

struct PromptRecord {
    PromptKind kind = PromptKind::Message;
    QString title;
    QString text;                                 // the message or question; empty for file dialogs
    MessageIcon icon = MessageIcon::Information;  // Question for questions; unused for file dialogs
    QString filter;                               // file dialogs: the "Name|*.ext" filter as passed
    const QWidget* parent = nullptr;              // the window the prompt was shown over
    // What the fake answered: "Yes", "No", the chosen button's text, the
    // chosen file, "cancel", or "" for a message box.
    QString answer;
    // Questions with buttons: the buttons as passed, the default and escape
    // indexes, and the index answered (-1 for other prompts).
    QStringList buttons;
    int defaultIndex = -1;
    int escapeIndex = -1;
    int chosenIndex = -1;
};

class FakePrompts final : public Prompts {
public:
    FakePrompts() = default;
    FakePrompts(const FakePrompts&) = delete;
    FakePrompts& operator=(const FakePrompts&) = delete;
    ~FakePrompts() override;

    // --- Scripting the answers ---
    void QueueYesNo(bool yes);
    void QueueChoice(int buttonIndex);  // the next question with buttons gets this button
    void QueueOpenFile(const QString& path);
    void QueueSaveFile(const QString& path);
    void QueueCancel();  // the next file dialog (open or save) is cancelled
    // Runs action while the next question (Yes/No or with buttons) is shown,
    // as a person may use another program meanwhile.
    void WhileNextQuestion(std::function<void()> action) { whileAsking_ = std::move(action); }
    std::size_t UnusedAnswers() const { return answers_.size(); }
    void DiscardAnswers() { answers_.clear(); }

    // --- What was shown, in order ---
    const std::vector<PromptRecord>& Shown() const { return shown_; }
    std::vector<PromptRecord> Messages() const { return OfKind(PromptKind::Message); }
    std::vector<PromptRecord> Questions() const { return OfKind(PromptKind::YesNo); }
    std::vector<PromptRecord> Choices() const { return OfKind(PromptKind::Choice); }
    std::vector<PromptRecord> FileDialogs() const;
    void ClearShown() { shown_.clear(); }

    // --- Prompts ---
    void ShowMessage(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
    int AskChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                  int defaultIndex, int escapeIndex) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) override;
    std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter) override;

private:
    enum class AnswerKind { Yes, No, Choice, OpenFile, SaveFile, Cancel };
    struct Answer {
        AnswerKind kind;
        QString path;
        int buttonIndex = -1;
    };

    std::vector<PromptRecord> OfKind(PromptKind kind) const;
    // The next answer if it fits the prompt; otherwise fails the test.
    std::optional<Answer> TakeAnswer(const PromptRecord& prompt, bool fits(AnswerKind));
    std::optional<QString> ChooseFile(PromptKind kind, QWidget* parent, const QString& title, const QString& filter);

    std::deque<Answer> answers_;
    std::function<void()> whileAsking_;
    void RunWhileAsking();
    std::vector<PromptRecord> shown_;
};

// Readable failure output for GoogleTest.
void PrintTo(PromptKind kind, std::ostream* out);
void PrintTo(MessageIcon icon, std::ostream* out);
void PrintTo(const PromptRecord& record, std::ostream* out);
