#include "FakePrompts.h"

#include <gtest/gtest.h>

namespace {

// The switch has no default, so compilers can warn when a new kind lacks a name. The return after
// it covers values outside the enumeration.
const char* KindName(PromptKind kind) {
    switch (kind) {
        case PromptKind::Message:
            return "message box";
        case PromptKind::YesNo:
            return "Yes/No question";
        case PromptKind::Choice:
            return "question with buttons";
        case PromptKind::OpenFile:
            return "open dialog";
        case PromptKind::SaveFile:
            return "save dialog";
    }
    return "prompt";
}

const char* IconName(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return "Error";
        case MessageIcon::Information:
            return "Information";
        case MessageIcon::Question:
            return "Question";
        case MessageIcon::Warning:
            return "Warning";
    }
    return "?";
}

// Builds the text used in failure messages. A Yes/No prompt titled Q with the text Sure? becomes:
// Yes/No question "Q": "Sure?". Buttons, if there are some, follow in brackets, separated by bars.
std::string Describe(const PromptRecord& record) {
    std::string description = KindName(record.kind);
    description += " \"" + record.title.toStdString() + "\"";
    if (!record.text.isEmpty()) {
        QString text = record.text;
        // A raw carriage return would send a terminal back to the start of the line and overwrite
        // the message, so it is spelled out. The replacement works on a copy, and the record keeps
        // the original text.
        text.replace(u'\r', QStringLiteral("\\r"));
        description += ": \"" + text.toStdString() + "\"";
    }
    if (!record.buttons.isEmpty()) description += " [" + record.buttons.join(QStringLiteral(" | ")).toStdString() + "]";
    return description;
}

}  // namespace

// Leftover answers are reported here because only the end of the fake's life shows that no further
// prompt will come.
FakePrompts::~FakePrompts() {
    if (!answers_.empty()) {
        ADD_FAILURE() << answers_.size()
                      << " queued prompt answer(s) were never used: a question or file dialog the test "
                         "expected was not shown";
    }
}

// The path stays empty and the index -1, as neither has a meaning for this kind of answer.
void FakePrompts::QueueYesNo(bool yes) { answers_.push_back({yes ? AnswerKind::Yes : AnswerKind::No, {}, -1}); }

void FakePrompts::QueueChoice(int buttonIndex) { answers_.push_back({AnswerKind::Choice, {}, buttonIndex}); }

void FakePrompts::QueueOpenFile(const QString& path) { answers_.push_back({AnswerKind::OpenFile, path, -1}); }

void FakePrompts::QueueSaveFile(const QString& path) { answers_.push_back({AnswerKind::SaveFile, path, -1}); }

void FakePrompts::QueueCancel() { answers_.push_back({AnswerKind::Cancel, {}, -1}); }

std::vector<PromptRecord> FakePrompts::OfKind(PromptKind kind) const {
    std::vector<PromptRecord> matching;
    for (const PromptRecord& record : shown_) {
        if (record.kind == kind) matching.push_back(record);
    }
    return matching;
}

// One pass over the records keeps open and save dialogs in the order they were shown, which
// joining two OfKind lists would lose.
std::vector<PromptRecord> FakePrompts::FileDialogs() const {
    std::vector<PromptRecord> matching;
    for (const PromptRecord& record : shown_) {
        if (record.kind == PromptKind::OpenFile || record.kind == PromptKind::SaveFile) matching.push_back(record);
    }
    return matching;
}

