#include "mixorder/core/formulalist.h"

#include "common/core/textutil.h"

namespace mixorder {

std::optional<bool> FormulaList::holds(const std::string& name, const std::string& ingredients) const
{
    const auto found = m_byName.find(name);
    if (found == m_byName.end()) {
        return std::nullopt;
    }
    for (const std::size_t position : found->second) {
        if (m_entries[position].ingredients == ingredients) {
            return true;
        }
    }
    return false;
}

std::size_t FormulaList::append(FormulaEntry entry)
{
    const std::size_t position = m_entries.size();
    m_byName[entry.name].push_back(position);
    m_entries.push_back(std::move(entry));
    return position;
}

FormulaList::Placement FormulaList::place(const std::string& name, const std::string& ingredients,
                                          const HeaderBuilder& headerFor)
{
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
    const std::string stem(common::firstCharacters(name, kNumberedNameKeep));
    std::string tried;
    for (int number = 1; number <= kMaxNumber; ++number) {
        tried = stem + std::to_string(number);
        const std::optional<bool> taken = holds(tried, ingredients);
        if (!taken) {
            return addUnder(tried);
        }
        if (*taken) {
            return Placement{tried, std::nullopt};
        }
    }
    return addUnder(tried);
}

void FormulaList::add(FormulaEntry entry)
{
    append(std::move(entry));
}

const FormulaEntry* FormulaList::find(std::string_view name) const
{
    const auto found = m_byName.find(std::string(name));
    return found == m_byName.end() ? nullptr : &m_entries[found->second.front()];
}

void FormulaList::truncate(std::size_t count)
{
    while (m_entries.size() > count) {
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
}

} // namespace mixorder
