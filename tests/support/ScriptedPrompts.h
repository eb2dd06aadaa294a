#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <utility>

#include "common/Prompts.h"
#include "common/RunContext.h"

namespace nrv::test {

// Prompts for tests: records every message and dialog, answers from queues.
// An unexpected question (empty queue) answers No / cancel and is recorded,
// so a test can see it. Stands in for the default context's prompts (the
// window's, when one is open) for its lifetime; a test of a routine hands it
// to the routine in its RunContext.
class ScriptedPrompts : public Prompts {
public:
    struct Shown {
        QString text;
        MsgKind kind;
        MsgButtons buttons;
    };

    ScriptedPrompts() : previous_(std::exchange(defaultRunContext().prompts, this)) {}
    ~ScriptedPrompts() override {
        if (defaultRunContext().prompts == this) defaultRunContext().prompts = previous_;
    }

    // Answers for Yes/No questions, in order.
    void answer(MsgResult r) { answers.push_back(r); }
    void answerYes() { answer(MsgResult::Yes); }
    void answerNo() { answer(MsgResult::No); }
    // Answers for the next open/save/folder dialog (nullopt = cancel).
    void chooseFile(std::optional<QString> path) { files.push_back(std::move(path)); }

    MsgResult message(const QString& text, MsgKind kind, MsgButtons buttons) override {
        shown.append({text, kind, buttons});
        if (buttons == MsgButtons::OK) return MsgResult::OK;
        if (answers.empty()) {
            ++unanswered;
            return MsgResult::No;
        }
        MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    std::optional<QString> openFile(const FileDialogOptions& dialog) override {
        dialogs.append(dialog);
        return nextFile();
    }
    std::optional<QString> saveFile(const FileDialogOptions& dialog) override {
        dialogs.append(dialog);
        return nextFile();
    }
    // The check box of a save dialog that has one: texts shown, states to
    // answer with (unticked when the queue is empty).
    std::optional<QString> saveFileWithCheck(const FileDialogOptions& dialog,
                                             const QString& checkText, bool& checked) override {
        checkTexts << checkText;
        checked = !checks.empty() && checks.front();
        if (!checks.empty()) checks.pop_front();
        return saveFile(dialog);
    }
    std::optional<QString> pickFolder(const QString& title, const QString& initialDir) override {
        FileDialogOptions s;
        s.title = title;
        s.initialDir = initialDir;
        dialogs.append(s);
        return nextFile();
    }

    QStringList texts() const {
        QStringList out;
        for (const Shown& s : shown) out << s.text;
        return out;
    }

    QList<Shown> shown;
    QList<FileDialogOptions> dialogs;
    std::deque<MsgResult> answers;
    std::deque<std::optional<QString>> files;
    int unanswered = 0;
    QStringList checkTexts;
    std::deque<bool> checks;

private:
    Prompts* previous_;

    std::optional<QString> nextFile() {
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
};

}  // namespace nrv::test