// Looks at the front of the queue only and does not search further back, so the order of prompts
// is itself tested. The check is a plain function pointer, so callers can pass lambdas as long as
// they capture nothing.
std::optional<FakePrompts::Answer> FakePrompts::TakeAnswer(const PromptRecord& prompt, bool fits(AnswerKind)) {
    if (answers_.empty()) {
        ADD_FAILURE() << "Unexpected " << Describe(prompt) << ": no answer was queued for it";
        return std::nullopt;
    }
    // A misfit stays in the queue, where a later prompt of the right kind can still take it.
    if (!fits(answers_.front().kind)) {
        ADD_FAILURE() << "Unexpected " << Describe(prompt) << ": the next queued answer is for another kind of prompt";
        return std::nullopt;
    }
    // Copied before pop_front destroys the element.
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void FakePrompts::ShowMessage(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) {
    shown_.push_back({PromptKind::Message, title, text, icon, {}, parent, {}, {}, -1, -1, -1});
}

void FakePrompts::RunWhileAsking() {
    if (!whileAsking_) return;
    const std::function<void()> action = std::move(whileAsking_);
    whileAsking_ = nullptr;
    action();
}

bool FakePrompts::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
    RunWhileAsking();
    PromptRecord record{PromptKind::YesNo, title, text, MessageIcon::Question, {}, parent, {}, {}, -1, -1, -1};
    const auto answer =
        TakeAnswer(record, [](AnswerKind kind) { return kind == AnswerKind::Yes || kind == AnswerKind::No; });
    const bool yes = answer && answer->kind == AnswerKind::Yes;
    record.answer = yes ? QStringLiteral("Yes") : QStringLiteral("No");
    shown_.push_back(record);
    return yes;
}

int FakePrompts::AskChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                           int defaultIndex, int escapeIndex) {
    RunWhileAsking();
    PromptRecord record{PromptKind::Choice, title, text, MessageIcon::Question, {}, parent, {}, {}, -1, -1, -1};
    record.buttons = buttons;
    record.defaultIndex = defaultIndex;
    record.escapeIndex = escapeIndex;
    const auto answer = TakeAnswer(record, [](AnswerKind kind) { return kind == AnswerKind::Choice; });
    int chosen = escapeIndex;
    if (answer) {
        if (answer->buttonIndex >= 0 && answer->buttonIndex < buttons.size())
            chosen = answer->buttonIndex;
        else
            ADD_FAILURE() << "The answer queued for " << Describe(record) << " is button " << answer->buttonIndex
                          << ", which it does not have";
    }
    record.chosenIndex = chosen;
    record.answer = chosen >= 0 && chosen < buttons.size() ? buttons[chosen] : QString();
    shown_.push_back(record);
    return chosen;
}

// An empty result means cancelled, whether a cancel was queued or no answer fitted. A queued empty
// path is different: it is returned as a chosen, empty string.
std::optional<QString> FakePrompts::ChooseFile(PromptKind kind, QWidget* parent, const QString& title,
                                               const QString& filter) {
    PromptRecord record{kind, title, {}, MessageIcon::Information, filter, parent, {}, {}, -1, -1, -1};
    const auto answer =
        kind == PromptKind::OpenFile
            ? TakeAnswer(record, [](AnswerKind a) { return a == AnswerKind::OpenFile || a == AnswerKind::Cancel; })
            : TakeAnswer(record, [](AnswerKind a) { return a == AnswerKind::SaveFile || a == AnswerKind::Cancel; });
    std::optional<QString> chosen;
    if (answer && answer->kind != AnswerKind::Cancel) chosen = answer->path;
    record.answer = chosen.value_or(QStringLiteral("cancel"));
    shown_.push_back(record);
    return chosen;
}

std::optional<QString> FakePrompts::ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
    return ChooseFile(PromptKind::OpenFile, parent, title, filter);
}

std::optional<QString> FakePrompts::ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter) {
    return ChooseFile(PromptKind::SaveFile, parent, title, filter);
}

// GoogleTest finds these PrintTo functions by argument-dependent lookup, so they must stay in the
// namespace of the types they print and outside the unnamed one.
void PrintTo(PromptKind kind, std::ostream* out) { *out << KindName(kind); }

void PrintTo(MessageIcon icon, std::ostream* out) { *out << IconName(icon); }

void PrintTo(const PromptRecord& record, std::ostream* out) {
    *out << Describe(record) << " (icon " << IconName(record.icon) << ")";
}
