#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mixorder {

// One formula of the WEM formulas file: the name the batching lines use, the four header fields of
// its line (name, ration description, empty, ration date, each quoted, joined by ",") and its
// ingredient groups (each group led by a ",").
struct FormulaEntry
{
    std::string name; // without quotes; looked up exactly, case and blanks included
    std::string header;
    std::string ingredients;

    // The entry's line in the formulas file.
    std::string line() const { return header + ingredients; }

    friend bool operator==(const FormulaEntry&, const FormulaEntry&) = default;
};

// The WEM formulas gathered since start-up (or since the list was last emptied), in the order they
// were added. Names are found exactly (case and blanks count) through a hash index, so placing a
// formula costs the same however long the list has grown.
class FormulaList final
{
public:
    // The highest number tried when a name is taken by another formula.
    static constexpr int kMaxNumber = 1000;
    // How many characters of a taken name are kept in front of the number.
    static constexpr std::size_t kNumberedNameKeep = 17;

    // Where an order's formula went.
    struct Placement
    {
        std::string name;                 // the name the order's batching line uses
        std::optional<std::size_t> added; // the position of the entry added for it; none when reused
    };

    // The header of a formula under a given name.
    using HeaderBuilder = std::function<std::string(const std::string& name)>;

    // Places an order's formula: a name no entry has is added; an entry of that name with the same
    // ingredients is reused; otherwise the first 17 characters of the name followed by 1, 2, ... 1000
    // are tried the same way, the header rebuilt with each tried name. When all of them are taken by
    // other formulas, the name ending in 1000 is added although an entry has it. The tries are not
    // made one by one: the first free number and the lowest number holding the same ingredients come
    // from indexes, so a name with hundreds of numbered formulas costs no more than a new one.
    Placement place(const std::string& name, const std::string& ingredients, const HeaderBuilder& headerFor);

    // Appends an entry as it is (the read-back of an earlier formulas file).
    void add(FormulaEntry entry);
    // The first entry with exactly this name; null when there is none.
    const FormulaEntry* find(std::string_view name) const;
    // Removes the entries from position `count` on, in the reverse order of their adding: an order
    // whose lines did not reach the files takes back what it added.
    void truncate(std::size_t count);
    void clear() noexcept;

    const std::vector<FormulaEntry>& entries() const noexcept { return m_entries; }
    std::size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }

private:
    // Whether an entry of this name holds these ingredients; nothing when no entry has the name.
    std::optional<bool> holds(const std::string& name, const std::string& ingredients) const;
    // The first number (from 1) whose name, the stem followed by it, no entry has; above kMaxNumber when
    // all are taken.
    int firstFreeNumber(const std::string& stem);
    // The lowest number (1 to kMaxNumber) whose name, the stem followed by it, an entry with these
    // ingredients has; above kMaxNumber when there is none.
    int lowestNumberHolding(const std::string& stem, const std::string& ingredients) const;
    std::size_t append(FormulaEntry entry);

    std::vector<FormulaEntry> m_entries;
    // Name -> positions of the entries with it, ascending (more than one only past the 1000th try).
    std::unordered_map<std::string, std::vector<std::size_t>> m_byName;
    // Hash of the ingredients -> positions of the entries with ingredients of that hash, ascending.
    std::unordered_map<std::size_t, std::vector<std::size_t>> m_byIngredients;
    // Stem -> a number below which every numbered name is taken. Entries are only added between
    // truncates, so it never has to go back; truncate and clear forget it.
    std::unordered_map<std::string, int> m_takenBelow;
};

} // namespace mixorder
