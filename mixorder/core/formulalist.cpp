/*
 * Each formula is kept once in a growing vector, and two hash indexes, by name and by ingredients,
 * hold positions in that vector. Placing a formula asks the indexes whether a name can be reused
 * or which numbered name comes next, then appends if nothing fits. Appending is the one way in, so
 * positions in every index list rise. Removal works from the end and relies on that order, since
 * the last position in a list is then the last entry's own.
 */
#include "mixorder/core/formulalist.h"

#include "common/core/textutil.h"

#include <algorithm>
#include <string_view>

namespace mixorder {

std::optional<bool> FormulaList::holds(const std::string& name, const std::string& ingredients) const
{
    const auto found = m_byName.find(name);
    if (found == m_byName.end()) {
        return std::nullopt;
    }
    // Every position is compared, since a name can have several entries with different
    // ingredients.
    for (const std::size_t position : found->second) {
        if (m_entries[position].ingredients == ingredients) {
            return true;
        }
    }
    return false;
}

int FormulaList::firstFreeNumber(const std::string& stem)
{
    // The search resumes where the last call for this stem stopped, and the reference writes the
    // new stop back into the map.
    int& number = m_takenBelow.try_emplace(stem, 1).first->second;
    while (number <= kMaxNumber && m_byName.count(stem + std::to_string(number)) != 0) {
        ++number;
    }
    return number;
}

int FormulaList::lowestNumberHolding(const std::string& stem, const std::string& ingredients) const
{
    int lowest = kMaxNumber + 1;
    const auto found = m_byIngredients.find(std::hash<std::string>{}(ingredients));
    if (found == m_byIngredients.end()) {
        return lowest;
    }
    // Different ingredients can share a hash, so the text itself is compared too. The length test
    // leaves at least one character after the stem, which front() below needs.
    for (const std::size_t position : found->second) {
        const FormulaEntry& entry = m_entries[position];
        if (entry.ingredients != ingredients || entry.name.size() <= stem.size() ||
            entry.name.compare(0, stem.size(), stem) != 0) {
            continue;
        }
        // A tried name: the stem, then a number written without leading zeros.
        const std::string_view digits = std::string_view(entry.name).substr(stem.size());
        // Four digits are enough for 1000 and keep std::stoi in range. "X01" is skipped because
        // the numbering only ever forms "X1".
        if (digits.size() > 4 || digits.front() == '0' || digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int number = std::stoi(std::string(digits));
        if (number <= kMaxNumber && number < lowest) {
            lowest = number;
        }
    }
    return lowest;
}

std::size_t FormulaList::append(FormulaEntry entry)
{
    const std::size_t position = m_entries.size();
    m_byName[entry.name].push_back(position);
    m_byIngredients[std::hash<std::string>{}(entry.ingredients)].push_back(position);
    m_entries.push_back(std::move(entry));
    return position;
}

FormulaList::Placement FormulaList::place(const std::string& name, const std::string& ingredients,
                                          const HeaderBuilder& headerFor)
{
    // The header is built only for an entry that is really added, and from the name finally
    // chosen.
    const auto addUnder = [&](const std::string& tried) {
        return Placement{tried, append(FormulaEntry{tried, headerFor(tried), ingredients})};
    };
    const std::optional<bool> same = holds(name, ingredients);
    if (!same) {
        return addUnder(name);
    }
    if (*same) {
        return Placement{name, std::nullopt};
    }
    // Trying 1, 2, ... ends at the first number no entry has (added) or at a lower one whose entry holds
    // these ingredients (reused), whichever comes first; past 1000 the last name is added again.
    const std::string stem(common::firstCharacters(name, kNumberedNameKeep));
    const int holding = lowestNumberHolding(stem, ingredients);
    const int free = firstFreeNumber(stem);
    // If stem1 holds other ingredients and stem2 holds these, free is 3 and holding is 2, so stem2
    // is reused. With nothing to reuse and all numbers taken, both are 1001 and the name ending in
    // 1000 is added.
    if (holding < free) {
        return Placement{stem + std::to_string(holding), std::nullopt};
    }
    return addUnder(stem + std::to_string(std::min(free, kMaxNumber)));
}

void FormulaList::add(FormulaEntry entry)
{
    append(std::move(entry));
}

const FormulaEntry* FormulaList::find(std::string_view name) const
{
    const auto found = m_byName.find(std::string(name));
    // Positions rise, so the front one is the earliest entry. Empty lists are erased from the
    // index, so front() has an element.
    return found == m_byName.end() ? nullptr : &m_entries[found->second.front()];
}

void FormulaList::truncate(std::size_t count)
{
    if (m_entries.size() > count) {
        m_takenBelow.clear(); // a number may be free again
    }
    while (m_entries.size() > count) {
        const auto sameIngredients = m_byIngredients.find(std::hash<std::string>{}(m_entries.back().ingredients));
        if (sameIngredients != m_byIngredients.end()) {
            sameIngredients->second.pop_back();
            if (sameIngredients->second.empty()) {
                m_byIngredients.erase(sameIngredients);
            }
        }
        // The last position of an entry's name is the entry's own: positions are added in order.
        if (const auto found = m_byName.find(m_entries.back().name); found != m_byName.end()) {
            found->second.pop_back();
            if (found->second.empty()) {
                m_byName.erase(found);
            }
        }
        m_entries.pop_back();
    }
}

void FormulaList::clear() noexcept
{
    m_entries.clear();
    m_byName.clear();
    m_byIngredients.clear();
    m_takenBelow.clear();
}

} // namespace mixorder
