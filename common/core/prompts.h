#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Every message box and question of the programs goes through this interface: the windows show
// real dialogs, the headless tool writes to standard error and answers from its options, tests
// answer in advance and read back what was shown.
class Prompts
{
public:
    virtual ~Prompts() = default;

    // A plain message box.
    virtual void showMessage(std::string_view text) = 0;
    // The application's standard error box (an error that ended the command).
    virtual void showError(std::string_view text) = 0;
    // A confirmation with the buttons Yes and No; true for Yes.
    virtual bool confirm(std::string_view question) = 0;
    // An error box whose cause comes first; `details` (what was tried, with which settings) are for
    // support staff: a window shows them on request, text output after the cause.
    virtual void showFailure(std::string_view cause, std::string_view details)
    {
        showError(std::string(cause) + "\n\n" + std::string(details));
    }
};

// Answers questions from a queue given in advance and records everything shown. A question with
// no answer left is answered with the default answer.
class ScriptedPrompts final : public Prompts
{
public:
    enum class Kind
    {
        Message,
        Error,
        Question,
    };
    struct Shown
    {
        Kind kind;
        std::string text;
    };

    void setNextAnswer(bool yes) { m_answers.push_back(yes); }
    void setDefaultAnswer(bool yes) { m_defaultAnswer = yes; }

    const std::vector<Shown>& shown() const noexcept { return m_shown; }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const auto& item : m_shown) {
            result.push_back(item.text);
        }
        return result;
    }
    void clear() { m_shown.clear(); }

    void showMessage(std::string_view text) override { m_shown.push_back({Kind::Message, std::string(text)}); }
    void showError(std::string_view text) override { m_shown.push_back({Kind::Error, std::string(text)}); }
    bool confirm(std::string_view question) override
    {
        m_shown.push_back({Kind::Question, std::string(question)});
        if (m_answers.empty()) {
            return m_defaultAnswer;
        }
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

private:
    std::vector<Shown> m_shown;
    std::deque<bool> m_answers;
    bool m_defaultAnswer = false;
};

// Messages and errors written to a stream, one per line; questions answered with a fixed answer,
// written after the question. For the headless tools.
class StreamPrompts final : public Prompts
{
public:
    explicit StreamPrompts(std::ostream& out, bool answer = false) : m_out(out), m_answer(answer) {}

    // Questions that begin with `prefix` get `answer` instead of the fixed answer, and are not counted
    // in yesAnswers().
    void answerQuestionsStartingWith(std::string_view prefix, bool answer)
    {
        m_otherPrefix = prefix;
        m_otherAnswer = answer;
    }
    // How often a question was answered Yes with the fixed answer.
    int yesAnswers() const noexcept { return m_yes; }

    void showMessage(std::string_view text) override { m_out << text << "\n"; }
    void showError(std::string_view text) override { m_out << text << "\n"; }
    bool confirm(std::string_view question) override
    {
        const bool other = !m_otherPrefix.empty() && question.starts_with(m_otherPrefix);
        const bool answer = other ? m_otherAnswer : m_answer;
        m_out << question << " " << (answer ? "Yes" : "No") << "\n";
        if (answer && !other) {
            ++m_yes;
        }
        return answer;
    }

private:
    std::ostream& m_out;
    bool m_answer;
    std::string m_otherPrefix;
    bool m_otherAnswer = false;
    int m_yes = 0;
};

} // namespace common
