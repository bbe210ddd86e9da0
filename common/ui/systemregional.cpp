/*
 * Builds regional settings from a Qt locale and installs those of the system locale. Separators
 * are narrowed to one char only after a check; one that fails it leaves the default of
 * RegionalSettings in place.
 */
#include "common/ui/systemregional.h"

#include <QLocale>
#include <QString>

namespace common {

namespace {

bool isSingleAscii(const QString& text)
{
    // Blanks and control characters fail too, as does a no-break space.
    return text.size() == 1 && text.at(0).unicode() > 32 && text.at(0).unicode() < 127;
}

} // namespace

RegionalSettings regionalSettingsOf(const QLocale& locale)
{
    RegionalSettings settings;
    const QString decimal = locale.decimalPoint();
    if (isSingleAscii(decimal)) {
        settings.decimalSeparator = static_cast<char>(decimal.at(0).unicode());
    }
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // Only the first non-letter counts: "dd.MM.yyyy" gives '.'.
    for (const QChar c : shortDate) {
        if (!c.isLetter()) {
            if (isSingleAscii(QString(c))) {
                settings.dateSeparator = static_cast<char>(c.unicode());
            }
            break;
        }
    }
    settings.shortDateFormat = shortDate.toStdString();
    settings.longTimeFormat = locale.timeFormat(QLocale::LongFormat).toStdString();
    return settings;
}

void setRegionalFromSystemLocale()
{
    setRegional(regionalSettingsOf(QLocale::system()));
}

} // namespace common
