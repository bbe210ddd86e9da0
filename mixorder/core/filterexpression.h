#pragma once

#include "common/core/error.h"
#include "host/hostdatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// A filter text that cannot be read, or that does not fit the fields of its data set.
class FilterError : public common::Error
{
public:
    using common::Error::Error;
};

enum class FilterOp
{
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
};

// A literal already converted to the type of the field it is compared with.
struct FilterLiteral
{
    enum class Kind
    {
        Integer, // integer fields; day number for dates, seconds for times and time stamps
        Real,    // decimal and floating fields, or a fraction compared with an integer field
        Text,    // text fields; trailing blanks removed
    };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

struct FilterCondition
{
    int column = -1;
    FilterOp op = FilterOp::Equal;
    FilterLiteral literal;
};

// Grammar (keywords and field names without regard to case):
//   expression := term { "or" term }
//   term       := factor { "and" factor }
//   factor     := "(" expression ")" | field op literal
//   op         := "=" | "<>" | "<" | "<=" | ">" | ">="
//   literal    := number | 'text' (a quote inside doubled)
// Text fields take a quoted text; numeric fields a number or a quoted number; date fields
// 'mm/dd/yyyy' with the regional date separator; time fields 'hh:mm:ss'; time stamps
// 'mm/dd/yyyy' or 'mm/dd/yyyy hh:mm:ss'. A NULL field satisfies no condition.
class FilterExpression final
{
public:
    FilterExpression() = default;

    // Checks the syntax only; throws FilterError. A blank text gives the empty expression.
    static FilterExpression parse(std::string_view text);
    // As parse, into this expression, reusing the room it holds (a data set whose filter changes with
    // every order parses into the same storage again and again). After a FilterError the expression
    // is empty.
    void assign(std::string_view text);

    // Resolves the field names and converts the literals to the fields' types; throws FilterError.
    void bind(const std::vector<host::ColumnInfo>& columns);

    const std::string& text() const noexcept { return m_text; }
    bool isEmpty() const noexcept { return m_root < 0; }
    bool isBound() const noexcept { return m_bound; }

    // compare(const FilterCondition&) -> std::optional<int>: the record's field against the literal
    // (<0, 0, >0), or nullopt when the field is NULL. Only for a bound expression; empty matches all.
    template <typename Compare> bool matches(const Compare& compare) const
    {
        return m_root < 0 || evaluate(m_root, compare);
    }

    // The "field = literal" conditions that every matching record must satisfy (those joined by
    // "and" at the outermost level), for answering the filter from an index.
    std::vector<const FilterCondition*> requiredEqualities() const;
    // The first of them on the field `column`, or nothing; found without building the list, as it is
    // asked for each index field whenever the filter changes.
    const FilterCondition* requiredEquality(int column) const noexcept;

private:
    enum class NodeKind
    {
        Condition,
        And,
        Or,
    };

    struct Node
    {
        NodeKind kind = NodeKind::Condition;
        std::vector<int> children;
        FilterCondition condition;
        std::string fieldName;
        std::size_t fieldPosition = 0;
        std::string literalSource;
        bool literalQuoted = false;
        std::size_t literalPosition = 0;
    };

    friend class FilterParser;

    static bool holds(FilterOp op, int order) noexcept
    {
        switch (op) {
        case FilterOp::Equal:
            return order == 0;
        case FilterOp::NotEqual:
            return order != 0;
        case FilterOp::Less:
            return order < 0;
        case FilterOp::LessEqual:
            return order <= 0;
        case FilterOp::Greater:
            return order > 0;
        case FilterOp::GreaterEqual:
            return order >= 0;
        }
        return false;
    }

    template <typename Compare> bool evaluate(int index, const Compare& compare) const
    {
        const Node& node = m_nodes[static_cast<std::size_t>(index)];
        switch (node.kind) {
        case NodeKind::Condition: {
            const std::optional<int> order = compare(node.condition);
            return order.has_value() && holds(node.condition.op, *order);
        }
        case NodeKind::And:
            for (int child : node.children) {
                if (!evaluate(child, compare)) {
                    return false;
                }
            }
            return true;
        case NodeKind::Or:
            for (int child : node.children) {
                if (evaluate(child, compare)) {
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    void bindCondition(Node& node, const std::vector<host::ColumnInfo>& columns) const;
    [[noreturn]] void fail(std::size_t position, const std::string& what) const;

    std::string m_text;
    std::vector<Node> m_nodes;
    std::vector<int> m_required; // the nodes of requiredEqualities(), in its order, once bound
    int m_root = -1;
    bool m_bound = false;
};

// Orders two texts as if the shorter were padded with blanks, as fixed-width text compares.
int compareBlankPadded(std::string_view left, std::string_view right) noexcept;

} // namespace mixorder
