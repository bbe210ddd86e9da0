#pragma once

#include <QValidator>

namespace common {

// A field for a whole number without a sign: keeps the digits of what is typed or pasted, up to
// `maxDigits`, and drops the rest (blanks a text was padded with included), so typing works wherever
// the cursor stands. Unlike an input mask it shows no placeholders.
class DigitsValidator final : public QValidator
{
public:
    DigitsValidator(int maxDigits, QObject* parent) : QValidator(parent), m_maxDigits(maxDigits) {}

    State validate(QString& input, int& pos) const override
    {
        QString digits;
        int cursor = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i] >= QLatin1Char('0') && input[i] <= QLatin1Char('9')) {
                digits += input[i];
            } else if (i < pos) {
                --cursor;
            }
        }
        if (digits.size() > m_maxDigits) {
            return Invalid;
        }
        input = digits;
        pos = cursor;
        return Acceptable;
    }

private:
    int m_maxDigits;
};

} // namespace common
